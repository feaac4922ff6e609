// Host files the virtual PC reads or writes on a program's behalf: only
// regular files, and never an open that waits. A named pipe, a socket or a
// device node put where a file is expected would otherwise hold the whole PC
// in the host's open (a pipe until a writer comes) or feed it endless bytes.
#pragma once
#include <sys/types.h>

#include <string>

namespace pc {

// open(2) of `path` with `flags` (O_CLOEXEC added), kept only when it is a
// regular file: anything else is closed again and -1 returned with errno
// ENXIO. The open itself never waits (it is made non-blocking, and the file
// is put back to blocking once known to be regular), so the check cannot be
// raced into a wait by a pipe put in the file's place meanwhile.
int open_regular_file(const std::string& path, int flags, mode_t mode = 0666);

// The whole of a regular file of at most `most` bytes; false, with `out`
// empty, when it is something else, larger or unreadable.
bool read_regular_file(const std::string& path, std::string& out, size_t most);

// The first `most` bytes of a regular file (all of a shorter one); false,
// with `out` empty, when it is something else or unreadable.
bool read_regular_file_head(const std::string& path, std::string& out, size_t most);

}  // namespace pc
