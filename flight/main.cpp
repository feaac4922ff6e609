// The main executable: host options, then main's own DOS command line.
#include "flight/shell/game_shell.h"
#include "platform/host/run.h"

int main(int argc, char** argv) { return pc::run_program("main", argc, argv, flight::main_program); }
