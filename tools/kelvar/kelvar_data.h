// kelvar's sample data: the file writers (GIF, PCX, sprite, MOD, WAV) and the
// two designed characters, shared by the generator and the tests.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/canvas.h"

namespace kelvar_data {

// An indexed picture with its palette (8-bit components).
struct Picture : Canvas {
  std::vector<std::array<uint8_t, 3>> palette;  // 256 or 16 entries
  using Canvas::Canvas;
  using Canvas::at;
  uint8_t& at(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
  void rect(int x0, int y0, int x1, int y1, uint8_t c);  // corners included
  void disc(int cx, int cy, int r, uint8_t c);            // whole-pixel centre
  void line(int x0, int y0, int x1, int y1, int thick, uint8_t c);
  // Upper-case letters, digits and a little punctuation in a 5 x 7 font at `scale`.
  void text(int x, int y, const std::string& s, uint8_t c, int scale = 1);
};

std::vector<std::array<uint8_t, 3>> shared_palette();  // every 320 x 200 picture
std::vector<std::array<uint8_t, 3>> screen16_palette();  // the 640 x 480 ones

std::vector<uint8_t> gif_bytes(const Picture& p);  // false colour count rounds up to a power of two
std::vector<uint8_t> pcx_bytes(const Picture& p, int left = 0, int top = 0);

// One MOD cell as a ProTracker file stores it.
struct ModNote {
  int period = 0, sample = 0, command = 0, param = 0;
};
struct ModSampleData {
  std::string name;
  std::vector<int8_t> data;
  int volume = 64;
  int loop_start = 0, loop_length = 0;  // bytes; a loop of 2 or fewer bytes does not loop
};
struct ModFile {
  int channels = 4;
  std::vector<ModSampleData> samples;           // samples 1..n
  std::vector<std::vector<ModNote>> patterns;   // 64 * channels cells each
  std::vector<int> order;
};
std::vector<uint8_t> mod_bytes(const ModFile& m);
extern const int kPeriods[36];  // C-1 .. B-3

// 8-bit mono PCM (unsigned) behind the 44-byte header.
std::vector<uint8_t> wav_bytes(const std::vector<uint8_t>& pcm, int rate);

// A sprite file: record i is sprite i - 1; an empty picture writes flag 0.
std::vector<uint8_t> spr_bytes(const std::vector<Picture>& sprites);

// The character pictures and files of one of the two designs (0 or 1); `n`
// (1..8) varies the colours, the music and the voices.
Picture character_table(int design);
std::vector<Picture> character_sprites(int design);
Picture character_face(int design, int n, const std::string& name);
Picture character_announcement(int design, int n, const std::string& name);
Picture arena_half(int n, int half);  // half 0: arena x 0..319 (BK2), 1: 320..639 (BK1)
ModFile character_song(int n);
ModFile test_song();
std::vector<uint8_t> tone_pcm(int rate, int ms, int hz_from, int hz_to, int seed);
std::vector<uint8_t> noise_pcm(int rate, int ms, int seed);

// Every file of the data set, name and bytes.
std::vector<std::pair<std::string, std::vector<uint8_t>>> all_files();
extern const char* const kRoster[8];

}  // namespace kelvar_data
