// The power-cut test setting: the power fails just before the Nth DOS call that
// changes a disk. What a write-back cache could lose is lost: every file written
// since its last commit (68h) is left empty. The program stops at once, with no
// clean-up of its own, as a machine whose power failed would. The kill setting
// ends the process by SIGKILL at such a call instead, as a crash would: the
// host's files keep everything written to them. The failed-call setting fails
// the Nth rename, or the Nth close of a file written through its handle, with
// access denied, as a disk or network that refuses it would: the rename leaves
// both names as they were, the close still frees its handle. The stop setting
// holds the process (SIGSTOP) just before the Nth such call until it is
// continued, so that a test can run a second copy while this one is in the
// middle of a save.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "platform/machine/config.h"
#include "platform/machine/cpu.h"
#include "platform/machine/trace.h"
#include "platform/services/dos_internal.h"

namespace pc::dos {
namespace {

struct PowerCut {
  int64_t calls = 0;
  int64_t renames = 0, closes = 0;  // for the failed-call setting
  // Files written since their last commit, by host identity, each with a
  // descriptor of its own so it can still be emptied after a rename or close.
  std::map<std::pair<dev_t, ino_t>, int> uncommitted;
};

PowerCut& power() {
  static PowerCut p;
  return p;
}

bool armed() { return config().power_cut_at > 0 || config().kill_at > 0 || config().stop_at > 0; }

}  // namespace

void power_cut_reset() {
  PowerCut& p = power();
  for (auto& [id, fd] : p.uncommitted) ::close(fd);
  p.uncommitted.clear();
  p.calls = p.renames = p.closes = 0;
}

bool failed_call(uint8_t ah, Regs& r) {
  const Config& c = config();
  PowerCut& p = power();
  bool fails = false;
  if (ah == 0x56 && c.fail_rename_at > 0) {
    fails = ++p.renames == c.fail_rename_at;
  } else if (ah == 0x3E && c.fail_close_at > 0) {
    OpenFile* f = file_of_handle(r.bx());
    fails = f && f->written && ++p.closes == c.fail_close_at;
    if (fails) close_handle(r.bx());
  }
  if (!fails) return false;
  fail(r, kAccessDenied);
  if (tracing(kTraceHost)) trace_line("failed call: %s %lld", ah == 0x56 ? "rename" : "close",
                                      static_cast<long long>(ah == 0x56 ? p.renames : p.closes));
  return true;
}

void disk_change_call(const char* what) {
  if (!armed()) return;
  PowerCut& p = power();
  ++p.calls;
  // A crash: the process ends here and now, and the host keeps every byte it
  // was given, committed or not.
  if (config().kill_at > 0 && p.calls >= config().kill_at) ::kill(::getpid(), SIGKILL);
  if (config().stop_at > 0 && p.calls == config().stop_at) {
    if (tracing(kTraceHost)) trace_line("held before file call %lld (%s)", static_cast<long long>(p.calls), what);
    ::kill(::getpid(), SIGSTOP);
  }
  if (config().power_cut_at <= 0 || p.calls < config().power_cut_at) return;
  for (auto& [id, fd] : p.uncommitted)
    if (ftruncate(fd, 0) != 0 && tracing(kTraceHost)) trace_line("power cut: a file could not be emptied");
  power_cut_reset();
  char msg[96];
  std::snprintf(msg, sizeof msg, "power cut before file call %lld (%s)", static_cast<long long>(config().power_cut_at),
                what);
  stop(exit_code::kPowerCut, msg);
}

void note_uncommitted(const OpenFile& f) {
  if (!armed() || f.fd < 0) return;
  auto& u = power().uncommitted;
  auto id = std::make_pair(f.host_dev, f.host_ino);
  if (u.count(id)) return;
  int fd = fcntl(f.fd, F_DUPFD_CLOEXEC, 3);
  if (fd >= 0) u.emplace(id, fd);
}

void note_committed(const OpenFile& f) {
  auto& u = power().uncommitted;
  auto it = u.find(std::make_pair(f.host_dev, f.host_ino));
  if (it == u.end()) return;
  ::close(it->second);
  u.erase(it);
}

}  // namespace pc::dos
