// Fuzz target of the sound library's settings: byte 0 picks the configuration
// file (sdrive.cfg's key=value text, as setup hands it over in temp.cfg) or the
// effect list (wav.cfg, read beside two samples once a Sound Blaster is up);
// the rest is the file. The library starts from it, or refuses, and stops.
#include <filesystem>

#include "platform/tests/fuzz_target.h"
#include "sounddrv/config_reader.h"
#include "sounddrv/effect_list.h"
#include "sounddrv/library_state.h"
#include "tools/formats/wav_writer.h"

namespace sound_config_fuzz {
namespace {

const char kStarted[] = "blaster=A220 I5 D1 H5 T6\r\nawe=0\r\nfmspeed=128\r\n16bit=1\r\nmidi=blaster\r\nwave=blaster\r\n";

std::string one_input(const uint8_t* data, size_t size) {
  static pc::fuzz::DiskWorld disk("setup");
  if (size == 0) return "";
  bool effects = data[0] & 1;
  disk.power_on();
  sounddrv::sound_library_reset();
  std::filesystem::create_directories(std::filesystem::path(disk.folder()) / "SOUND");
  if (effects) {
    disk.put("temp.cfg", reinterpret_cast<const uint8_t*>(kStarted), sizeof kStarted - 1);
    std::vector<int16_t> tone(800);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(i % 40 < 20 ? 6000 : -6000);
    disk.put("SOUND/a.wav", tools::wav_bytes(tools::WavSpec{}, tools::pcm16_bytes(tone)));
    tools::WavSpec eight;
    eight.bits = 8, eight.channels = 2, eight.rate = 11025;
    disk.put("SOUND/b.wav", tools::wav_bytes(eight, std::vector<uint8_t>(600, 0x90)));
    disk.put("SOUND/wav.cfg", data + 1, size - 1);
  } else {
    disk.put("temp.cfg", data + 1, size - 1);
  }
  return pc::fuzz::run_loader([effects] {
    if (!sounddrv::sound_open_from_config("temp.cfg", "SOUND\\")) return;
    if (effects) {
      sounddrv::load_effect_list("SOUND\\wav.cfg", "SOUND\\");
      sounddrv::load_effect_list(nullptr, nullptr);
    }
    sounddrv::sound_close("SOUND\\");
  });
}

std::vector<pc::fuzz::Bytes> seeds() {
  auto text = [](uint8_t kind, const std::string& s) { return pc::fuzz::tagged(kind, std::vector<uint8_t>(s.begin(), s.end())); };
  return {
      text(0, kStarted),
      text(0, "blaster=A220 I7 D3 H7 T6\r\nawe=1\r\nfmspeed=64\r\n16bit=0\r\nmidi=mpu 330\r\nwave=sb16 220 5 1 5\r\n"),
      text(0, "blaster=A240 I10 D0 T4\r\nmidi=none\r\nwave=sbpro 240 10 0\r\ntune=3\r\n"),
      text(0, "blaster=A220 I0 D1\r\nmidi=blaster\r\nwave=blaster\r\n"),  // the timer's line
      text(1, "; effects\r\nd35 v120 a.wav\r\nd38 p10 b.wav\r\np12 v60 p100 a.wav\r\nt a message\r\n"),
      text(1, "d42 v90 p44 b.wav\r\nf0 missing.bnk\r\nd36 missing.wav\r\nd36 v81111111119 p-2147483648 a.wav\r\n"),
  };
}

}  // namespace
extern const pc::fuzz::Target kSoundConfigTarget = {"sound_config", one_input, seeds, 60};
}  // namespace sound_config_fuzz

PC_FUZZER_ENTRY(sound_config_fuzz::kSoundConfigTarget)
