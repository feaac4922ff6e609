// Screenshots: the frame as the game shows it, saved to the game directory.
#pragma once

namespace flight {

// The current frame as the next free scr%05d.raw in the game directory (the
// first number from 0 to 9999 whose file does not exist; none when all do;
// a name DOS cannot make is passed by for the next free one, and when none
// can be made the console says so): a RAW image, "mhwanh", version 4, width, height and four times 256 as
// big-endian words, zeros to byte 32, the palette's 6-bit components times 4,
// then the pixels of screen_buffer row by row.
void save_screenshot();
void screenshot_path(char* out, int size, int n);

}  // namespace flight
