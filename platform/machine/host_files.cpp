#include "platform/machine/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pc {

int open_regular_file(const std::string& path, int flags, mode_t mode) {
  int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = ENXIO;
    return -1;
  }
  int now = fcntl(fd, F_GETFL);
  if (now != -1) fcntl(fd, F_SETFL, now & ~O_NONBLOCK);
  return fd;
}

namespace {

// Up to `most` bytes into `out`; whether the file ended within them. One
// byte past `most` is asked for, to tell a longer file from one of exactly
// that length, and never kept.
bool read_up_to(int fd, std::string& out, size_t most, bool* ended) {
  char buffer[8192];
  *ended = false;
  for (;;) {
    const size_t room = most - out.size();
    ssize_t n = ::read(fd, buffer, room >= sizeof buffer ? sizeof buffer : room + 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      *ended = true;
      return true;
    }
    if (size_t(n) > room) {
      out.append(buffer, room);
      return true;
    }
    out.append(buffer, size_t(n));
  }
}

}  // namespace

bool read_regular_file(const std::string& path, std::string& out, size_t most) {
  out.clear();
  int fd = open_regular_file(path, O_RDONLY);
  if (fd < 0) return false;
  bool ended = false;
  bool whole = read_up_to(fd, out, most, &ended) && ended;
  ::close(fd);
  if (!whole) out.clear();
  return whole;
}

bool read_regular_file_head(const std::string& path, std::string& out, size_t most) {
  out.clear();
  int fd = open_regular_file(path, O_RDONLY);
  if (fd < 0) return false;
  bool ended = false;
  bool read = read_up_to(fd, out, most, &ended);
  ::close(fd);
  if (!read) out.clear();
  return read;
}

}  // namespace pc
