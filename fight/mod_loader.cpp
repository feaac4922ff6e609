// ProTracker MOD files (4, 6 or 8 channels) converted into the kit's ModSong.
#include <cstdio>
#include <cstring>

#include "fight/character_data.h"

namespace kelvar {

namespace {

// Returns the 1-based position of the first period in the descending table that is not above
// period: 428 gives 13, 500 gives 11 (at 480), anything over 856 gives 1, and a period under 113,
// including 0 for an empty cell, gives 0.
int period_to_note(int period) {
  static const int16_t table[36] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                                    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                                    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};
  for (int i = 0; i < 36; ++i)
    if (table[i] <= period) return i + 1;
  return 0;
}

int be16(const uint8_t* p) { return (p[0] << 8) | p[1]; }

}  // namespace

void free_mod_module(ModSong* song) {
  if (!song) return;
  for (auto& p : song->patterns)
    if (p) crt::free(p.get());
  for (auto& s : song->sample_start)
    if (s) crt::free(s.get());
  crt::free(song);
}

ModSong* load_mod_module(const char* file) {
  crt::FILE* f = crt::fopen(file, "rb");
  if (!f) return nullptr;
  // The 1,084 bytes hold the title, 31 sample headers of 30 bytes each from offset 20, the song
  // length at 950, the 128 order entries at 952 and the channel tag at 1080.
  static uint8_t header[1084];
  if (crt::fread(header, 1, sizeof header, f) != sizeof header) {
    crt::fclose(f);
    return nullptr;
  }
  // A song has room for 128 patterns; an order entry past them names none.
  for (int i = 0; i < 128; ++i)
    if (header[952 + i] >= 128) {
      crt::fclose(f);
      return nullptr;
    }
  int channels = 0;
  if (!std::memcmp(header + 1080, "M.K.", 4) || !std::memcmp(header + 1080, "FLT4", 4)) channels = 4;
  else if (!std::memcmp(header + 1080, "6CHN", 4)) channels = 6;
  else if (!std::memcmp(header + 1080, "8CHN", 4)) channels = 8;
  if (!channels) {
    crt::fclose(f);
    return nullptr;
  }
  auto* song = static_cast<ModSong*>(crt::calloc(1, sizeof(ModSong)));
  if (!song) {
    crt::fclose(f);
    return nullptr;
  }
  // Any later failure hands the partly filled song to free_mod_module, which skips entries that
  // are still empty, and closes the file.
  auto fail = [&]() -> ModSong* {
    free_mod_module(song);
    crt::fclose(f);
    return nullptr;
  };
  song->channel_count = uint16_t(channels);
  song->song_length = header[950];
  // All 128 order entries count, whether played or not: if the highest is 5, six patterns are
  // read.
  int patterns = 0;
  for (int i = 0; i < 128; ++i) {
    song->order[i] = header[952 + i];
    if (header[952 + i] + 1 > patterns) patterns = header[952 + i] + 1;
  }
  // Each pattern is 64 rows of four bytes per channel.
  size_t pattern_bytes = size_t(channels) * 256;
  for (int p = 0; p < patterns; ++p) {
    auto* cells = static_cast<uint8_t*>(crt::malloc(pattern_bytes));
    if (!cells) return fail();
    song->patterns[p] = reinterpret_cast<pc::U8*>(cells);
    if (crt::fread(cells, 1, pattern_bytes, f) != pattern_bytes) return fail();
    // Each cell becomes note, sample, parameter and effect: bytes 11 AC 2C 40 give period 428, so
    // note 13, sample 16 + 2 = 18, parameter 40 hex and effect C.
    for (size_t c = 0; c < pattern_bytes; c += 4) {
      uint8_t b0 = cells[c], b1 = cells[c + 1], b2 = cells[c + 2], b3 = cells[c + 3];
      cells[c] = uint8_t(period_to_note((b0 & 0x0F) * 256 + b1));
      cells[c + 1] = uint8_t((b0 & 0xF0) + b2 / 16);
      cells[c + 2] = b3;
      cells[c + 3] = b2 & 0x0F;
    }
  }
  for (int k = 1; k <= 31; ++k) {
    const uint8_t* h = header + 20 + 30 * (k - 1);
    // Lengths and loop values are stored in 16-bit words, so they are doubled into bytes; sample
    // data follows the patterns in sample order, and an empty sample reads nothing.
    size_t length = size_t(be16(h + 22)) * 2;
    song->sample_volume[k] = h[25];
    if (length == 0) continue;
    auto* data = static_cast<int8_t*>(crt::malloc(length));
    if (!data) return fail();
    song->sample_start[k] = reinterpret_cast<pc::I8*>(data);
    if (crt::fread(data, 1, length, f) != length) return fail();
    size_t loop_start = size_t(be16(h + 26)) * 2, loop_length = size_t(be16(h + 28)) * 2;
    // A loop reaching past the data ends with it, so the player never reads
    // beyond the sample.
    if (loop_length > 2 && loop_start < length) {
      size_t loop_end = loop_start + loop_length < length ? loop_start + loop_length : length;
      song->sample_loop_start[k] = reinterpret_cast<pc::I8*>(data + loop_start);
      song->sample_loop_end[k] = reinterpret_cast<pc::I8*>(data + loop_end);
    } else {
      song->sample_loop_start[k] = reinterpret_cast<pc::I8*>(data + length);
      song->sample_loop_end[k] = reinterpret_cast<pc::I8*>(data + length);
    }
  }
  crt::fclose(f);
  return song;
}

}  // namespace kelvar
