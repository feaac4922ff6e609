// A PC with drive C: on a temporary folder, text mode 3 and the text interface
// reset, for the text interface's tests. Fatal errors come back as exceptions.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/devices/keyboard.h"
#include "platform/devices/vga.h"
#include "platform/machine/clock.h"
#include "platform/machine/cpu.h"
#include "platform/machine/tests/bounded_waits.h"
#include "platform/services/bios_keyboard.h"
#include "platform/services/tests/dos_fixture.h"
#include "textui/keyboard_handlers.h"
#include "textui/language_texts.h"
#include "textui/library_file.h"
#include "textui/text_window.h"

namespace textui::testing {

struct Fatal {
  std::string message;
};

inline void throwing_fatal_handler(const char* message) { throw Fatal{message ? message : ""}; }

class TextUiTest : public pc::testing::DosFixture {
 protected:
  void SetUp() override {
    DosFixture::SetUp();
    pc::testing::bound_every_wait();  // a key nobody types fails the test instead of hanging it
    set_fatal_error_handler(throwing_fatal_handler);
    library_close();
    library_reset();
    library_set_open_mode("rb+");
    free_language_texts();
    for (KeyNameEntry& e : key_name_table) {
      delete[] e.name;
      e = KeyNameEntry{};
    }
    for (MenuRecord& m : menu_table) m = MenuRecord{};
    progress_window = -1;
    current_language = 1;
    cursor_shape_saved = false;
    text_screen = TEXT_MEMORY;
    draw_desktop("Test");
    set_colours(NORMAL_BACKGROUND, NORMAL_FOREGROUND);
    key_handler_installed = false;
    break_handlers_installed = false;
    shift_flags_saved = false;
    clear_key_table();
  }
  void TearDown() override {
    for (int i = 0; i < FREE_WINDOW_SLOTS; ++i) window_slots[i].x = -1;
    library_close();
    DosFixture::TearDown();
  }

  // Keys waiting in the BIOS buffer, as (scan << 8) | character.
  static void keys(std::initializer_list<uint16_t> ks) {
    for (uint16_t k : ks) ASSERT_TRUE(pc::bios_store_key(k));
  }
  static constexpr uint16_t kEnter = 0x1C0D, kEsc = 0x011B, kSpace = 0x3920, kUp = 0x4800, kDown = 0x5000,
                            kBackspace = 0x0E08, kTab = 0x0F09;
  static uint16_t ch(char c) { return uint16_t(uint8_t(c)); }

  // Row y of the back buffer, characters only.
  static std::string row(int y) {
    std::string s;
    for (int x = 0; x < SCREEN_COLUMNS; ++x) s += char(text_back_buffer[y * SCREEN_COLUMNS + x] & 0xFF);
    return s;
  }
  static uint8_t attr(int x, int y) { return uint8_t(text_back_buffer[y * SCREEN_COLUMNS + x] >> 8); }
  static uint8_t cell(int x, int y) { return uint8_t(text_back_buffer[y * SCREEN_COLUMNS + x]); }

  // Text memory as the screen shows it: rows of (character, attribute) bytes.
  struct Shown {
    std::string bytes;
    std::string row(int y) const {
      std::string s;
      for (int x = 0; x < SCREEN_COLUMNS; ++x) s += bytes[size_t(y * SCREEN_COLUMNS + x) * 2];
      return s;
    }
    uint8_t attr(int x, int y) const { return uint8_t(bytes[size_t(y * SCREEN_COLUMNS + x) * 2 + 1]); }
  };
  // Runs `fn`; once it waits for a key, takes what the screen shows, then
  // types `ks` to let it go on.
  static Shown shown_while_waiting(const std::function<void()>& fn, std::initializer_list<uint16_t> ks) {
    Shown shown;
    std::vector<uint16_t> pending(ks);
    pc::Event type([&] {
      shown.bytes.assign(reinterpret_cast<const char*>(pc::vga().text()), 4000);
      for (uint16_t k : pending) pc::bios_store_key(k);
    });
    type.schedule_in(pc::kPitHz / 100);
    fn();
    return shown;
  }

  static void run_for(pc::Ticks t) {
    bool done = false;
    pc::Event end([&] { done = true; });
    end.schedule_in(t);
    while (!done) pc::idle();
  }
};

}  // namespace textui::testing
