// The setup executable.
#include "platform/host/run.h"
#include "setup/setup_flow.h"

int main(int argc, char** argv) {
  // Hands the arguments to setup_main; the last text says setup takes no switches of its own.
  return pc::run_program("setup", argc, argv, setup::setup_main, "  no switches of its own; its words are ignored\n");
}
