// Host entries that are neither a file nor a folder, made where a program
// expects a file: a named pipe (whose open waits for a writer), a socket, a
// device node, and links to them. Nothing of the PC may open them; a call
// that waits on one ends the test process with the call's name instead of
// hanging it.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace pc::testing {

enum class NonFile { kPipe, kSocket, kDevice, kLinkToPipe, kLinkToDevice };

struct NonFileKind {
  NonFile kind;
  const char* name;
  bool seen;  // DOS shows it (as a hidden system file); else, a link out of the drive, not at all
};

// Every kind; a link's target is made beside the entry under `target_dir`.
inline const std::vector<NonFileKind>& non_file_kinds() {
  static const std::vector<NonFileKind> kinds = {
      {NonFile::kPipe, "a named pipe", true},
      {NonFile::kSocket, "a socket", true},
      {NonFile::kDevice, "a device node", true},
      {NonFile::kLinkToPipe, "a link to a named pipe in the drive", true},
      {NonFile::kLinkToDevice, "a link to /dev/zero", false},
  };
  return kinds;
}

// Makes `kind` at `path` (a link's pipe under `target_dir`, which must lie in
// the drive). False when the host does not let this process make it (a
// device node needs the right to make one): the case is then passed by.
inline bool make_non_file(NonFile kind, const std::string& path, const std::string& target_dir = "") {
  switch (kind) {
    case NonFile::kPipe: return mkfifo(path.c_str(), 0666) == 0;
    case NonFile::kSocket: {
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      if (path.size() >= sizeof a.sun_path) return false;
      std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
      int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      bool made = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      if (fd >= 0) close(fd);
      return made;
    }
    case NonFile::kDevice: return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0;
    case NonFile::kLinkToPipe: {
      std::string target = target_dir + "/PIPE.TGT";
      return (access(target.c_str(), F_OK) == 0 || mkfifo(target.c_str(), 0666) == 0) &&
             symlink(target.c_str(), path.c_str()) == 0;
    }
    case NonFile::kLinkToDevice: return symlink("/dev/zero", path.c_str()) == 0;
  }
  return false;
}

// What stands at `path`, found without opening it: "<pipe>", "<socket>",
// "<device>", "<link>", "<folder>", "<file>" or "<missing>".
inline std::string entry_kind(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "<missing>";
  if (S_ISLNK(st.st_mode)) return "<link>";
  if (S_ISFIFO(st.st_mode)) return "<pipe>";
  if (S_ISSOCK(st.st_mode)) return "<socket>";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "<device>";
  if (S_ISDIR(st.st_mode)) return "<folder>";
  return "<file>";
}

// While it lives, a call that waits more than a few seconds ends the test
// process with a line naming the call.
class NoWaitIn {
 public:
  explicit NoWaitIn(const std::string& what) {
    std::snprintf(what_, sizeof what_, "a call waited on a host entry: %s\n", what.c_str());
    signal(SIGALRM, [](int) {
      ssize_t n = ::write(STDERR_FILENO, what_, std::strlen(what_));
      (void)n;
      _exit(1);
    });
    alarm(kSeconds);
  }
  ~NoWaitIn() { alarm(0); }
  NoWaitIn(const NoWaitIn&) = delete;
  NoWaitIn& operator=(const NoWaitIn&) = delete;

 private:
  static constexpr unsigned kSeconds = 20;
  static inline char what_[256];
};

}  // namespace pc::testing
