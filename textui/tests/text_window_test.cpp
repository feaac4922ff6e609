/*
 * Tests the text interface's screen, windows, menus, input boxes and progress bar on the fixture's
 * simulated PC. Keys are queued in the BIOS buffer before the call that reads them. Calls that
 * block on a key go through shown_while_waiting, which captures text memory once the call waits
 * and then types the keys. row and attr read the back buffer, while Shown reads what
 * present_screen copied to text memory. Fatal errors come back as Fatal exceptions, so the tests
 * can compare their messages with language texts.
 */
#include <string>
#include <vector>

#include "platform/devices/vga.h"
#include "textui/tests/textui_fixture.h"

namespace textui::testing {
namespace {

class TextWindowTest : public TextUiTest {
 protected:
  // Menu `m` with the given items.
  static void fill_menu(int m, std::initializer_list<const char*> items) {
    // reset_menu empties every item and makes this menu current, but leaves current_item as it
    // was, so tests that care set it themselves.
    reset_menu(m);
    int i = 0;
    // Items are stored from index 0 in the order given, each cut by set_menu_item to
    // MENU_ITEM_SIZE.
    for (const char* item : items) set_menu_item(m, i++, item);
  }
  static std::string fatal_of(void (*fn)()) {
    try {
      fn();
    } catch (const Fatal& f) {
      return f.message;
    }
    return "<none>";
  }
};

TEST_F(TextWindowTest, DesktopTitleRowAndFill) {
  // draw_desktop reads desktop_maker_text while drawing, and the fixture does not reset it, so it
  // is cleared again for later desktops.
  desktop_maker_text = "Maker";
  draw_desktop("Vantle! Setup Program");
  desktop_maker_text = "";
  // The 21-character title starts at (80 - 21) / 2 = 29. " V1.0" fills columns 0-4, blanks fill
  // 5-28 and 50-73, and "Maker" ends at 79 - 5 = 74..78, which leaves column 79 blank.
  EXPECT_EQ(row(0), " V1.0" + std::string(24, ' ') + "Vantle! Setup Program" + std::string(24, ' ') + "Maker ");
  EXPECT_EQ(row(1), std::string(80, char(DESKTOP_FILL)));
  // Normal colours: background 1 in the high nibble, foreground 7 in the low one.
  EXPECT_EQ(attr(40, 12), 0x17);
  draw_desktop("Vantle! Install Program");
  // A 23-character title starts at (80 - 23) / 2 = 28, because the division truncates.
  EXPECT_EQ(row(0).find("Vantle!"), 28u);
}

TEST_F(TextWindowTest, PresentCopiesTheWholeBackBufferToTextMemory) {
  put_text(3, 4, "abc");
  // The byte at (4 * 80 + 3) * 2 is the character of cell (3, 4). put_text changes only the back
  // buffer.
  EXPECT_NE(pc::vga_read8(TEXT_MEMORY + (4 * 80 + 3) * 2), 'a');  // nothing drawn reaches the screen by itself
  present_screen();
  // present_screen writes the character byte first and the attribute second, so the little-endian
  // word read back is attribute << 8 | character.
  EXPECT_EQ(pc::vga_read16(TEXT_MEMORY + (4 * 80 + 3) * 2), 0x1700 | 'a');
  // Byte 3998 is the last cell (24 * 80 + 79 = 1999), which shows the copy reaches the end of the
  // screen.
  EXPECT_EQ(pc::vga_read16(TEXT_MEMORY + 3998), text_back_buffer[1999]);
}

TEST_F(TextWindowTest, WindowsSaveAndRestoreWhatLiesUnderThemLastOpenedFirst) {
  std::string before = row(10);
  // The frame spans columns 10-29 and rows 8-12, and the client area is the 18 x 3 cells inside
  // it.
  int a = open_window(10, 8, 20, 5);
  EXPECT_EQ(row(8).substr(10, 20), "\xC9" + std::string(18, '\xCD') + "\xBB");
  EXPECT_EQ(row(10).substr(10, 20), "\xBA" + std::string(18, ' ') + "\xBA");
  EXPECT_EQ(row(12).substr(10, 20), "\xC8" + std::string(18, '\xCD') + "\xBC");
  // After trimming, the title is 5 characters plus a blank on each side, 7 in all. The 30-wide
  // window starts at column (80 - 30) / 2 = 25, and the title sits (30 - 7) / 2 = 11 columns into
  // its top row 11.
  int b = open_centred_window(30, 3, "  Title  ");
  EXPECT_EQ(row(11).substr(25, 30).find(" Title "), 11u);  // trimmed, one blank each side, centred
  // The windows are closed in the reverse order of opening: b lies over a, so closing a first
  // would put back cells that b covered.
  close_window(b);
  close_window(a);
  EXPECT_EQ(row(10), before);
  // A closed slot is marked free by x = -1.
  EXPECT_EQ(window_slots[a].x, -1);
}

TEST_F(TextWindowTest, OnlyTenWindowsOpenAtOnceAndFaultsUseTheirTexts) {
  // Slots are handed out from 0 upward, and all ten free slots are taken here.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(open_window(0, 0, 3, 3), i);
  // The eleventh open is fatal, and its message is whatever language_text(87) gives at this point.
  EXPECT_EQ(fatal_of([] { open_window(0, 0, 3, 3); }), language_text(87));
  // Once the table holds a text for 87, that entry becomes the message.
  language_text_table[87] = new char[11]{"E87 Eleven"};
  EXPECT_EQ(fatal_of([] { open_window(0, 0, 3, 3); }), "E87 Eleven");
  language_text_table[86] = new char[5]{"E86 "};
  // Window 25 lies outside the slots and is refused with text 86.
  EXPECT_EQ(fatal_of([] { close_window(25); }), "E86 ");
  // Window 9 is closed so that the next three calls meet a closed window: a title gives 88,
  // clearing gives 89 and editing gives 93.
  close_window(9);
  language_text_table[88] = new char[5]{"E88 "};
  language_text_table[89] = new char[5]{"E89 "};
  language_text_table[93] = new char[5]{"E93 "};
  EXPECT_EQ(fatal_of([] { set_window_title(9, "x"); }), "E88 ");
  EXPECT_EQ(fatal_of([] { clear_window(9); }), "E89 ");
  EXPECT_EQ(fatal_of([] {
              char b[8] = "";
              edit_line(9, 0, 0, b, 10, sizeof b);
            }),
            "E93 ");
}

TEST_F(TextWindowTest, WindowTextIsCutOnScreenButTheCallersTextStays) {
  // The frame takes one cell on each side, so client column 0 is screen column 1 and client row 0
  // is screen row 1.
  int w = open_window(0, 0, 12, 3);  // client width 10
  char exact[] = "0123456789";
  // Ten characters equal width - 2 and are shown whole.
  window_put_text(w, 0, 0, exact);
  EXPECT_EQ(row(1).substr(1, 10), "0123456789");
  // Clears client row 0 from column 0 to the end of the client row.
  window_clear_row(w, 0, 0);
  char longer[] = "0123456789A";
  // Eleven characters exceed width - 2 = 10, so only 12 - 3 = 9 are drawn. The tenth client cell
  // stays blank from the clear above.
  window_put_text(w, 0, 0, longer);
  EXPECT_EQ(row(1).substr(1, 11), "012345678 \xBA");  // cut to width - 3
  // longer is a writable array, so the check proves window_put_text never writes into the caller's
  // text.
  EXPECT_STREQ(longer, "0123456789A");
  window_put_centred(w, 0, "ab");
  // "ab" lands on client columns 4-5, over the earlier text, and leaves the rest of the row alone.
  EXPECT_EQ(row(1).substr(1, 10), "0123ab678 ");  // centred at (12 - 2 - 2) / 2
  // Column 10 equals the client width, so it lies on the right frame.
  window_put_text(w, 10, 0, "x");  // beyond the client area: nothing
  window_put_cell(w, 0, 1, 'y');   // the bottom frame row: nothing
  EXPECT_EQ(row(1)[11], '\xBA');
  EXPECT_EQ(row(2)[1], '\xCD');
  // Blanks the row from client column 3 onward and keeps "012".
  window_clear_row(w, 3, 0);
  EXPECT_EQ(row(1).substr(1, 10), "012       ");
}

TEST_F(TextWindowTest, MenuGeometryHighlightAndTheLanguageMenusPlace) {
  // The literal is split so that "a" is not read as part of the hex escape before it.
  fill_menu(0, {"English", "Fran\x87" "ais", "Deutsch"});
  menu_table[0].current_item = 1;
  int result = -1;
  // Down moves the highlight from item 1 to item 2, and Enter chooses it.
  Shown s = shown_while_waiting([&] { result = run_menu(0, "", -1); }, {kDown, kEnter});
  EXPECT_EQ(result, 2);
  EXPECT_EQ(menu_table[0].current_item, 2);
  // The longest item has 8 characters and there is no title, so inner = 8 and the width is 12, at
  // column (80 - 12) / 2 = 34. Row -1 centres the menu at (24 - 3) / 2 = 10, and its 5 rows are
  // 10-14.
  EXPECT_EQ(s.row(10).substr(34, 12), "\xC9" + std::string(10, '\xCD') + "\xBB");
  // indent = (8 + 2 - 8) / 2 = 1, so each item starts at client column 1, which is screen column
  // 36.
  EXPECT_EQ(s.row(11).substr(34, 12), "\xBA English  \xBA");
  EXPECT_EQ(s.row(12).substr(34, 12), "\xBA Fran\x87" "ais \xBA");
  EXPECT_EQ(s.row(14).substr(34, 12), "\xC8" + std::string(10, '\xCD') + "\xBC");
  // The capture is taken before any key is typed, so item 1 (row 12) is highlighted across all
  // inner + 2 = 10 client columns, 35-44.
  for (int x = 35; x <= 44; ++x) {
    EXPECT_EQ(s.attr(x, 12), 0x70) << x;  // the remembered item, highlighted across the client width
    EXPECT_EQ(s.attr(x, 11), 0x17) << x;
  }
  EXPECT_EQ(s.attr(34, 12), 0x17);  // the frame keeps the caller's colours
  // run_menu restores normal colours before returning.
  EXPECT_EQ(text_attribute, 0x17);
  keys({kEsc});
  // MENU_ESCAPE is returned in place of an item number.
  EXPECT_EQ(run_menu(0, "", -1), MENU_ESCAPE);
  EXPECT_EQ(menu_table[0].current_item, 2);  // Esc keeps the remembered item
  // Closing the window put back the desktop fill under it.
  EXPECT_EQ(row(11), std::string(80, char(DESKTOP_FILL)));  // closed again
}

TEST_F(TextWindowTest, MenuKeysMoveWrapAndChoose) {
  struct Case {
    std::vector<uint16_t> keys;
    int result;
  } cases[] = {
      {{kEnter}, 0},
      {{kDown, kDown, kEnter}, 2},
      {{kUp, kEnter}, 3},                   // from the first to the last
      {{kDown, kDown, kDown, kDown, kSpace}, 0},  // from the last to the first; Space chooses
      {{ch('P'), ch('M'), kEnter}, 2},      // the letters of the arrows' scan codes
      {{ch('H'), ch('K'), kEnter}, 2},
      {{ch('x'), kTab, kEnter}, 0},
      {{kDown, kEsc}, MENU_ESCAPE},
  };
  // The menu is refilled and reset to item 0 for each case, because run_menu stores each choice in
  // current_item.
  for (const Case& k : cases) {
    fill_menu(3, {"a", "b", "c", "d"});
    menu_table[3].current_item = 0;
    for (uint16_t key : k.keys) keys({key});
    // Walkthroughs: "P" (80) and "M" (77) move down twice, from 0 to 2. "H" and "K" move up twice,
    // from 0 to 3 and then to 2. "x" and Tab do nothing.
    EXPECT_EQ(run_menu(3, "T", -1), k.result);
    // Every code has been consumed, including the second code of each extended key.
    EXPECT_FALSE(pc::bios_key_available());
  }
}

TEST_F(TextWindowTest, MenuRemembersItsChoiceAndClampsABadOne) {
  fill_menu(4, {"a", "b", "c"});
  keys({kDown, kEnter});
  // The choice (1) is remembered, so the next run opens on it.
  EXPECT_EQ(run_menu(4, "", -1), 1);
  keys({kEnter});
  EXPECT_EQ(run_menu(4, "", -1), 1);
  // An out-of-range remembered item is clamped to 0 when the menu opens.
  menu_table[4].current_item = 7;
  keys({kEnter});
  EXPECT_EQ(run_menu(4, "", -1), 0);
}

TEST_F(TextWindowTest, MenuWithTwentyItemsAndATitleWiderThanTheItems) {
  reset_menu(5);
  // The leading blanks are removed in place by run_menu's trim_spaces when it counts the items.
  for (int i = 0; i < MENU_ITEMS; ++i) set_menu_item(5, i, ("  item" + std::to_string(i)).c_str());
  keys({kUp, kEnter});
  // All 20 items are filled, so Up from item 0 wraps to item 19. Row 2 places the top frame at row
  // 2.
  EXPECT_EQ(run_menu(5, "", 2), 19);
  EXPECT_STREQ(menu_table[5].items[0], "item0");  // trimmed in place

  fill_menu(6, {"ab", "c"});
  Shown s = shown_while_waiting([] { run_menu(6, "A long title", 3); }, {kEnter});
  // Width = title + 6 = 18, at column 31; the items are indented to the middle.
  EXPECT_EQ(s.row(3).substr(31, 18), "\xC9\xCD A long title \xCD\xBB");
  // indent = (14 + 2 - 2) / 2 = 7, so "ab" starts at column 31 + 1 + 7 = 39. Every item shares
  // this indent, so "c" is left-aligned with "ab" rather than centred on its own.
  EXPECT_EQ(s.row(4).substr(31, 18), "\xBA       ab       \xBA");
  EXPECT_EQ(s.row(5).substr(31, 18), "\xBA       c        \xBA");
}

TEST_F(TextWindowTest, LineEditorLimitsBackspaceAndControlCodes) {
  // The window spans rows 11-13 across the full width, so its client row 0 is screen row 12.
  int w = open_window(0, 11, 80, 3);
  char buffer[80] = "C:\\V";
  // Backspace removes the "V". Key 0x00E9 has character 0xE9, above 127, so it is dropped.
  keys({kBackspace, ch('X'), kTab, 0x00E9, kEnter});
  edit_line(w, 5, 0, buffer, 76, sizeof buffer);
  EXPECT_STREQ(buffer, "C:\\X\t");  // Tab is stored; codes above 127 are refused
  // Client column 5 is screen column 6, and the cell after the text is blank.
  EXPECT_EQ(row(12).substr(6, 6), "C:\\X\t ");

  char small[80] = "";
  // A Backspace on an empty buffer changes nothing.
  keys({kBackspace});
  for (char c : std::string("abcdefghijkl")) keys({ch(c)});
  keys({kEnter});
  edit_line(w, 0, 0, small, 10, sizeof small);
  EXPECT_STREQ(small, "abcdefghi");  // x = 0, limit 10: nine characters

  char esc[80] = "typed";
  // The typed "z" is discarded: Esc replaces the whole buffer with the single character 27.
  keys({ch('z'), kEsc});
  edit_line(w, 0, 0, esc, 76, sizeof esc);
  EXPECT_STREQ(esc, "\x1B");

  char tiny[4] = "";
  for (char c : std::string("abcdef")) keys({ch(c)});
  keys({kEnter});
  // A 4-byte buffer holds 3 characters and the terminator, however large the limit.
  edit_line(w, 0, 0, tiny, 76, sizeof tiny);
  EXPECT_STREQ(tiny, "abc");  // never past the buffer
  EXPECT_FALSE(pc::vga().text_cursor_visible());
}

TEST_F(TextWindowTest, MessageBoxIsRedAndLeavesAnExtendedKeysScanCode) {
  language_text_table[90] = new char[12]{"E90 Message"};
  language_text_table[91] = new char[12]{"E91 Any key"};
  // Down arrives as 0 and then 0x50. The box is closed by the 0, which leaves 0x50 in the buffer.
  Shown s = shown_while_waiting([] { message_box("Something"); }, {kDown});
  EXPECT_EQ(text_attribute, 0x17);
  // The box starts at column 0, so it is the full 80 columns wide.
  EXPECT_EQ(s.row(10).substr(0, 3), "\xC9\xCD\xCD");
  // The title with a blank on each side has 13 characters and is centred on the top row at (80 -
  // 13) / 2 = 33.
  EXPECT_EQ(s.row(10).find(" E90 Message "), size_t((80 - 13) / 2));
  // Client texts are centred within the client area and shifted one column by the frame: 1 + (80 -
  // 9) / 2 = 36.
  EXPECT_EQ(s.row(11).find("Something"), size_t(1 + (80 - 9) / 2));
  EXPECT_EQ(s.row(13).find("E91 Any key"), size_t(1 + (80 - 11) / 2));
  // The whole row is in alert colours: background 4 and foreground 7 give 0x47.
  for (int x = 0; x < 80; ++x) EXPECT_EQ(s.attr(x, 12), 0x47) << x;
  // The second code of Down is still waiting: the next menu moves down at once.
  fill_menu(7, {"a", "b", "c"});
  keys({kEnter});
  // The waiting 0x50 reads as the Down code, and Enter then chooses item 1.
  EXPECT_EQ(run_menu(7, "", -1), 1);
}

// A message box closed with F2 keeps its second code, 0x3C ("<"), waiting:
// an editor opened next does not type it, nor a function key typed into it.
TEST_F(TextWindowTest, AKeyWithoutACharacterNeverTypesIntoTheLineEditor) {
  language_text_table[90] = new char[12]{"E90 Message"};
  language_text_table[91] = new char[12]{"E91 Any key"};
  constexpr uint16_t kF2 = 0x3C00, kF3 = 0x3D00, kRight = 0x4D00;
  // F2 arrives as 0 and then 0x3C. The box takes the 0.
  keys({kF2});
  message_box("Something");
  int w = open_window(0, 11, 80, 3);
  char buffer[80] = "C:\\";
  // F3 and Right arrive as 0 plus a scan code. The editor drops each one whole, so only "V" and
  // "X" are typed.
  keys({ch('V'), kF3, kRight, ch('X'), kEnter});
  edit_line(w, 5, 0, buffer, 76, sizeof buffer);
  EXPECT_STREQ(buffer, "C:\\VX");
}

TEST_F(TextWindowTest, MessageLongerThanTheScreenIsNotShown) {
  // 81 characters are wider than the screen, so nothing of the text reaches the message row.
  Shown s = shown_while_waiting([] { message_box(std::string(81, 'L').c_str()); }, {kEnter});
  EXPECT_EQ(s.row(11).find('L'), std::string::npos);
  s = shown_while_waiting([] { message_box(std::string(80, 'L').c_str()); }, {kEnter});
  // 80 characters exceed width - 2, so they are cut to 77, and the last client cell stays blank.
  EXPECT_EQ(s.row(11), "\xBA" + std::string(77, 'L') + " \xBA");
}

TEST_F(TextWindowTest, PromptKeyReturnsTheScanCodeOfAnExtendedKey) {
  keys({kDown});
  // An extended key gives its scan code (Down is 0x50); a plain key gives its character.
  EXPECT_EQ(prompt_key("Disk 2"), 0x50);
  keys({ch('y')});
  EXPECT_EQ(prompt_key("Disk 2"), 'y');
}

TEST_F(TextWindowTest, ProgressBarFillsByShareAndNeverPastItsEnd) {
  struct Case {
    int64_t count, total;
    int filled;
  } cases[] = {{1, 3, 21}, {3, 3, 64}, {0, 0, 64}, {5, 0, 64}, {7, 3, 64}, {-5, 3, 0},
               {3'000'000'000LL, 4'000'000'000LL, 48}, {50'000'000, 100'000'000, 32}};
  for (const Case& k : cases) {
    show_loading_box();
    // The fixture freed every slot, so the loading box takes slot 0.
    EXPECT_EQ(progress_window, 0);
    advance_progress(k.count, k.total);
    int filled = 0;
    // The cells of the bar are recognised by their attribute 0x77, counted over columns 7-72.
    for (int x = 7; x <= 72; ++x) filled += attr(x, 12) == 0x77;
    EXPECT_EQ(filled, k.filled) << k.count << "/" << k.total;
    EXPECT_EQ(attr(7, 12), 0x17);  // client column 0 is no part of the bar
    if (k.filled > 0) {
      // The bar starts at column 8.
      EXPECT_EQ(attr(8, 12), 0x77);
    }
    clear_progress();
    // clear_progress turns the bar cells to attribute 0x00.
    EXPECT_EQ(attr(8, 12), 0x00);
    close_progress_box();
    EXPECT_EQ(progress_window, -1);
  }
  // progress_window is -1 here, so the call returns without drawing.
  advance_progress(1, 1);  // no window: nothing
}

TEST_F(TextWindowTest, TheQuitQuestionTakesTheYesKeyInEitherCaseAndAnArrowIsAWholeNo) {
  // "Y" is the first character of this text, so it is the yes key.
  language_text_table[290] = new char[9]{"Yes E290"};
  struct Case {
    uint16_t key;
    int yes;
  } cases[] = {{ch('Y'), 1}, {ch('y'), 1}, {ch('n'), 0}, {kEnter, 0}, {kEsc, 0}, {kUp, 0}};
  for (const Case& c : cases) {
    keys({c.key});
    EXPECT_EQ(ask_yes("Quit", "Leave?"), c.yes) << c.key;
    // Nothing stays behind for the next menu, an arrow's second code neither.
    EXPECT_FALSE(pc::bios_key_available()) << c.key;
  }
  Shown s = shown_while_waiting([] { ask_yes("Quit", "Leave?"); }, {ch('n')});
  // The 50 x 5 window is centred at column (80 - 50) / 2 = 15 and row (25 - 5) / 2 = 10.
  EXPECT_EQ(s.row(10).substr(15, 2), "\xC9\xCD");
  // The question sits at client (1, 1), which is screen column 17, row 12.
  EXPECT_EQ(s.row(12).substr(17, 6), "Leave?");
  EXPECT_EQ(s.attr(17, 12), 0x17);
  EXPECT_FALSE(pc::vga().text_cursor_visible());  // hidden again afterwards

  // Without a yes text no key answers yes.
  delete[] language_text_table[290];
  // With no text at 290, there is no first character for a key to match.
  language_text_table[290] = nullptr;
  keys({ch('Y')});
  EXPECT_EQ(ask_yes("Quit", "Leave?"), 0);
}

TEST_F(TextWindowTest, CursorHiddenAndShownThroughTheVideoBios) {
  // The fixture cleared cursor_shape_saved, so this first hide reads and keeps the current shape
  // before hiding the cursor.
  hide_text_cursor();
  EXPECT_FALSE(pc::vga().text_cursor_visible());
  restore_cursor_shape();
  EXPECT_TRUE(pc::vga().text_cursor_visible());
  set_cursor_pos(7, 3);
  // Column 7, row 3 is address 3 * 80 + 7 = 247.
  EXPECT_EQ(pc::vga().text_cursor_address(), 3 * 80 + 7);
}

}  // namespace
}  // namespace textui::testing
