// Fuzz target of kelvar's own files: byte 0 picks PLAYERS.CHR (the roster), a
// sprite set (.SPR), a MOD song or a WAV sample; the rest is the file.
#include <algorithm>

#include "fight/character_data.h"
#include "platform/tests/fuzz_target.h"
#include "tools/kelvar/kelvar_data.h"

namespace kelvar::fuzz {
namespace {

// Empty input returns "" before the disk is touched. Otherwise byte 0 picks both the file name and
// its loader, and the remaining bytes become that file. The failure text from run_loader is the
// result.
std::string one_input(const uint8_t* data, size_t size) {
  static pc::fuzz::DiskWorld disk("kelvar");
  if (size == 0) return "";
  // Only byte 0 mod 4 counts. For example, 6 gives 2, which is A.MOD and the MOD loader.
  int kind = data[0] % 4;
  static const char* const kNames[] = {"PLAYERS.CHR", "A.SPR", "A.MOD", "A.WAV"};
  // The same static disk serves every input, so it is powered on again before each file is
  // written.
  disk.power_on();
  disk.put(kNames[kind], data + 1, size - 1);
  return pc::fuzz::run_loader([kind] {
    switch (kind) {
      case 0: init_roster_and_pages(); break;
      case 1:
        // The set is loaded into set 0 and freed at once, so each run releases what it allocated.
        loadsprites("A.SPR", 0);
        free_sprite_set(0);
        break;
      case 2: free_mod_module(load_mod_module("A.MOD")); break;
      default: free_sample(load_wav_sample("A.WAV")); break;
    }
  });
}

// Builds one tagged seed for each of the four kinds, in the order 0 to 3.
std::vector<pc::fuzz::Bytes> seeds() {
  std::vector<pc::fuzz::Bytes> out;
  auto with = [&out](uint8_t kind, const std::vector<uint8_t>& file) { out.push_back(pc::fuzz::tagged(kind, file)); };
  for (const auto& [name, bytes] : kelvar_data::all_files())
    if (name == "PLAYERS.CHR") with(0, bytes);
  std::vector<kelvar_data::Picture> sprites = kelvar_data::character_sprites(0);
  // Lists shorter than six pictures stay as they are.
  sprites.resize(std::min<size_t>(sprites.size(), 6));
  with(1, kelvar_data::spr_bytes(sprites));
  with(2, kelvar_data::mod_bytes(kelvar_data::test_song()));
  with(3, kelvar_data::wav_bytes(kelvar_data::tone_pcm(11025, 40, 300, 600, 1), 11025));
  return out;
}

}  // namespace
extern const pc::fuzz::Target kDataTarget = {"kelvar_data", one_input, seeds, 150};
}  // namespace kelvar::fuzz

PC_FUZZER_ENTRY(kelvar::fuzz::kDataTarget)
