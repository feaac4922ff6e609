// The key-name loader: keyboard.en, keyboard.fr or keyboard.ge, one line per
// scan code from 0 up, each "code name" (name in quotes when it has blanks),
// every line ended by CR and one more byte, the table ended by a *END line.
#include <cstring>
#include <new>

#include "textui/language_texts.h"
#include "textui/library_file.h"
#include "textui/text_window.h"

namespace textui {

KeyNameEntry key_name_table[KEY_NAMES];
int32_t key_bytes_left = 0;
char key_line[KEY_LINE_BUFFER];
char key_token[KEY_TOKEN_BUFFER];

namespace {

const char* const kKeyNameMembers[3] = {"keyboard.en", "keyboard.fr", "keyboard.ge"};
int key_position = 0;

}  // namespace

// A last line without its CR ends with the member instead of running on into
// whatever lies behind it.
void library_read_line(char* buffer, size_t buffer_size) {
  size_t n = 0;
  while (key_bytes_left > 0) {
    uint8_t b = library_read_byte();
    --key_bytes_left;
    if (b == 13) {
      if (key_bytes_left > 0) {
        library_read_byte();
        --key_bytes_left;
      } else {
        --key_bytes_left;  // the byte after the CR lies past the member: counted, not read
      }
      break;
    }
    if (n + 1 < buffer_size) buffer[n++] = char(b);
  }
  if (buffer_size) buffer[n] = 0;
}

int next_key_line() {
  while (true) {
    std::memset(key_line, 0, sizeof key_line);
    library_read_line(key_line, sizeof key_line);
    if (key_bytes_left <= 0) return -1;
    key_line[KEY_LINE_LENGTH] = 0;
    if (compare_names(key_line, "") == 0 || key_line[0] == ';') continue;
    key_position = 0;
    return int(std::strlen(key_line));
  }
}

int next_key_token() {
  char break_char = 0;
  int quoted = 0;
  int result = next_token(0, key_token, sizeof key_token, key_line, " \t\n\r", "[]", "`'\"", '\\', &break_char,
                          &key_position, &quoted);
  trim(key_token);
  return result;
}

int load_key_names() {
  if (current_language < 1 || current_language > 3 || !library_find_member(kKeyNameMembers[current_language - 1])) {
    message_box("Cannot load language for keyboard");
    return 0;
  }
  key_bytes_left = library_member_size();
  for (int i = 0; i < KEY_NAMES && next_key_line() != -1;) {
    std::memset(key_token, 0, sizeof key_token);
    next_key_token();
    key_name_table[i].code = uint8_t(key_token[0]);
    // A line of one token: the second call finds the line used up and leaves
    // the token as it was, so that token is the name too.
    next_key_token();
    if (compare_names(key_token, "*END") == 0) break;
    size_t length = std::strlen(key_token);
    char* name = new (std::nothrow) char[length + 1];
    if (!name) fatal_error("Failed to allocate keyboard memory.");
    std::memcpy(name, key_token, length + 1);
    delete[] key_name_table[i].name;
    key_name_table[i].name = name;
    ++i;
  }
  return 1;
}

const char* key_name(int scan_code) {
  if (scan_code < 0 || scan_code >= KEY_NAMES || !key_name_table[scan_code].name) return "";
  return key_name_table[scan_code].name;
}

}  // namespace textui
