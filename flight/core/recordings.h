// Recordings, snapshots and screenshots.
#pragma once

// The current frame as the next free scr%05d.raw in the game directory.
void save_screenshot();
