// What main's generators share: the files of the data set and their writing,
// the palette with its ramps of shades, the hash the grain of the pictures
// comes from, and the sprite table format the sprites are stored in.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/canvas.h"

struct SampleFile {
  std::string name;  // relative to the data folder: "data/palette.dat"
  std::vector<uint8_t> bytes;
};
// Writes each file below `dir`, making its folders; false, with a message
// naming `tool`, when one cannot be written.
bool write_sample_files(const std::vector<SampleFile>& files, const std::string& dir, const char* tool);

// Three numbers mixed into one: the grain and the noise of the pictures.
uint32_t sample_hash(uint32_t x, uint32_t y, uint32_t z);

// A sprite table as main stores one: the .tab of 6-byte rows {offset into
// the .dat, width, height} and the .dat of run-length lines. A sprite's
// colour 0 is transparent.
using SpriteImage = Canvas;
void encode_sprite_table(const std::vector<SpriteImage>& sprites, std::vector<uint8_t>* tab,
                         std::vector<uint8_t>* dat);
// Decodes the sprite at `offset` of a .dat into width * height pixels; false
// when its lines do not hold exactly that many pixels or run past the data.
bool decode_sprite(const std::vector<uint8_t>& dat, uint32_t offset, int width, int height,
                   std::vector<uint8_t>* pixels);

// The palette: 256 entries of 6-bit red, green and blue; colour 255 the fog.
std::vector<uint8_t> sample_palette();

// The palette's ramps of shades by their first entry.
namespace sample_ramp {
constexpr uint8_t kPool = 1, kWhite = 12, kGrass = 16, kEarth = 48, kBlue = 80, kFire = 112, kSand = 144,
                  kMagic = 176, kSkin = 208, kGrey = 240;
}
// A shade of a ramp, 0 (darkest) to 31 (lightest).
uint8_t sample_shade(uint8_t ramp, int s);
