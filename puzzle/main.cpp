#include "platform/host/run.h"
#include "puzzle/main_loop.h"

int main(int argc, char** argv) { return pc::run_program("ztxb", argc, argv, ztxb::ztxb_main); }
