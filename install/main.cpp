// The install executable.
#include "install/installer.h"
#include "platform/host/run.h"

namespace {

// What read_c_switch() takes, for --help.
constexpr char kSwitches[] =
    "  -C                         offer the minimal installation beside the full one from a\n"
    "                             writable folder too, as a read-only medium that holds\n"
    "                             MINIMAL.VNT offers it (any word that begins with -C or -c)\n"
    "  Other words are ignored.\n"
    "  See README.md, its table of the programs and section \"Running the programs\".\n";

}  // namespace

// Hands the program name, the command-line arguments, install_main and the switch text shown by
// --help to pc::run_program, and returns its result as the exit status.
int main(int argc, char** argv) { return pc::run_program("install", argc, argv, install::install_main, kSwitches); }
