/*
 * Defines the shared input variables, with the pointer starting at 448, 200. It also keeps a
 * snapshot of the pointer and the last scan code for the idle-input test.
 */
#include "flight/core/input_state.h"

namespace flight {

uint32_t tick_count = 0;
uint8_t key_down[128];
uint8_t last_scan_code = 0;
int16_t pointer_x = 448, pointer_y = 200;
int16_t click_x = 448, click_y = 200;
int16_t left_button_down = 0, right_button_down = 0, middle_button_down = 0;
int16_t left_button_clicked = 0, right_button_clicked = 0, middle_button_clicked = 0;
int32_t pointer_active = 0;
int32_t pointer_frozen = 0;
uint8_t input_devices = 0;
pc::FarPtr own_key_handler;
uint32_t input_seen = 0;

namespace {
int16_t idle_pointer_x, idle_pointer_y;
uint8_t idle_scan_code;
}  // namespace

void input_idle_reset() {
  idle_pointer_x = pointer_x;
  idle_pointer_y = pointer_y;
  idle_scan_code = last_scan_code;
  input_seen = 0;
}

int input_changed() {
  // Once input_seen is set, this keeps returning 1 and refreshing the snapshot until
  // input_idle_reset clears it. The middle button is not part of the test.
  if (input_seen == 0 && pointer_x == idle_pointer_x && pointer_y == idle_pointer_y &&
      last_scan_code == idle_scan_code && !left_button_down && !right_button_down)
    return 0;
  idle_pointer_x = pointer_x;
  idle_pointer_y = pointer_y;
  idle_scan_code = last_scan_code;
  input_seen = 1;
  return 1;
}

}  // namespace flight
