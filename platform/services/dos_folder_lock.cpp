// One copy at a time on a folder's crash-safe files. Two copies of a program
// started in one folder (two windows) would otherwise mix a save: one copy's
// start-up recovery settling the copies the other is still putting in place.
// The lock is the host's advisory lock (flock) on the folder itself, so no
// file of ours is left in the user's folder, and the kernel drops it when a
// process ends however it ends: a crash never leaves a folder held.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include "platform/machine/config.h"
#include "platform/machine/cpu.h"
#include "platform/machine/trace.h"
#include "platform/services/dos_internal.h"

namespace pc::dos {
namespace {

constexpr auto kRetry = std::chrono::milliseconds(10);

struct FolderLock {
  std::string folder;  // the host folder, real path
  int fd = -1;         // -1: a folder the host cannot lock, worked on unlocked
  int depth = 0;
};

struct FolderLocks {
  std::map<int, FolderLock> held;
  int next_token = 1;
};

FolderLocks& locks() {
  static FolderLocks l;
  return l;
}

void say(const std::string& dos_folder, const char* what) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s: %s\n", config().program.c_str(), dos_folder.c_str(), what);
}

// The lock of `folder` on `fd`, waiting up to the setting's time while another
// process holds it. False when it is still held at the end, or when the host
// asked this run to stop meanwhile.
bool wait_for_lock(int fd, const std::string& dos_folder) {
  auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(config().lock_wait_ms);
  bool told = false;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    // A host whose file system keeps no such locks: nothing to wait for.
    if (errno != EWOULDBLOCK) return true;
    // The run is ending: its stop comes at the next safe point, and says so.
    if (stop_signal_pending()) return false;
    if (std::chrono::steady_clock::now() >= give_up) {
      say(dos_folder, "still busy with another program: its saved files were left as they are for now");
      if (tracing(kTraceHost)) trace_line("folder lock refused %s", dos_folder.c_str());
      return false;
    }
    if (!told) {
      told = true;
      say(dos_folder, "another program is saving or recovering files there; waiting for it");
      if (tracing(kTraceHost)) trace_line("folder lock waits %s", dos_folder.c_str());
    }
    std::this_thread::sleep_for(kRetry);
  }
}

}  // namespace

void folder_locks_reset() {
  for (auto& [token, l] : locks().held)
    if (l.fd >= 0) ::close(l.fd);
  locks().held.clear();
}

}  // namespace pc::dos

namespace pc {

int dos_lock_folder_of(const std::string& dos_name) {
  using namespace dos;
  FolderLocks& all = locks();
  FolderLock lock;
  Path p;
  HostEntry folder;
  // A name DOS cannot reach fails in the calls that follow; nothing to hold.
  if (parse_path(dos_name, p) == kOk && !p.device && !p.parts.empty()) {
    p.parts.pop_back();
    if (locate(p, folder) == kOk && folder.exists && folder.is_dir) lock.folder = folder.host;
  }
  if (!lock.folder.empty()) {
    for (auto& [token, l] : all.held)
      if (l.folder == lock.folder) {
        ++l.depth;
        return token;
      }
    lock.fd = ::open(lock.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock.fd >= 0 && !wait_for_lock(lock.fd, p.dos())) {
      ::close(lock.fd);
      return -1;
    }
  }
  lock.depth = 1;
  int token = all.next_token++;
  all.held.emplace(token, std::move(lock));
  return token;
}

void dos_unlock_folder(int token) {
  auto& held = dos::locks().held;
  auto it = held.find(token);
  if (it == held.end() || --it->second.depth > 0) return;
  if (it->second.fd >= 0) ::close(it->second.fd);
  held.erase(it);
}

}  // namespace pc
