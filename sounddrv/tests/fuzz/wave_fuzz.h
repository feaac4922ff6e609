// One fuzz input through the WAV loader on a PC of its own: byte 0 chooses the
// output (bit 0 16-bit, bit 1 stereo), the rest is the file. Every load must
// end in a sample of the output's format or a clean refusal, and give back
// every block and lock it took. Shared by the libFuzzer target and the fuzz
// loop of the unit tests.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/boot.h"
#include "platform/kits/crt.h"
#include "platform/machine/config.h"
#include "platform/machine/memory.h"
#include "platform/services/dpmi.h"
#include "sounddrv/dma_ring.h"
#include "sounddrv/library_state.h"
#include "sounddrv/sound_blocks.h"
#include "sounddrv/sound_config.h"
#include "sounddrv/wave_loader.h"
#include "tools/formats/wav_writer.h"

namespace wave_fuzz {

namespace fs = std::filesystem;

// Boots one headless PC whose drive C is a fresh temp folder named after the process id, so two
// fuzz processes never share a FUZZ.WAV; the destructor powers the PC off and deletes that folder.
struct World {
  fs::path root;
  World() {
    root = fs::temp_directory_path() / ("wave_fuzz_" + std::to_string(::getpid()));
    // A folder left by an earlier run with the same process id is wiped first, so no stale file is
    // seen by the loader.
    fs::remove_all(root);
    fs::create_directories(root);
    pc::Config c;
    c.program = "setup";
    c.headless = true;
    c.drives['C'].host_dir = root.string();
    c.cwd = "C:\\";
    pc::boot(c);
    sounddrv::sound_library_reset();
  }
  ~World() {
    pc::power_off();
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// "" or what went wrong.
inline std::string fuzz_one_input(World& w, const uint8_t* data, size_t size) {
  // An empty input has no output byte and counts as a pass.
  if (size < 1) return "";
  // Only the low two bits of byte 0 matter: 3 chooses 16-bit stereo, 2 chooses 8-bit stereo, 0
  // chooses 8-bit mono.
  sounddrv::sound_config.output_16bit = data[0] & 1;
  sounddrv::sound_config.stereo_mode = data[0] & 2 ? 1 : 0;
  {
    // The inner scope closes the stream, so the bytes are flushed before the loader opens the
    // file; trunc drops whatever a longer earlier input left.
    std::ofstream f(w.root / "FUZZ.WAV", std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
  }
  // Free memory and the lock count are taken after the file is written and just before the load,
  // so only the loader's own blocks and locks are measured.
  size_t free_before = crt::_memavl();
  int64_t locks_before = pc::dpmi_lock_balance();
  uint32_t sample = 0, length = 0, rate = 0, channels = 0, bits = 0;
  int r = sounddrv::load_wave("FUZZ.WAV", &sample, &length, &rate, &channels, &bits);
  // The loader must answer 1 for a sample or 0 for a refusal; any other value fails at once.
  if (r != 0 && r != 1) return "a result other than 0 or 1";
  if (r == 1) {
    // A sample must be non-empty and a whole number of 4-byte words: 4410 bytes, for example,
    // fails because 4410 % 4 is 2.
    if (!sample || !length || length % 4) return "a sample of no length or not whole words";
    // Whatever rate the file declared, an accepted sample must come back at 22050 Hz.
    if (rate != 22050) return "a rate other than 22050";
    if (channels != 1 && !(channels == 2 && sounddrv::sound_config.stereo_mode)) return "channels the output cannot play";
    if (bits != 8 && !(bits == 16 && sounddrv::sound_config.output_16bit)) return "bits the output cannot play";
    // The load must leave exactly one lock, the sample's own; it is released and the block freed
    // here so the balance checks below can expect the state from before the load.
    if (pc::dpmi_lock_balance() != locks_before + 1) return "the sample is not locked once";
    sounddrv::unlock_region(sample, length);
    sounddrv::sound_block_free(sample);
  }
  // Also checked after a refusal: a refused load must free and unlock everything it took along the
  // way.
  if (crt::_memavl() != free_before) return "the pool is not balanced";
  if (pc::dpmi_lock_balance() != locks_before) return "a lock is left";
  return "";
}

// Puts the output selector byte in front of a WAV file's bytes, the layout fuzz_one_input expects.
inline std::vector<uint8_t> with_output(uint8_t output, const std::vector<uint8_t>& file) {
  std::vector<uint8_t> v = {output};
  v.insert(v.end(), file.begin(), file.end());
  return v;
}

// Builds valid files at five rates in mono and stereo, each in 16 and 8 bits, two 8-bit files with
// format tags 6 and 7 and extra chunks, and mono and stereo IMA files: 24 seeds in all.
inline std::vector<std::vector<uint8_t>> seed_corpus() {
  std::vector<std::vector<uint8_t>> seeds;
  std::vector<int16_t> wave;
  // A 1200-sample sawtooth: (i * 53) % 4000 runs 0..3999, so the samples span -16000..15992; i = 1
  // gives 53 * 8 - 16000 = -15576.
  for (int i = 0; i < 1200; ++i) wave.push_back(int16_t((i * 53) % 4000 * 8 - 16000));
  std::vector<uint8_t> bytes8;
  // The 8-bit copy keeps each sample's high byte and adds 128 to make it unsigned: -15576 >> 8 is
  // -61, stored as 67.
  for (int16_t s : wave) bytes8.push_back(uint8_t((s >> 8) + 128));
  uint8_t output = 0;
  auto add = [&](const tools::WavSpec& w, const std::vector<uint8_t>& data) {
    // output++ & 3 cycles the selector 0, 1, 2, 3, so the 24 seeds cover every output six times.
    seeds.push_back(with_output(output++ & 3, tools::wav_bytes(w, data)));
  };
  for (uint32_t rate : {8000u, 11025u, 22050u, 32000u, 44100u}) {
    for (uint16_t channels : {1, 2}) {
      tools::WavSpec w;
      w.rate = rate;
      w.channels = channels;
      add(w, tools::pcm16_bytes(wave));
      // The first add above used WavSpec's default bits with 16-bit data; bits is set to 8 only
      // for the byte copy, and each pass starts from a fresh WavSpec.
      w.bits = 8;
      add(w, bytes8);
    }
  }
  tools::WavSpec law;
  law.bits = 8;
  // Two extra fmt bytes and a fact and a LIST chunk ahead of the data make the loader walk past
  // chunks it does not play.
  law.fmt_extra = {0, 0};
  law.before_data = {{"fact", {0xB0, 4, 0, 0}}, {"LIST", {'I', 'N', 'F', 'O', 'x'}}};
  for (uint16_t tag : {6, 7}) {
    law.tag = tag;
    add(law, bytes8);
  }
  for (int channels : {1, 2}) {
    tools::WavSpec ima;
    ima.tag = 0x11;
    ima.bits = 4;
    ima.channels = uint16_t(channels);
    // Block align is 256 bytes per channel: 256 for mono, 512 for stereo.
    ima.block_align = uint16_t(256 * channels);
    std::vector<int16_t> decoded;
    add(ima, tools::ima_encode(wave, channels, ima.block_align, &decoded));
  }
  return seeds;
}

// Deterministic damage: flipped bits, bytes set, cuts, and the header's
// fields and chunk sizes changed.
inline std::vector<uint8_t> mutate(std::vector<uint8_t> v, uint32_t seed) {
  // The seed is multiplied before the generator starts, so neighbouring seeds begin from far-apart
  // states.
  uint32_t s = seed * 2654435761u + 7;
  auto next = [&] {
    s = s * 1103515245u + 12345u;
    // Each call steps the state and returns its top 24 bits.
    return s >> 8;
  };
  // The offsets count the leading output byte, so each is one past the field's offset in the WAV
  // file itself.
  static const size_t fields[] = {17, 21, 23, 25, 33, 35, 41, 45};  // sizes, tag, channels, rate, align, bits
  // One to four edits per input.
  int edits = 1 + int(next() % 4);
  // Editing stops once only the output byte is left, because picking at needs at least one file
  // byte.
  for (int e = 0; e < edits && v.size() > 1; ++e) {
    // at always falls on a file byte, never on the output byte at 0.
    size_t at = 1 + next() % (v.size() - 1);
    switch (next() % 6) {
      case 0: v[at] ^= uint8_t(1u << (next() % 8)); break;
      case 1: v[at] = uint8_t(next()); break;
      // The cut keeps at bytes, the output byte included; later edits pick from the shorter
      // vector.
      case 2: v.resize(at); break;
      case 3: {
        size_t f = fields[next() % 8];
        // A field that lies beyond an earlier cut is left alone.
        if (f < v.size()) v[f] = uint8_t(next());
        break;
      }
      case 4: if (v.size() > 46) v[46 + next() % 4] = uint8_t(next() % 100); break;  // an IMA step index
      // Changes the output selector; fuzz_one_input reads only its low two bits.
      case 5: v[0] = uint8_t(next()); break;
    }
  }
  return v;
}

}  // namespace wave_fuzz
