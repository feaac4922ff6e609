// The executables' thin main(): host options first, then the program's own DOS
// command line. Powers on the PC, runs the program, cleans up.
//
//   int main(int argc, char** argv) { return pc::run_program("ztxb", argc, argv, ztxb_main, kSwitches); }
#pragma once

namespace pc {

// The program's DOS entry point: argv[0] is the program's DOS path
// ("C:\\VORLAN\\MAIN.EXE"), the rest its DOS command-line words. Returning is a
// DOS terminate with that exit code.
using ProgramMain = int (*)(int argc, char** argv);

// Returns the process exit code: the program's own, or 0 for quit and window
// close, 124 for the time limit, 125 for the watchdog, 2 for bad host options.
// `own_switches`: the program's own command line as --help shows it after the
// host options, a line a switch (nullptr: nothing shown).
int run_program(const char* name, int argc, char** argv, ProgramMain entry, const char* own_switches = nullptr);

}  // namespace pc
