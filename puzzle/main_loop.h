// The program: start-up, configuration, the loop of boards and the shutdown,
// and the fatal ends that every part of the game uses.
#pragma once
#include <cstddef>
#include <cstdint>

#include "puzzle/puzzle_state.h"

namespace ztxb {

int ztxb_main(int argc, char** argv);
void read_config(PuzzleConfig* config);
void write_config(PuzzleConfig* config);
void text_put(const char* text, int column, int row, uint8_t attribute);
[[noreturn]] void out_of_memory_exit();
[[noreturn]] void exit_no_mouse();

// Standard output is unbuffered: every message goes straight to DOS.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Prints a message (in text mode first when asked) and ends with exit code 1.
[[noreturn]] void fatal(bool text_mode, const char* format, ...) __attribute__((format(printf, 2, 3)));
// An allocation that ends the program when there is no memory for it.
void* checked_malloc(size_t size);
void* checked_calloc(size_t size);

}  // namespace ztxb
