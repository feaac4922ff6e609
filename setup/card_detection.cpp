// Readers of the card makers' files and Windows' system.ini, and the directory test.
#include "setup/card_detection.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "setup/settings_files.h"
#include "textui/language_texts.h"
#include "textui/text_window.h"

namespace setup {

using textui::language_text;

int windows_running = 0;

// Nothing is added when the text already uses all but its terminator byte (n + 1 >= size);
// otherwise the tail is copied into the remaining size - n bytes, starting over the old
// terminator.
void append_text(char* text, size_t size, const char* tail) {
  size_t n = std::strlen(text);
  if (n + 1 >= size) return;
  textui::copy_text(text + n, size - n, tail);
}

// Sixteen bytes hold any 32-bit int in decimal, sign included.
void append_decimal(char* text, size_t size, int value) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", value);
  append_text(text, size, digits);
}

// Masking to 16 bits makes %04X give exactly four digits, and only the first character is tested,
// so at most one zero is dropped: 0x5 gives "0005" and then "005".
void append_hex(char* text, size_t size, int value) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04X", unsigned(value) & 0xFFFF);
  append_text(text, size, digits[0] == '0' ? digits + 1 : digits);
}

namespace {

// The byte goes to toupper as unsigned, so characters above 127 are never passed as negative
// values.
void upper(char* text) {
  for (; *text; ++text) *text = char(std::toupper(uint8_t(*text)));
}

// Drops one trailing backslash.
void drop_trailing_backslash(char* text) {
  size_t n = std::strlen(text);
  if (n && text[n - 1] == '\\') text[n - 1] = 0;
}

}  // namespace

// Returns 1 only when changing into the path works and the drive's current directory then reads
// back equal to it, compared upper-case without a trailing backslash; so a relative path or one
// holding ".." gives 0 even where the directory exists. The current drive, the target drive's own
// directory and the current directory are put back before returning.
int directory_exists(const char* path) {
  if (!path || !*path) return 0;
  char wanted[160];
  // One byte less than the buffer is copied so the backslash appended below still fits after a
  // path of full length.
  textui::copy_text(wanted, sizeof wanted - 1, path);
  upper(wanted);
  drop_trailing_backslash(wanted);
  append_text(wanted, sizeof wanted, "\\");
  // Only the drive-letter form "X:..." is accepted; the letter is already upper-cased here.
  if (wanted[1] != ':' || wanted[0] < 'A' || wanted[0] > 'Z') return 0;
  if (!wanted[2]) return 0;
  // Drive numbers count from 1: A is 1, C is 3.
  unsigned drive = unsigned(wanted[0] - 'A' + 1);

  unsigned total = 0;
  int old_drive = crt::_getdrive();
  char old_directory[160], target_directory[160], found[160];
  if (!crt::getcwd(old_directory, sizeof old_directory)) return 0;
  crt::_dos_setdrive(drive, &total);
  // When the current drive did not change, that drive does not exist and the old drive is set
  // again.
  if (unsigned(crt::_getdrive()) != drive) {
    crt::_dos_setdrive(unsigned(old_drive), &total);
    return 0;
  }
  // The drive's own current directory is put back too, not only the current drive's.
  if (!crt::getcwd(target_directory, sizeof target_directory)) target_directory[0] = 0;
  char directory[160];
  textui::copy_text(directory, sizeof directory, wanted);
  // The root keeps its backslash ("C:\" stays, "C:\GAMES\" becomes "C:\GAMES"), since "C:" alone
  // names the drive's current directory, not its root.
  if (std::strlen(directory) > 3) drop_trailing_backslash(directory);
  int result = 0;
  if (crt::chdir(directory) == 0 && crt::getcwd(found, sizeof found)) {
    upper(found);
    drop_trailing_backslash(found);
    drop_trailing_backslash(wanted);
    result = std::strcmp(found, wanted) == 0;
  }
  // The order matters: the target drive's directory is restored while that drive is still current,
  // then the old drive, then its directory.
  if (target_directory[0]) crt::chdir(target_directory);
  crt::_dos_setdrive(unsigned(old_drive), &total);
  crt::chdir(old_directory);
  return result;
}

// Windows reads no more than 64 KiB of an INI file, some 4,000 lines: a card's
// settings file is read no further.
constexpr int kMostIniLines = 4096;

// Because blanks are removed everywhere, a header "[ tahiti.drv ]" still equals "[TAHITI.DRV]" and
// "PortAddr = 220" becomes "PORTADDR=220".
void strip_line(char* text) {
  if (char* semicolon = std::strchr(text, ';')) *semicolon = 0;
  char* out = text;
  for (const char* in = text; *in; ++in) {
    if (*in == ' ' || *in == '\t' || *in == '\r' || *in == '\n') continue;
    *out++ = char(std::toupper(uint8_t(*in)));
  }
  *out = 0;
}

// Scans lines up to the wanted section header, then takes the first line in it whose key matches
// and parses the value after '='. Returns 1 once the key is found, even with no digits (value 0);
// 0 when the file won't open, the section ends, or the scan stops at kMostIniLines lines, an empty
// read or a line starting with the DOS end-of-file byte 0x1A.
int read_ini_number(const char* path, const char* section, const char* key, int hexadecimal, int32_t* value) {
  crt::FILE* f = crt::fopen(path, "r");
  if (!f) return 0;
  char line[160];
  bool in_section = false;
  int result = 0;
  for (int lines = 0; lines < kMostIniLines && crt::fgets(line, 159, f) && line[0] && uint8_t(line[0]) != 0x1A;
       ++lines) {
    // Tested before stripping, so any '[' on a line inside the section ends the search.
    if (in_section && std::strchr(line, '[')) break;
    strip_line(line);
    // Section and key are compared whole after stripping, so callers pass them upper-case, the
    // section with its brackets.
    if (std::strcmp(line, section) == 0) {
      in_section = true;
      continue;
    }
    char* equals = std::strchr(line, '=');
    if (!in_section || !equals) continue;
    *equals = 0;
    if (std::strcmp(line, key) != 0) continue;
    const char* p = equals + 1;
    bool negative = *p == '-';
    if (negative) ++p;
    int32_t n = 0;
    // Digits end at the first other character: "0X220" stops at the X and reads 0, while "220" in
    // hex reads 2*256 + 2*16 + 0 = 0x220.
    for (;; ++p) {
      int digit;
      if (*p >= '0' && *p <= '9') digit = *p - '0';
      else if (hexadecimal && *p >= 'A' && *p <= 'F') digit = *p - 'A' + 10;
      else break;
      // Unsigned arithmetic, so a long number wraps instead of overflowing a signed int.
      n = int32_t(uint32_t(n) * (hexadecimal ? 16u : 10u) + uint32_t(digit));
    }
    *value = negative ? int32_t(0u - uint32_t(n)) : n;  // wraps as the digits do
    result = 1;
    break;
  }
  crt::fclose(f);
  return result;
}

// The first pass tries %windir% without asking; every later pass, and the first when windir is
// unset, lets the user edit the directory, keeping what was typed. Returns 1 with
// "<directory>\system.ini" only when the directory exists and that file opens, and 0 when the
// edited text starts with Escape (27).
int locate_system_ini(char* path, size_t size) {
  char directory[80];
  const char* windir = crt::getenv("windir");
  textui::copy_text(directory, sizeof directory, windir ? windir : "");
  bool ask = windir == nullptr;
  int window = textui::open_centred_window(80, 4, "");
  const char* prompt = language_text(272);
  int prompt_length = int(std::strlen(prompt));
  while (true) {
    if (ask) {
      textui::clear_window(window);
      textui::window_put_text(window, 1, 0, prompt);
      textui::window_put_centred(window, 1, language_text(273));
      textui::edit_line(window, prompt_length + 2, 0, directory, 76 - prompt_length, sizeof directory);
      if (directory[0] == 27) {
        textui::close_window(window);
        return 0;
      }
    }
    ask = true;
    if (!directory_exists(directory)) {
      textui::message_box(language_text(275));
      continue;
    }
    char candidate[160];
    textui::copy_text(candidate, sizeof candidate, directory);
    size_t n = std::strlen(candidate);
    // A root such as "C:\" already ends in a backslash and gets no second one.
    if (n && candidate[n - 1] != '\\') append_text(candidate, sizeof candidate, "\\");
    append_text(candidate, sizeof candidate, "system.ini");
    crt::FILE* f = crt::fopen(candidate, "r");
    if (!f) {
      textui::message_box(language_text(275));
      continue;
    }
    crt::fclose(f);
    textui::close_window(window);
    textui::copy_text(path, size, candidate);
    return 1;
  }
}

namespace {

struct IniKey {
  const char* name;
  int hexadecimal;
};

// Every key of the section or nothing.
bool read_section(const char* path, const char* section, const IniKey* keys, int count, int32_t* values) {
  for (int i = 0; i < count; ++i)
    if (!read_ini_number(path, section, keys[i].name, keys[i].hexadecimal, &values[i])) return false;
  return true;
}

// These three cut at CONFIG_TEXT_SIZE, so lines past a full text are lost without notice.
void append_line(char* text, const char* key, const char* value) {
  append_text(text, CONFIG_TEXT_SIZE, key);
  append_text(text, CONFIG_TEXT_SIZE, value);
  append_text(text, CONFIG_TEXT_SIZE, "\n");
}

void append_decimal_line(char* text, const char* key, int value) {
  append_text(text, CONFIG_TEXT_SIZE, key);
  append_decimal(text, CONFIG_TEXT_SIZE, value);
  append_text(text, CONFIG_TEXT_SIZE, "\n");
}

void append_hex_line(char* text, const char* key, int value) {
  append_text(text, CONFIG_TEXT_SIZE, key);
  append_hex(text, CONFIG_TEXT_SIZE, value);
  append_text(text, CONFIG_TEXT_SIZE, "\n");
}

// Fills `values` from system.ini's section, asking where Windows is.
bool read_windows_section(const char* section, const IniKey* keys, int count, int32_t* values) {
  char path[160];
  // False also when the user leaves the system.ini question with Escape.
  if (!locate_system_ini(path, sizeof path)) return false;
  return read_section(path, section, keys, count, values);
}

// The value of an environment variable followed by `tail`, or false when unset or too long.
bool environment_path(const char* name, const char* tail, char* path, size_t size) {
  const char* value = crt::getenv(name);
  // The +1 is the terminator; a value that would be cut is refused rather than shortened.
  if (!value || std::strlen(value) + std::strlen(tail) + 1 > size) return false;
  textui::copy_text(path, size, value);
  append_text(path, size, tail);
  return true;
}

}  // namespace

int read_tahiti_settings(char* text) {
  // The warning waits for any key and then reads system.ini anyway.
  if (windows_running) {
    textui::set_colours(textui::ALERT_BACKGROUND, textui::ALERT_FOREGROUND);
    int window = textui::open_centred_window(80, 9, language_text(3));
    for (int i = 0; i < 5; ++i) textui::window_put_text(window, 0, i, language_text(276 + i));
    textui::window_put_centred(window, 6, language_text(91));
    textui::present_screen();
    crt::getch();
    textui::close_window(window);
    textui::set_colours(textui::NORMAL_BACKGROUND, textui::NORMAL_FOREGROUND);
  }
  const IniKey keys[3] = {{"PORTADDR", 1}, {"IRQNUM", 0}, {"RAMADDR", 1}};
  int32_t v[3];
  if (!read_windows_section("[TAHITI.DRV]", keys, 3, v)) return 0;
  // Lines come out as io, ram and irq, then two fixed ones; PORTADDR=530 gives "io=530".
  append_hex_line(text, "io=", v[0]);
  append_hex_line(text, "ram=", v[2]);
  append_decimal_line(text, "irq=", v[1]);
  append_line(text, "bitmode=", "16");
  append_line(text, "extrawaitstates=", "0");
  return 1;
}

int read_rap10_settings(char* text) {
  const IniKey keys[3] = {{"PORT", 1}, {"INT", 0}, {"DMA", 0}};
  int32_t v[3];
  if (!read_windows_section("[RAP10.DRV]", keys, 3, v)) return 0;
  append_hex_line(text, "mpuio=", v[0]);
  // A two-digit DMA holds two channels: DMA=15 gives dma=1 and dma1=5, while DMA=5 gives dma=5 and
  // dma1=5.
  append_decimal_line(text, "dma=", v[2] > 9 ? v[2] / 10 : v[2]);
  append_decimal_line(text, "dma1=", v[2] % 10);
  append_decimal_line(text, "irq=", v[1]);
  return 1;
}

int read_sndsys_settings(char* text) {
  const IniKey keys[3] = {{"IOADDRESS", 1}, {"INTERRUPT", 0}, {"DMADAC", 0}};
  int32_t v[3];
  if (!read_windows_section("[SNDSYS.DRV]", keys, 3, v)) return 0;
  append_hex_line(text, "wss_io=", v[0]);
  append_decimal_line(text, "dma=", v[2]);
  append_decimal_line(text, "irq=", v[1]);
  return 1;
}

int read_isp16_cfg(char* text) {
  char path[160];
  if (!environment_path("ISP16", "\\isp16.cfg", path, sizeof path)) return 0;
  int32_t mode;
  if (!read_ini_number(path, "[COMMON]", "MODE", 0, &mode)) return 0;
  int32_t v[3];
  // A nonzero MODE reads [CODEC] as Windows Sound System lines; MODE 0 reads [DAC] as Sound
  // Blaster emulation.
  if (mode != 0) {
    const IniKey keys[3] = {{"PORT2", 1}, {"IRQ2", 0}, {"DRQ2", 0}};
    if (!read_section(path, "[CODEC]", keys, 3, v)) return 0;
    append_hex_line(text, "wss_io=", v[0]);
    append_decimal_line(text, "dma=", v[2]);
    append_decimal_line(text, "irq=", v[1]);
    return 1;
  }
  const IniKey keys[3] = {{"PORT1", 1}, {"IRQ1", 0}, {"DRQ1", 0}};
  if (!read_section(path, "[DAC]", keys, 3, v)) return 0;
  append_line(text, "sbemul=", "1");
  // With PORT1=220, IRQ1=5 and DRQ1=1 this composes "blaster=A220 I5 D1 T4".
  append_text(text, CONFIG_TEXT_SIZE, "blaster=A");
  append_hex(text, CONFIG_TEXT_SIZE, v[0]);
  append_text(text, CONFIG_TEXT_SIZE, " I");
  append_decimal(text, CONFIG_TEXT_SIZE, v[1]);
  append_text(text, CONFIG_TEXT_SIZE, " D");
  append_decimal(text, CONFIG_TEXT_SIZE, v[2]);
  append_text(text, CONFIG_TEXT_SIZE, " T4\n");
  return 1;
}

// The directory is used as given and must end in a backslash; 11 is the length of "trxpro.ini"
// plus the terminator. Returns 0 when the file won't open or a codec IRQ or DMA selector is 0,
// else 1.
int read_audiotrix_ini(const char* directory, int32_t* port, int32_t* dma, int32_t* irq, int32_t* midi_port) {
  if (!directory) return 0;
  char path[160];
  if (std::strlen(directory) + 11 > sizeof path) return 0;
  textui::copy_text(path, sizeof path, directory);
  append_text(path, sizeof path, "trxpro.ini");
  crt::FILE* f = crt::fopen(path, "r");
  if (!f) return 0;
  *dma = 3, *irq = 9, *midi_port = 0x330;
  // The defaults above are set only once the file opens, and the port keeps the caller's value
  // unless codecsel sets it; mpu401addr=n moves the MIDI port up 64 per step, 1 giving 0x370.
  static const int32_t kPorts[4] = {0x530, 0x604, 0xE80, 0xF40};
  static const int32_t kIrqs[4] = {7, 9, 10, 11};
  static const int32_t kDmas[3] = {0, 1, 3};
  char line[80];
  for (int lines = 0; lines < kMostIniLines && crt::fgets(line, 79, f) && line[0] && uint8_t(line[0]) != 0x1A;
       ++lines) {
    char* equals = std::strchr(line, '=');
    if (!equals) continue;
    *equals = 0;
    char key[80];
    char* k = key;
    // Keys lose all white space and are lower-cased, so "CodecSel " matches "codecsel".
    for (const char* p = line; *p; ++p)
      if (!std::isspace(uint8_t(*p))) *k++ = char(std::tolower(uint8_t(*p)));
    *k = 0;
    // Digits must follow '=' directly: in "codecsel= 2" the blank ends the number and it reads 0.
    int number = 0;
    // Any number past 1000 reads as 1000, however many digits it has.
    for (const char* p = equals + 1; *p >= '0' && *p <= '9'; ++p)
      if (number <= 1000) number = number * 10 + (*p - '0');
    if (number > 1000) number = 1000;
    // Numbers past the tables are ignored: the question then starts where it would without the file.
    if (std::strcmp(key, "codecsel") == 0) {
      if (number < 4) *port = kPorts[number];
    } else if (std::strcmp(key, "codecirqsel") == 0 || std::strcmp(key, "codecdmasel") == 0) {
      // key[5] is the 'i' of "codecirqsel" or the 'd' of "codecdmasel".
      bool is_irq = key[5] == 'i';
      if (number == 0) {
        crt::fclose(f);
        textui::message_box(language_text(270));
        return 0;
      }
      // Selectors count from 1: codecirqsel=3 gives IRQ 10, codecdmasel=3 gives DMA 3.
      if (is_irq && number <= 4) *irq = kIrqs[number - 1];
      if (!is_irq && number <= 3) *dma = kDmas[number - 1];
    } else if (std::strcmp(key, "mpu401addr") == 0) {
      *midi_port = 0x330 + 64 * number;
    }
  }
  crt::fclose(f);
  return 1;
}

// Rewinds first, so keys can be asked for in any order; section headers are skipped, so the first
// matching line anywhere in the file wins. Returns 0 with at most 32 characters of the value, up
// to a blank, tab, comma, CR or LF, or -1 when no line matches within kMostIniLines.
int read_soundscape_value(char* value, const char* key, crt::FILE* file) {
  crt::rewind(file);
  char line[84];
  for (int lines = 0; lines < kMostIniLines && crt::fgets(line, 81, file); ++lines) {
    if (line[0] == '[' || line[0] == ';' || line[0] == '\n') continue;
    size_t key_end = std::strcspn(line, "= \t\n");
    // The key must match case and length exactly and meet '=' with no blank before it: for "IRQ",
    // a line "IR=5" fails on key[2] being 'Q' and "SBIRQ=5" fails the compare.
    if (line[key_end] != '=' || std::strncmp(line, key, key_end) != 0 || key[key_end]) continue;
    const char* start = line + key_end + 1;
    size_t n = std::strcspn(start, " \t,\n\r");
    if (n > SOUNDSCAPE_VALUE_SIZE - 1) n = SOUNDSCAPE_VALUE_SIZE - 1;
    std::memcpy(value, start, n);
    value[n] = 0;
    return 0;
  }
  return -1;
}

// Keys are read in a fixed order and the first missing one stops the rest, so outputs already set
// stay and later ones keep the caller's values; a missing file shows message 271 and sets nothing.
// 14 is the length of "\SNDSCAPE.INI" plus the terminator.
void read_soundscape_ini(const char* directory, int32_t* dma, int32_t* sb_irq, int32_t* port, int32_t* sb_enable,
                         int32_t* sound_fx) {
  if (!directory) return;
  char path[160];
  if (std::strlen(directory) + 14 > sizeof path) return;
  textui::copy_text(path, sizeof path, directory);
  append_text(path, sizeof path, "\\SNDSCAPE.INI");
  crt::FILE* f = crt::fopen(path, "r");
  if (!f) {
    textui::message_box(language_text(271));
    return;
  }
  char value[SOUNDSCAPE_VALUE_SIZE];
  // Parses `value` as it stands at each call; strtol stops at the first non-digit and gives 0 for
  // none.
  auto number = [&](int base) { return int32_t(std::strtol(value, nullptr, base)); };
  do {
    if (read_soundscape_value(value, "Product", f)) break;
    *sound_fx = std::strstr(value, "SoundFX") != nullptr;
    if (read_soundscape_value(value, "Port", f)) break;
    *port = number(16);
    if (read_soundscape_value(value, "DMA", f)) break;
    *dma = number(10);
    if (read_soundscape_value(value, "IRQ", f)) break;
    // An SBIRQ of 2 is stored as 9, the line IRQ 2 is routed to on the second interrupt
    // controller.
    if (read_soundscape_value(value, "SBIRQ", f)) break;
    *sb_irq = number(10) == 2 ? 9 : number(10);
    // Only the exact lower-case text "false" disables; "False" or "0" count as enabled.
    if (read_soundscape_value(value, "SBEnable", f)) break;
    *sb_enable = std::strcmp(value, "false") != 0;
  } while (false);
  crt::fclose(f);
}

}  // namespace setup
