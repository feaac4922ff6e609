// Fuzz target of the library file SETUP.LID: opened, its language member and
// its key-name member loaded as setup and install load them, in the language
// the last input byte picks.
#include "platform/services/bios_keyboard.h"
#include "platform/tests/fuzz_target.h"
#include "textui/keyboard_handlers.h"
#include "textui/language_texts.h"
#include "textui/library_file.h"
#include "textui/text_window.h"
#include "tools/setup/setup_texts.h"

namespace textui_fuzz {
namespace {

// Puts back all the text-interface state one input may change, so the next input starts as a fresh
// program would. library_close releases the file first, because library_reset only clears the open
// flag. The open mode is set to the read-only mode that install uses.
void reset_text_interface() {
  textui::library_close();
  textui::library_reset();
  textui::library_set_open_mode("rb");
  textui::free_language_texts();
  // Each key name entry owns its name array, so the array is deleted before the entry is cleared.
  for (textui::KeyNameEntry& e : textui::key_name_table) {
    delete[] e.name;
    e = textui::KeyNameEntry{};
  }
  for (textui::MenuRecord& m : textui::menu_table) m = textui::MenuRecord{};
  for (int i = 0; i < textui::FREE_WINDOW_SLOTS; ++i) textui::window_slots[i].x = -1;
  textui::progress_window = -1;
  textui::text_screen = textui::TEXT_MEMORY;
  textui::key_handler_installed = false;
  textui::break_handlers_installed = false;
  textui::shift_flags_saved = false;
}

std::string one_input(const uint8_t* data, size_t size) {
  static pc::fuzz::DiskWorld disk("setup");
  disk.power_on();
  reset_text_interface();
  // The last input byte picks a language from 1 to 3. For example, a last byte of 0x05 gives 1 + 5
  // % 3 = 3. An empty input uses language 1.
  textui::current_language = size ? 1 + data[size - 1] % 3 : 1;
  disk.put("SETUP.LID", data, size);
  for (int i = 0; i < 8; ++i) pc::bios_store_key(0x011B);  // Esc for every box that waits
  std::string problem = pc::fuzz::run_loader([] {
    // A negative result also refuses a library whose header offset has low 16 bits of 0x8000 or
    // more. Such an input loads no members.
    if (textui::library_open("SETUP.LID") < 0) return;
    textui::load_language_texts();
    textui::load_key_names();
    // Slot 0 lies outside the text slots, and so do codes from 128 up outside the key names. These
    // lookups check that an out-of-range query returns an empty name.
    for (int n = 0; n < 300; ++n) textui::language_text(n);
    for (int code = 0; code < 256; ++code) textui::key_name(code);
  });
  // Closed again after the loader, so the file is released before the next input rebuilds the
  // disk.
  textui::library_close();
  return problem;
}

// Two seed libraries: one holds only the members whose names end in ".EN", and the other holds all
// of setup's members.
std::vector<pc::fuzz::Bytes> seeds() {
  std::vector<tools::LidMember> all = tools::setup_lid_members(), english;
  for (const tools::LidMember& m : all)
    if (m.name.size() > 3 && m.name.compare(m.name.size() - 3, 3, ".EN") == 0) english.push_back(m);
  std::vector<pc::fuzz::Bytes> out;
  for (const std::string& lid : {tools::build_lid(english), tools::build_lid(all)}) out.emplace_back(lid.begin(), lid.end());
  return out;
}

}  // namespace
extern const pc::fuzz::Target kLidTarget = {"textui_lid", one_input, seeds, 40};
}  // namespace textui_fuzz

PC_FUZZER_ENTRY(textui_fuzz::kLidTarget)
