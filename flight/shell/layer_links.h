// The calls that go up the layers: the simulation's sound requests and
// texture marks, the file loader's palette, the renderer's headset display,
// and the front end's sound start-up and mouse reset. Each lower layer holds
// a table of them that does nothing until the shell fills it here, first
// thing when the game starts.
#pragma once

namespace flight {

void link_layers();

}  // namespace flight
