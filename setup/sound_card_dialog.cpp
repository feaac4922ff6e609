// The sound-card dialog: the device, then menu by menu the resources it needs,
// preselected from the environment, the makers' files and the hardware, and
// composed into the configuration text.
#include "setup/sound_card_dialog.h"

#include <array>
#include <cctype>
#include <cstring>
#include <initializer_list>

#include "platform/kits/crt.h"
#include "setup/card_detection.h"
#include "setup/settings_files.h"
#include "setup/setup_flow.h"
#include "sounddrv/cards/codec.h"
#include "sounddrv/cards/sound_blaster.h"
#include "sounddrv/config_reader.h"
#include "sounddrv/dma_ring.h"
#include "sounddrv/system_queries.h"
#include "textui/language_texts.h"
#include "textui/text_window.h"

namespace setup {

using textui::language_text;

namespace {

// Menu-table records of the two device menus; the blocks ask their questions in records 4 to 15.
constexpr int DEVICE_MENU = 2, WAVE_DEVICE_MENU = 3;
// Indexed by device letter minus 'A', giving the names written after "midi=" and "wave=": 'C' is
// "mpu401", 'M' is "none".
constexpr const char* kCardNames[13] = {"blaster",   "pas16",      "mpu401", "gravis",  "wss",
                                        "soundman",  "audiotrix",  "soundscape", "rap10", "monterey",
                                        "isp16",     "ess",        "none"};
// Capacity of a LineBuffer, the longest value a block composes before writing it.
constexpr int LINE_SIZE = 128;

// The Sound Blaster port menus: 210h to 260h, 10h apart.
const char* const kSbPorts[6] = {"210", "220", "230", "240", "250", "260"};
// Item index to port: item 1, " 220 ", is 0x220.
constexpr int sb_port(int choice) { return 0x210 + 0x10 * choice; }
// The MPU-401 port menus: 300h to 3B0h, 10h apart.
const char* const kMpuPorts[12] = {"300", "310", "320", "330", "340", "350",
                                   "360", "370", "380", "390", "3A0", "3B0"};
// Item 11, " 3B0 ", gives 0x3B0.
constexpr int mpu_port(int choice) { return 0x300 + 0x10 * choice; }
// Built at compile time so that index_of can turn a port read from a maker's file back into its
// menu item.
constexpr auto kMpuPortValues = [] {
  std::array<int, 12> t{};
  for (int i = 0; i < 12; ++i) t[size_t(i)] = mpu_port(i);
  return t;
}();
// The three codec port tables share their index: item 2, " E80 ", is the port 0xE80 and writes
// "e80" into the wss_io line.
const char* const kCodecPorts[4] = {"530", "604", "e80", "f40"};
const char* const kCodecPortItems[4] = {" 530 ", " 604 ", " E80 ", " F40 "};
const int kCodecPortValues[4] = {0x530, 0x604, 0xE80, 0xF40};
// Item i of the codec DMA menu is DMA kCodecDmas[i], so item 2 is DMA 3.
const int kCodecDmas[3] = {0, 1, 3};
const char* const kCodecDmaItems[3] = {" DMA 0 ", " DMA 1 ", " DMA 3 "};
// Also the order of the four low bits that wss_detect returns: bit 0 is IRQ 7, bit 3 is IRQ 11.
const int kCodecIrqs[4] = {7, 9, 10, 11};

// Reset by configure_sound_card and read by sound_card_dialog_stopped_sound after the dialog; once
// set it stays set for the rest of the dialog.
bool probes_stopped_sound = false;

// A probe resets a DSP or rewrites a board's routing: on the card the library
// is playing on it would do so under the card's own interrupt handler, so the
// library stops first.
void stop_sound_for_probe() {
  // A library already stopped, by this or an earlier probe, is left alone and the flag keeps its
  // value.
  if (!sounddrv::sound_config.sound_running) return;
  sounddrv::sound_close(SOUND_DIRECTORY);
  probes_stopped_sound = true;
}

// Where a dialog step goes next.
enum class Next { Done, OptionQuestion, DeviceMenu };

// At most 20 items; further adds are dropped. The pointers are not owned and must outlive the menu
// run.
struct Items {
  const char* text[20];
  int count = 0;
  void add(const char* t) {
    if (count < 20) text[count++] = t;
  }
};

// Item texts built at run time (" 210 ", " DMA 5 ", " IRQ 11 ").
struct ItemTexts {
  // Each item points at its own row here, so text appended to a row later, as the codec IRQ menu's
  // " *", shows in the menu.
  char text[20][24];
  Items items;
  void add(const char* t) {
    textui::copy_text(text[items.count], sizeof text[0], t);
    items.add(text[items.count]);
  }
};

// Each port text becomes a blank-framed, upper-cased item: "3e0" gives " 3E0 ".
ItemTexts port_items(const char* const* ports, int n) {
  ItemTexts t;
  for (int i = 0; i < n; ++i) {
    char s[24] = " ";
    append_text(s, sizeof s, ports[i]);
    for (char* p = s; *p; ++p) *p = char(std::toupper(uint8_t(*p)));
    append_text(s, sizeof s, " ");
    t.add(s);
  }
  return t;
}

// Item index is d minus first, so with first 0 a choice is the DMA number itself.
ItemTexts dma_items(int first, int last) {
  ItemTexts t;
  for (int d = first; d <= last; ++d) {
    char s[24] = " DMA ";
    append_decimal(s, sizeof s, d);
    append_text(s, sizeof s, " ");
    t.add(s);
  }
  return t;
}

// " IRQ 7  " with two blanks after one digit, " IRQ 10 " with one after two.
ItemTexts irq_items(std::initializer_list<int> irqs) {
  ItemTexts t;
  for (int irq : irqs) {
    char s[24] = " IRQ ";
    append_decimal(s, sizeof s, irq);
    append_text(s, sizeof s, irq < 10 ? "  " : " ");
    t.add(s);
  }
  return t;
}

// A menu run centred; `pre` < 0 starts at the item last chosen. 100 after Esc.
int ask(int menu, int title, const Items& items, int pre = -1) {
  textui::reset_menu(menu);
  for (int i = 0; i < items.count; ++i) textui::set_menu_item(menu, i, items.text[i]);
  // A preselection outside the items is ignored, as is -1 from a failed match.
  if (pre >= 0 && pre < items.count) textui::menu_table[menu].current_item = int16_t(pre);
  return textui::run_menu(menu, language_text(title), -1);
}

// Any result at or above MENU_ESCAPE counts as Esc.
bool escaped(int choice) { return choice >= textui::MENU_ESCAPE; }

// An environment variable upper-cased, "" when unset.
struct Environment {
  // Holds at most 127 characters of the variable; upper-casing here and in last_match makes the
  // matching blind to case.
  char text[128] = "";
  explicit Environment(const char* name) {
    if (const char* v = crt::getenv(name)) textui::copy_text(text, sizeof text, v);
    for (char* p = text; *p; ++p) *p = char(std::toupper(uint8_t(*p)));
  }
  // The last of `values` that occurs after `prefix`, or -1.
  int last_match(const char* prefix, const char* const* values, int n) const {
    // Matches by substring anywhere in the variable, and the last value found wins. With BLASTER
    // "A220 I10 D1", prefix "I" over kDigits + 1 finds "I1" at index 0 and then "I10" at index 9,
    // so IRQ 10 is preselected; "A" over kSbPorts gives index 1.
    int found = -1;
    for (int i = 0; i < n; ++i) {
      char wanted[16];
      textui::copy_text(wanted, sizeof wanted, prefix);
      append_text(wanted, sizeof wanted, values[i]);
      for (char* p = wanted; *p; ++p) *p = char(std::toupper(uint8_t(*p)));
      if (std::strstr(text, wanted)) found = i;
    }
    return found;
  }
  int last_number_match(const char* prefix, std::initializer_list<int> numbers) const {
    // Returns the index within numbers, not the number: for {5, 7, 9, 10} and "I10" it gives 3.
    char digits[20][8];
    const char* values[20];
    int n = 0;
    for (int v : numbers) {
      digits[n][0] = 0;
      append_decimal(digits[n], sizeof digits[n], v);
      values[n] = digits[n];
      ++n;
    }
    return last_match(prefix, values, n);
  }
};

// A match index over kDigits is the digit's value; over kDigits + 1 it is the value minus one, as
// the IRQ menus start at 1.
const char* const kDigits[16] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15"};

// -1 when absent, which ask takes as no preselection.
int index_of(const int* values, int n, int value) {
  for (int i = 0; i < n; ++i)
    if (values[i] == value) return i;
  return -1;
}

void line(const char* key, const char* value) {
  // Appends key, value and a newline straight to config_text, bounded by its size.
  append_text(config_text, CONFIG_TEXT_SIZE, key);
  append_text(config_text, CONFIG_TEXT_SIZE, value);
  append_text(config_text, CONFIG_TEXT_SIZE, "\n");
}

void number_line(const char* key, int value) {
  char digits[16] = "";
  // Value in decimal, e.g. "fmspeed=128".
  append_decimal(digits, sizeof digits, value);
  line(key, digits);
}

// The value a block composes over several questions: a question asked again
// cuts it back to what it held when that question was first reached.
struct LineBuffer {
  char text[LINE_SIZE] = "";
  // One mark per question number 0 to 7; -1 until that question is first reached.
  int mark[8];
  LineBuffer() {
    for (int& m : mark) m = -1;
  }
  void reach(int question) {
    // In blaster the DMA question is first reached with "A220", and D1 makes "A220 D1"; coming
    // back to it from the next question cuts the text back to "A220".
    if (mark[question] < 0) mark[question] = int(std::strlen(text));
    else text[mark[question]] = 0;
  }
  void add(const char* s) { append_text(text, sizeof text, s); }
  void add_number(int v) { append_decimal(text, sizeof text, v); }
};

// Holds the device letters for one run of the device menu; the blocks read them and write the card
// values and config_text.
class Dialog {
 public:
  int run();

 private:
  // Device letters 'A' to 'M'; they differ only when the music device is the MPU-401, 'C', and the
  // wave device is chosen apart.
  char midi_letter_ = 'M', wave_letter_ = 'M';
  // Written as fmspeed=; 128 unless the wave device is 'B'.
  int fm_speed_ = 128;
  // Written as awe= by blaster; 1 only for its sixth card type.
  int awe_ = 0;

  bool wave(char letter) const { return wave_letter_ == letter; }
  Next blaster();
  Next gravis();
  bool ultrasound_directory();
  Next wss();
  Next audiotrix();
  Next soundman();
  Next mpu401();
  Next soundscape();
  Next rap10();
  Next monterey();
  Next isp16();
  int choose_sb_or_codec_resources();
  Next ess();
  Next device_blocks();
};

void windows_warning() {
  // Alert-coloured notice; any one key closes it, and the normal colours come back.
  textui::set_colours(textui::ALERT_BACKGROUND, textui::ALERT_FOREGROUND);
  int window = textui::open_centred_window(80, 15, language_text(3));
  textui::window_put_text(window, 0, 0, language_text(191));
  for (int i = 0; i < 9; ++i) textui::window_put_text(window, 0, 2 + i, language_text(192 + i));
  textui::window_put_centred(window, 12, language_text(91));
  textui::present_screen();
  crt::getch();
  textui::close_window(window);
  textui::set_colours(textui::NORMAL_BACKGROUND, textui::NORMAL_FOREGROUND);
}

Next Dialog::blaster() {
  Environment env("BLASTER");
  LineBuffer buffer;
  const char* type_text = " T1";
  int type_number = 1;
  // Questions: 0 card type, 1 port, 2 DMA, 3 high DMA, 4 IRQ; each is preselected from the BLASTER
  // variable, and Esc steps back.
  int q = 0;
  while (true) {
    buffer.reach(q);
    if (q == 0) {
      Items items;
      for (int i = 0; i < 6; ++i) items.add(language_text(203 + i));
      const char* const types[6] = {"1", "2", "3", "4", "5", "6"};
      // Menu item of each T value: T5 preselects the same item as T3, and T6 the fifth item.
      const int type_items[6] = {0, 1, 2, 3, 2, 4};
      int t = env.last_match("T", types, 6);
      int choice = ask(4, 209, items, t < 0 ? -1 : type_items[t]);
      if (escaped(choice)) return Next::OptionQuestion;
      // card_model is the item index, 0 to 5.
      card_model = choice;
      // The last two items both write T6; only the last sets awe_.
      static const char* const kTypeTexts[6] = {" T1", " T2", " T3", " T4", " T6", " T6"};
      static const int kTypeNumbers[6] = {1, 2, 3, 4, 6, 6};
      type_text = kTypeTexts[choice];
      type_number = kTypeNumbers[choice];
      awe_ = choice == 5;
      q = 1;
    } else if (q == 1) {
      int choice = ask(5, 210, port_items(kSbPorts, 6).items, env.last_match("A", kSbPorts, 6));
      if (escaped(choice)) { q = 0; continue; }
      card_port = sb_port(choice);
      textui::copy_text(buffer.text, sizeof buffer.text, "A");
      buffer.add(kSbPorts[choice]);
      q = 2;
    } else if (q == 2) {
      int choice = ask(6, 211, dma_items(0, 3).items, env.last_match("D", kDigits, 4));
      if (escaped(choice)) { q = 1; continue; }
      card_dma = choice;
      buffer.add(" D");
      buffer.add_number(choice);
      // The high-DMA question is asked only for T6 cards.
      q = type_number == 6 ? 3 : 4;
    } else if (q == 3) {
      int choice = ask(7, 212, dma_items(0, 7).items, env.last_match("H", kDigits, 8));
      if (escaped(choice)) { q = 2; continue; }
      card_high_dma = choice;
      buffer.add(" H");
      buffer.add_number(choice);
      q = 4;
    } else {
      int choice = ask(8, 213, irq_items({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}).items,
                       env.last_match("I", kDigits + 1, 15));
      // Back to the DMA question, from which a T6 card meets the high-DMA question again.
      if (escaped(choice)) { q = 2; continue; }
      // Items start at IRQ 1, so item 4 is IRQ 5.
      card_irq = choice + 1;
      buffer.add(" I");
      buffer.add_number(choice + 1);
      buffer.add(type_text);
      // E.g. "blaster=A220 D1 H5 I5 T6" followed by "awe=1".
      line("blaster=", buffer.text);
      number_line("awe=", awe_);
      return Next::Done;
    }
  }
}

// The number after the n-th comma of a text, or -1.
int number_after_comma(const char* text, int n) {
  // With "240,1,1,5,7", n 1 gives 1 and n 3 gives 5; at most two digits are read, and a missing
  // comma or digit gives -1.
  for (; n > 0 && text; --n) {
    text = std::strchr(text, ',');
    if (text) ++text;
  }
  if (!text || !std::isdigit(uint8_t(text[0]))) return -1;
  int v = text[0] - '0';
  if (std::isdigit(uint8_t(text[1]))) v = v * 10 + text[1] - '0';
  return v;
}

Next Dialog::gravis() {
  Environment env("ULTRASND");
  LineBuffer buffer;
  int q = 0;
  while (true) {
    buffer.reach(q);
    if (q == 0) {
      // Any text of a port in ULTRASND preselects it; "240,1,1,5,7" preselects " 240 ".
      int choice = ask(9, 214, port_items(kSbPorts, 6).items, env.last_match("", kSbPorts, 6));
      if (escaped(choice)) return Next::OptionQuestion;
      card_port = sb_port(choice);
      textui::copy_text(buffer.text, sizeof buffer.text, kSbPorts[choice]);
      buffer.add(",");
      q = 1;
    } else if (q == 1) {
      int dma = number_after_comma(env.text, 1);
      // A two-digit value preselects its first digit: 15 preselects DMA 1.
      int choice = ask(10, 215, dma_items(0, 7).items, dma >= 0 ? dma / (dma > 9 ? 10 : 1) : -1);
      if (escaped(choice)) { q = 0; continue; }
      card_dma = choice;
      // The chosen DMA fills both of the first two numbers: "240,1,1,".
      for (int i = 0; i < 2; ++i) {
        buffer.add_number(choice);
        buffer.add(",");
      }
      q = 2;
    } else if (q == 2) {
      int irq = number_after_comma(env.text, 3);
      int choice = ask(11, 216, irq_items({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}).items,
                       irq >= 1 ? irq - 1 : -1);
      if (escaped(choice)) { q = 1; continue; }
      card_irq = choice + 1;
      buffer.add_number(choice + 1);
      buffer.add(",7");
      // E.g. "ultrasnd=240,1,1,5,7"; the directory question follows, and its Esc returns to the
      // IRQ.
      line("ultrasnd=", buffer.text);
      q = 3;
    } else {
      if (!ultrasound_directory()) { q = 2; continue; }
      return Next::Done;
    }
  }
}

// The UltraSound directory, checked for its MIDI set-up file; false after Esc.
bool Dialog::ultrasound_directory() {
  // Starts from ULTRADIR and asks again until the directory exists and holds MIDI\ULTRAMID.INI,
  // with message 219 each time it does not.
  char entry[80] = "";
  if (const char* dir = crt::getenv("ULTRADIR")) textui::copy_text(entry, sizeof entry, dir);
  const char* prompt = language_text(217);
  int prompt_length = int(std::strlen(prompt));
  int window = textui::open_centred_window(80, 3, "");
  while (true) {
    textui::clear_window(window);
    textui::window_put_text(window, 1, 0, prompt);
    textui::edit_line(window, prompt_length + 2, 0, entry, 76 - prompt_length, sizeof entry);
    // A first byte of 27 in the entry is taken as Esc.
    if (entry[0] == 27) {
      textui::close_window(window);
      return false;
    }
    char file[160];
    textui::copy_text(file, sizeof file, entry);
    append_text(file, sizeof file, "\\midi\\ultramid.ini");
    for (char* p = file; *p; ++p) *p = char(std::toupper(uint8_t(*p)));
    crt::FILE* f = directory_exists(entry) ? crt::fopen(file, "r") : nullptr;
    if (f) {
      crt::fclose(f);
      textui::close_window(window);
      // The directory is written as typed; only the test path is upper-cased.
      line("ultradir=", entry);
      line("ultramid=", "-c-l-m110");
      return true;
    }
    textui::message_box(language_text(219));
  }
}

// The first digit of a variable ("1" of WSS_DMA=1), or -1.
int environment_digits(const char* name, bool two) {
  Environment env(name);
  if (!std::isdigit(uint8_t(env.text[0]))) return -1;
  int v = env.text[0] - '0';
  // With two, WSS_IRQ=11 gives 11; with one, only the first digit counts.
  if (two && std::isdigit(uint8_t(env.text[1]))) v = v * 10 + env.text[1] - '0';
  return v;
}

Next Dialog::wss() {
restart:
  uint16_t port = 0;
  uint8_t dma8 = 0, irq8 = 0;
  // The Windows sound driver's answer, when there is one, preselects port, DMA and IRQ; without
  // it, read_sndsys_settings returning true ends the block with no questions, and otherwise the
  // variables preselect the DMA and IRQ.
  int answered = sounddrv::query_windows_sound_driver(&port, &dma8, &irq8);
  if (!answered && read_sndsys_settings(config_text)) return Next::Done;
  int dma = answered ? dma8 : environment_digits("WSS_DMA", false);
  int irq = answered ? irq8 : environment_digits("WSS_IRQ", true);
  int q = 0;
  while (true) {
    if (q == 0) {
      Items items;
      for (const char* t : kCodecPortItems) items.add(t);
      int choice = ask(9, 224, items, answered ? index_of(kCodecPortValues, 4, port) : -1);
      if (escaped(choice)) return Next::OptionQuestion;
      card_port = kCodecPortValues[choice];
      line("wss_io=", kCodecPorts[choice]);
      q = 1;
    } else if (q == 1) {
      Items items;
      for (const char* t : kCodecDmaItems) items.add(t);
      int choice = ask(10, 225, items, index_of(kCodecDmas, 3, dma));
      // Esc from the DMA or the IRQ starts the block over, asking the driver again, at the port
      // question.
      if (escaped(choice)) goto restart;
      card_dma = kCodecDmas[choice];
      number_line("dma=", card_dma);
      q = 2;
    } else {
      // A set bit: the codec saw no other user of that line. Free lines are
      // marked, and a busy one is refused; with no board answering nothing is known.
      stop_sound_for_probe();
      int free_lines = sounddrv::wss_detect(uint16_t(card_port));
      ItemTexts t = irq_items({7, 9, 10, 11});
      for (int i = 0; i < 4; ++i)
        if (free_lines & (1 << i)) append_text(t.text[i], sizeof t.text[i], " *");
      int choice = ask(11, 226, t.items, index_of(kCodecIrqs, 4, irq));
      if (escaped(choice)) goto restart;
      // With free_lines 0101 binary, IRQ 7 and 10 carry " *"; picking IRQ 9 shows message 227 and
      // goes back to the device menu. With 0 any line is taken.
      if (free_lines && !(free_lines & (1 << choice))) {
        textui::message_box(language_text(227));
        return Next::DeviceMenu;
      }
      card_irq = kCodecIrqs[choice];
      number_line("irq=", card_irq);
      return Next::Done;
    }
  }
}

Next Dialog::audiotrix() {
  int32_t port = -1, dma = -1, irq = -1, midi = -1;
  const char* directory = crt::getenv("MEDIATRIX");
  char directory_copy[128];
  if (directory) textui::copy_text(directory_copy, sizeof directory_copy, directory);
  // Settings from the maker's ini, in the MEDIATRIX directory when set; without them the DMA and
  // IRQ come from WSS_DMA and WSS_IRQ and the MPU port has no preselection.
  if (!read_audiotrix_ini(directory ? directory_copy : nullptr, &port, &dma, &irq, &midi)) {
    dma = environment_digits("WSS_DMA", false);
    irq = environment_digits("WSS_IRQ", true);
    midi = -1;
  }
  int q = 0;
  while (true) {
    int choice;
    if (q == 0) {
      Items items;
      for (const char* t : kCodecPortItems) items.add(t);
      choice = ask(9, 228, items, index_of(kCodecPortValues, 4, port));
      if (escaped(choice)) return Next::OptionQuestion;
      card_port = kCodecPortValues[choice];
      line("wss_io=", kCodecPorts[choice]);
    } else if (q == 1) {
      Items items;
      for (const char* t : kCodecDmaItems) items.add(t);
      choice = ask(10, 229, items, index_of(kCodecDmas, 3, dma));
      if (!escaped(choice)) {
        card_dma = kCodecDmas[choice];
        number_line("dma=", card_dma);
      }
    } else if (q == 2) {
      choice = ask(11, 230, irq_items({7, 9, 10, 11}).items, index_of(kCodecIrqs, 4, irq));
      if (!escaped(choice)) {
        card_irq = kCodecIrqs[choice];
        number_line("irq=", card_irq);
      }
    } else {
      choice = ask(12, 231, port_items(kMpuPorts, 12).items, index_of(kMpuPortValues.data(), 12, midi));
      if (!escaped(choice)) {
        card_mpu_port = mpu_port(choice);
        line("mpuio=", kMpuPorts[choice]);
        return Next::Done;
      }
    }
    // Each answer moves to the next question and Esc to the one before; Esc on the port goes back
    // to the option question.
    q = escaped(choice) ? q - 1 : q + 1;
  }
}

Next Dialog::soundman() {
  Environment env("BLASTER");
  LineBuffer buffer;
  // Composes a BLASTER-style value such as "A220 D1 I5 T1 H5 P330", from port to MPU port, one
  // question each.
  int q = 0;
  while (true) {
    buffer.reach(q);
    int choice;
    if (q == 0) {
      choice = ask(9, 232, port_items(kSbPorts, 6).items, env.last_match("A", kSbPorts, 6));
      if (escaped(choice)) return Next::OptionQuestion;
      card_port = sb_port(choice);
      textui::copy_text(buffer.text, sizeof buffer.text, "A");
      buffer.add(kSbPorts[choice]);
    } else if (q == 1) {
      choice = ask(10, 233, dma_items(0, 3).items, env.last_match("D", kDigits, 4));
      if (!escaped(choice)) {
        card_dma = choice;
        buffer.add(" D");
        buffer.add_number(choice);
      }
    } else if (q == 2) {
      choice = ask(11, 234, irq_items({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}).items,
                   env.last_match("I", kDigits + 1, 15));
      if (!escaped(choice)) {
        card_irq = choice + 1;
        buffer.add(" I");
        buffer.add_number(choice + 1);
        buffer.add(" T1");
      }
    } else if (q == 3) {
      choice = ask(12, 235, dma_items(0, 7).items, env.last_match("H", kDigits, 8));
      if (!escaped(choice)) {
        card_high_dma = choice;
        buffer.add(" H");
        buffer.add_number(choice);
      }
    } else {
      // The MPU port has no preselection.
      choice = ask(13, 236, port_items(kMpuPorts, 12).items);
      if (!escaped(choice)) {
        card_mpu_port = mpu_port(choice);
        buffer.add(" P");
        buffer.add(kMpuPorts[choice]);
        line("blaster=", buffer.text);
        return Next::Done;
      }
    }
    q = escaped(choice) ? q - 1 : q + 1;
  }
}

Next Dialog::mpu401() {
  int choice = ask(9, 237, port_items(kMpuPorts, 12).items);
  if (escaped(choice)) return Next::OptionQuestion;
  card_mpu_port = mpu_port(choice);
  line("mpuio=", kMpuPorts[choice]);
  return Next::Done;
}

Next Dialog::soundscape() {
  // Values from the ini in the SNDSCAPE directory; without the variable they stay 0.
  int32_t dma = 0, sb_irq = 0, port = 0, sb_enable = 0, sound_fx = 0;
  const char* directory = crt::getenv("SNDSCAPE");
  char directory_copy[128];
  if (directory) {
    textui::copy_text(directory_copy, sizeof directory_copy, directory);
    read_soundscape_ini(directory_copy, &dma, &sb_irq, &port, &sb_enable, &sound_fx);
  }
  const char* const wave_items[4] = {" 534 ", " 608 ", " E84 ", " F44 "};
  // The file gives IRQ 2 as 9, the line's other name; it preselects " IRQ 2  ".
  const int irq_values[4] = {2, 5, 7, 10};
  int irq_item = index_of(irq_values, 4, sb_irq == 9 ? 2 : sb_irq);
  int q = 0;
  while (true) {
    int choice;
    if (q == 0) {
      choice = ask(9, 241, port_items(kMpuPorts, 12).items, index_of(kMpuPortValues.data(), 12, port));
      if (escaped(choice)) return Next::OptionQuestion;
      card_mpu_port = mpu_port(choice);
      line("mpuio=", kMpuPorts[choice]);
      // A probe at the MPU port plus 4: after 0xF5 is written, the byte read back must have 5 in
      // its low four bits and not all four high bits set; 0xFF fails and goes back to the device
      // menu.
      uint16_t gate = uint16_t(card_mpu_port + 4);
      stop_sound_for_probe();
      sounddrv::port_out(gate, 0xF5);
      uint8_t answer = sounddrv::port_in(gate);
      if ((answer & 0x0F) != 5 || (answer & 0xF0) == 0xF0) {
        textui::message_box(language_text(242));
        return Next::DeviceMenu;
      }
    } else if (q == 1) {
      Items items;
      for (const char* t : wave_items) items.add(t);
      choice = ask(10, 243, items);
      if (!escaped(choice)) {
        card_port = kCodecPortValues[choice];
        line("wss_io=", kCodecPorts[choice]);
      }
    } else if (q == 2) {
      Items items;
      for (const char* t : kCodecDmaItems) items.add(t);
      choice = ask(11, 244, items, index_of(kCodecDmas, 3, dma));
      if (!escaped(choice)) {
        card_dma = kCodecDmas[choice];
        number_line("dma=", card_dma);
      }
    } else if (q == 3 || q == 4) {
      // The card IRQ and then the MIDI IRQ, both from {2, 5, 7, 10} and both preselected from the
      // file's SB IRQ.
      choice = ask(q == 3 ? 12 : 13, q == 3 ? 245 : 246, irq_items({2, 5, 7, 10}).items, irq_item);
      if (!escaped(choice)) {
        if (q == 3) card_irq = irq_values[choice];
        else card_mpu_port = irq_values[choice];  // it holds the MIDI interrupt from here on
        number_line(q == 3 ? "irq=" : "mpuinirq=", irq_values[choice]);
      }
    } else {
      bool sb = q == 5;
      Items items;
      items.add(language_text(sb ? 247 : 250));
      items.add(language_text(sb ? 248 : 251));
      // Question 5 is the SB emulation, 6 the old IRQs; the first item writes 1 and is preselected
      // when the file's value is nonzero. The last answer ends the block.
      choice = ask(sb ? 14 : 15, sb ? 249 : 252, items, (sb ? sb_enable : sound_fx) ? 0 : 1);
      if (!escaped(choice)) {
        line(sb ? "sbemul=" : "oldirqs=", choice == 0 ? "1" : "0");
        if (!sb) return Next::Done;
      }
    }
    q = escaped(choice) ? q - 1 : q + 1;
  }
}

Next Dialog::rap10() {
  // A settings file read by read_rap10_settings ends the block with no questions.
  if (read_rap10_settings(config_text)) return Next::Done;
  const char* const ports[8] = {"220", "230", "240", "250", "320", "330", "340", "350"};
  const int port_values[8] = {0x220, 0x230, 0x240, 0x250, 0x320, 0x330, 0x340, 0x350};
  const char* const dma_texts[6] = {" DMA 5/6         ", " DMA 5/7         ", " DMA 6/7(Stereo) ",
                                    " DMA 5           ", " DMA 6           ", " DMA 7  (Mono)   "};
  const int dma_pairs[6][2] = {{5, 6}, {5, 7}, {6, 7}, {5, 5}, {6, 6}, {7, 7}};
  const char* const irq_texts[5] = {"5 ", "7 ", "9 ", "10", "11"};
  const int irq_values[5] = {5, 7, 9, 10, 11};
  int q = 0;
  while (true) {
    int choice;
    if (q == 0) {
      choice = ask(9, 253, port_items(ports, 8).items);
      if (escaped(choice)) return Next::OptionQuestion;
      card_port = port_values[choice];
      line("mpuio=", ports[choice]);
    } else if (q == 1) {
      Items items;
      for (const char* t : dma_texts) items.add(t);
      choice = ask(10, 254, items);
      if (!escaped(choice)) {
        card_dma = dma_pairs[choice][0];
        // Each DMA item is a pair: " DMA 5/7 " sets 5 and 7, and a single one such as " DMA 6 "
        // sets both to 6.
        card_high_dma = dma_pairs[choice][1];
        number_line("dma=", card_dma);
        number_line("dma1=", card_high_dma);
      }
    } else {
      choice = ask(11, 255, irq_items({5, 7, 9, 10, 11}).items);
      if (!escaped(choice)) {
        card_irq = irq_values[choice];
        // The IRQ is written from irq_texts, so a one-digit IRQ keeps its trailing blank: "irq=5
        // ".
        line("irq=", irq_texts[choice]);
        return Next::Done;
      }
    }
    q = escaped(choice) ? q - 1 : q + 1;
  }
}

Next Dialog::monterey() {
  // A file read by read_tahiti_settings ends the block with no questions.
  if (read_tahiti_settings(config_text)) return Next::Done;
  const char* const ports[8] = {"210", "220", "230", "240", "250", "260", "290", "3e0"};
  const int port_values[8] = {0x210, 0x220, 0x230, 0x240, 0x250, 0x260, 0x290, 0x3E0};
  const char* const ram_items[6] = {" $B000-$B7FF ", " $C800-$CFFF ", " $D000-$D7FF ",
                                    " $D800-$DFFF ", " $E000-$E7FF ", " $E800-$EFFF "};
  const char* const rams[6] = {"B000", "C800", "D000", "D800", "E000", "E800"};
  const int irq_values[7] = {5, 7, 9, 10, 11, 12, 15};
  const char* const irq_texts[7] = {" IRQ 5 ", " IRQ 7 ", " IRQ 9 ", " IRQ 10", " IRQ 11", " IRQ 12", " IRQ 15"};
  int help = -1;
  int q = 0;
  while (true) {
    int choice;
    // The help window is open for every question after the port and closed on the way back to it.
    if (q > 0 && help < 0) {
      help = textui::open_window(1, 21, 78, 4);
      textui::set_window_title(help, language_text(12));
      textui::window_put_text(help, 1, 0, language_text(257));
      textui::window_put_text(help, 1, 1, language_text(258));
    } else if (q == 0 && help >= 0) {
      textui::close_window(help);
      help = -1;
    }
    if (q == 0) {
      choice = ask(9, 256, port_items(ports, 8).items);
      if (escaped(choice)) return Next::OptionQuestion;
      card_port = port_values[choice];
      line("io=", ports[choice]);
    } else if (q == 1) {
      Items items;
      for (const char* t : ram_items) items.add(t);
      choice = ask(10, 259, items);
      // Item 2 writes "ram=D000".
      if (!escaped(choice)) line("ram=", rams[choice]);
    } else {
      Items items;
      for (const char* t : irq_texts) items.add(t);
      choice = ask(11, 260, items);
      if (!escaped(choice)) {
        textui::close_window(help);
        card_irq = irq_values[choice];
        number_line("irq=", card_irq);
        crt::printf("Please wait.  This card takes about 12 seconds to start.\n");
        return Next::Done;
      }
    }
    q = escaped(choice) ? q - 1 : q + 1;
  }
}

int Dialog::choose_sb_or_codec_resources() {
  while (true) {
    Items modes;
    modes.add(language_text(281));
    modes.add(language_text(282));
    int mode = ask(9, 283, modes);
    // The mode menu comes back after Esc on the first resource question; Esc on the mode menu
    // itself returns 0.
    if (escaped(mode)) return 0;
    int q = 0;
    LineBuffer buffer;
    while (q >= 0) {
      buffer.reach(q);
      int choice;
      // Mode 1 composes codec lines; mode 0 a BLASTER value, e.g. "blaster=A240 D3 I11 T4" with
      // "sbemul=1".
      if (mode == 1) {
        if (q == 0) {
          Items items;
          for (const char* t : kCodecPortItems) items.add(t);
          choice = ask(10, 287, items);
          if (!escaped(choice)) {
            card_port = kCodecPortValues[choice];
            line("wss_io=", kCodecPorts[choice]);
          }
        } else if (q == 1) {
          Items items;
          for (const char* t : kCodecDmaItems) items.add(t);
          choice = ask(11, 288, items);
          if (!escaped(choice)) {
            card_dma = kCodecDmas[choice];
            number_line("dma=", card_dma);
          }
        } else {
          Items items;
          for (const char* t : {" IRQ 7 ", " IRQ 9 ", " IRQ 10", " IRQ 11"}) items.add(t);
          choice = ask(12, 289, items);
          if (!escaped(choice)) {
            card_irq = kCodecIrqs[choice];
            number_line("irq=", card_irq);
            return 1;
          }
        }
      } else {
        if (q == 0) {
          Items items;
          items.add(" 220 ");
          items.add(" 240 ");
          choice = ask(10, 284, items);
          if (!escaped(choice)) {
            card_port = choice ? 0x240 : 0x220;
            textui::copy_text(buffer.text, sizeof buffer.text, choice ? "A240" : "A220");
          }
        } else if (q == 1) {
          Items items;
          for (const char* t : {" DMA 1 ", " DMA 2 ", " DMA 3 "}) items.add(t);
          choice = ask(11, 285, items);
          if (!escaped(choice)) {
            card_dma = choice + 1;
            buffer.add(" D");
            buffer.add_number(choice + 1);
          }
        } else {
          const int irqs[3] = {5, 7, 11};
          Items items;
          for (const char* t : {" IRQ 5 ", " IRQ 7 ", " IRQ 11"}) items.add(t);
          choice = ask(12, 286, items);
          if (!escaped(choice)) {
            card_irq = irqs[choice];
            buffer.add(" I");
            buffer.add_number(irqs[choice]);
            buffer.add(" T4");
            line("blaster=", buffer.text);
            line("sbemul=", "1");
            return 1;
          }
        }
      }
      // Esc on question 0 makes q -1 and ends the inner loop.
      q = escaped(choice) ? q - 1 : q + 1;
    }
  }
}

Next Dialog::isp16() {
  if (read_isp16_cfg(config_text)) return Next::Done;
  // A file read by read_isp16_cfg ends the block; otherwise the resources are asked, and Esc on
  // their mode menu gives message 261 and the device menu.
  if (choose_sb_or_codec_resources()) return Next::Done;
  textui::message_box(language_text(261));
  return Next::DeviceMenu;
}

Next Dialog::ess() {
  Environment env("BLASTER");
  LineBuffer buffer;
  const char* const ports[4] = {"220", "230", "240", "250"};
  const char* const dmas[3] = {"0", "1", "3"};
  const int irqs[4] = {5, 7, 9, 10};
  int q = 0;
  while (true) {
    buffer.reach(q);
    int choice;
    if (q == 0) {
      choice = ask(9, 262, port_items(ports, 4).items, env.last_match("A", ports, 4));
      if (escaped(choice)) return Next::OptionQuestion;
      card_port = 0x220 + 0x10 * choice;
      textui::copy_text(buffer.text, sizeof buffer.text, "A");
      buffer.add(ports[choice]);
      stop_sound_for_probe();
      uint16_t found = sounddrv::ess_detect(uint16_t(card_port));
      // When the probe answers, its low byte is the DMA and its high byte the IRQ, e.g. 0x0501
      // adds " D1 I5" and the questions are skipped; 0xFFFF means they are asked.
      if (found != 0xFFFF) {
        buffer.add(" D");
        buffer.add_number(found & 0xFF);
        buffer.add(" I");
        buffer.add_number(found >> 8);
        break;
      }
    } else if (q == 1) {
      Items items;
      for (const char* t : kCodecDmaItems) items.add(t);
      // dmas shares its index with kCodecDmas.
      choice = ask(10, 263, items, env.last_match("D", dmas, 3));
      if (!escaped(choice)) {
        card_dma = kCodecDmas[choice];
        buffer.add(" D");
        buffer.add_number(card_dma);
      }
    } else {
      choice = ask(11, 264, irq_items({5, 7, 9, 10}).items, env.last_number_match("I", {5, 7, 9, 10}));
      if (!escaped(choice)) {
        card_irq = irqs[choice];
        buffer.add(" I");
        buffer.add_number(card_irq);
        break;
      }
    }
    q = escaped(choice) ? q - 1 : q + 1;
  }
  // Ends every way through, detected or asked, e.g. "blaster=A220 D1 I5 T4".
  buffer.add(" T4");
  line("blaster=", buffer.text);
  return Next::Done;
}

Next Dialog::device_blocks() {
  struct Block {
    char letter;
    Next (Dialog::*run)();
  };
  // Table order is the order the blocks run in: for a device 'C' the wave blocks of 'A', 'D', 'E',
  // 'G' and 'F' come before the MPU-401 questions, the others after.
  const Block blocks[] = {{'A', &Dialog::blaster},   {'D', &Dialog::gravis},     {'E', &Dialog::wss},
                          {'G', &Dialog::audiotrix}, {'F', &Dialog::soundman},   {'C', &Dialog::mpu401},
                          {'H', &Dialog::soundscape}, {'I', &Dialog::rap10},     {'J', &Dialog::monterey},
                          {'K', &Dialog::isp16},     {'L', &Dialog::ess}};
  for (const Block& b : blocks) {
    // The MPU-401 block follows the music device, every other the wave device.
    if (b.letter == 'C' ? midi_letter_ != 'C' : !wave(b.letter)) continue;
    Next next = (this->*b.run)();
    // A block that did not finish stops the rest; 'B' and 'M' have no block at all.
    if (next != Next::Done) return next;
  }
  if (wave('B')) fm_speed_ = 16;
  return Next::Done;
}

int Dialog::run() {
  config_text[0] = 0;
  card_model = card_irq = card_port = card_mpu_port = card_dma = card_high_dma = -1;
  fm_speed_ = 128;
  windows_running = 0;
  uint32_t windows = sounddrv::windows_enhanced_mode() & 0xFF;
  // Only a low byte from 3 up to 7Fh warns and sets windows_running.
  if (windows >= 3 && windows < 0x80) {
    windows_warning();
    windows_running = 1;
  }
  while (true) {
    // The device menu.
    config_text[0] = 0;
    Items devices;
    for (int i = 0; i < 13; ++i) devices.add(language_text(97 + i));
    // The current device is preselected: 'M', the device none, is item 12.
    int device = ask(DEVICE_MENU, 201, devices, sound_state - 'A');
    if (escaped(device)) return 0;
    midi_letter_ = wave_letter_ = char('A' + device);
    if (midi_letter_ == 'C') {
      Items waves;
      for (int i = 0; i < 13; ++i)
        if (i != 2) waves.add(language_text(97 + i));
      int choice = ask(WAVE_DEVICE_MENU, 202, waves);
      if (escaped(choice)) continue;
      // The wave menu leaves out the MPU-401, so choices from 2 on shift by one: choice 2 is 'D'.
      wave_letter_ = char('A' + choice + (choice >= 2 ? 1 : 0));
    }
    // sound_state becomes the wave device, 'M' when none.
    sound_state = wave_letter_;
    // The option question, then the blocks; a block's Esc comes back here.
    Next next = Next::DeviceMenu;
    do {
      // The option question is skipped for the device none; Esc on it leads back to the device
      // menu.
      if (wave_letter_ != 'M') {
        Items options;
        options.add(language_text(292));
        options.add(language_text(293));
        int option = ask(DEVICE_MENU, 294, options, sound_option);
        if (escaped(option)) break;
        sound_option = option;
      }
      // Reset on each pass so that a repeat of the blocks starts from the defaults.
      fm_speed_ = 128;
      awe_ = 0;
      next = device_blocks();
      // Without the option question there is nothing to go back to but the device menu.
      if (next == Next::OptionQuestion && wave_letter_ == 'M') break;
    } while (next == Next::OptionQuestion);
    if (next != Next::Done) continue;
    // E.g. device 'C' with wave 'A' ends with "midi=mpu401" and "wave=blaster".
    number_line("fmspeed=", fm_speed_);
    line("16bit=", "1");
    line("midi=", kCardNames[midi_letter_ - 'A']);
    line("wave=", kCardNames[wave_letter_ - 'A']);
    return 1;
  }
}

}  // namespace

// Returns 1 with the configuration composed in config_text, 0 after Esc in the device menu.
int configure_sound_card() {
  probes_stopped_sound = false;
  Dialog dialog;
  return dialog.run();
}

bool sound_card_dialog_stopped_sound() { return probes_stopped_sound; }

}  // namespace setup
