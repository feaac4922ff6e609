// ztxb's pictures and sounds beyond the boards: the title (TITLE.DAT), the
// level introduction's picture and level cards, the FM instrument bank and
// songs of MISC.DAT, and the effects of SOUNDS.DAT. All drawn and composed by
// program, deterministically.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "tools/ztxb/ztxb_data.h"

namespace ztxb_data {

using Palette6 = std::array<uint8_t, 768>;  // 6-bit DAC values

// --- music ----------------------------------------------------------------------------
struct ScoreNote {
  int channel, note, velocity;
  uint32_t start, length;  // ticks
};
// A song as composed: one track per channel behind a conductor track that
// sets the tempo and, for a song in rhythm mode, the mode and the timbres.
struct Score {
  int division = 480;
  uint32_t tempo = 500000;  // microseconds a quarter note
  uint32_t length = 0;      // ticks: every track ends here and the song loops
  bool rhythm = false;
  std::vector<std::pair<int, std::array<uint8_t, 28>>> timbres;  // voice, parameters
  std::vector<ScoreNote> notes;
  std::vector<std::array<uint8_t, 2>> instruments;  // bank voice, level in percent, by channel
};
Score title_score();
Score fanfare_score();  // MISC.DAT song 0
Score calm_score();     // MISC.DAT song 1
Bytes midi_file(const Score& s);
// u16 count, 5-byte records.
Bytes instrument_block(const Score& s);
// The note-ons of a song in the order a sequencer meets them: by tick, then
// by channel (each channel is a track, in channel order).
std::vector<ScoreNote> note_on_order(const Score& s);

// MISC.DAT entry 3: u32 size, 4-byte header, 200 bank voices of 16 bytes.
Bytes fm_bank_entry();
// MISC.DAT entry 5, to stand at file offset `at`: u16 count, the songs'
// offsets, then each song's u32 size, its MIDI file and its instruments.
Bytes songs_entry(uint32_t at);

// --- the level introduction -------------------------------------------------------------
constexpr int kIntroWidth = 640, kIntroHeight = 1290;
const Palette6& intro_palette();
const Bytes& intro_picture();  // kIntroWidth x kIntroHeight
// MISC.DAT entry 1: u32 size, u16 width, u16 height, the pixels.
Bytes intro_picture_entry();
constexpr int kIntroLevels = 37;
Bytes level_card(int level);  // 184 x 132, colour 0 around its rounded corners
// MISC.DAT entry 9, to stand at `at`: u16 count, offsets, and per level a
// picture chunk whose last 769 bytes are 12 and the intro palette (8-bit).
Bytes level_pictures_entry(uint32_t at, int levels = kIntroLevels);
// A MISC.DAT of 18 entries holding only the FM bank, the songs, `levels`
// level pictures and a plain intro picture of the given size: small inputs
// for tests of the readers.
Bytes small_misc_dat(int levels, int intro_width, int intro_height);

// --- the title --------------------------------------------------------------------------
const Palette6& title_palette();
constexpr int kTitleFrames = 4, kTitleSprites = 9;
Bytes title_dat();

// --- sound effects --------------------------------------------------------------------------
struct Effect {
  int rate;
  Bytes data;  // unsigned 8-bit mono
};
const std::vector<Effect>& effects();  // the seven, in file order
Bytes sounds_dat();

}  // namespace ztxb_data
