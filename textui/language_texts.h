// The language texts (members setup.en, setup.fr, setup.ge) and the key names
// (keyboard.en, keyboard.fr, keyboard.ge) of the language chosen at start.
#pragma once
#include <cstddef>
#include <cstdint>

namespace textui {

constexpr int LANGUAGE_TEXTS = 300;
constexpr int KEY_NAMES = 128;
constexpr int LANGUAGE_KEY_LENGTH = 135;
constexpr int LANGUAGE_VALUE_LENGTH = 139;
constexpr int KEY_LINE_LENGTH = 130;
constexpr int KEY_LINE_BUFFER = 132;
constexpr int KEY_TOKEN_BUFFER = 78;  // names are cut to 77 characters

// Slot N (1-300) holds the value of key Instr_N; nullptr when the member had none.
extern char* language_text_table[LANGUAGE_TEXTS + 1];
// The text of slot N, or an empty text.
const char* language_text(int n);
bool language_text_loaded(int n);

struct KeyNameEntry {
  uint8_t code;  // the first byte of the line's first token; kept, never used
  char* name;    // nullptr when the entry has no name
};
extern KeyNameEntry key_name_table[KEY_NAMES];

int load_language_texts();
void free_language_texts();

// The start setup and install share: the desktop, the program's own language
// menu, the library file SETUP.LID (opened by `open_library`) and the chosen
// language's texts under the loading box. false when the program is to end
// at once, the screen back in text mode: Esc at the menu, no library file
// (after "Cannot find SETUP.LID" and a key), or texts that would not load.
bool start_in_language(const char* desktop_title, void (*choose_language)(), int16_t (*open_library)(const char*));
int load_key_names();
const char* key_name(int scan_code);

// --- the key-name member's line reader and tokenizer -------------------------------------
// Reads one line of the current member (up to CR and one more byte), counting
// its bytes against the bytes left; at most buffer_size - 1 characters are kept.
void library_read_line(char* buffer, size_t buffer_size);
int next_key_line();
int next_key_token();
// The general tokenizer: 0 with a token, -1 at the end of the line.
int next_token(int case_mode, char* token, size_t token_size, const char* line, const char* white_space,
               const char* break_set, const char* quote_set, char escape, char* break_char, int* position,
               int* quoted);
int char_index(char character, const char* set);
void token_put_char(char* token, size_t token_size, char character);
// 0 when equal after trimming and upper-casing copies (each at most 135 characters).
int compare_names(const char* a, const char* b);
// Removes, in place, leading and trailing characters below 33.
void trim(char* text);

// The key-name member's reading state (for tests).
extern int32_t key_bytes_left;
extern char key_line[KEY_LINE_BUFFER];
extern char key_token[KEY_TOKEN_BUFFER];

}  // namespace textui
