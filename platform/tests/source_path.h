#pragma once
// Where a test finds its committed files: relative to the source tree, never to
// __FILE__, which a compiler cache may have rewritten to a relative path.
#include <filesystem>

namespace pc::test {
std::filesystem::path source_path(const char* relative);
}
