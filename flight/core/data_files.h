// Data-file tables: static tables whose rows each name a file to load (or a
// buffer to allocate) from the memory pool and the global that receives it.
#pragma once
#include <cstdint>

#include "platform/machine/memory.h"
#include "platform/machine/types.h"

namespace flight {

// A global that receives a loaded buffer: a linear address in the PC's memory,
// 0 while nothing is loaded.
using DataPointer = pc::Static<pc::Ptr32<uint8_t>>;

constexpr int kDataFileNameSize = 28;

struct DataFileEntry {
  // Path relative to the working directory; a name beginning with "*" is no
  // file: the row allocates `length` bytes and the rest is a label.
  char name[kDataFileNameSize];
  DataPointer* destination;  // nullptr ends the table
  DataPointer* end;          // or nullptr: receives buffer + length after a load
  uint32_t length;           // "*" rows: bytes to allocate; files: the unpacked length of the last load
  uint8_t flags;
};
constexpr uint8_t DATA_FILE_LOW_MEMORY = 0x01;  // take the buffer from DOS memory

// Frees every row, then loads the rows in order; each failure is reported
// ("ERROR: Allocation %s." or "ERROR: File %s.", then "Press return to
// continue") and the loader goes on. Returns the number of rows that failed.
uint16_t load_data_file_table(DataFileEntry* table);
int data_file_load(DataFileEntry* row);  // 1 loaded, 0 file failure, -1 allocation failure
void data_file_free(DataFileEntry* row);
void free_data_file_table(DataFileEntry* table);
// The report of one failed file (or, `allocation`, a buffer not given), as
// the tables make it: "ERROR: File %s." and "Press return to continue", with
// the wait for Return. Files loaded outside a table report the same way.
void report_data_file_failure(const char* name, bool allocation);

// A failed row's message must be readable: the shell points this at the
// upload of the game palette when the game starts; until then it does nothing.
struct DataFileMessageCalls {
  void (*show_game_palette)();
};
extern DataFileMessageCalls data_file_message_calls;

// Checks a loaded row against the rest of its table before anything uses it
// (a sprite table's rows against its pixel data); the shell fills it. A row it
// refuses is freed and reported like a file that could not be read.
extern bool (*data_file_check)(const DataFileEntry* table, const DataFileEntry* row);

// Buffers of the start-up tables (shell/data_file_tables.h) that no other
// part of the program owns.
extern DataPointer work_buffer;  // 70,000 bytes: scratch for unpacking, pictures, the view grid
extern DataPointer text_data;    // the loaded text file's NUL-terminated lines
constexpr uint32_t kWorkBufferSize = 70000;

// The loaded text file split into its lines (the messages of the game); a
// line not loaded is null.
constexpr int kTextLines = 80;
extern char* text_lines[kTextLines];
// Line n, or "" when it is not loaded.
const char* text_line(int n);

// Points lines[0..count-1] at the consecutive NUL-terminated strings from
// text, never past end: lines beyond the text are empty. Returns the byte
// after the last string taken.
char* split_lines(char* text, const char* end, char** lines, int count);

// The palette entry nearest to each 4-bit colour, by r * 256 + g * 16 + b,
// built with the palette at start-up.
extern uint8_t colour_lookup[4096];

}  // namespace flight
