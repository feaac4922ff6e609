// The handlers of the 44 command codes.
#pragma once

namespace ztxb {

struct PlayState;

// Runs the handler of a code; false when the code has none.
bool run_command_handler(int code, PlayState& play);

}  // namespace ztxb
