// Presenting the finished frame: the 8-bit copies to video memory with the
// pointer frozen around them, and the choice of output by mode.
#include <cstring>

#include "flight/core/world.h"
#include "flight/render/mouse_pointer.h"
#include "flight/render/video.h"
#include "platform/devices/vga.h"
#include "platform/machine/memory.h"

namespace flight {

namespace {
constexpr uint32_t kWindow = pc::kVgaWindow;
constexpr uint32_t kBank = 0x10000;
}  // namespace

void present_frame() {
  bool headset = world && world->headset_present;
  uint8_t stereo = world ? uint8_t(world->stereo_mode) : 0;
  if (stereo == 1 && !hicolour_stereo_active && !headset) combine_anaglyph();
  // A hi-colour mode needs the left eye; without it the plain frame is shown.
  bool hicolour = hicolour_stereo_active && stereo_buffer;
  if (screen_mode_flags & kScreenMode320) {
    if (hicolour)
      present_stereo_320(hicolour_left_table, hicolour_right_table);
    else
      present_frame_320();
  } else if (headset && stereo != 0) {
    present_headset_640();
  } else if (hicolour) {
    present_stereo_640(hicolour_left_table, hicolour_right_table);
  } else {
    present_frame_640();
  }
}

void present_frame_320() {
  if (!screen_buffer->get()) return;  // no frame was allocated: nothing to show
  pointer_freeze();
  pc::vga_write(kWindow, screen_buffer->get(), 64000);
  pointer_unfreeze();
}

void present_frame_640() {
  if (!screen_buffer->get()) return;
  pointer_freeze();
  const uint8_t* frame = screen_buffer->get();
  for (int bank = 0; bank < 4; ++bank) {
    set_display_bank(int16_t(bank));
    pc::vga_write(kWindow, frame + bank * kBank, kBank);
  }
  set_display_bank(4);
  pc::vga_write(kWindow, frame + 4 * kBank, 45056);
  pointer_unfreeze();
}

void copy_lines_320(const uint8_t* source, uint8_t* dest, uint16_t lines) {
  std::memcpy(dest, source, size_t(lines) * 320);
}

void copy_lines_640(const uint8_t* source, uint8_t* dest, uint16_t lines) {
  std::memcpy(dest, source, size_t(lines) * 640);
}

}  // namespace flight
