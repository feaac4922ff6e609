// The install executable.
#include "install/installer.h"
#include "platform/host/run.h"

namespace {

// What read_c_switch() takes, for --help.
constexpr char kSwitches[] =
    "  -C                         from a writable folder too, offer the minimal installation beside\n"
    "                             the full one, as from a read-only medium (any word that begins\n"
    "                             with -C or -c)\n"
    "  Other words are ignored.\n"
    "  See README.md, its table of the programs and section \"Running the programs\".\n";

}  // namespace

int main(int argc, char** argv) { return pc::run_program("install", argc, argv, install::install_main, kSwitches); }
