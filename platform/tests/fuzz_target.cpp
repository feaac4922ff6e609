/*
 * Drives a fuzz target in two ways: replay runs each seed and a fixed series of its mutations
 * through the target and reports the first problem, while the fuzzer_ functions serve libFuzzer,
 * aborting on a problem or writing out the seeds. mutate draws all its edits from a generator
 * seeded by k, so a reported seed and mutation number always reproduce the same input. DiskWorld
 * boots a headless PC on a scratch folder of its own and caches what its puts wrote. That cache is
 * trusted only while DOS's disk-change counter still equals changes_seen_, and note_change moves
 * the counter for changes made from outside DOS.
 */
#include "platform/tests/fuzz_target.h"

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/boot.h"
#include "platform/machine/clock.h"
#include "platform/machine/config.h"
#include "platform/services/dos.h"

namespace pc::fuzz {

Bytes mutate(const Bytes& seed, uint32_t k) {
  Bytes b = seed;
  // The whole edit sequence follows from k alone, so the same k always yields the same bytes.
  uint32_t x = k * 2654435761u + 0x9E3779B9u;
  // A 32-bit xorshift step; every random choice below comes from it in order.
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  // One to four edits, each applied to the result of the one before.
  int edits = 1 + int(next() % 4);
  for (int e = 0; e < edits; ++e) {
    // Drawn again for each edit because earlier edits may have grown or shrunk the buffer; on an
    // empty buffer it is 0.
    uint32_t at = b.empty() ? 0 : next() % uint32_t(b.size());
    switch (next() % 7) {
      case 0:
        if (!b.empty()) b[at] ^= uint8_t(1u << (next() % 8));
        break;
      case 1:
        if (!b.empty()) b[at] = uint8_t(next());
        break;
      case 2:
        // at is below the size, so a non-empty buffer always loses at least its last byte.
        b.resize(at);  // cut short
        break;
      case 3:
        // Appends 0 to 63 random bytes.
        for (uint32_t n = next() % 64; n > 0; --n) b.push_back(uint8_t(next()));
        break;
      case 4:
        if (b.size() >= 4) {  // a 16- or 32-bit field at an edge value
          static const uint32_t kEdges[] = {0, 1, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000u,
                                            0xFFFFFFFFu};
          uint32_t v = kEdges[next() % (sizeof kEdges / sizeof kEdges[0])];
          // Clamped so that four bytes always fit, even for a 2-byte write: with size 10 and at 8,
          // p becomes 6.
          uint32_t p = at > b.size() - 4 ? uint32_t(b.size() - 4) : at;
          int bytes = next() % 2 ? 4 : 2;
          // Low byte first, so the field is little-endian.
          for (int i = 0; i < bytes; ++i) b[p + i] = uint8_t(v >> (8 * i));
        }
        break;
      case 5:
        if (b.size() >= 2) {  // a run copied over another place
          uint32_t from = next() % uint32_t(b.size()), n = 1 + next() % 16;
          // Stops at the end of the buffer on either side; overlapping runs are copied forward one
          // byte at a time.
          for (uint32_t i = 0; i < n && from + i < b.size() && at + i < b.size(); ++i) b[at + i] = b[from + i];
        }
        break;
      default:
        if (!b.empty()) b.erase(b.begin() + at);
        break;
    }
  }
  return b;
}

Bytes tagged(uint8_t first, const std::vector<uint8_t>& rest) {
  Bytes b(rest.size() + 1);
  b[0] = first;
  std::copy(rest.begin(), rest.end(), b.begin() + 1);
  return b;
}

std::string replay(const Target& t) {
  std::vector<Bytes> seeds = t.seeds();
  if (seeds.empty()) return std::string(t.name) + ": no seeds";
  for (size_t i = 0; i < seeds.size(); ++i)
    for (uint32_t k = 0; k <= t.mutations_per_seed; ++k) {
      // Mutation 0 is the seed itself. The key mixes in the seed's index, so seed 2 mutation 5
      // uses mutate key 200011.
      Bytes input = k == 0 ? seeds[i] : mutate(seeds[i], uint32_t(i * 100003 + k));
      std::string problem = t.one_input(input.data(), input.size());
      if (!problem.empty())
        return std::string(t.name) + " seed " + std::to_string(i) + " mutation " + std::to_string(k) + ": " + problem;
    }
  return "";
}

int fuzzer_one_input(const Target& t, const uint8_t* data, size_t size) {
  std::string problem = t.one_input(data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "%s fuzzer: %s\n", t.name, problem.c_str());
    // abort makes libFuzzer record the input as a crash; the target's name goes to stderr first.
    std::abort();
  }
  return 0;
}

void fuzzer_initialize(const Target& t) {
  const char* dir = std::getenv("FUZZ_SEEDS_OUT");
  if (!dir) {
    // Sample files and worlds a target builds on first use are built here,
    // so that libFuzzer's slowest-input figure times the loader, not them.
    std::vector<Bytes> seeds = t.seeds();
    if (!seeds.empty()) t.one_input(seeds[0].data(), seeds[0].size());
    return;
  }
  // Writes seed0, seed1 and so on, then exits before any fuzzing.
  std::filesystem::create_directories(dir);
  std::vector<Bytes> seeds = t.seeds();
  for (size_t i = 0; i < seeds.size(); ++i) {
    std::ofstream f(std::filesystem::path(dir) / ("seed" + std::to_string(i)), std::ios::binary);
    f.write(reinterpret_cast<const char*>(seeds[i].data()), std::streamsize(seeds[i].size()));
  }
  std::exit(0);
}

namespace {
// Where a target's drive C: lives: in memory when the host has a memory file
// system and TMPDIR names no other place, since an input may write and commit
// several files and a disk's journal would cost more than the loader.
std::filesystem::path scratch_folder() {
  std::error_code ec;
  // When TMPDIR is set, temp_directory_path follows it.
  if (!std::getenv("TMPDIR") && std::filesystem::is_directory("/dev/shm", ec)) return "/dev/shm";
  return std::filesystem::temp_directory_path();
}
}  // namespace

DiskWorld::DiskWorld(const char* program, const char* sound) : program_(program), sound_(sound) {
  std::string pattern = (scratch_folder() / (std::string(program) + "_fuzz_XXXXXX")).string();
  // mkdtemp fills in the X's in place, and its failure ends the run.
  if (!mkdtemp(pattern.data())) std::abort();
  folder_ = pattern;
  power_on();
}

DiskWorld::~DiskWorld() {
  // The PC is turned off before its drive folder is removed; removal errors are ignored.
  pc::power_off();
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

void DiskWorld::power_on() {
  // Any PC already running is turned off first, so booting twice in a row is allowed.
  pc::power_off();
  Config c;
  c.program = program_;
  c.headless = true;
  c.memory_mb = 8;
  if (sound_) c.sound = sound_;
  c.drives['C'].host_dir = folder_;
  // Set from keep_lookups_, so it takes effect only from the next power-on.
  c.drives['C'].only_this_pc = keep_lookups_;
  c.cwd = "C:\\";
  pc::boot(c);
  settle();
}

void DiskWorld::settle() {
  pc::dos_set_host_stdout(false);
  // Its files are thrown away: no waiting for the host's disk.
  pc::dos_set_host_sync(false);
  // A loader that never ends is stopped.
  set_time_limit(now() + 120 * kPitHz);
}

namespace {

bool same_letters(const std::string& a, const std::string& b) {
  // Names must match in length as well as letters; the unsigned char cast keeps tolower defined
  // for bytes above 127.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// Every entry under `folder` that DOS takes for `name`, whatever the case of
// its parts: the PARAM.CFG a program wrote is the param.cfg an input puts next.
std::vector<std::filesystem::path> dos_matches(const std::string& folder, const std::string& name) {
  std::vector<std::filesystem::path> at{folder};
  // Walks one part at a time through every match so far. A host with both "a" and "A" yields both,
  // and a part with no match ends with an empty list.
  for (const auto& part : std::filesystem::path(name)) {
    std::vector<std::filesystem::path> next;
    for (const auto& dir : at) {
      std::error_code ec;
      // An unreadable folder is skipped through ec rather than throwing.
      for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (same_letters(e.path().filename().string(), part.string())) next.push_back(e.path());
    }
    at = std::move(next);
  }
  return at;
}

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool write_file(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  f.close();
  // True only if opening, writing and closing all succeeded.
  return bool(f);
}

}  // namespace

void DiskWorld::forget_unless_unchanged() {
  // Any DOS call that may have changed a disk moves the counter and voids every cached entry.
  if (pc::dos_disk_changes() == changes_seen_) return;
  known_.clear();
  changes_seen_ = pc::dos_disk_changes();
}

void DiskWorld::put(const std::string& name, const uint8_t* data, size_t size) {
  forget_unless_unchanged();
  std::string key = lower(name);
  auto it = known_.find(key);
  if (it != known_.end()) {
    Known& k = it->second;
    // Same bytes as last time: nothing is written and no change is noted. Zero size skips memcmp.
    if (k.bytes.size() == size && (size == 0 || std::memcmp(k.bytes.data(), data, size) == 0)) return;
    if (write_file(k.host, data, size)) {
      k.bytes.assign(data, data + size);
      note_change();
      return;
    }
    // A failed overwrite drops the entry and falls through to a full remove and rewrite.
    known_.erase(it);
  }
  // Removes every case variant first. put("SAVE/param.cfg") after a program wrote save/PARAM.CFG
  // removes PARAM.CFG, finds the host folder save, and writes save/param.cfg there.
  remove(name);
  std::filesystem::path p(name), dir = folder_;
  if (p.has_parent_path()) {
    std::vector<std::filesystem::path> parents = dos_matches(folder_, p.parent_path().string());
    dir = parents.empty() ? dir / p.parent_path() : parents[0];
  }
  std::string host = (dir / p.filename()).string();
  // Cached only when the write succeeded, but the change is noted either way.
  if (write_file(host, data, size)) known_[key] = Known{host, Bytes(data, data + size)};
  note_change();
}

void DiskWorld::note_change() {
  // What the puts know still holds: they made the change.
  bool known = pc::dos_disk_changes() == changes_seen_;
  pc::dos_note_disk_change();
  if (known) changes_seen_ = pc::dos_disk_changes();
}

void DiskWorld::remove(const std::string& name) {
  forget_unless_unchanged();
  std::string key = lower(name);
  for (auto it = known_.begin(); it != known_.end();)
    it = it->first == key || it->first.starts_with(key + "/") ? known_.erase(it) : std::next(it);
  for (const auto& p : dos_matches(folder_, name)) {
    std::error_code ec;
    std::filesystem::remove_all(p, ec);
  }
  note_change();
}

std::string platform_failure(int code, const std::string& message) {
  if (code == exit_code::kPlatformError) return "platform failure: " + message;
  if (code == exit_code::kTimeLimit) return "no end within 120 s of virtual time";
  // Any other code is the program's own ending, a clean refusal.
  return "";
}

}  // namespace pc::fuzz
