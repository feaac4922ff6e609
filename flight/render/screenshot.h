// Screenshots: the frame as the game shows it, saved to the game directory.
#pragma once

namespace flight {

// The current frame as the next free scr%05d.raw in the game directory.
void save_screenshot();

}  // namespace flight
