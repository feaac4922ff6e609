// main's sample sound and music data, made by synthesis and our own
// composition: the effects of sample bank 0 (one sound per effect id) and
// the results screen's bank 13, each at sound qualities 0 and 3; music bank 0
// in its FM, Roland and General MIDI variants; and the FM instrument banks
// inst.bnk and drum.bnk. Shared by the generator and the tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/main/main_art.h"

namespace tools {

constexpr uint32_t kEffectRate = 11025;
// Bytes after each bank item that the program does not play.
constexpr uint32_t kItemTail = 16;

// One sound of a sample bank: unsigned 8-bit mono PCM at 11,025 Hz (the
// played part, without the tail).
struct EffectSound {
  std::string name;
  std::vector<uint8_t> pcm;
  bool looped;  // made to loop without a seam
};
// Rows 1..45 of sample bank 0 (index 0 is effect id 1) at a sound quality
// (3: shorter sounds, and rows 1, 2 and 31, which that quality never plays,
// left as short silences).
std::vector<EffectSound> effect_sounds(int quality);
// Rows 1..4 of sample bank 13: the front end's click and chime, the results
// screen's line tick (row 3) and a short fanfare.
std::vector<EffectSound> front_end_sounds(int quality);

// A bank's two files: the .dat of the items one after another, the .tab of
// 32-byte rows (row 0 a title, rows 1..n the items: +0 name, +16 kind, +18
// offset, +22 rate, +26 length).
constexpr uint16_t kBankKindSample = 1, kBankKindSong = 2;
struct BankItem {
  std::string name;
  uint16_t kind;
  uint32_t rate;
  std::vector<uint8_t> bytes;
};
void bank_files(const std::string& title, const std::vector<BankItem>& items, std::vector<uint8_t>* dat,
                std::vector<uint8_t>* tab);
std::vector<BankItem> sample_bank_items(const std::vector<EffectSound>& sounds);

// The tracks of music bank 0 as Standard MIDI Files: 1..3 the level tracks,
// 4 the menu's. Variant 0 plays on our FM banks, 1 and 2 on a module.
struct MusicTrack {
  std::string name;
  std::vector<uint8_t> smf;
};
std::vector<MusicTrack> music_tracks(int variant);
// The channels whose parts fade in and out in flight.
constexpr int kFadedChannels[3] = {3, 4, 5};

// inst.bnk (128 melodic records) and drum.bnk (the drum notes 35..81).
std::vector<uint8_t> main_inst_bank();
std::vector<uint8_t> main_drum_bank();

// Every file of the set under its path ("data/snds0-0.dat"), the bank data
// RNC-packed when `packed`.
std::vector<SampleFile> main_sound_files(bool packed);

}  // namespace tools
