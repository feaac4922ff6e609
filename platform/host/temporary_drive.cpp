#include "platform/host/temporary_drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

namespace pc {
namespace {

constexpr char kPrefix[] = "vorlan-pc-";
constexpr size_t kRandomPart = 6;  // mkdtemp's XXXXXX
// Held (flock) by the run for its whole life; the kernel lets it go however
// the run ends, so a lock nobody holds is a run that is gone. DOS shows no
// name beginning with a dot, so the programs never see it.
constexpr char kLockName[] = ".run-lock";
constexpr char kLockBeingMade[] = ".run-lock-new";

bool is_drive_name(const char* name) {
  return std::strncmp(name, kPrefix, sizeof kPrefix - 1) == 0 && std::strlen(name) == sizeof kPrefix - 1 + kRandomPart;
}

}  // namespace

void remove_gone_temporary_drives(const std::string& temp_root) {
  DIR* d = opendir(temp_root.c_str());
  if (!d) return;
  std::vector<std::string> candidates;
  while (dirent* e = readdir(d))
    if (is_drive_name(e->d_name)) candidates.push_back(temp_root + "/" + e->d_name);
  closedir(d);
  for (const std::string& folder : candidates) {
    struct stat st;
    // Only our own folders, never a link to one.
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) continue;
    int lock = ::open((folder + "/" + kLockName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (lock < 0) continue;  // no run of ours made it, or its run is still making its lock
    struct stat ls;
    // The lock is taken and the folder removed while it is held, so a second
    // run cleaning up at the same moment passes the folder by.
    if (fstat(lock, &ls) == 0 && S_ISREG(ls.st_mode) && flock(lock, LOCK_EX | LOCK_NB) == 0) {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    }
    ::close(lock);
  }
}

std::string make_temporary_drive(const std::string& temp_root) {
  remove_gone_temporary_drives(temp_root);
  std::string pattern = temp_root + "/" + kPrefix + std::string(kRandomPart, 'X');
  if (!mkdtemp(pattern.data())) return "";
  // The lock is taken under a name no clean-up opens, and takes its own name
  // only once held: a clean-up never finds it free while the run lives.
  const std::string being_made = pattern + "/" + kLockBeingMade;
  int lock = ::open(being_made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock >= 0 && flock(lock, LOCK_EX | LOCK_NB) == 0 &&
      ::rename(being_made.c_str(), (pattern + "/" + kLockName).c_str()) == 0)
    return pattern;  // the descriptor stays open, and the lock held, until the process ends
  if (lock >= 0) ::close(lock);
  std::error_code ec;
  std::filesystem::remove_all(pattern, ec);
  return "";
}

}  // namespace pc
