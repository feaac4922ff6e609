#include "puzzle/command_handlers.h"

namespace ztxb {

bool run_command_handler(int code, PlayState& play) { return false; }

}  // namespace ztxb
