// The golden files' lock, apart from golden.h: the host's <fcntl.h> names
// (O_RDONLY, ...) must not meet the PC's own in a test file, or a unity batch
// of them, that includes both.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/golden.h"

namespace testing_support::golden_detail {

GoldenFileLock::GoldenFileLock(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    ADD_FAILURE() << "cannot open " << path << " to lock it";
    return;
  }
  while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

GoldenFileLock::~GoldenFileLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace testing_support::golden_detail
