// The main executable: host options, then main's own DOS command line.
#include "flight/shell/game_shell.h"
#include "platform/host/run.h"

namespace {

// What parse_options() takes, for --help.
constexpr char kSwitches[] =
    "  -level N                   NEW GAME starts at level N\n"
    "  -custom                    start that level at once, without the front end and without sound\n"
    "  -demo N                    the same, for N not 0; N = 1 also gives richer mana and no messages\n"
    "  -roll N                    the same, for N not 0, and Alt+R records nothing\n"
    "  -movie N                   Alt+R records recording N in movie/ (default 0)\n"
    "  -network                   start NetBIOS for network play (NETWORK in the menu)\n"
    "  -players N                 the number of player places the game runs (default 2, at most 8)\n"
    "  -session WORD              the network session word, until the front end sets its own\n"
    "  -detail 0                  reflections, sky and shadows off\n"
    "  -cheat N                   the local wizard's cheat number\n"
    "  -time                      a timing run: no sound and no music\n"
    "  -digijoy, -anojoy, -anojoy4\n"
    "                             calibrate the digital, the analog or the four-axis analog joystick\n"
    "  -vfx                       use the VFX1 headset (fitted with --headset)\n"
    "  -debug                     Tab turns colour 0 red and hands the keyboard to the BIOS\n"
    "  -help                      end at once, without a word\n"
    "  -name WORD, -setsound      accepted, to no effect\n"
    "  A switch begins with - or /, in any case of letters. Any other word ends the game after\n"
    "  \"ERROR : Incorrect command : N\", N the word's place on the command line.\n"
    "  See README.md, sections \"Running the programs\", \"main's front end\" and \"Hearing main\".\n";

}  // namespace

// main adds no logic of its own: it passes argc and argv unchanged to pc::run_program, with "main"
// as the program's name, flight::main_program as the game's entry and kSwitches as the switch text
// for --help. Whatever run_program returns becomes the process's exit status, so any change to
// start-up or option handling belongs in run_program or main_program.
int main(int argc, char** argv) { return pc::run_program("main", argc, argv, flight::main_program, kSwitches); }
