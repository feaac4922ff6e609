// NetBIOS network play: the layer's start and stop.
#pragma once

namespace flight {

int net_init();  // 1 ok, -1 failure
void net_shutdown();

}  // namespace flight
