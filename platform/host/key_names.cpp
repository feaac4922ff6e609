/*
 * Maps the input script's key names, typed characters and host scan codes to the PC's keys, using
 * two constant tables and no other state, so calls may come in any order. kNamed pairs each name
 * with a key; kChars gives each US-layout character its key code and tells plain from shifted
 * characters. key_by_name searches kNamed and falls back to key_for_char for a single letter or
 * digit. key_for_host_scancode also reuses key_for_char, for letters; the other scan codes map
 * through two arithmetic ranges and a switch.
 */
#include "platform/host/key_names.h"

#include <cctype>
#include <cstring>

namespace pc {

namespace {

struct NamedKey {
  const char* name;
  PcKey key;
};

// Some keys share a code and differ only in the flag, e.g. LeftCtrl {0x1D, false} and RightCtrl
// {0x1D, true}, or Insert {0x52, true} and KP0 {0x52, false}. Return and Enter are two names for
// one key.
constexpr NamedKey kNamed[] = {
    {"Escape", {0x01, false}},      {"Return", {0x1C, false}},       {"Enter", {0x1C, false}},
    {"Space", {0x39, false}},       {"Tab", {0x0F, false}},          {"Backspace", {0x0E, false}},
    {"Up", {0x48, true}},           {"Down", {0x50, true}},          {"Left", {0x4B, true}},
    {"Right", {0x4D, true}},        {"Insert", {0x52, true}},        {"Delete", {0x53, true}},
    {"Home", {0x47, true}},         {"End", {0x4F, true}},           {"PageUp", {0x49, true}},
    {"PageDown", {0x51, true}},     {"F1", {0x3B, false}},           {"F2", {0x3C, false}},
    {"F3", {0x3D, false}},          {"F4", {0x3E, false}},           {"F5", {0x3F, false}},
    {"F6", {0x40, false}},          {"F7", {0x41, false}},           {"F8", {0x42, false}},
    {"F9", {0x43, false}},          {"F10", {0x44, false}},          {"F11", {0x57, false}},
    {"F12", {0x58, false}},         {"LeftShift", {0x2A, false}},    {"RightShift", {0x36, false}},
    {"LeftCtrl", {0x1D, false}},    {"RightCtrl", {0x1D, true}},     {"LeftAlt", {0x38, false}},
    {"RightAlt", {0x38, true}},     {"CapsLock", {0x3A, false}},     {"NumLock", {0x45, false}},
    {"ScrollLock", {0x46, false}},  {"Pause", kKeyPause},            {"PrintScreen", kKeyPrintScreen},
    {"Minus", {0x0C, false}},       {"Equals", {0x0D, false}},       {"LeftBracket", {0x1A, false}},
    {"RightBracket", {0x1B, false}}, {"Semicolon", {0x27, false}},   {"Apostrophe", {0x28, false}},
    {"Grave", {0x29, false}},       {"Backslash", {0x2B, false}},    {"Comma", {0x33, false}},
    {"Period", {0x34, false}},      {"Slash", {0x35, false}},        {"KP0", {0x52, false}},
    {"KP1", {0x4F, false}},         {"KP2", {0x50, false}},          {"KP3", {0x51, false}},
    {"KP4", {0x4B, false}},         {"KP5", {0x4C, false}},          {"KP6", {0x4D, false}},
    {"KP7", {0x47, false}},         {"KP8", {0x48, false}},          {"KP9", {0x49, false}},
    {"KPPeriod", {0x53, false}},    {"KPPlus", {0x4E, false}},       {"KPMinus", {0x4A, false}},
    {"KPMultiply", {0x37, false}},  {"KPDivide", {0x35, true}},      {"KPEnter", {0x1C, true}},
};

// The rows of the US layout: the unshifted and shifted character of each key.
struct CharKey {
  char plain, shifted;
  uint8_t code;
};
// Searched in order, and within an entry the plain character is tried first. So space, tab and the
// line ends, whose two characters are equal, never ask for Shift. '\n' and '\r' both give 0x1C.
constexpr CharKey kChars[] = {
    {'1', '!', 0x02}, {'2', '@', 0x03}, {'3', '#', 0x04},  {'4', '$', 0x05},  {'5', '%', 0x06},
    {'6', '^', 0x07}, {'7', '&', 0x08}, {'8', '*', 0x09},  {'9', '(', 0x0A},  {'0', ')', 0x0B},
    {'-', '_', 0x0C}, {'=', '+', 0x0D}, {'[', '{', 0x1A},  {']', '}', 0x1B},  {';', ':', 0x27},
    {'\'', '"', 0x28}, {'`', '~', 0x29}, {'\\', '|', 0x2B}, {',', '<', 0x33}, {'.', '>', 0x34},
    {'/', '?', 0x35}, {' ', ' ', 0x39}, {'\t', '\t', 0x0F}, {'\n', '\n', 0x1C}, {'\r', '\r', 0x1C},
    {'q', 'Q', 0x10}, {'w', 'W', 0x11}, {'e', 'E', 0x12},  {'r', 'R', 0x13},  {'t', 'T', 0x14},
    {'y', 'Y', 0x15}, {'u', 'U', 0x16}, {'i', 'I', 0x17},  {'o', 'O', 0x18},  {'p', 'P', 0x19},
    {'a', 'A', 0x1E}, {'s', 'S', 0x1F}, {'d', 'D', 0x20},  {'f', 'F', 0x21},  {'g', 'G', 0x22},
    {'h', 'H', 0x23}, {'j', 'J', 0x24}, {'k', 'K', 0x25},  {'l', 'L', 0x26},  {'z', 'Z', 0x2C},
    {'x', 'X', 0x2D}, {'c', 'C', 0x2E}, {'v', 'V', 0x2F},  {'b', 'B', 0x30},  {'n', 'N', 0x31},
    {'m', 'M', 0x32},
};

// Lengths must match first, so "F1" never matches "F10". The uint8_t cast keeps bytes above 127
// from reaching tolower as negative values.
bool same(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i]))) return false;
  return true;
}

}  // namespace

// Table names come first, case-insensitively, so "escape" and "ESCAPE" both give 0x01.
std::optional<PcKey> key_by_name(const std::string& name) {
  for (const NamedKey& n : kNamed)
    if (same(name, n.name)) return n.key;
  // Only one-character letters and digits fall through to the character table. "Q" lowers to 'q'
  // and gives 0x10 with no Shift, while "-" or "!" give nothing here even though key_for_char
  // knows them.
  if (name.size() == 1) {
    char c = char(std::tolower(uint8_t(name[0])));
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      if (auto t = key_for_char(c)) return t->key;
  }
  return std::nullopt;
}

// Lists exactly what key_by_name accepts: every table name, then a..z, then 0..9.
std::vector<std::string> key_names() {
  std::vector<std::string> v;
  for (const NamedKey& n : kNamed) v.push_back(n.name);
  for (char c = 'a'; c <= 'z'; ++c) v.push_back(std::string(1, c));
  for (char c = '0'; c <= '9'; ++c) v.push_back(std::string(1, c));
  return v;
}

// Upper-case letters and symbols match the shifted column. For example, 'A' gives key 0x1E with
// shift true, and '!' gives 0x02 with shift true. The returned key's flag is always false.
std::optional<TypedKey> key_for_char(char c) {
  for (const CharKey& k : kChars) {
    if (k.plain == c) return TypedKey{PcKey{k.code, false}, false};
    if (k.shifted == c) return TypedKey{PcKey{k.code, false}, true};
  }
  return std::nullopt;
}

// Negative values and codes outside the handled ranges and cases return nothing.
std::optional<PcKey> key_for_host_scancode(int s) {
  // USB usage IDs: letters 4-29, digits 30-39, then the fixed run below.
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz";
  // Every letter is in kChars, so the dereference always finds a key. For example, 4 gives 'a' and
  // 0x1E, and 29 gives 'z' and 0x2C.
  if (s >= 4 && s <= 29) return key_for_char(kLetters[s - 4])->key;
  // Covers digits 1 to 9: 30 gives 0x02 and 38 gives 0x0A. Digit 0, which is 39, is handled in the
  // switch below.
  if (s >= 30 && s <= 38) return PcKey{uint8_t(0x02 + (s - 30)), false};
  // For example, 58 gives 0x3B (F1) and 67 gives 0x44 (F10). F11 and F12 break the run and are
  // listed in the switch.
  if (s >= 58 && s <= 67) return PcKey{uint8_t(0x3B + (s - 58)), false};  // F1-F10
  switch (s) {
    // The remaining cases repeat the codes and flags of kNamed. For example, 79 and 92 both give
    // 0x4D, one with the flag set and one without, just as Right and KP6 do.
    case 39: return PcKey{0x0B, false};
    case 40: return PcKey{0x1C, false};
    case 41: return PcKey{0x01, false};
    case 42: return PcKey{0x0E, false};
    case 43: return PcKey{0x0F, false};
    case 44: return PcKey{0x39, false};
    case 45: return PcKey{0x0C, false};
    case 46: return PcKey{0x0D, false};
    case 47: return PcKey{0x1A, false};
    case 48: return PcKey{0x1B, false};
    case 49: return PcKey{0x2B, false};
    case 50: return PcKey{0x2B, false};  // the non-US # key sits where backslash is
    case 51: return PcKey{0x27, false};
    case 52: return PcKey{0x28, false};
    case 53: return PcKey{0x29, false};
    case 54: return PcKey{0x33, false};
    case 55: return PcKey{0x34, false};
    case 56: return PcKey{0x35, false};
    case 57: return PcKey{0x3A, false};
    case 68: return PcKey{0x57, false};  // F11
    case 69: return PcKey{0x58, false};  // F12
    case 70: return kKeyPrintScreen;
    case 71: return PcKey{0x46, false};
    case 72: return kKeyPause;
    case 73: return PcKey{0x52, true};
    case 74: return PcKey{0x47, true};
    case 75: return PcKey{0x49, true};
    case 76: return PcKey{0x53, true};
    case 77: return PcKey{0x4F, true};
    case 78: return PcKey{0x51, true};
    case 79: return PcKey{0x4D, true};
    case 80: return PcKey{0x4B, true};
    case 81: return PcKey{0x50, true};
    case 82: return PcKey{0x48, true};
    case 83: return PcKey{0x45, false};
    case 84: return PcKey{0x35, true};
    case 85: return PcKey{0x37, false};
    case 86: return PcKey{0x4A, false};
    case 87: return PcKey{0x4E, false};
    case 88: return PcKey{0x1C, true};
    case 89: return PcKey{0x4F, false};
    case 90: return PcKey{0x50, false};
    case 91: return PcKey{0x51, false};
    case 92: return PcKey{0x4B, false};
    case 93: return PcKey{0x4C, false};
    case 94: return PcKey{0x4D, false};
    case 95: return PcKey{0x47, false};
    case 96: return PcKey{0x48, false};
    case 97: return PcKey{0x49, false};
    case 98: return PcKey{0x52, false};
    case 99: return PcKey{0x53, false};
    case 100: return PcKey{0x56, false};  // the 102nd key
    case 224: return PcKey{0x1D, false};
    case 225: return PcKey{0x2A, false};
    case 226: return PcKey{0x38, false};
    case 228: return PcKey{0x1D, true};
    case 229: return PcKey{0x36, false};
    case 230: return PcKey{0x38, true};
    default: return std::nullopt;
  }
}

}  // namespace pc
