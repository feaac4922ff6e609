// NetBIOS network play: the layer's start and stop.
#pragma once

int net_init();  // 1 ok, -1 failure
void net_shutdown();
