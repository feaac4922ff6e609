#pragma once
// Where a test finds its committed files and its build tree. Both are read at
// run time (the build tree is the one whose bin/ holds the test; configuring
// writes the source tree's path into it), so no test object holds a clone's
// path and every clone's test code comes from the compiler cache. Never
// relative to __FILE__, which a compiler cache may have rewritten.
#include <filesystem>

namespace pc::test {
std::filesystem::path source_path(const char* relative);
// The source tree and the build tree of the running test binary.
const std::filesystem::path& source_dir();
const std::filesystem::path& build_dir();
}
