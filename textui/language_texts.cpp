// The language-text loader: key"value" lines of setup.en, setup.fr or setup.ge
// into the 300 slots of the language-text table.
#include <cstring>
#include <new>

#include "platform/kits/crt.h"
#include "textui/language_texts.h"
#include "textui/library_file.h"
#include "textui/text_window.h"

namespace textui {

char* language_text_table[LANGUAGE_TEXTS + 1];

namespace {

const char* const kLanguageMembers[3] = {"setup.en", "setup.fr", "setup.ge"};

// The slot a key names: "Instr_N" compared as compare_names does (trimmed, any
// case), N from 1 to 300 written without leading zeros; 0 for other keys.
int slot_of_key(const char* key) {
  char copy[LANGUAGE_KEY_LENGTH + 1] = {};
  copy_text(copy, sizeof copy, key);
  trim(copy);
  to_upper_string(copy);
  if (std::strncmp(copy, "INSTR_", 6) != 0) return 0;
  const char* digits = copy + 6;
  if (*digits < '1' || *digits > '9') return 0;
  int n = 0;
  for (const char* p = digits; *p; ++p) {
    if (*p < '0' || *p > '9' || n > LANGUAGE_TEXTS) return 0;
    n = n * 10 + (*p - '0');
  }
  return n <= LANGUAGE_TEXTS ? n : 0;
}

uint8_t escaped(uint8_t c) {
  switch (c) {
    case 'b': return 8;
    case 'f': return 12;
    case 'n': return 10;
    case 'r': return 13;
    default: return c;
  }
}

}  // namespace

const char* language_text(int n) {
  if (n < 1 || n > LANGUAGE_TEXTS || !language_text_table[n]) return "";
  return language_text_table[n];
}

bool language_text_loaded(int n) { return n >= 1 && n <= LANGUAGE_TEXTS && language_text_table[n]; }

void free_language_texts() {
  for (char*& text : language_text_table) {
    delete[] text;
    text = nullptr;
  }
}

bool start_in_language(const char* desktop_title, void (*choose_language)(), int16_t (*open_library)(const char*)) {
  start_text_screen(desktop_title);
  choose_language();
  if (current_language >= MENU_ESCAPE) {
    set_text_mode();
    return false;
  }
  if (open_library("SETUP.LID") < 0) {
    show_alert_line("Cannot find SETUP.LID");
    crt::getch();
    set_text_mode();
    return false;
  }
  show_loading_box();
  if (!load_language_texts()) {
    set_text_mode();
    return false;
  }
  return true;
}

int load_language_texts() {
  free_language_texts();
  const int total = LANGUAGE_TEXTS;
  if (current_language < 1 || current_language > 3 || !library_find_member(kLanguageMembers[current_language - 1])) {
    show_alert_line("Cannot load language file");
    crt::getch();
    return 0;
  }
  // Keys and values longer than the format allows are cut; the rest of the
  // line is still read, so the next line starts where it should.
  for (int c = 0;; ++c) {
    advance_progress(c, total);
    char key[LANGUAGE_KEY_LENGTH + 1];
    int length = 0;
    for (uint8_t b; (b = library_read_byte()) != '"' && b != '\n';)
      if (length < LANGUAGE_KEY_LENGTH) key[length++] = char(b);
    key[length] = 0;
    trim(key);
    if (compare_names(key, "END") == 0) return 1;

    char value[LANGUAGE_VALUE_LENGTH + 1];
    length = 0;
    for (uint8_t b; (b = library_read_byte()) != '"';) {
      if (b == '\\') b = escaped(library_read_byte());
      if (length < LANGUAGE_VALUE_LENGTH) value[length++] = char(b);
    }
    value[length] = 0;
    while (library_read_byte() != '\n') {
    }

    int slot = slot_of_key(key);
    if (slot == 0) continue;
    char* copy = new (std::nothrow) char[size_t(length) + 1];
    if (!copy) fatal_error("Failed to allocate language memory.");
    std::memcpy(copy, value, size_t(length) + 1);
    delete[] language_text_table[slot];
    language_text_table[slot] = copy;
  }
}

}  // namespace textui
