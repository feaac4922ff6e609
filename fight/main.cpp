/*
 * Runs kelvar_main through the host's program runner under the name kelvar, with its help line.
 */
#include "fight/game_flow.h"
#include "platform/host/run.h"

int main(int argc, char** argv) {
  return pc::run_program("kelvar", argc, argv, kelvar::kelvar_main,
                         "  no switches of its own; its words are ignored\n");
}
