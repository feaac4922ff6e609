// Fuzz target of the MIDI file loader and the sequencer that plays its streams. make test replays
// its seeds with the music harness's own mutations (music_fuzz_test.cpp).
#include "platform/tests/fuzz_target.h"
#include "sounddrv/tests/fuzz/music_fuzz.h"

namespace sounddrv_fuzz {
namespace {
std::string one_input(const uint8_t* data, size_t size) {
  static MusicWorld world;
  return midi_one_input(world, data, size);
}
}  // namespace
extern const pc::fuzz::Target kMidiTarget = {"midi", one_input, midi_seeds};
}  // namespace sounddrv_fuzz

PC_FUZZER_ENTRY(sounddrv_fuzz::kMidiTarget)
