// The files a bench reads and leaves behind, and how it stops.
//
// Paths are found at run time, never compiled in, so that a bench's objects
// compile alike in every clone and build tree and the compiler cache serves
// them all. BENCH_GOLDEN_DIR (the goldens, bench/golden/ of the sources),
// BENCH_REVIEW_DIR (pictures and sound for review) and BENCH_SAMPLE_DIR (the
// generated samples, one folder a program) name them; where unset, each comes
// from bench/paths.txt of the build tree the bench was built in (its
// executable's folder/../bench/paths.txt), which configuring writes.
//
// Temporary files and folders go under TMPDIR (else /tmp). A check that
// stops the bench ends it with abort(), which runs no destructor, so each
// one made is also listed here and removed before the abort.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>

namespace bench_files {

namespace fs = std::filesystem;

// What this process made under the temporary folder and has not yet removed
// (a forked run's child shares the list but owns none of it).
class Made {
 public:
  static void add(const fs::path& p) { paths()[p.string()] = getpid(); }
  static void forget(const fs::path& p) { paths().erase(p.string()); }
  static void remove_all() {
    std::error_code e;
    for (const auto& [path, owner] : paths())
      if (owner == getpid()) fs::remove_all(path, e);
    paths().clear();
  }

 private:
  static std::map<std::string, pid_t>& paths() {
    static std::map<std::string, pid_t> p;
    return p;
  }
};

[[noreturn]] inline void fail(const std::string& what) {
  std::fprintf(stderr, "bench: %s; its figure would not be the work's\n", what.c_str());
  std::fflush(stderr);
  Made::remove_all();
  std::abort();
}

inline void require(bool ok, const std::string& what) {
  if (!ok) fail(what);
}

inline fs::path temp_dir() {
  std::error_code e;
  fs::path dir = fs::temp_directory_path(e);  // TMPDIR when set
  return e ? fs::path("/tmp") : dir;
}

// A folder of its own under the temporary folder, named prefix_XXXXXX;
// removed with this object, or when a check stops the bench. One that cannot
// be made stops the bench.
struct TempDir {
  fs::path path;
  explicit TempDir(const std::string& prefix) {
    std::string pattern = (temp_dir() / (prefix + "_XXXXXX")).string();
    require(mkdtemp(pattern.data()) != nullptr, "cannot make a folder under " + temp_dir().string());
    path = pattern;
    Made::add(path);
  }
  ~TempDir() {
    if (path.empty()) return;
    std::error_code e;
    fs::remove_all(path, e);
    Made::forget(path);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

namespace paths_detail {

// bench/paths.txt of the build tree: lines of a key and a path.
inline std::map<std::string, std::string> configured() {
  std::map<std::string, std::string> keys;
  std::error_code e;
  const fs::path exe = fs::read_symlink("/proc/self/exe", e);
  if (e) return keys;
  std::ifstream in(exe.parent_path().parent_path() / "bench" / "paths.txt");
  std::string key, path;
  while (in >> key && std::getline(in >> std::ws, path)) keys[key] = path;
  return keys;
}

inline const std::string& find(const char* variable, const char* key) {
  static std::map<std::string, std::string> found;
  auto it = found.find(key);
  if (it != found.end()) return it->second;
  const char* set = std::getenv(variable);
  std::string path = set && *set ? set : "";
  if (path.empty()) {
    static const std::map<std::string, std::string> keys = configured();
    auto k = keys.find(key);
    if (k == keys.end())
      fail(std::string("no ") + key + " folder: set " + variable +
           ", or run the bench from its build tree's bin/ (bench/paths.txt beside it)");
    path = k->second;
  }
  return found[key] = path;
}

}  // namespace paths_detail

inline fs::path golden_dir() { return paths_detail::find("BENCH_GOLDEN_DIR", "golden"); }
inline fs::path review_dir() { return paths_detail::find("BENCH_REVIEW_DIR", "review"); }
// A program's generated sample ("main", "kelvar").
inline fs::path sample_dir(const std::string& program) {
  return fs::path(paths_detail::find("BENCH_SAMPLE_DIR", "sample")) / program;
}

}  // namespace bench_files
