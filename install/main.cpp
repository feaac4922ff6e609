// The install executable.
#include "install/installer.h"
#include "platform/host/run.h"

int main(int argc, char** argv) { return pc::run_program("install", argc, argv, install::install_main); }
