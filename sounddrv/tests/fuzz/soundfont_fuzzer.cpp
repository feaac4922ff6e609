// Fuzz target of the SoundFont reader: the input is a bank file that the
// effect list of an AWE32 loads into its first user slot ("b" line), with a
// WAV effect uploaded after it; then the bank's presets are played over the
// key range on a melodic and the drum channel, and the list and the library
// are taken down. Every input loads or is refused, and nothing it names may
// reach outside its tables or the chip's memory.
#include <filesystem>

#include "platform/tests/fuzz_target.h"
#include "sounddrv/cards/emu8000.h"
#include "sounddrv/config_reader.h"
#include "sounddrv/effect_list.h"
#include "sounddrv/library_state.h"
#include "sounddrv/note_samples.h"
#include "sounddrv/songs.h"
#include "tools/formats/sf1_writer.h"
#include "tools/formats/wav_writer.h"
#include "tools/setup/setup_sound_data.h"

namespace soundfont_fuzz {
namespace {

using namespace sounddrv;

const char kAwe32[] = "blaster=A220 I5 D1 H5 T6\r\nawe=1\r\n16bit=1\r\nmidi=blaster\r\nwave=blaster\r\n";
const char kList[] = "b1 bank.sbk\r\nd38 x a.wav\r\n";

std::string one_input(const uint8_t* data, size_t size) {
  static pc::fuzz::DiskWorld disk("setup", "awe32");
  disk.power_on();
  sound_library_reset();
  std::filesystem::create_directories(std::filesystem::path(disk.folder()) / "SOUND");
  disk.put("temp.cfg", reinterpret_cast<const uint8_t*>(kAwe32), sizeof kAwe32 - 1);
  disk.put("SOUND/wav.cfg", reinterpret_cast<const uint8_t*>(kList), sizeof kList - 1);
  std::vector<int16_t> tone(600);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(i % 30 < 15 ? 5000 : -5000);
  disk.put("SOUND/a.wav", tools::wav_bytes(tools::WavSpec{}, tools::pcm16_bytes(tone)));
  disk.put("SOUND/bank.sbk", data, size);
  std::string problem;
  std::string failure = pc::fuzz::run_loader([&] {
    if (!sound_open_from_config("temp.cfg", "SOUND\\")) return;
    if (!sound_config.awe) {
      problem = "the EMU8000 did not start";
      return;
    }
    load_effect_list("SOUND\\wav.cfg", "SOUND\\");
    midi_reset_channels();
    // Every program of the slot's banks over the keys, and the drum kits.
    for (int program = 0; program < 4; ++program) {
      for (int channel : {0, 9}) {
        emu8000_controller(1, 0, channel);
        emu8000_program_change(program, channel);
        for (int key = 0; key < 128; key += 9) emu8000_note(100, key, channel);
        for (int key = 0; key < 128; key += 9) emu8000_note_off(0, key, channel);
      }
    }
    play_note_sample(38, DRUM_CHANNEL, 100, NO_NOTE_PAN);
    load_effect_list(nullptr, nullptr);
    sound_close("SOUND\\");
  });
  return failure.empty() ? problem : failure;
}

tools::Sf1Bank bank(int samples, int layers, bool drums) {
  tools::Sf1Bank b;
  b.rom_name = "GMR1";
  tools::Sf1Sample rom;
  rom.name = "rom sine";
  rom.rom = true;
  rom.rom_start = rom.rom_loop_start = 0x100;
  rom.rom_end = 0x1A9;
  rom.rom_loop_end = 0x1A7;
  b.samples.push_back(rom);
  for (int k = 0; k < samples; ++k) {
    tools::Sf1Sample s;
    s.name = "ram";
    for (int i = 0; i < 120 + 40 * k; ++i) s.data.push_back(int16_t((i * (k + 3)) % 400 * 40 - 8000));
    s.loop_start = 60;
    s.loop_end = uint32_t(s.data.size() - 1);
    b.samples.push_back(s);
  }
  tools::Sf1Instrument inst{"i", {}};
  for (int z = 0; z <= samples; ++z) {
    int low = z * 128 / (samples + 1), high = (z + 1) * 128 / (samples + 1) - 1;
    inst.zones.push_back({{43, int16_t(high << 8 | low)}, {34, 20}, {36, 400}, {37, 20}, {38, 300}, {8, 90},
                          {58, 60}, {55, int16_t(z ? 7200 : 6000)}, {54, 1}, {53, int16_t(z)}});
  }
  b.instruments.push_back(inst);
  tools::Sf1Preset p{"p", 0, uint16_t(drums ? 127 : 0), {}};
  for (int l = 0; l < layers; ++l) p.zones.push_back({{17, int16_t(20 + 20 * l)}, {51, int16_t(l)}, {41, 0}});
  b.presets.push_back(p);
  b.presets.push_back({"q", 2, 0, {{{43, 0x7F40}, {41, 0}}}});
  return b;
}

std::vector<pc::fuzz::Bytes> seeds() {
  return {tools::sf1_file(bank(1, 1, false)), tools::sf1_file(bank(3, 4, true)), tools::sf1_file(bank(2, 2, false)),
          tools::setup_sound_bank()};
}

}  // namespace
extern const pc::fuzz::Target kSoundFontTarget = {"soundfont", one_input, seeds, 60};
}  // namespace soundfont_fuzz

PC_FUZZER_ENTRY(soundfont_fuzz::kSoundFontTarget)
