// Wildcard patterns of extract requests: "*" any run, "+" one or more
// characters, "?" one character, "[...]" a set ("!" or "^" first negates,
// "x-y" a range, "\" takes the next character as it is). No backtracking.
#pragma once

namespace install {

// 1 when the pattern is well formed, else 0.
int archive_check_pattern(const char* pattern);
// 1 when the name matches the pattern, both compared in upper case.
int archive_match_name(const char* name, const char* pattern);

}  // namespace install
