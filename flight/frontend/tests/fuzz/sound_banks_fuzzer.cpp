// Fuzz target of main's sound files: byte 0 picks one of the sample bank,
// the music bank and the two FM instrument banks, the rest replaces it among
// our sample files. Sound comes up as the set-up screen brings it up (FM
// music, the Sound Blaster), what the replaced file holds is played a moment
// (every sample of a sample bank, every track of a music or FM bank), and
// everything is taken down again.
#include <cstring>

#include "flight/core/memory_pool.h"
#include "flight/core/tests/fuzz/kept_disk.h"
#include "flight/core/world.h"
#include "flight/frontend/music.h"
#include "flight/frontend/sound_banks.h"
#include "flight/frontend/sound_effects.h"
#include "platform/machine/clock.h"
#include "platform/machine/cpu.h"
#include "platform/tests/fuzz_target.h"
#include "soundkit/sound_kit.h"
#include "sounddrv/library_state.h"
#include "tools/main/main_sound.h"

namespace flight::sound_banks_fuzz {
namespace {

const char* const kFiles[] = {"data/snds0-0.dat", "data/snds0-0.tab", "data/music0-0.dat",
                              "data/music0-0.tab", "data/inst.bnk",    "data/drum.bnk"};
constexpr size_t kFileCount = sizeof kFiles / sizeof kFiles[0];

const std::vector<SampleFile>& samples() {
  static const std::vector<SampleFile> files = tools::main_sound_files(false);
  return files;
}

void run_for(double seconds) {
  pc::sti();
  bool done = false;
  pc::Event end([&] { done = true; });
  end.schedule_in(pc::Ticks(seconds * pc::kPitHz));
  while (!done) pc::idle();
}

std::string one_input(const uint8_t* data, size_t size) {
  static pc::fuzz::DiskWorld disk("main");
  if (size == 0) return "";
  disk.power_on();
  std::memset(pool_source_blocks, 0, sizeof pool_source_blocks);
  std::memset(pool_nodes, 0, sizeof pool_nodes);
  for (DataFileEntry* table : {sample_bank_files, music_bank_files})
    for (DataFileEntry* row = table; row->destination; ++row) {
      (*row->destination)->set_addr(0);
      if (row->end) (*row->end)->set_addr(0);
    }
  sounddrv::sound_library_reset();
  soundkit::sound_kit_reset();
  sound_available = sound_enabled = music_available = music_enabled = 1;
  sound_quality = timer_system_running = fm_banks_loaded = 0;
  music_track = 0;
  music_fade = MusicFade{0, -2, 1, 0, 0};
  std::memset(voice_table, 0, sizeof voice_table);
  static fuzz::KeptDisk kept(disk);
  static const char setup[] = "SOUNDFX = SBLAST 220 5 1\r\nMUSIC = ADLIB 388 0 0\r\n";
  std::vector<fuzz::DiskFile> files = {
      {"vorlan.cd/sndsetup.inf", reinterpret_cast<const uint8_t*>(setup), sizeof setup - 1, true},
      {kFiles[data[0] % kFileCount], data + 1, size - 1}};
  for (const SampleFile& f : samples())
    if (f.name != files[1].name) files.push_back({f.name, f.bytes.data(), f.bytes.size(), true});
  kept.hold(files);
  // The samples sound through the Sound Blaster alone and the tracks through
  // the FM chip alone: playing what the input left as it was tests nothing new.
  const bool samples_replaced = data[0] % kFileCount < 2;
  return pc::fuzz::run_loader([samples_replaced] {
    init_music();
    init_sound_effects();
    sound_load_sample_bank(0);
    if (samples_replaced) {
      for (int id = 1; id <= sample_count; ++id) start_sample_once(0, int16_t(id));
      run_for(0.2);
    } else {
      for (int n = 1; n <= music_track_count; ++n) {
        music_play_track(n);
        run_for(0.05);
      }
    }
    sound_shutdown_samples();
    music_shutdown();
    sound_timer_system_shutdown();
    pool_release_all();
  });
}

std::vector<pc::fuzz::Bytes> seeds() {
  std::vector<pc::fuzz::Bytes> out;
  for (size_t k = 0; k < kFileCount; ++k)
    for (const SampleFile& f : samples())
      if (f.name == kFiles[k]) out.push_back(pc::fuzz::tagged(uint8_t(k), f.bytes));
  return out;
}

}  // namespace

extern const pc::fuzz::Target kSoundBanksTarget = {"main_sound_banks", one_input, seeds, 40};

}  // namespace flight::sound_banks_fuzz

PC_FUZZER_ENTRY(flight::sound_banks_fuzz::kSoundBanksTarget)
