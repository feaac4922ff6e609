// An 8-bit picture (one palette index a byte, lines `pitch` bytes apart) seen
// through a palette of 6-bit red, green and blue, written as a PNG.
#pragma once
#include <cstdint>
#include <string>

bool write_indexed_png(const std::string& path, const uint8_t* pixels, int width, int height, int pitch,
                       const uint8_t* palette, std::string& error);
