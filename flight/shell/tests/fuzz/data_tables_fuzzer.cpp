// Fuzz target of main's start-up data-file tables: byte 0 picks one file of
// the main and resolution tables (sprite tables and their data, the palette,
// the texture index), the rest replaces it among the sample files. The tables
// load as at start-up and every sprite of the replaced table is drawn,
// clipped and whole, before the tables are given back.
#include <cstring>

#include "flight/core/buildings.h"
#include "flight/core/tests/fuzz/kept_disk.h"
#include "flight/core/data_files.h"
#include "flight/core/input_state.h"
#include "flight/core/memory_pool.h"
#include "flight/render/sprite_tables.h"
#include "flight/render/video.h"
#include "flight/shell/data_file_tables.h"
#include "platform/machine/cpu.h"
#include "platform/tests/fuzz_target.h"
#include "tools/main/main_data.h"

namespace flight::data_tables_fuzz {
namespace {

const char* const kFiles[] = {
    "data/pointers.tab", "data/pointers.dat", "data/font0.tab",   "data/font1.dat",   "data/building.tab",
    "data/building.dat", "data/mspr0-0.tab",  "data/mspr0-0.dat", "data/hspr0-0.tab", "data/hspr0-0.dat",
    "data/palette.dat",  "data/tmaps.tab",
};
constexpr size_t kFileCount = sizeof kFiles / sizeof kFiles[0];

const std::vector<SampleFile>& samples() {
  static const std::vector<SampleFile> files = sample_main_files(SamplePacking::Plain);
  return files;
}

const std::vector<uint8_t>* sample(const std::string& name) {
  for (const SampleFile& f : samples())
    if (f.name == name) return &f.bytes;
  return nullptr;
}

// Whether the input replaced the table file or the data file of `t`: the
// sample tables draw the same every input, so only the replaced one is drawn.
bool replaced(const SpriteRelocation& t, const std::string& file) {
  for (DataFileEntry* table : {main_data_files, low_res_data_files, high_res_data_files})
    for (DataFileEntry* row = table; row->destination; ++row)
      if ((row->destination == t.start || row->destination == t.data) && file == row->name) return true;
  return false;
}

void draw_table(const DataPointer& table, const DataPointer& end) {
  for (uint32_t n = 0;; ++n) {
    const SpriteRow* row = sprite_row(table, end, n);
    if (!row) break;
    draw_mode = 0;
    draw_sprite(int16_t(n % 7 * 90), int16_t(n % 5 * 90), row);
    draw_sprite(-20, -30, row);  // clipped at the top left
    draw_sprite(620, 460, row);  // and at the bottom right
    draw_mode = kDrawModeOneColour;
    draw_sprite(10, 10, row);
  }
  draw_mode = 0;
}

std::string one_input(const uint8_t* data, size_t size) {
  static pc::fuzz::DiskWorld disk("main");
  if (size == 0) return "";
  size_t pick = data[0] % kFileCount;
  bool high = std::string(kFiles[pick]).find("hspr") != std::string::npos;
  disk.power_on();
  // The pool and the tables pointed into the memory of the PC before.
  std::memset(pool_source_blocks, 0, sizeof pool_source_blocks);
  std::memset(pool_nodes, 0, sizeof pool_nodes);
  alloc_tag = 1;
  for (DataFileEntry* table : {main_data_files, low_res_data_files, high_res_data_files})
    for (DataFileEntry* row = table; row->destination; ++row) {
      (*row->destination)->set_addr(0);
      if (row->end) (*row->end)->set_addr(0);
    }
  static fuzz::KeptDisk kept(disk);
  std::vector<fuzz::DiskFile> files;
  for (DataFileEntry* table : {main_data_files, low_res_data_files, high_res_data_files})
    for (DataFileEntry* row = table; row->destination; ++row)
      if (const std::vector<uint8_t>* bytes = sample(row->name)) {
        if (row->name == std::string(kFiles[pick]))
          files.push_back({row->name, data + 1, size - 1});
        else
          files.push_back({row->name, bytes->data(), bytes->size(), true});
      }
  kept.hold(files);
  return pc::fuzz::run_loader([high, pick] {
    data_file_check = data_file_sound;
    // A refused row waits for Return unless the program's own keyboard handler is in place.
    pc::Regs r;
    r.set_ax(0x3509);
    pc::int386(0x21, r);
    own_key_handler = pc::FarPtr(r.es, r.ebx);
    screen_mode_flags = high ? kScreenMode640 : kScreenMode320;
    screen_width = high ? 640 : 320;
    screen_height = high ? 480 : 200;
    load_data_file_table(main_data_files);
    load_data_file_table(high ? high_res_data_files : low_res_data_files);
    relocate_sprite_tables();
    if (screen_buffer->get()) {
      set_clip_window(0, 0, int16_t(screen_width), int16_t(screen_height));
      for (const SpriteRelocation* t = sprite_relocations; t->start; ++t)
        if (replaced(*t, kFiles[pick])) draw_table(*t->start, *t->end);
    }
    for (int font = 0; font < 3; ++font) {
      select_font(font);
      font_space_width();
      font_line_height();
    }
    unrelocate_sprite_tables();
    free_data_file_table(high ? high_res_data_files : low_res_data_files);
    free_data_file_table(main_data_files);
    current_font = current_font_end = 0;
    data_file_check = nullptr;
    own_key_handler = pc::FarPtr();
  });
}

std::vector<pc::fuzz::Bytes> seeds() {
  std::vector<pc::fuzz::Bytes> out;
  for (size_t i = 0; i < kFileCount; ++i) out.push_back(pc::fuzz::tagged(uint8_t(i), *sample(kFiles[i])));
  return out;
}

}  // namespace
extern const pc::fuzz::Target kDataTablesTarget = {"main_data_tables", one_input, seeds, 60};
}  // namespace flight::data_tables_fuzz

PC_FUZZER_ENTRY(flight::data_tables_fuzz::kDataTablesTarget)
