#include "flight/core/data_files.h"

#include <cstring>

#include "flight/core/file_layer.h"
#include "flight/core/input_state.h"
#include "flight/core/memory_pool.h"
#include "platform/kits/crt.h"
#include "platform/machine/cpu.h"

namespace flight {

DataPointer work_buffer;
DataPointer text_data;
char* text_lines[kTextLines];
uint8_t colour_lookup[4096];

const char* text_line(int n) {
  if (n < 0 || n >= kTextLines || !text_lines[n]) return "";
  return text_lines[n];
}

char* split_lines(char* text, const char* end, char** lines, int count) {
  // A text shorter than the count of lines leaves the rest empty instead of
  // reading past its buffer.
  static char empty[1] = "";
  for (int k = 0; k < count; ++k) {
    if (!text || text >= end) {
      lines[k] = empty;
      continue;
    }
    lines[k] = text;
    const char* nul = static_cast<const char*>(std::memchr(text, 0, size_t(end - text)));
    if (!nul) {  // the last line has no end: it is cut at the buffer's end
      lines[k] = empty;
      text = const_cast<char*>(end);
      continue;
    }
    text = const_cast<char*>(nul) + 1;
  }
  return text;
}

DataFileMessageCalls data_file_message_calls = {[] {}};
bool (*data_file_check)(const DataFileEntry* table, const DataFileEntry* row) = nullptr;

namespace {

void set_pointer(DataPointer* p, uint32_t address) {
  if (p) (*p)->set_addr(address);
}

// Once the program's own keyboard handler owns INT 9 the BIOS buffer never
// fills, so a line read through DOS could never end: the loader then goes on
// at once.
bool bios_keyboard_in_place() {
  pc::Regs r;
  r.set_ax(0x3509);
  pc::int386(0x21, r);
  return !own_key_handler || !(pc::FarPtr(r.es, r.ebx) == own_key_handler);
}

void wait_for_return() {
  if (!bios_keyboard_in_place()) return;
  // A line from standard input (handle 0): DOS hands out what was typed up
  // to Return, in pieces of the buffer's size.
  char line[128];
  for (;;) {
    int n = crt::read(0, line, sizeof line);
    if (n <= 0 || std::memchr(line, '\n', size_t(n))) break;
  }
}

}  // namespace

void data_file_free(DataFileEntry* row) {
  uint32_t at = (*row->destination)->addr();
  if (at == 0) return;
  heap_free(pc::linear(at));
  set_pointer(row->destination, 0);
}

void free_data_file_table(DataFileEntry* table) {
  for (DataFileEntry* row = table; row->destination; ++row) data_file_free(row);
}

int data_file_load(DataFileEntry* row) {
  pool_init();
  void* (*alloc)(uint32_t) = (row->flags & DATA_FILE_LOW_MEMORY) ? heap_alloc_low : heap_alloc;
  data_file_free(row);
  void* buffer;
  if (row->name[0] == '*') {
    buffer = alloc(row->length);
    if (!buffer) return -1;
  } else {
    int32_t length = file_unpacked_length(row->name);
    row->length = length > 0 ? uint32_t(length) : 0;
    if (length <= 0) return 0;
    // A packed file is unpacked in its own buffer, so the buffer also holds
    // the packed file and the bytes the unpacking runs ahead.
    int32_t size = file_load_size(row->name);
    if (size < length) size = length;
    buffer = alloc(uint32_t(size));
    if (!buffer) return -1;
    if (load_packed_file(row->name, buffer, uint32_t(size)) != length) {
      heap_free(buffer);
      set_pointer(row->end, 0);
      row->length = 0;
      return 0;
    }
  }
  set_pointer(row->destination, pc::linear_of(buffer));
  set_pointer(row->end, pc::linear_of(buffer) + row->length);
  return 1;
}

void report_data_file_failure(const char* name, bool allocation) {
  data_file_message_calls.show_game_palette();
  if (allocation)
    crt::printf("ERROR: Allocation %s.\n", name);
  else
    crt::printf("ERROR: File %s.\n", name);
  crt::printf("Press return to continue\n");
  wait_for_return();
}

namespace {

void report_failure(const DataFileEntry* row, int result) { report_data_file_failure(row->name, result < 0); }

}  // namespace

uint16_t load_data_file_table(DataFileEntry* table) {
  pool_init();
  free_data_file_table(table);
  uint16_t failures = 0;
  for (DataFileEntry* row = table; row->destination; ++row) {
    int r = data_file_load(row);
    if (r == 1) continue;
    report_failure(row, r);
    ++failures;
  }
  // A damaged file is refused before anything reads through its offsets.
  for (DataFileEntry* row = table; data_file_check && row->destination; ++row) {
    if ((*row->destination)->addr() == 0 || row->name[0] == '*' || data_file_check(table, row)) continue;
    data_file_free(row);
    set_pointer(row->end, 0);
    row->length = 0;
    report_failure(row, 0);
    ++failures;
  }
  return failures;
}

}  // namespace flight
