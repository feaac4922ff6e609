/*
 * Hands the command line to the platform's run_program, with ztxb_main as the game and the switch
 * text for --help; ztxb_main matches -ns, -K7Q4 and the -WARP prefix itself.
 */
#include "platform/host/run.h"
#include "puzzle/main_loop.h"

namespace {

// What ztxb_main() takes, for --help.
constexpr char kSwitches[] =
    "  -ns                        no FM music\n"
    "  -WARPn                     a new game starts at puzzle n, not the first (one word: -WARP3)\n"
    "  -K7Q4                      the scramble throws the pieces without random turns\n"
    "  Written exactly so, capitals and all; other words are ignored.\n"
    "  See README.md, section \"Running the programs\".\n";

}  // namespace

int main(int argc, char** argv) { return pc::run_program("ztxb", argc, argv, ztxb::ztxb_main, kSwitches); }
