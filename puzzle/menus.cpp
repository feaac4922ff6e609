/*
 * Runs the game's menus and full screens on the 320 × 200 byte-per-pixel screen. The main,
 * puzzles, help and quit menus share one loop that lights a row by changing palette entries and
 * moves the pointer onto it. Each menu is wrapped so the screen and palette in front of it come
 * back when it closes, unless the menu ended the board. The load and save dialogs read slot names
 * from SAVENAME.ZTX, five 80-byte records, and a save replaces that file together with the slot's
 * SAVEn.ZTX. The options screen is composed off screen and writes its settings straight into the
 * puzzle state.
 */
#include "puzzle/menus.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/devices/vga.h"
#include "platform/kits/crt.h"
#include "platform/kits/file_replace.h"
#include "platform/machine/memory.h"
#include "puzzle/asset_files.h"
#include "puzzle/fm_music.h"
#include "puzzle/keyboard_isr.h"
#include "puzzle/main_loop.h"
#include "puzzle/mouse_palette.h"
#include "puzzle/pipeline_3d.h"
#include "puzzle/play_board.h"
#include "puzzle/rasteriser.h"
#include "puzzle/save_files.h"
#include "puzzle/sb_effects.h"

namespace ztxb {

namespace {

// 320 × 200 pixels, one byte each.
constexpr uint32_t kScreenBytes = 64000;
constexpr int kTickLimit = 90;  // changes of the BIOS tick count, about 5 seconds
constexpr char kNamesFile[] = "SAVENAME.ZTX";

PuzzleState& state() { return *puzzle; }

// The palette copy in the puzzle state is kept in step with the DAC, so a palette saved later
// holds the highlight colours as shown. Entry 234 fills bytes 702..704.
void set_entry(int index, int red, int green, int blue) {
  U8* pal = state().palette;
  pal[index * 3] = uint8_t(red);
  pal[index * 3 + 1] = uint8_t(green);
  pal[index * 3 + 2] = uint8_t(blue);
  set_dac_entry(index, red, green, blue);
}

void save_screen(uint8_t* buffer) { pc::vga_read(buffer, kScreen, kScreenBytes); }
void put_screen(const uint8_t* buffer) {
  hide_cursor();
  pc::vga_write(kScreen, buffer, kScreenBytes);
}

uint8_t* new_screen_buffer() { return static_cast<uint8_t*>(checked_malloc(kScreenBytes)); }

// The BIOS tick count rises about 18.2 times a second.
uint32_t bios_ticks() { return pc::peek32(pc::kBdaTickCount); }

// A MISC.DAT picture drawn over the screen with colour 0 transparent.
void draw_misc_picture(int entry, int width, int height, int x, int y) {
  auto* picture = static_cast<uint8_t*>(checked_calloc(size_t(width) * size_t(height)));
  read_misc_picture(entry, width, height, lin(picture));
  blit_transparent(picture, kScreen, x, y, width, height, 320);
  crt::free(picture);
}

// The one pending key, or 0.
uint8_t next_key() {
  // read_key pops the one posted press and folds keypad and extended codes, leaving the result in
  // last_key.
  read_key();
  return keys.last_key;
}

// One frame of a menu's pointer: where it is, and whether the left button
// was pressed (the pointer then goes to the press, which counts as Enter).
struct MenuPointer {
  int x, y;
  bool pressed;
};

MenuPointer next_menu_pointer() {
  // One pass per vertical retrace paces every menu loop to the frame rate.
  wait_retrace_start();
  MouseButton left = read_mouse_button(0);
  MenuPointer m{0, 0, false};
  get_mouse_position(&m.x, &m.y);
  if (left.presses) {
    // The press's position replaces the current one and the pointer is put there;
    // set_mouse_position takes x in doubled units, the 0..639 range highlight_menu_row also uses.
    set_mouse_position(left.x * 2, left.y);
    m = {left.x, left.y, true};
  }
  return m;
}

// --- the common menu loop ----------------------------------------------------------------
enum Outcome { kStay, kBack, kEnded };

struct MenuKey {
  uint8_t scan;
  int row;
};

struct Menu {
  // Row r is lit through palette entry first_entry + r; keys maps a scan code to the row it
  // lights, without acting on it.
  int screen;       // SCRS.DAT
  int rows;
  int first_entry;  // palette entry of row 0
  bool across;      // the rows lie side by side: chosen by the pointer's x
  const MenuKey* keys;
  int key_count;
  int esc_row;  // the row Esc acts as
};

int row_at(const Menu& m, int x, int y) {
  // Rows split the screen evenly: with 7 rows, y = 100 gives 700 / 200 = row 3; with 2 rows
  // across, x = 200 gives 400 / 320 = row 1. The clamp keeps any coordinate off the screen on the
  // first or last row.
  int row = m.across ? x * m.rows / 320 : y * m.rows / 200;
  return std::clamp(row, 0, m.rows - 1);
}

// Lights a row, reads presses and keys, and acts on a row with `act` until
// it says the menu is over.
template <class Act>
Outcome menu_loop(const Menu& m, int lit, Act act) {
  highlight_menu_row(lit, m.first_entry, m.rows);
  show_cursor();
  int pointer_row = lit;
  for (;;) {
    MenuPointer pointer = next_menu_pointer();
    bool enter = pointer.pressed;
    int under = row_at(m, pointer.x, pointer.y);
    // pointer_row is the row the pointer was last over. The pointer relights only when it enters a
    // new row, so a row lit by a key is not taken back by a pointer that has not moved. A press on
    // an unlit row lights it and acts on it in the same pass.
    if (under != pointer_row || (enter && under != lit)) {
      pointer_row = under;
      if (under != lit) {
        lit = under;
        highlight_menu_row(lit, m.first_entry, m.rows);
      }
    }
    int acting = enter ? lit : -1;
    if (acting < 0) {
      uint8_t scan = next_key();
      if (scan == kScanEsc) {
        // Esc acts as esc_row at once, without lighting it.
        acting = m.esc_row;
      } else if (scan == kScanEnter) {
        acting = lit;
      } else if (scan == kScanUp || scan == kScanLeft || scan == kScanRight || scan == kScanDown) {
        bool back = scan == kScanUp || scan == kScanLeft;
        // Arrows wrap: with 7 rows, Up from row 0 lights row 6 and Down from 6 lights 0.
        lit = back ? (lit == 0 ? m.rows - 1 : lit - 1) : (lit == m.rows - 1 ? 0 : lit + 1);
        highlight_menu_row(lit, m.first_entry, m.rows);
        // highlight_menu_row has moved the pointer onto the lit row, so that row becomes the
        // pointer's row too.
        pointer_row = lit;
      } else if (scan) {
        for (int k = 0; k < m.key_count; ++k)
          if (m.keys[k].scan == scan) {
            lit = m.keys[k].row;
            highlight_menu_row(lit, m.first_entry, m.rows);
            pointer_row = lit;
          }
      }
    }
    if (acting < 0) continue;
    // act returns kStay to keep the menu, kBack to leave with the old screen restored, or kEnded
    // to leave the screen as drawn. After kStay the row is lit and the pointer shown again, since
    // the action may have changed both.
    Outcome o = act(acting);
    if (o != kStay) return o;
    highlight_menu_row(lit, m.first_entry, m.rows);
    show_cursor();
    pointer_row = lit;
  }
}

// Steps 1 and 3 of every menu around its loop: the screen and palette kept,
// the menu's picture shown, and both given back unless the play ended.
template <class Body>
Outcome framed_menu(int screen, uint8_t* buffer, Body body) {
  save_screen(buffer);
  uint8_t palette[768];
  save_palette_and_black_out(palette);
  hide_cursor();
  load_screen(screen, kScreen, true);
  Outcome o = body();
  hide_cursor();
  // Black first, then the old picture, then its palette, so the picture never shows in the menu's
  // colours; restore_palette waits half a second before the colours return.
  if (o != kEnded) {
    black_out_palette();
    put_screen(buffer);
    restore_palette(palette);
  }
  // Presses made in the menu are dropped, so the caller does not take the closing click as its
  // own.
  flush_mouse_buttons();
  return o;
}

// --- save slots ----------------------------------------------------------------------------
constexpr int kSlots = 5;
// A record is a NUL-terminated name in bytes 0..78 and a used flag of 1 in byte 79; the names file
// is five records, 400 bytes.
constexpr int kRecord = 80;
constexpr int kUsedByte = 79;
constexpr int kNameColumn = 38, kNameRow = 41, kSlotPitch = 29;
constexpr int kSlotRows = 6, kSlotRowHeight = 33;
constexpr int kNameEnd = 272, kBlankEnd = 262, kBlankWidth = 10;
constexpr int kStripWidth = 244, kStripHeight = 20;
const char kInvalid[] = "SAVE FILE INVALID";

// Slots 1 .. 5 only: a name of the game's folder.
void slot_file_name(int slot, char* out) {
  // The 10 bytes include the terminator and the digit at index 4 is replaced: slot 3 gives
  // SAVE3.ZTX, and a slot outside 1..5 is clamped to the nearer end. out must hold 10 bytes.
  std::memcpy(out, "SAVE0.ZTX", 10);
  out[4] = char('0' + std::clamp(slot, 1, kSlots));
}

// Slots count from 1: slot 2's flag is byte 80 + 79 = 159.
bool slot_used(const uint8_t* names, int slot) { return names[(slot - 1) * kRecord + kUsedByte] == 1; }

// A slot whose file is missing or is no whole save shows as empty, with the
// message in its row; it is stored empty when the names are next written.
void drop_unusable_slots(uint8_t* names, bool* unusable) {
  for (int k = 1; k <= kSlots; ++k) {
    unusable[k - 1] = false;
    if (!slot_used(names, k)) continue;
    char file[16];
    slot_file_name(k, file);
    if (saved_game_valid(file)) continue;
    std::memset(names + (k - 1) * kRecord, 0, kRecord);
    unusable[k - 1] = true;
  }
}

void draw_slot_list(uint8_t* names) {
  bool unusable[kSlots];
  // The names are read afresh each time a dialog opens, so the list shows what is on disk.
  read_save_names(names);
  drop_unusable_slots(names, unusable);
  draw_save_names(names);
  for (int k = 0; k < kSlots; ++k)
    if (unusable[k]) draw_glyph_text(kInvalid, kNameColumn, kNameRow + kSlotPitch * k, kScreen, 320);
}

// The load and save dialogs: rows 0 (back) .. 5 by the pointer's height.
// `act` (row 1 .. 5) says whether the dialog is over.
template <class Act>
Outcome slot_dialog(int screen, uint8_t* names, Act act) {
  uint8_t* buffer = new_screen_buffer();
  Outcome o = framed_menu(screen, buffer, [&] {
    draw_slot_list(names);
    int lit = 1;
    highlight_save_slot(lit);
    show_cursor();
    for (;;) {
      MenuPointer pointer = next_menu_pointer();
      bool enter = pointer.pressed;
      // Six bands of 33 pixels: y 0..32 is row 0 (back), and y 198..199 would give row 6, held at
      // 5 by the min.
      int under = std::min(pointer.y / kSlotRowHeight, kSlotRows - 1);
      if (under != lit) {
        lit = under;
        highlight_save_slot(lit);
      }
      if (!enter) {
        uint8_t scan = next_key();
        if (scan == kScanEsc) return kBack;
        if (scan == kScanEnter) enter = true;
        int step = 0;
        if (scan == kScanUp || scan == kScanLeft) step = -1;
        if (scan == kScanRight || scan == kScanDown) step = 1;
        // Arrows wrap over all six rows, the back row included: Up from row 0 lights row 5.
        if (step) lit = (lit + step + kSlotRows) % kSlotRows;
        // Digits 1..5 light that slot without choosing it; Enter or a click is still needed.
        if (scan >= kScan1 && scan <= kScan5) lit = scan - kScan1 + 1;
        if (step || (scan >= kScan1 && scan <= kScan5)) highlight_save_slot(lit);
      }
      if (!enter) continue;
      // Choosing row 0 by Enter or click leaves like Esc.
      if (lit == 0) return kBack;
      Outcome o = act(lit);
      if (o != kStay) return o;
      highlight_save_slot(lit);
      show_cursor();
    }
  });
  crt::free(buffer);
  return o;
}

// Letters and digits as the glyphs show them, by scan code.
char key_character(uint8_t scan) {
  static const char* const kRows[] = {"1234567890", "QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  // The scan codes of the digit row and the three letter rows begin at 2, 16, 30 and 44: scan 17
  // is the second of the Q row, 'W'.
  static const uint8_t kFirst[] = {2, 16, 30, 44};
  for (int r = 0; r < 4; ++r) {
    int n = int(std::strlen(kRows[r]));
    if (scan >= kFirst[r] && scan < kFirst[r] + n) return kRows[r][scan - kFirst[r]];
  }
  if (scan == kScanSpace) return ' ';
  return 0;
}

int glyph_width(char c) {
  const PuzzleState& p = state();
  if (c >= 'A' && c <= 'Z') return p.letter_width[c - 'A'];
  if (c >= '0' && c <= '9') return p.digit_width[c - '0'];
  // Space and anything else without a glyph take the blank width of 10 pixels.
  return kBlankWidth;
}

void fill_screen_rect(int x, int y, int w, int h, uint8_t colour) {
  for (int r = 0; r < h; ++r) pc::vga_fill(kScreen + uint32_t((y + r) * 320 + x), colour, uint32_t(w));
}

// --- the options screen ----------------------------------------------------------------------
struct Rect {
  int x1, y1, x2, y2;
};
// Item numbers follow the hit test, the first match winning; the two knob rectangles get their x
// from the current volumes when tested.
constexpr Rect kOptionRects[] = {
    {0, 0, 13, 7},                                                             // 0 leave
    {201, 73, 220, 95},   {227, 73, 246, 95},   {252, 73, 271, 95}, {278, 73, 297, 95},  // 1 .. 4 steps
    {201, 98, 241, 118},  {257, 98, 297, 118},                                 // 5, 6 creatures
    {201, 121, 241, 141}, {257, 121, 297, 141},                                // 7, 8 span filler
    {201, 144, 241, 164}, {257, 144, 297, 164},                                // 9, 10 ground view
    {0, 12, 7, 36},       {0, 39, 7, 63},                                      // 11, 12 knobs (x from the volume)
    {201, 167, 241, 187}, {257, 167, 297, 187},                                // 13, 14 help line
};
constexpr int kOptionItems = 15;
constexpr int kSliderX = 199, kSliderWidth = 101, kSliderHeight = 25, kKnobWidth = 8, kKnobTravel = 93;
constexpr int kMusicSliderY = 12, kEffectsSliderY = 39;
constexpr int kSteps[4] = {25, 50, 100, 200};
constexpr int kOnButton = 24, kOffButton = 25, kFirstStepButton = 26, kKnobButton = 30;

// Volume 0 puts the knob at x 199 and full volume at 199 + 93 = 292, so the 8-pixel knob ends at
// 299, the slider's last column.
int knob_x(int32_t volume) { return kSliderX + fixmul(kKnobTravel * kOne, volume) / kOne; }

struct OptionsScreen {
  uint8_t* work;
  // The slider backgrounds without their knobs, kept so a dragged knob can be redrawn without
  // composing the screen again.
  uint8_t slider[2][kSliderHeight][kSliderWidth];

  // The button record gives the image and its size, the option rectangle its place; image 1 is the
  // pressed look, and a record without an image draws nothing.
  void draw_button(int record, int item, bool pressed) {
    const PanelButton& b = panel_buttons[record];
    const Rect& r = kOptionRects[item];
    const uint8_t* image = b.image[pressed ? 1 : 0].get();
    int w = b.x2 - b.x1 + 1, h = b.y2 - b.y1 + 1;
    if (image) blit_transparent(image, lin(work), r.x1, r.y1, w, h, 320);
  }
  void draw_knob(uint32_t target, int x, int y) {
    const PanelButton& b = panel_buttons[kKnobButton];
    if (const uint8_t* image = b.image[0].get()) blit_transparent(image, target, x, y, kKnobWidth, kSliderHeight, 320);
  }
  void compose() {
    const PuzzleState& p = state();
    for (int s = 0; s < 4; ++s) draw_button(kFirstStepButton + s, 1 + s, p.camera_step == kSteps[s]);
    const uint8_t flags[4] = {p.creatures_shown, p.span_filler, p.ground_view, p.help_line};
    const int first_items[4] = {5, 7, 9, 13};
    for (int i = 0; i < 4; ++i) {
      draw_button(kOnButton, first_items[i], flags[i] != 0);
      draw_button(kOffButton, first_items[i] + 1, flags[i] == 0);
    }
    const int ys[2] = {kMusicSliderY, kEffectsSliderY};
    // The sliders are copied after the buttons and before the knobs, so the kept strips hold no
    // knob.
    for (int s = 0; s < 2; ++s)
      for (int r = 0; r < kSliderHeight; ++r)
        std::memcpy(slider[s][r], work + (ys[s] + r) * 320 + kSliderX, kSliderWidth);
    draw_knob(lin(work), knob_x(p.music_volume), kMusicSliderY);
    draw_knob(lin(work), knob_x(p.effects_volume), kEffectsSliderY);
    hide_cursor();
    pc::vga_write(kScreen, work, kScreenBytes);
    show_cursor();
  }
  // The slider's background, then the knob at x, straight on the screen.
  void show_knob(int s, int x) {
    int y = s == 0 ? kMusicSliderY : kEffectsSliderY;
    hide_cursor();
    for (int r = 0; r < kSliderHeight; ++r)
      pc::vga_write(kScreen + uint32_t((y + r) * 320 + kSliderX), slider[s][r], kSliderWidth);
    draw_knob(kScreen, x, y);
    show_cursor();
  }
};

bool inside(const Rect& r, int x, int y) { return x >= r.x1 && x <= r.x2 && y >= r.y1 && y <= r.y2; }

int option_item_at(int x, int y) {
  const PuzzleState& p = state();
  for (int i = 0; i < kOptionItems; ++i) {
    Rect r = kOptionRects[i];
    if (i == 11 || i == 12) {
      r.x1 = knob_x(i == 11 ? p.music_volume : p.effects_volume);
      r.x2 = r.x1 + kKnobWidth - 1;
    }
    if (inside(r, x, y)) return i;
  }
  return -1;
}

// Follows the mouse for as long as the left button is held.
void drag_knob(OptionsScreen& screen, int s, int press_x) {
  PuzzleState& p = state();
  I32& volume = s == 0 ? p.music_volume : p.effects_volume;
  int x = knob_x(volume);
  // grab is where on the knob the press landed, so the knob keeps that offset instead of jumping
  // its left edge to the pointer.
  int grab = press_x - x;
  for (;;) {
    MouseButton left = read_mouse_button(0);
    if (!left.held) break;
    int px, py;
    get_mouse_position(&px, &py);
    int want = px - grab;
    // The knob stops at 199..292 and the mouse is moved back to match, x doubled for the driver,
    // so the pointer stays on the knob.
    if (want < kSliderX || want > kSliderX + kKnobTravel) {
      want = std::clamp(want, kSliderX, kSliderX + kKnobTravel);
      set_mouse_position((want + grab) * 2, py);
    }
    if (want != x) {
      x = want;
      // The inverse of knob_x: x 292 gives kOne and x 199 gives 0.
      volume = fixdiv((x - kSliderX) * kOne, kKnobTravel * kOne);
      screen.show_knob(s, x);
      // The music volume is applied at each move, the effects volumes only once the button is let
      // go.
      if (s == 0) set_music_volume(0);
    }
    wait_retrace_start();
  }
  if (s == 1) scale_effect_volumes();
}

// --- the help pages ---------------------------------------------------------------------------
constexpr int kFirstHelpPage = 12, kHelpPages = 14;

}  // namespace

// --- palette ----------------------------------------------------------------------------------
void black_out_palette() {
  // The stored palette is zeroed too, so black is what a later save would keep until
  // restore_palette copies the old colours back.
  std::memset(state().palette, 0, 768);
  upload_dac_palette();
}

void save_palette_and_black_out(uint8_t* buffer) {
  std::memcpy(buffer, state().palette, 768);
  black_out_palette();
}

void restore_palette(const uint8_t* buffer) {
  // The half-second pause lets a picture written while the palette is black be in place before its
  // colours appear.
  pause_ms(500);
  std::memcpy(state().palette, buffer, 768);
  upload_dac_palette();
}

void highlight_menu_row(int row, int first_entry, int row_count) {
  for (int r = 0; r < row_count; ++r) {
    // Components are 0..63 DAC values: the lit row gets 63, 63, 0 and each other row 31, 31, 31.
    if (r == row) set_entry(first_entry + r, 63, 63, 0);
    else set_entry(first_entry + r, 31, 31, 31);
  }
  // The pointer goes to the middle of the lit row on both axes, so one call serves menus down and
  // across: row 3 of 7 gives x 274 + 45 = 319 in doubled units and y 85 + 14 = 99, which row_at
  // maps back to row 3.
  set_mouse_position(row * 640 / row_count + 320 / row_count, row * 200 / row_count + 100 / row_count);
}

// Returns on a key, left in last_key, or on a left or right press with last_key 0.
void wait_key_or_click(int timeout) {
  flush_mouse_buttons();
  keys.last_key = 0;
  uint32_t last = bios_ticks();
  // Counting changes of the tick count, not their difference, keeps the wait right when the count
  // resets at midnight. With a timeout the 91st change returns as if Enter were pressed; timeout 0
  // waits until a key or click.
  int changes = 0;
  for (;;) {
    if (next_key()) return;
    if (read_mouse_button(0).presses || read_mouse_button(1).presses) return;
    uint32_t now = bios_ticks();
    if (now != last) {
      last = now;
      if (timeout && ++changes > kTickLimit) {
        keys.last_key = kScanEnter;
        return;
      }
    }
    wait_retrace_start();
  }
}

void show_message_box(const char* text) {
  constexpr int kX = 68, kY = 73, kW = 184, kH = 54;
  hide_cursor();
  fill_screen_rect(kX, kY, kW, kH, 0);
  int width = 0;
  // The text is centred by its glyph widths: 100 pixels of text start at 68 + 42 = 110, and text
  // wider than the box starts at its left edge.
  for (const char* c = text; *c; ++c) width += glyph_width(*c);
  draw_glyph_text(text, kX + std::max(0, (kW - width) / 2), kY + kH / 2 - 10, kScreen, 320);
  // Returns on a key, a click or after about five seconds; the box stays drawn.
  wait_key_or_click(1);
  flush_mouse_buttons();
}

// --- the menus ---------------------------------------------------------------------------------
int main_menu(PlayState& play) {
  // Letters only light their rows; Enter or a click acts.
  static const MenuKey kKeys[] = {{kScanO, 1}, {kScanN, 2}, {kScanL, 3}, {kScanS, 4}, {kScanH, 5}, {kScanQ, 6}};
  const Menu m{1, 7, 1, false, kKeys, 6, 0};
  PuzzleState& p = state();
  int result = 0;
  // The main menu keeps the screen in the state's save_buffer rather than a buffer of its own.
  Outcome o = framed_menu(m.screen, p.save_buffer.get(), [&] {
    return menu_loop(m, 1, [&](int row) -> Outcome {
      switch (row) {
        case 0: return kBack;
        case 1:
          options_menu();
          return kStay;
        case 2:
          // result tells the caller why the menu ended the board: 2 from the puzzles menu, 3 from
          // a load, 1 from a quit; it stays 0 when the menu is left by row 0 or Esc.
          if (puzzles_menu(play)) return result = 2, kEnded;
          return kStay;
        case 3:
          if (load_menu(play)) return result = 3, kEnded;
          return kStay;
        case 4: save_menu(); return kStay;
        case 5: help_menu(play); return kStay;
        default:
          if (quit_menu(play)) return result = 1, kEnded;
          return kStay;
      }
    });
  });
  (void)o;
  hide_cursor();
  return result;
}

void options_menu() {
  PuzzleState& p = state();
  OptionsScreen screen;
  screen.work = new_screen_buffer();
  hide_cursor();
  // The options picture is built in the work buffer and reaches the screen only through compose.
  load_screen(2, lin(screen.work), true);
  screen.compose();
  flush_mouse_buttons();
  for (;;) {
    wait_retrace_start();
    MouseButton left = read_mouse_button(0);
    int item = -1;
    if (left.presses) item = option_item_at(left.x, left.y);
    if (item < 0) {
      uint8_t scan = next_key();
      if (scan == kScanEsc) item = 0;
      // F1..F4 choose the camera steps 25, 50, 100 and 200.
      if (scan >= kScanF1 && scan <= kScanF4) item = 1 + scan - kScanF1;
    }
    if (item < 0) continue;
    if (item == 0) break;
    if (item >= 1 && item <= 4) {
      p.camera_step = uint16_t(kSteps[item - 1]);
      // The same step as at start-up: 200 gives 8 * 4 = 32 units of kOne.
      p.distance_step = (kSteps[item - 1] / 25) * 4 * kOne;
    }
    if (item == 5 || item == 6) p.creatures_shown = uint8_t(item == 5);
    if (item == 7 || item == 8) p.span_filler = uint8_t(item == 7);
    if (item == 9 || item == 10) p.ground_view = uint8_t(item == 9);
    if (item == 11 || item == 12) {
      drag_knob(screen, item - 11, left.x);
      // The drag has already drawn the knob on screen, so nothing is composed again.
      continue;
    }
    // The help line is toggled only when the choice differs from its state.
    if ((item == 13 || item == 14) && p.help_line != (item == 13)) toggle_help_line();
    screen.compose();
  }
  hide_cursor();
  black_out_palette();
  // Leaves with screen 1, the main menu's picture, loaded with its palette.
  load_screen(1, kScreen, true);
  crt::free(screen.work);
  flush_mouse_buttons();
}

int puzzles_menu(PlayState& play) {
  static const MenuKey kKeys[] = {{kScanN, 1}, {kScanU, 2}, {kScanM, 3}, {kScanL, 4}};
  // Rows: 0 back, 1 start (N), 2..4 the upper, middle and lower boards (U, M, L).
  const Menu m{5, 5, 1, false, kKeys, 4, 0};
  PuzzleState& p = state();
  uint8_t* buffer = new_screen_buffer();
  Outcome o = framed_menu(m.screen, buffer, [&] {
    return menu_loop(m, 1, [&](int row) -> Outcome {
      if (row == 0) return kBack;
      hide_cursor();
      if (row == 1) {
        // Row 1 ends the board with kResultStart, and the main loop then starts the -WARP level.
        draw_misc_picture(kMiscPuzzlesMenu + 3, 184, 98, 68, 51);
        play.done = 1;
        play.result = kResultStart;
        return kEnded;
      }
      // Upper, middle and lower boards: pictures 13, 12, 11.
      draw_misc_picture(kMiscPuzzlesMenu + 4 - row, 184, 98, 68, 51);
      // The previews begin past the puzzles: row 2 from board puzzle_count, row 3 from
      // puzzle_count + 2, row 4 from puzzle_count + 4.
      preview_boards(play, p.puzzle_count + 2 * (row - 2), 3);
      return kStay;
    });
  });
  crt::free(buffer);
  return o == kEnded;
}

int load_menu(PlayState& play) {
  PuzzleState& p = state();
  hide_cursor();
  uint8_t names[kSlots * kRecord];
  Outcome o = slot_dialog(4, names, [&](int slot) -> Outcome {
    // An empty slot cannot be chosen; the dialog stays.
    if (!slot_used(names, slot)) return kStay;
    // The main loop reads the game from this name once the board ends with kResultLoad.
    slot_file_name(slot, p.save_file_name);
    play.done = 1;
    play.result = kResultLoad;
    hide_cursor();
    // The load panel stays on screen, since kEnded skips the restore.
    blit_transparent(p.load_panel.get(), kScreen, 68, 73, 184, 54, 320);
    return kEnded;
  });
  return o == kEnded;
}

void save_menu() {
  PuzzleState& p = state();
  hide_cursor();
  uint8_t names[kSlots * kRecord];
  slot_dialog(3, names, [&](int slot) -> Outcome {
    uint8_t before[kSlots * kRecord];
    // The names as they were, to put back when the write fails.
    std::memcpy(before, names, sizeof before);
    hide_cursor();
    // edit_save_name counts slots from 0; Esc or an empty name keeps the dialog open with nothing
    // changed.
    if (!edit_save_name(slot - 1, names)) return kStay;
    blit_transparent(p.save_panel.get(), kScreen, 68, 73, 184, 54, 320);
    if (!write_save_slot(slot, names)) {
      // The slot keeps its old name and game; the play goes on.
      std::memcpy(names, before, sizeof before);
      show_message_box(kInvalid);
    }
    // After one attempt, written or not, the dialog closes.
    return kBack;
  });
}

void help_menu(PlayState& play) {
  static const MenuKey kKeys[] = {{kScanH, 1}, {kScanP, 2}};
  // Rows: 0 back, 1 the help pages (H), 2 the guided tour (P).
  const Menu m{6, 3, 1, false, kKeys, 2, 0};
  PuzzleState& p = state();
  uint8_t* buffer = new_screen_buffer();
  framed_menu(m.screen, buffer, [&] {
    return menu_loop(m, 1, [&](int row) -> Outcome {
      if (row == 0) return kBack;
      hide_cursor();
      if (row == 1) {
        show_help_pages();
        return kStay;
      }
      // The guided tour: a page, then two boards, three times, and a last page.
      uint8_t palette[768];
      save_palette_and_black_out(palette);
      load_screen(8, kScreen, true);
      wait_key_or_click(1);
      // Esc at any wait, or Esc found in last_key after a preview, ends the tour.
      for (int part = 0; part < 3 && keys.last_key != kScanEsc; ++part) {
        redraw_level_panel();
        preview_boards(play, p.puzzle_count + 2 * part, 1);
        if (keys.last_key == kScanEsc) break;
        load_screen(9 + part, kScreen, true);
        wait_key_or_click(1);
      }
      black_out_palette();
      // The help menu's own screen goes back under the black palette, then its colours return.
      load_screen(6, kScreen, false);
      restore_palette(palette);
      return kStay;
    });
  });
  crt::free(buffer);
}

int quit_menu(PlayState& play) {
  static const MenuKey kKeys[] = {{kScanY, 0}, {kScanN, 1}};
  // Rows lie across: 0 yes on the left, 1 no on the right. The menu opens on no and Esc acts as
  // no, so quitting needs yes chosen.
  const Menu m{7, 2, 2, true, kKeys, 2, 1};
  uint8_t* buffer = new_screen_buffer();
  Outcome o = framed_menu(m.screen, buffer, [&] {
    return menu_loop(m, 1, [&](int row) -> Outcome {
      if (row == 1) return kBack;
      play.done = 1;
      play.result = kResultQuit;
      return kEnded;
    });
  });
  crt::free(buffer);
  return o == kEnded;
}

// --- save names --------------------------------------------------------------------------------
void recover_save_slots() {
  // The names file and all five slot files go through recovery together.
  char games[kSlots][16];
  const char* files[kSlots + 1] = {kNamesFile};
  for (int k = 0; k < kSlots; ++k) {
    slot_file_name(k + 1, games[k]);
    files[k + 1] = games[k];
  }
  pc::recover_files(files, kSlots + 1);
}

namespace {

// Both writers report success only when every byte was written.
bool write_names(crt::FILE* f, void* names) { return crt::fwrite(names, 1, kSlots * kRecord, f) == kSlots * kRecord; }

bool write_bytes(crt::FILE* f, void* bytes) {
  auto* b = static_cast<std::vector<uint8_t>*>(bytes);
  return crt::fwrite(b->data(), 1, b->size(), f) == b->size();
}

}  // namespace

bool write_save_slot(int slot, const uint8_t* names) {
  char file[16];
  slot_file_name(slot, file);
  std::vector<uint8_t> game = saved_game_bytes();
  // The names first: the unit is known by the names file, which every slot shares.
  const pc::FileContent files[2] = {{kNamesFile, "wb", write_names, const_cast<uint8_t*>(names)},
                                    {file, "wb", write_bytes, &game}};
  return pc::replace_files(files, 2);
}

void read_save_names(uint8_t* names) {
  std::memset(names, 0, kSlots * kRecord);
  recover_save_slots();
  size_t got = 0;
  if (crt::FILE* f = crt::fopen(kNamesFile, "rb")) {
    got = crt::fread(names, 1, kSlots * kRecord, f);
    crt::fclose(f);
  }
  // A record that is not whole, or not a name and a flag, reads as an empty slot.
  for (int k = 0; k < kSlots; ++k) {
    uint8_t* r = names + k * kRecord;
    // A file of 200 bytes keeps records 0 and 1 and empties the rest, since record 2 needs 240
    // bytes.
    bool whole = got >= size_t(k + 1) * kRecord;
    // The name needs a NUL within its 79 bytes, and the flag must be 0 or 1.
    bool terminated = std::memchr(r, 0, kUsedByte) != nullptr;
    if (!whole || !terminated || r[kUsedByte] > 1) std::memset(r, 0, kRecord);
  }
}

bool write_save_names(const uint8_t* names) {
  return pc::replace_file(kNamesFile, "wb", names, kSlots * kRecord);
}

void draw_save_names(const uint8_t* names) {
  for (int k = 0; k < kSlots; ++k) {
    char name[kRecord];
    // Bytes 0..78 are copied and terminated, so each name draws as a string of at most 78
    // characters.
    std::memcpy(name, names + k * kRecord, kUsedByte);
    name[kUsedByte] = 0;
    draw_glyph_text(name, kNameColumn, kNameRow + kSlotPitch * k, kScreen, 320);
  }
}

void highlight_save_slot(int row) {
  // Slot rows light entries 239 down to 234: row 0 lights 239 and row 5 lights 234; the others go
  // black.
  for (int e = 234; e <= 239; ++e) {
    if (e == 239 - row) set_entry(e, 63, 63, 0);
    else set_entry(e, 0, 0, 0);
  }
  // y = 16 + 33 * row lies inside that row's band, so slot_dialog reads the same row back: row 2
  // gives 82, and 82 / 33 = 2.
  set_mouse_position(0, 16 + kSlotRowHeight * row);
}

int edit_save_name(int slot, uint8_t* names) {
  // slot counts from 0 here: slot 1's name starts at y 41 + 29 = 70 and its cursor line lies at
  // 88.
  const int top = kNameRow + kSlotPitch * slot;
  const int cursor_row = 59 + kSlotPitch * slot;
  uint8_t strip[kStripHeight][kStripWidth];
  // The strip under the name is kept to put back on cancel; the field starts empty, not with the
  // old name.
  for (int r = 0; r < kStripHeight; ++r) pc::vga_read(strip[r], kScreen + uint32_t((top + r) * 320 + kNameColumn), kStripWidth);
  fill_screen_rect(kNameColumn, top, kStripWidth, kStripHeight, 0);
  char name[kRecord] = {};
  int length = 0, end = kNameColumn;
  uint8_t colour = 0;
  uint32_t last_tick = bios_ticks();
  // The cursor is a 10 × 1 bar under the place of the next glyph.
  auto draw_cursor = [&](uint8_t c) { fill_screen_rect(end, cursor_row, kBlankWidth, 1, c); };
  draw_cursor(colour);
  uint8_t scan = 0;
  for (;;) {
    wait_retrace_start();
    uint32_t now = bios_ticks();
    if (now != last_tick) {
      last_tick = now;
      // When the tick count changes to a multiple of 9, about every half second, the cursor flips
      // between colours 0 and 255.
      if (now % 9 == 0) {
        colour = uint8_t(255 - colour);
        draw_cursor(colour);
      }
    }
    scan = next_key();
    if (scan == kScanEnter || scan == kScanEsc) break;
    char c = key_character(scan);
    if (scan == kScanBackspace && length > 0) {
      draw_cursor(0);
      // The last glyph's width is taken back and its cells cleared.
      int w = glyph_width(name[--length]);
      name[length] = 0;
      end -= w;
      fill_screen_rect(end, top, w, kStripHeight, 0);
      draw_cursor(colour);
    } else if (c && length < kUsedByte - 1) {
      int w = glyph_width(c);
      // A space fits while end is below 262; any other glyph while it ends before x 272.
      bool fits = c == ' ' ? end < kBlankEnd : end + w < kNameEnd;
      if (!fits) continue;
      draw_cursor(0);
      char text[2] = {c, 0};
      draw_glyph_text(text, end, top, kScreen, 320);
      name[length++] = c;
      end += w;
      draw_cursor(colour);
    }
  }
  // Only Enter with a name stores it: the record is zeroed, the name copied and the flag set, and
  // the length is returned.
  if (scan == kScanEnter && length > 0) {
    uint8_t* r = names + slot * kRecord;
    std::memset(r, 0, kRecord);
    std::memcpy(r, name, size_t(length));
    r[kUsedByte] = 1;
    return length;
  }
  // Cancelled or empty: the strip goes back and 0 is returned.
  for (int r = 0; r < kStripHeight; ++r) pc::vga_write(kScreen + uint32_t((top + r) * 320 + kNameColumn), strip[r], kStripWidth);
  return 0;
}

// --- screens -----------------------------------------------------------------------------------
void redraw_level_panel() { blit_transparent(state().level_panel.get(), kScreen, 68, 73, 184, 54, 320); }

void show_help_pages() {
  uint8_t* pages[kHelpPages];
  // All 14 pages, screens 12..25, are read into memory before anything is shown, so turning a page
  // is one copy.
  for (int i = 0; i < kHelpPages; ++i) {
    pages[i] = new_screen_buffer();
    load_screen(kFirstHelpPage + i, lin(pages[i]), false);
  }
  uint8_t* saved = new_screen_buffer();
  save_screen(saved);
  uint8_t palette[768];
  save_palette_and_black_out(palette);
  hide_cursor();
  load_screen(kFirstHelpPage, kScreen, true);
  // Three buttons across: 0 leave, 1 back, 2 on.
  const Menu m{kFirstHelpPage, 3, 1, true, nullptr, 0, 0};
  int page = 0, lit = 1;
  auto light = [&](int button) {
    lit = button;
    highlight_menu_row(lit, m.first_entry, m.rows);
  };
  auto turn = [&](int to) {
    page = to;
    hide_cursor();
    pc::vga_write(kScreen, pages[page], kScreenBytes);
    // No going back from the first page, nor on from the last.
    if (page == 0 && lit == 1) lit = 2;
    if (page == kHelpPages - 1 && lit == 2) lit = 1;
    light(lit);
    show_cursor();
  };
  light(1);
  show_cursor();
  for (;;) {
    MenuPointer pointer = next_menu_pointer();
    bool enter = pointer.pressed;
    int under = row_at(m, pointer.x, pointer.y);
    if (under != lit) light(under);
    // A click skips the key read, so a pending key waits for the next pass.
    uint8_t scan = enter ? 0 : next_key();
    if (scan == kScanEsc) break;
    if (scan == kScanEnter) enter = true;
    // An arrow lights its button even where the page cannot turn.
    if ((scan == kScanUp || scan == kScanLeft)) {
      light(1);
      if (page > 0) turn(page - 1);
    }
    if ((scan == kScanRight || scan == kScanDown)) {
      light(2);
      if (page < kHelpPages - 1) turn(page + 1);
    }
    if (!enter) continue;
    // Choosing the leave button ends the pages like Esc.
    if (lit == 0) break;
    if (lit == 1 && page > 0) turn(page - 1);
    else if (lit == 2 && page < kHelpPages - 1) turn(page + 1);
  }
  hide_cursor();
  for (uint8_t* b : pages) crt::free(b);
  black_out_palette();
  pc::vga_write(kScreen, saved, kScreenBytes);
  crt::free(saved);
  restore_palette(palette);
  flush_mouse_buttons();
}

void show_exit_screens() {
  black_out_palette();
  pc::vga_fill(kScreen, 0, kScreenBytes);
  uint8_t* screens[4];
  // All four exit screens are read before the song starts.
  for (int i = 0; i < 4; ++i) {
    screens[i] = new_screen_buffer();
    read_exit_screen(i, i == 0, lin(screens[i]));
  }
  // Song 0 plays under the four screens, each shown until a key, a click or about five seconds.
  load_song(0);
  for (uint8_t* s : screens) {
    pc::vga_write(kScreen, s, kScreenBytes);
    wait_key_or_click(1);
  }
  stop_music();
  for (uint8_t* s : screens) crt::free(s);
}

void show_final_screen() {
  black_out_palette();
  load_screen(27, kScreen, true);
  // No timeout: the final screen stays until a key or click.
  wait_key_or_click(0);
  flush_mouse_buttons();
}

void demo_interlude() {
  PuzzleState& p = state();
  uint8_t* saved = new_screen_buffer();
  save_screen(saved);
  uint8_t palette[768];
  save_palette_and_black_out(palette);
  // Screens 26 and 11 alternate from one call to the next, 26 coming first while interlude_toggle
  // is 0.
  load_screen(p.interlude_toggle ? 11 : 26, kScreen, true);
  wait_key_or_click(1);
  black_out_palette();
  pc::vga_write(kScreen, saved, kScreenBytes);
  restore_palette(palette);
  flush_mouse_buttons();
  p.interlude_toggle = uint8_t(!p.interlude_toggle);
  crt::free(saved);
}

}  // namespace ztxb
