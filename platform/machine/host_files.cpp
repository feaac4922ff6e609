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

bool read_regular_file(const std::string& path, std::string& out, size_t most) {
  out.clear();
  int fd = open_regular_file(path, O_RDONLY);
  if (fd < 0) return false;
  char buffer[8192];
  bool whole = true;
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      whole = n == 0;
      break;
    }
    if (out.size() + size_t(n) > most) {
      whole = false;
      break;
    }
    out.append(buffer, size_t(n));
  }
  ::close(fd);
  if (!whole) out.clear();
  return whole;
}

}  // namespace pc
