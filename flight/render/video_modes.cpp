// The two game modes (mode 13h and VESA 101h), the BIOS mode restored at exit,
// VESA detection through the DOS buffer, and bank switching.
#include <cstring>

#include "flight/core/input_state.h"
#include "flight/render/video.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/services/dpmi.h"

namespace flight {

pc::Static<pc::Ptr32<uint8_t>> screen_buffer;
int32_t screen_width = 320;
int32_t screen_height = 200;
ClipWindow clip_window;
pc::Static<pc::Ptr32<uint8_t>> game_palette;
uint8_t* stereo_buffer = nullptr;
uint8_t hicolour_stereo_active = 0;

uint16_t saved_bios_mode = 0;
uint8_t* display_info_buffer = nullptr;
uint16_t bank_granularity = 0;
int16_t current_display_bank = 0;

bool real_mode_interrupt(uint8_t vector, RealModeRegisters* block) {
  pc::Regs r;
  r.set_ax(0x0300);
  r.set_bl(vector);
  r.set_bh(0);
  r.set_cx(0);
  r.es = pc::kFlatDataSelector;
  r.edi = pc::linear_of(block);
  pc::int386(0x31, r);
  return !r.carry();
}

namespace {

pc::Static<RealModeRegisters> vbe_registers;

void int10(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  pc::Regs r;
  r.set_ax(ax);
  r.set_bx(bx);
  r.set_cx(cx);
  r.set_dx(dx);
  pc::int386(0x10, r);
}

// A VESA call that fills display_info_buffer, through the real-mode BIOS.
void vbe_buffer_call(uint16_t ax, uint16_t cx) {
  if (!display_info_buffer) return;
  uint16_t segment = uint16_t(pc::linear_of(display_info_buffer) >> 4);
  RealModeRegisters* rm = vbe_registers.get();
  std::memset(static_cast<void*>(rm), 0, sizeof *rm);
  rm->eax = ax;
  rm->ecx = cx;
  rm->edi = 0u;
  rm->es = segment;
  rm->ds = segment;
  real_mode_interrupt(0x10, rm);
}

void save_bios_mode() {
  pc::Regs r;
  r.set_ah(0x0F);
  pc::int386(0x10, r);
  if (saved_bios_mode == 0) saved_bios_mode = r.al();
}

void set_full_clip_window() {
  clip_window.left = 0;
  clip_window.top = 0;
  clip_window.width = screen_width;
  clip_window.height = screen_height;
  clip_window.right = screen_width;
  clip_window.bottom = screen_height;
}

}  // namespace

void set_mode_320x200(const uint8_t* palette) {
  save_bios_mode();
  int10(0x0013);
  screen_width = 320;
  screen_height = 200;
  upload_palette(palette);
  set_pointer_limits();
  set_full_clip_window();
}

void set_mode_640x480(const uint8_t* palette) {
  save_bios_mode();
  screen_width = 640;
  screen_height = 480;
  set_vbe_mode(kVesa640x480x8);
  upload_palette(palette);
  set_pointer_limits();
  set_full_clip_window();
}

void set_game_video_mode() {
  if (screen_mode_flags & kScreenMode320)
    set_mode_320x200(game_palette->get());
  else
    set_mode_640x480(game_palette->get());
  hicolour_stereo_active = 0;
}

void restore_video_mode() { int10(uint16_t(saved_bios_mode & 0xFF)); }

int probe_vbe() {
  if (!display_info_buffer) return 1;
  vbe_buffer_call(0x4F00, 0);
  return std::memcmp(display_info_buffer, "VESA", 4);
}

int display_mode_listed(uint16_t mode) {
  if (probe_vbe() != 0) return 0;
  uint16_t offset = uint16_t(display_info_buffer[14] | (display_info_buffer[15] << 8));
  uint16_t segment = uint16_t(display_info_buffer[16] | (display_info_buffer[17] << 8));
  // The list lies in real-mode memory; a list without its end mark stops at
  // the top of the first megabyte.
  for (uint32_t at = uint32_t(segment) * 16 + offset; at + 1 < pc::kExtendedBase; at += 2) {
    uint16_t entry = pc::peek16(at);
    if (entry == 0xFFFF) break;
    if (entry == mode) return 1;
  }
  return 0;
}

void set_vbe_mode(uint16_t mode) {
  int10(0x4F02, mode);
  read_vbe_mode_info(mode);
}

void read_vbe_mode_info(uint16_t mode) {
  if (!display_info_buffer) return;
  vbe_buffer_call(0x4F01, mode);
  bank_granularity = uint16_t(display_info_buffer[4] | (display_info_buffer[5] << 8));
}

void set_display_bank(int16_t bank) {
  // Stored before the BIOS call: the pointer handler may run in between and
  // selects this bank again when it leaves.
  current_display_bank = bank;
  if (bank > 5 || bank < 0) set_dac_colour(0, 63, 0, 0);
  // No mode information read yet (or a block without one): the 64 KiB
  // granularity every adapter of ours has, rather than a division by zero.
  int granularity = bank_granularity ? bank_granularity : 64;
  uint16_t position = uint16_t(bank * 64 / granularity);
  int10(0x4F05, 0, 0, position);
  int10(0x4F05, 1, 0, position);
}

}  // namespace flight
