// The general tokenizer of the key-name reader and the name comparisons.
#include <cstring>

#include "textui/language_texts.h"
#include "textui/text_window.h"

namespace textui {

namespace {

// States of one next_token call: not yet in a token, in a bare token, inside quotes, or past a
// bare token's end, where only white space may follow.
enum TokenState { BEFORE_TOKEN, IN_TOKEN, IN_QUOTES, AFTER_TOKEN };
// Set by next_token for token_put_char: 1 makes letters outside quotes upper case, 2 lower case,
// any other value keeps them.
int token_case_mode = 0;
TokenState token_state = BEFORE_TOKEN;

}  // namespace

// A zero character is never found, as the loop stops at the terminator.
int char_index(char character, const char* set) {
  for (int i = 0; set[i]; ++i)
    if (set[i] == character) return i;
  return -1;
}

// Drops the character once the token holds token_size - 1 characters, so the terminator always
// fits.
void token_put_char(char* token, size_t token_size, char character) {
  size_t length = std::strlen(token);
  if (length + 1 >= token_size) return;
  if (token_state != IN_QUOTES) {
    if (token_case_mode == 1 && character >= 'a' && character <= 'z') character = char(character - 'a' + 'A');
    if (token_case_mode == 2 && character >= 'A' && character <= 'Z') character = char(character - 'A' + 'a');
  }
  token[length] = character;
  token[length + 1] = 0;
}

// Reads one token at *position and moves *position past it; returns -1 only when the line is
// already used up there. Example with white space " " and break set ",": "ab cd,ef" from 0 gives
// "ab" and position 3 (stopped at c, no break), then "cd" with break ',' and position 6.
int next_token(int case_mode, char* token, size_t token_size, const char* line, const char* white_space,
               const char* break_set, const char* quote_set, char escape, char* break_char, int* position,
               int* quoted) {
  *break_char = 0;
  *quoted = 0;
  int p = *position;
  if (line[p] == 0) return -1;
  token_case_mode = case_mode;
  token_state = BEFORE_TOKEN;
  char quote = 0;
  if (token_size) token[0] = 0;
  auto put = [&](char c) { token_put_char(token, token_size, c); };

  for (; line[p]; ++p) {
    char c = line[p];
    if (char_index(c, break_set) >= 0) {
      if (token_state == IN_QUOTES) {
        put(c);
        continue;
      }
      *break_char = c;
      ++p;
      break;
    }
    // A quote that starts no token ends the bare token and is reported as its break, with the
    // position left on it.
    if (char_index(c, quote_set) >= 0) {
      if (token_state == BEFORE_TOKEN) {
        quote = c;
        token_state = IN_QUOTES;
        *quoted = 1;
        continue;
      }
      if (token_state == IN_QUOTES) {
        if (c == quote) token_state = AFTER_TOKEN;
        else put(c);
        continue;
      }
      *break_char = c;
      break;
    }
    if (char_index(c, white_space) >= 0) {
      if (token_state == IN_TOKEN) token_state = AFTER_TOKEN;
      else if (token_state == IN_QUOTES) put(c);
      continue;
    }
    if (c == escape) {
      if (line[p + 1] == 0) {
        put(c);
        ++p;
        break;
      }
      if (token_state == BEFORE_TOKEN) {
        token_state = IN_TOKEN;
        // Back one so the loop's ++p meets the escape again, now in IN_TOKEN, where it takes the
        // next character literally.
        --p;  // taken again in the new state
        continue;
      }
      if (token_state == AFTER_TOKEN) break;
      put(line[p + 1]);
      ++p;
      continue;
    }
    if (token_state == AFTER_TOKEN) break;
    if (token_state == BEFORE_TOKEN) token_state = IN_TOKEN;
    put(c);
  }
  *position = p;
  token_state = BEFORE_TOKEN;
  return 0;
}

// Strips bytes below 33 (spaces and control codes) from both ends; the memmove carries the
// terminator along.
void trim(char* text) {
  size_t length = std::strlen(text);
  while (length > 0 && uint8_t(text[length - 1]) < 33) text[--length] = 0;
  size_t start = 0;
  while (start < length && uint8_t(text[start]) < 33) ++start;
  std::memmove(text, text + start, length - start + 1);
}

// Compares names ignoring case and surrounding white space; the sign follows strcmp.
int compare_names(const char* a, const char* b) {
  char ca[LANGUAGE_KEY_LENGTH + 1] = {}, cb[LANGUAGE_KEY_LENGTH + 1] = {};
  copy_text(ca, sizeof ca, a);
  copy_text(cb, sizeof cb, b);
  trim(ca);
  trim(cb);
  to_upper_string(ca);
  to_upper_string(cb);
  return std::strcmp(ca, cb);
}

}  // namespace textui
