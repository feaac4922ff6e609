// Text output of the compiler's graphics library: a text position (row and
// column from 1, the top-left being 1, 1) and text printed there, in text and
// graphics modes, through the video BIOS. The library keeps its own position;
// the first call starts it at the BIOS cursor, so its text follows what the
// program printed before, and every print leaves the BIOS cursor after it.
// Text wraps at the right edge; the screen scrolls up past the last row.
#pragma once
#include <cstdint>

namespace crt {

struct TextPosition {
  int16_t row = 1;
  int16_t col = 1;
};

// Moves the text position (clamped to the screen); returns the previous one.
TextPosition set_text_position(int16_t row, int16_t col);
TextPosition get_text_position();
// Prints text at the position: "\n" goes to column 1 of the next row, "\r"
// to column 1 of this one; every other byte is a code page 437 character.
void out_text(const char* text);
// The attribute (text modes) or colour (graphics modes) of later text;
// returns the previous one. Until set: 7 in text modes, 15 in graphics ones.
int16_t set_text_colour(int16_t colour);

// Forgets the position (the next call starts again at the BIOS cursor).
void graph_text_reset();

}  // namespace crt
