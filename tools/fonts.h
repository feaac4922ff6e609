// The hand-drawn fonts of the sample data sets. Each glyph is its rows of
// dots, '#' for a set one.
#pragma once
#include <array>
#include <string>

#include "tools/canvas.h"

// main's 3 x 5 letters: the five rows of a code 32..126 (others: a blank).
const char* const* sample_glyph(char c);
// ztxb's 5 x 7 letters: capitals, digits and some punctuation; nullptr for
// any other character.
const std::array<const char*, 7>* ztxb_glyph(char c);
// kelvar's 5 x 7 letters: capitals, digits and ! . - :; nullptr for others.
const std::array<const char*, 7>* kelvar_glyph(char c);

// A line of 5 x 7 letters from `font`: each dot scale x scale pixels, letters
// 6 x scale apart, small letters drawn as capitals, a character the font lacks
// left as a gap.
using Glyph5x7 = std::array<const char*, 7>;
void draw_5x7(Canvas& c, const Glyph5x7* (*font)(char), int x, int y, const std::string& text, int colour,
              int scale = 1);
// Its width in pixels (0 for no letters).
int width_5x7(const std::string& text, int scale = 1);
