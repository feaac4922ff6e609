// Puts a program's generated sample into the folder its user plays in without
// ever replacing the user's own files.
// Usage: sample_copy NAME SAMPLE DATA RECORD
//   NAME: the program, for the messages; SAMPLE: build/sample/<program>;
//   DATA: build/data/<program>; RECORD: the list of the last copy (outside DATA).
//
// A generated file goes into DATA where DATA has none, or over DATA's file when
// that is still what the last copy put there: not written since (size and
// modification time as the copy left them) and holding the bytes copied. Any
// other file in its place is the user's and stays, with one line saying so when
// the generator made a new one. A folder, something unreadable or a file where
// a folder goes is passed by with a warning. The build runs this every time, so
// an unchanged file costs two stat calls and nothing is read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/machine/fnv_hash.h"

namespace fs = std::filesystem;

namespace {

// A file's size and times (to the nanosecond): what tells a file written since
// from one left alone, without reading it. A sample's file is also known by
// its change time, which only the system sets: main dates what it writes by
// the PC's clock, so its recording comes out anew with the same size and date.
// A user's file is not: copying the play folder away and back keeps it ours.
struct Stamp {
  int64_t size = -1;
  int64_t mtime_ns = 0;
  int64_t ctime_ns = 0;  // 0 for a file in the play folder
  bool operator==(const Stamp&) const = default;
};

// What the record keeps of one generated file (by its path in the sample).
struct Entry {
  std::optional<uint64_t> copied;  // hash of the bytes the last copy put there; none: never copied
  Stamp placed;                    // DATA's file as the last copy left it
  Stamp seen;                      // the sample's file when last looked at
};

const char* program = "sample_copy";

std::optional<Stamp> stamp_of(const fs::path& p, bool change_time) {
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  auto ns = [](const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; };
  return Stamp{int64_t(st.st_size), ns(st.st_mtim), change_time ? ns(st.st_ctim) : 0};
}

// The hash of a regular file's bytes; none when it cannot be read.
std::optional<uint64_t> hash_of(const fs::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  uint64_t h = pc::kFnvOffsetBasis;
  static char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    h = pc::fnv1a(buf, size_t(n), h);
  }
  ::close(fd);
  return h;
}

bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

// Writes `to` from `from` under a temporary name beside it and renames it into
// place when whole, so a failed or cut-short copy never stands in for a file.
// The temporary name begins with a dot, which no DOS program sees.
bool copy_whole(const fs::path& from, const fs::path& to) {
  fs::path temp = to.parent_path() / ("." + to.filename().string() + ".copying");
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  bool ok = out >= 0;
  static char buf[1 << 16];
  while (ok) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) break;
    ok = n > 0 && write_all(out, buf, size_t(n));
  }
  ::close(in);
  if (out >= 0) {
    ok = ok && ::fsync(out) == 0;
    ok = ::close(out) == 0 && ok;
  }
  ok = ok && ::rename(temp.c_str(), to.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

bool same_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto up = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
    if (up(a[i]) != up(b[i])) return false;
  }
  return true;
}

// Where a generated file goes in DATA, found as the programs find names: without
// regard to case, the first in byte order when several match (what DOS sees),
// so a user's "movie/mvi00000.dat" is the place of "MOVIE/MVI00000.DAT" and never
// gets a twin beside it.
class Places {
 public:
  explicit Places(fs::path root) : root_(std::move(root)) {}

  struct Place {
    fs::path path;        // the file, spelt as DATA spells what already is there
    std::string blocked;  // why nothing can go there, or ""
  };

  Place find(const fs::path& rel) {
    fs::path at = root_;
    std::vector<std::string> parts;
    for (const auto& p : rel) parts.push_back(p.string());
    for (size_t i = 0; i < parts.size(); ++i) {
      std::string name = entry_named(at, parts[i]);
      if (name.empty()) {  // the rest is not there yet: it takes the sample's spelling
        for (size_t j = i; j < parts.size(); ++j) at /= parts[j];
        return {at, ""};
      }
      at /= name;
      std::error_code ec;
      if (i + 1 < parts.size() && !fs::is_directory(at, ec)) return {at, at.string() + " is not a folder"};
    }
    struct stat st;
    if (::stat(at.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      return {at, at.string() + (S_ISDIR(st.st_mode) ? " is a folder" : " is not a file")};
    return {at, ""};
  }

  // Folders made since the listings were read.
  void forget() { listed_.clear(); }

 private:
  std::string entry_named(const fs::path& folder, const std::string& name) {
    auto [it, fresh] = listed_.try_emplace(folder.string());
    if (fresh) {
      std::error_code ec;
      for (fs::directory_iterator d(folder, ec), end; !ec && d != end; d.increment(ec))
        it->second.push_back(d->path().filename().string());
      std::sort(it->second.begin(), it->second.end());
    }
    for (const std::string& e : it->second)
      if (same_ignoring_case(e, name)) return e;
    // A folder that cannot be listed may still hold the name as spelt.
    struct stat st;
    if (::lstat((folder / name).c_str(), &st) == 0) return name;
    return "";
  }

  fs::path root_;
  std::map<std::string, std::vector<std::string>> listed_;
};

// One entry a line: hash (or "-"), the placed file's size and time, the
// sample's size and two times, the path in the sample. Lines that do not read so
// are left out: a damaged record only makes more files count as the user's.
std::map<std::string, Entry> read_record(const fs::path& path) {
  std::map<std::string, Entry> record;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string hash, rel;
    Entry e;
    if (!(fields >> hash >> e.placed.size >> e.placed.mtime_ns >> e.seen.size >> e.seen.mtime_ns >> e.seen.ctime_ns))
      continue;
    if (fields.get() != ' ' || !std::getline(fields, rel) || rel.empty()) continue;
    if (hash != "-") {
      char* end = nullptr;
      e.copied = std::strtoull(hash.c_str(), &end, 16);
      if (hash.size() != 16 || *end != 0) continue;
    }
    record[rel] = e;
  }
  return record;
}

bool write_record(const fs::path& path, const std::map<std::string, Entry>& record) {
  std::string text = "# the last copy of the sample: hash, placed size and time, sample size and times, path\n";
  for (const auto& [rel, e] : record) {
    char hash[32] = "-", stamps[160];
    if (e.copied) std::snprintf(hash, sizeof hash, "%016llx", (unsigned long long)*e.copied);
    std::snprintf(stamps, sizeof stamps, " %lld %lld %lld %lld %lld ", (long long)e.placed.size,
                  (long long)e.placed.mtime_ns, (long long)e.seen.size, (long long)e.seen.mtime_ns,
                  (long long)e.seen.ctime_ns);
    text += hash + std::string(stamps) + rel + "\n";
  }
  fs::path temp = path.string() + ".new";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = write_all(fd, text.data(), text.size()) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

void warn(const std::string& rel, const std::string& why) {
  std::printf("%s: warning: %s: the sample's %s is not copied there\n", program, why.c_str(), rel.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: sample_copy NAME SAMPLE DATA RECORD\n");
    return 2;
  }
  program = argv[1];
  const fs::path sample = argv[2], data = argv[3], record_path = argv[4];

  std::vector<std::string> files;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(sample, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (it->is_regular_file(kind)) files.push_back(it->path().lexically_relative(sample).generic_string());
  }
  if (ec) {
    std::fprintf(stderr, "%s: cannot read the sample in %s: %s\n", program, sample.c_str(), ec.message().c_str());
    return 1;
  }
  std::sort(files.begin(), files.end());

  fs::create_directories(data, ec);
  if (!fs::is_directory(data, ec)) {
    std::printf("%s: warning: %s is not a folder: the sample is not copied there\n", program, data.c_str());
    return 0;
  }

  std::map<std::string, Entry> old = read_record(record_path), record;
  Places places(data);
  int copied = 0;
  for (const std::string& rel : files) {
    const fs::path from = sample / rel;
    auto found = old.find(rel);
    std::optional<Entry> last;
    if (found != old.end()) last = found->second;
    if (last) record[rel] = *last;  // unless something below learns better

    auto seen = stamp_of(from, true);
    if (!seen) continue;  // gone while we looked: the next build sees it again
    Places::Place place = places.find(rel);
    if (!place.blocked.empty()) {
      warn(rel, place.blocked);
      continue;
    }
    auto put = [&](const std::optional<uint64_t>& hash) {
      std::error_code made;
      if (fs::create_directories(place.path.parent_path(), made)) places.forget();
      if (!hash) {
        warn(rel, "cannot read " + from.string());
        return;
      }
      if (!copy_whole(from, place.path)) {
        warn(rel, "cannot write " + place.path.string());
        return;
      }
      ++copied;
      record[rel] = Entry{hash, stamp_of(place.path, false).value_or(Stamp{}), *seen};
    };

    auto placed = stamp_of(place.path, false);
    if (!placed) {  // none there (or a dangling link): a missing copy comes back
      put(hash_of(from));
      continue;
    }
    bool sample_new = !last || *seen != last->seen;
    if (!sample_new) continue;

    std::optional<uint64_t> made = hash_of(from);
    if (!made) {
      warn(rel, "cannot read " + from.string());
      continue;
    }
    bool untouched = last && last->copied && *placed == last->placed;
    if (untouched && *made == *last->copied) {  // the generator wrote the same bytes again
      record[rel].seen = *seen;
      continue;
    }
    std::optional<uint64_t> there = hash_of(place.path);
    if (!there) {
      warn(rel, "cannot read " + place.path.string());
      continue;
    }
    if (untouched && *there == *last->copied) {
      put(made);
      continue;
    }
    if (!last && *there == *made) {  // a copy from before the record: the same bytes
      record[rel] = Entry{made, *placed, *seen};
      continue;
    }
    // The user's file: kept. Even the same bytes as the sample's stay the user's,
    // so a later sample never breaks up a set the user wrote together.
    if (*there != *made)
      std::printf("%s: kept your %s; the generator's new one is %s\n", program, place.path.c_str(), from.c_str());
    Entry mine = last ? *last : Entry{};
    mine.seen = *seen;
    record[rel] = mine;
  }
  if (copied > 0)
    std::printf("%s: %d file%s of the sample copied into %s\n", program, copied, copied == 1 ? "" : "s", data.c_str());
  if (!write_record(record_path, record))
    std::printf("%s: warning: cannot write %s: the next build looks at every file again\n", program,
                record_path.c_str());
  return 0;
}
