/*
 * Reads a PC game-port joystick by timing its one-shots. Each poll counts, per axis, how many port
 * reads show the axis bit still high, and calibrated limits turn those counts into -1/0/1
 * (digital) or -128..128 (analogue). joystick_present is 0 when no stick answers, 2 after the
 * digital centre measure, and 1 after analogue calibration. Calibration prompts for two corners
 * and the centre, averaging sixteen raw reads at each, to derive the dead zones and scales.
 * input_update_pointer feeds the readings into the shared pointer, buttons and arrow keys, with
 * headset hooks reached only through joystick_calls.
 */
#include "flight/core/joystick.h"

#include <cstring>

#include "flight/core/data_files.h"
#include "flight/core/input_state.h"
#include "flight/core/screen_mode.h"
#include "flight/core/world.h"
#include "platform/kits/crt.h"
#include "platform/machine/cpu.h"
#include "platform/machine/ports.h"

namespace flight {

uint8_t joystick_present = 0;
uint8_t joystick_b_present = 0;
int16_t joystick_x = 0, joystick_y = 0;
int16_t joystick_x2 = 0, joystick_y2 = 0;
uint8_t joystick_buttons = 0;
uint16_t joystick_x_low = 0, joystick_x_high = 0, joystick_y_low = 0, joystick_y_high = 0;
uint16_t joystick_x_scale_low = 0, joystick_x_scale_high = 0, joystick_y_scale_low = 0, joystick_y_scale_high = 0;
uint16_t joystick_x2_low = 0, joystick_x2_high = 0, joystick_y2_low = 0, joystick_y2_high = 0;
uint16_t joystick_x2_scale_low = 0, joystick_x2_scale_high = 0, joystick_y2_scale_low = 0, joystick_y2_scale_high = 0;
uint8_t joystick_fire_latch = 0, joystick_fire2_latch = 0;
int16_t joystick_pointer_filter_x = 0, joystick_pointer_filter_y = 0;
uint8_t menu_pointer_started = 0;

// First corner, opposite corner and centre. prompt_text tells them apart by y alone, so the three
// y values must stay distinct.
const JoystickPrompt joystick_prompts[3] = {{394, 226, 10}, {394, 224, 5}, {394, 228, 6}};

JoystickCalls joystick_calls = {};

namespace {

constexpr uint16_t kGamePort = 0x201;
constexpr int kShortLimit = 10000;  // centre measure and digital read
constexpr int kLongLimit = 10001;   // detection, raw and analogue reads

// The head tracker's last two samples per axis, averaged against jitter.
int16_t tracker_ring_x[2] = {}, tracker_ring_y[2] = {};
// Each index flips between 0 and 1, so the newest sample overwrites the older one.
uint8_t tracker_ring_index_x = 0, tracker_ring_index_y = 0;

struct PortPoll {
  uint16_t count[4] = {};
  uint8_t last = 0xFF;
  uint8_t still_set = 0;  // watched axis bits that never fell
};

// Fires the one-shots and counts, per axis, the reads that still show its
// bit set, until every watched bit has fallen or the limit is used up.
// Interrupts wait meanwhile, so the counts stay proportional to the stick.
PortPoll poll_port(uint8_t watched, int limit) {
  PortPoll p;
  // Writing to port 201h fires the one-shots. Each axis bit then stays high for a time that grows
  // with the stick's position.
  pc::outp(kGamePort, 0);
  pc::cli();
  uint8_t v = 0xFF;
  for (int reads = 0; reads < limit; ++reads) {
    v = pc::inp(kGamePort);
    for (int a = 0; a < 4; ++a)
      if (v & watched & (1 << a)) ++p.count[a];
    // The loop ends once every watched bit is low, so each count is the number of reads during
    // which its axis was still high.
    if (!(v & watched)) break;
  }
  pc::sti();
  p.last = v;
  // Bits still high after limit reads mean an axis never answered, and callers treat that stick as
  // absent.
  p.still_set = uint8_t(v & watched);
  return p;
}

// Bits 0 and 1 belong to stick A and bits 2 and 3 to stick B; B's bits are waited for only when B
// was detected.
uint8_t watched_axes() { return joystick_b_present ? 0x0F : 0x03; }

// A read that timed out: the stick is ignored until it is calibrated again.
PortPoll poll_sticks(int limit) {
  PortPoll p = poll_port(watched_axes(), limit);
  if (p.still_set) joystick_present = 0;
  return p;
}

int16_t digital_axis(uint16_t count, uint16_t low, uint16_t high) {
  // With the digital centre limits, a centre count of 80 gives low 40 and high 120, so 130 reads 1
  // and 100 reads 0.
  if (count < low) return -1;
  if (count > high) return 1;
  return 0;
}

int16_t analog_axis(uint16_t count, uint16_t low, uint16_t high, uint16_t scale_low, uint16_t scale_high) {
  int32_t c = count;
  if (c < low) {
    // The scale is chosen so that the calibrated corner comes out near ±128. The clamp catches
    // counts beyond the corner.
    int32_t v = ((c - low) * int32_t(scale_low)) >> 11;
    return int16_t(v < -128 ? -128 : v);
  }
  if (c > high) {
    int32_t v = ((c - high) * int32_t(scale_high)) >> 11;
    return int16_t(v > 128 ? 128 : v);
  }
  return 0;
}

void wait_vertical_retrace() {
  while (!(pc::inp(0x3DA) & 0x08)) pc::idle();
}

// Escape ends a prompt: from the game's own key handler once it runs, else
// (the command-line calibration) from the BIOS keyboard.
bool escape_pressed() {
  if (own_key_handler) {
    if (!key_down[scan::kEscape]) return false;
    key_down[scan::kEscape] = 0;
    return true;
  }
  pc::Regs r;
  // BIOS INT 16h function 1 only peeks, and a set zero flag means no key is waiting. Function 0
  // then removes the key and returns its scan code in AH.
  r.set_ah(0x01);
  pc::int386(0x16, r);
  if (r.zero()) return false;
  r = pc::Regs{};
  r.set_ah(0x00);
  pc::int386(0x16, r);
  return r.ah() == scan::kEscape;
}

const char* prompt_text(int16_t y) {
  if (y == joystick_prompts[0].y) return "Move the joystick to its top left corner and press button 1.";
  if (y == joystick_prompts[1].y) return "Move the joystick to its bottom right corner and press button 1.";
  return "Centre the joystick and press button 1.";
}

void average_raw(uint16_t& x, uint16_t& y) {
  int32_t sx = 0, sy = 0;
  // Sixteen raw reads are summed in 32 bits and divided to smooth jitter. A timed-out read clears
  // joystick_present, which the caller checks afterwards.
  for (int i = 0; i < 16; ++i) {
    joystick_read_raw();
    sx += uint16_t(joystick_x);
    sy += uint16_t(joystick_y);
  }
  x = uint16_t(sx / 16);
  y = uint16_t(sy / 16);
}

// The dead zone's edge and the scale above it, 30 % of the way from the
// centre to the corner; an axis that moved 30 counts or less never leaves 0.
void high_side(uint16_t corner, uint16_t centre, uint16_t& high, uint16_t& scale) {
  uint16_t range = uint16_t(corner - centre);
  if (range > 30) {
    // Centre 100 and corner 300 give range 200, so high = 160 and scale = 262144 / 140 = 1872; at
    // the corner, (300 - 160)·1872 >> 11 = 127.
    high = uint16_t(centre + int32_t(int16_t(range)) * 3 / 10);
    scale = uint16_t((1 << 18) / int16_t(uint16_t(corner - high)));
  } else {
    // No count from a completed read exceeds 10000, so this side of the axis stays 0.
    high = 10000;
  }
}

void low_side(uint16_t corner, uint16_t centre, uint16_t& low, uint16_t& scale) {
  uint16_t range = uint16_t(centre - corner);
  if (range > 30) {
    low = uint16_t(centre - int32_t(int16_t(range)) * 3 / 10);
    scale = uint16_t((1 << 18) / int16_t(uint16_t(low - corner)));
  } else {
    // No count is below 0, so this side of the axis stays 0.
    low = 0;
  }
}

void release_mouse() {
  // Whenever the stick or the headset drives the pointer, an active mouse is reset through the
  // hook first.
  if (pointer_active && joystick_calls.pointer_device_reset) joystick_calls.pointer_device_reset();
}

bool headset_present() { return joystick_calls.headset_present && joystick_calls.headset_present(); }

int32_t local_turn() { return world ? int32_t(local_player().turn_counter) : 0; }

void button4_enter() {
  // Button 4 (active low) stands in for Enter. It fires only on every fourth local turn, so a held
  // button repeats at that pace; with no world, the turn is 0 and it fires on every call.
  if (!(joystick_buttons & kJoystickButton4) && local_turn() % 4 == 0) last_scan_code = scan::kEnter;
}

void track_head() {
  if (!joystick_calls.headset_poll || !joystick_calls.headset_poll() || !joystick_calls.headset_tracker) return;
  const int16_t* t = joystick_calls.headset_tracker;
  tracker_ring_y[tracker_ring_index_y] = t[1];
  tracker_ring_index_y ^= 1;
  tracker_ring_x[tracker_ring_index_x] = t[0];
  tracker_ring_index_x ^= 1;
  // The two newest samples per axis are averaged. 12743 tracker units span the screen's width or
  // height around its centre, so x = 6371 puts the pointer at 639.
  int32_t y = (int32_t(tracker_ring_y[0]) + tracker_ring_y[1]) / 2;
  int32_t x = (int32_t(tracker_ring_x[0]) + tracker_ring_x[1]) / 2;
  if (screen_mode_flags & kScreenMode320) pointer_y = int16_t(y * 400 / 12743 + 200);
  else pointer_y = int16_t(y * 480 / 12743 + 240);
  pointer_x = int16_t(x * 640 / 12743 + 320);
}

void arrow_keys_from_stick() {
  if (joystick_y < 0) key_down[scan::kUp] = 1;
  else if (joystick_y > 0) key_down[scan::kDown] = 1;
  if (joystick_x > 0) key_down[scan::kRight] = 1;
  else if (joystick_x < 0) key_down[scan::kLeft] = 1;
}

void clear_arrow_keys() {
  key_down[scan::kUp] = key_down[scan::kDown] = key_down[scan::kLeft] = key_down[scan::kRight] = 0;
}

void button_latch(uint8_t bit, uint8_t& latch, int16_t& down, int16_t& clicked) {
  // Buttons read active low. The latch makes down and clicked change only on an edge, so a held
  // button sets them once and a release clears them once.
  bool pressed = !(joystick_buttons & bit);
  if (pressed && !latch) {
    latch = 1;
    down = clicked = 1;
  } else if (latch && !pressed) {
    latch = 0;
    down = clicked = 0;
  }
}

void flight_update() {
  // Flight use marks the menu pointer as not started, so the next menu update puts it back at 0,0.
  menu_pointer_started = 0;
  const bool headset = headset_present();
  if (headset) {
    release_mouse();
    track_head();
  }
  if (!(input_devices & (kInputDigitalJoystick | kInputAnalogJoystick | kInputAnalogJoystick4))) return;
  release_mouse();
  const uint8_t kind = joystick_present;
  if (kind == 0) return;
  // Kind 2 is the stick measured by joystick_centre_digital; any other kind is read as analogue.
  if (kind == 2) {
    joystick_read_digital();
    clear_arrow_keys();
  } else {
    // The arrows the stick set while button 3 was held are let go with it,
    // for the two-axis stick too (the original never cleared them there).
    joystick_read_analog();
    clear_arrow_keys();
  }
  button4_enter();
  const bool button3 = !(joystick_buttons & kJoystickButton3);
  if (!headset && !button3) {
    const int16_t centre_y = (screen_mode_flags & kScreenMode320) ? 200 : 240;
    if (kind == 2) {
      // Digital ±1 readings feed a decaying filter: holding right takes x from 28 to 52 and on to
      // a steady 224, so pointer_x settles at 768.
      joystick_pointer_filter_x = int16_t((joystick_pointer_filter_x + joystick_x * 32) * 28 / 32);
      joystick_pointer_filter_y = int16_t((joystick_pointer_filter_y + joystick_y * 16) * 31 / 32);
      pointer_x = int16_t(joystick_pointer_filter_x * 2 + 320);
      pointer_y = int16_t(joystick_pointer_filter_y * 2 + centre_y);
    } else {
      // Analogue values map straight to the pointer: ±128 gives x from 64 to 576 around 320.
      joystick_pointer_filter_x = int16_t(joystick_x * 2);
      joystick_pointer_filter_y = int16_t(joystick_y * 2);
      pointer_x = int16_t(joystick_pointer_filter_x + 320);
      pointer_y = int16_t(joystick_pointer_filter_y + centre_y);
    }
  } else if (!headset || !button3) {
    arrow_keys_from_stick();
  } else if (joystick_calls.headset_sync_pointer) {
    joystick_calls.headset_sync_pointer();
  }
  button_latch(kJoystickButton1, joystick_fire_latch, left_button_down, left_button_clicked);
  button_latch(kJoystickButton2, joystick_fire2_latch, right_button_down, right_button_clicked);
}

void menu_update(int min_x, int min_y, int max_x, int max_y, int step_x, int step_y) {
  // Only the digital and two-axis analogue settings drive menus; the four-axis bit alone does not.
  if (!(input_devices & (kInputDigitalJoystick | kInputAnalogJoystick))) return;
  button4_enter();
  release_mouse();
  // Buttons are cleared on each call and set again below while held, so clicked follows the button
  // level here, not an edge.
  left_button_down = left_button_clicked = right_button_down = right_button_clicked = 0;
  if (!menu_pointer_started) {
    pointer_x = pointer_y = 0;
    menu_pointer_started = 1;
  }
  if (input_devices & kInputDigitalJoystick) joystick_read_digital();
  else joystick_read_analog();
  // One step a call, y before x: a diagonal moves along y only.
  if (joystick_y < 0) pointer_y = int16_t(pointer_y - step_y);
  else if (joystick_y > 0) pointer_y = int16_t(pointer_y + step_y);
  else if (joystick_x > 0) pointer_x = int16_t(pointer_x + step_x);
  else if (joystick_x < 0) pointer_x = int16_t(pointer_x - step_x);
  if (pointer_x < min_x) pointer_x = int16_t(min_x);
  if (pointer_x > max_x) pointer_x = int16_t(max_x);
  if (pointer_y < min_y) pointer_y = int16_t(min_y);
  if (pointer_y > max_y) pointer_y = int16_t(max_y);
  if (!(joystick_buttons & kJoystickButton1)) left_button_down = left_button_clicked = 1;
  if (!(joystick_buttons & kJoystickButton2)) right_button_down = right_button_clicked = 1;
}

}  // namespace

void joystick_detect() {
  PortPoll p = poll_port(0x0F, kLongLimit);
  // A stick is absent when any of its axis bits is still high after the long limit: bits 0–1 for
  // stick A, bits 2–3 for stick B.
  joystick_present = (p.still_set & 0x03) ? 0 : 1;
  joystick_b_present = (p.still_set & 0x0C) ? 0 : 1;
}

void joystick_centre_digital() {
  PortPoll p = poll_sticks(kShortLimit);
  if (p.still_set) return;
  joystick_present = 2;
  // A centre count c gives a dead zone from c/2 to 3c/2; c = 80 makes 40..120 read 0.
  joystick_x_low = uint16_t(p.count[0] / 2);
  joystick_x_high = uint16_t(p.count[0] + p.count[0] / 2);
  joystick_y_low = uint16_t(p.count[1] / 2);
  joystick_y_high = uint16_t(p.count[1] + p.count[1] / 2);
}

void joystick_read_digital() {
  if (joystick_present == 0) {
    joystick_x = joystick_y = 0;
    joystick_buttons = 0xFF;
    return;
  }
  PortPoll p = poll_sticks(kShortLimit);
  if (p.still_set) {
    joystick_x = joystick_y = 0;
    joystick_buttons = 0xFF;
    return;
  }
  // The whole port byte is kept; its high four bits are the buttons, active low.
  joystick_buttons = p.last;
  joystick_x = digital_axis(p.count[0], joystick_x_low, joystick_x_high);
  joystick_y = digital_axis(p.count[1], joystick_y_low, joystick_y_high);
}

void joystick_read_raw() {
  PortPoll p = poll_sticks(kLongLimit);
  joystick_x = int16_t(p.count[0]);
  joystick_y = int16_t(p.count[1]);
  joystick_x2 = int16_t(p.count[2]);
  joystick_y2 = int16_t(p.count[3]);
  joystick_buttons = p.last;
}

void joystick_read_analog() {
  if (joystick_present == 0) {
    joystick_x = joystick_y = 0;
    joystick_buttons = 0xFF;
    return;
  }
  PortPoll p = poll_sticks(kLongLimit);
  // Only the button bits are kept. A timed-out poll has just cleared joystick_present, which the
  // next test catches.
  joystick_buttons = uint8_t(p.last & 0xF0);
  if (!joystick_present) {
    joystick_x = joystick_y = 0;
    return;
  }
  joystick_x = analog_axis(p.count[0], joystick_x_low, joystick_x_high, joystick_x_scale_low, joystick_x_scale_high);
  joystick_y = analog_axis(p.count[1], joystick_y_low, joystick_y_high, joystick_y_scale_low, joystick_y_scale_high);
  if (joystick_b_present) {
    joystick_x2 =
        analog_axis(p.count[2], joystick_x2_low, joystick_x2_high, joystick_x2_scale_low, joystick_x2_scale_high);
    joystick_y2 =
        analog_axis(p.count[3], joystick_y2_low, joystick_y2_high, joystick_y2_scale_low, joystick_y2_scale_high);
  }
}

bool joystick_prompt(int16_t x, int16_t y, const SpriteRow* sprite) {
  // Before the screen runs (the command-line options) the prompt is a line
  // of text; on the set-up screen it is the panel with the prompt's picture.
  const bool on_screen = sprite && joystick_calls.show_prompt;
  if (!on_screen) crt::printf("%s\n", prompt_text(y));
  // Two waits: first until button 1 goes down, then until it comes back up, so the next prompt
  // does not see the same press.
  for (int wait = 0; wait < 2; ++wait) {
    const bool pressed_state = wait == 1;  // the state being waited out
    for (;;) {
      if (on_screen) joystick_calls.show_prompt(x, y, sprite);
      joystick_read_digital();
      // A stick that stopped answering reads every button released: the
      // wait would never end.
      if (joystick_present == 0 || escape_pressed()) return false;
      bool down = !(joystick_buttons & kJoystickButton1);
      if (down != pressed_state) break;
      if (!on_screen) wait_vertical_retrace();
    }
    wait_vertical_retrace();
  }
  return true;
}

void joystick_calibrate_center(const SpriteRow* prompt) {
  // Every limit and reading is cleared first, so a failed calibration leaves no stale limits
  // behind.
  joystick_present = joystick_b_present = 0;
  joystick_x = joystick_y = joystick_x2 = joystick_y2 = 0;
  joystick_buttons = 0;
  joystick_x_low = joystick_x_high = joystick_y_low = joystick_y_high = 0;
  joystick_x_scale_low = joystick_x_scale_high = joystick_y_scale_low = joystick_y_scale_high = 0;
  joystick_x2_low = joystick_x2_high = joystick_y2_low = joystick_y2_high = 0;
  joystick_x2_scale_low = joystick_x2_scale_high = joystick_y2_scale_low = joystick_y2_scale_high = 0;
  joystick_detect();
  joystick_centre_digital();
  if (joystick_present == 0) return;
  // Each centre measure overwrites the limits, so the second measure's counts are the ones kept.
  joystick_centre_digital();
  if (joystick_present == 0) return;
  if (!joystick_prompt(joystick_prompts[2].x, joystick_prompts[2].y, prompt)) {
    joystick_present = 0;
    return;
  }
  // On success the digital stick becomes the only input device, replacing any other bits.
  input_devices = kInputDigitalJoystick;
}

void joystick_calibrate(const SpriteRow* first_corner, const SpriteRow* opposite_corner, const SpriteRow* centre,
                        uint8_t flags) {
  joystick_detect();
  joystick_centre_digital();
  if (joystick_present == 0) return;
  // Analogue mode replaces the 2 that the centre measure set.
  joystick_present = 1;
  const SpriteRow* sprites[3] = {first_corner, opposite_corner, centre};
  uint16_t x[3], y[3];
  for (int k = 0; k < 3; ++k) {
    if (!joystick_prompt(joystick_prompts[k].x, joystick_prompts[k].y, sprites[k])) {
      joystick_present = 0;
      return;
    }
    average_raw(x[k], y[k]);
    if (joystick_present == 0) return;
  }
  // x[2] and y[2] are the centre. The opposite corner (index 1) sets the high sides and the first
  // corner (index 0) the low sides.
  high_side(x[1], x[2], joystick_x_high, joystick_x_scale_high);
  high_side(y[1], y[2], joystick_y_high, joystick_y_scale_high);
  low_side(y[0], y[2], joystick_y_low, joystick_y_scale_low);
  low_side(x[0], x[2], joystick_x_low, joystick_x_scale_low);
  // flags replaces input_devices whole.
  input_devices = flags;
}

void input_update_pointer(int mode, int min_x, int min_y, int max_x, int max_y, int step_x, int step_y) {
  // Mode 0 is flight; any other mode is the menu stepping, clamped to the given box.
  if (mode == 0) flight_update();
  else menu_update(min_x, min_y, max_x, max_y, step_x, step_y);
}

}  // namespace flight
