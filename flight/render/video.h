// Video modes, palette and frame presentation: the screen globals every
// drawing routine reads, the VGA palette, VESA banks and the stereo outputs.
// All drawing goes to screen_buffer; only this layer and the mouse pointer
// write to video memory.
#pragma once
#include <cstdint>

#include "flight/core/screen_mode.h"
#include "platform/machine/memory.h"
#include "platform/machine/types.h"
#include "platform/services/dpmi.h"

namespace flight {

// --- screen globals -----------------------------------------------------------
// The off-screen frame, screen_width bytes a line. The pointer variables live
// in the PC's memory: the data-file tables write them by address.
extern pc::Static<pc::Ptr32<uint8_t>> screen_buffer;
extern int32_t screen_width;   // 320 or 640
extern int32_t screen_height;  // 200 or 480

struct ClipWindow {
  int32_t left, top, width, height;
  int32_t right;   // left + width
  int32_t bottom;  // top + height
};
extern ClipWindow clip_window;

// 256 entries of 6-bit red, green, blue (data/palette.dat).
extern pc::Static<pc::Ptr32<uint8_t>> game_palette;
// The left-eye image of the stereo views (and the speed blur's work frame).
extern uint8_t* stereo_buffer;
extern uint8_t hicolour_stereo_active;

// The VESA BIOS here and the headset's driver in the front end are called
// through this one register block.
using pc::RealModeRegisters;
// Runs real-mode interrupt `vector` with `block`'s registers through DPMI 0300h
// (the block gets the results back); false when the host refused.
bool real_mode_interrupt(uint8_t vector, RealModeRegisters* block);

// --- video state ----------------------------------------------------------------
extern uint16_t saved_bios_mode;        // 0 until the first mode change
extern uint8_t* display_info_buffer;    // 256 bytes of DOS memory, taken at start-up
extern uint16_t bank_granularity;       // KiB, of the current VESA mode
extern int16_t current_display_bank;    // the pointer handler selects it again on exit
extern uint8_t fade_start_palette[768];
extern uint8_t fade_black_palette[768];
extern int16_t fade_step;
extern uint8_t fade_active;
extern uint8_t saved_stereo_mode;
// Four red tables, then four green-blue tables, by 2 x 2 dither position:
// even line even column, even line odd column, odd line even, odd line odd.
extern uint8_t anaglyph_dither_tables[8][256];
extern uint16_t hicolour_left_table[256];
extern uint16_t hicolour_right_table[256];

constexpr uint16_t kVesa640x480x8 = 0x101;
constexpr uint16_t kVesa320x200x16 = 0x10E;
constexpr uint16_t kVesa640x480x16 = 0x111;

// --- modes ----------------------------------------------------------------------------
void set_mode_320x200(const uint8_t* palette);
void set_mode_640x480(const uint8_t* palette);
void set_game_video_mode();
void restore_video_mode();
int probe_vbe();  // 0 when a VESA BIOS answers
int display_mode_listed(uint16_t mode);
void set_vbe_mode(uint16_t mode);
void read_vbe_mode_info(uint16_t mode);
void set_display_bank(int16_t bank);

// --- palette ----------------------------------------------------------------------------
void upload_palette(const uint8_t* palette);
void read_palette(uint8_t* dest);
void wait_vertical_retrace();
// target nullptr fades to black; steps at least 1; returns the step counter.
int16_t fade_palette(const uint8_t* target, uint8_t steps, uint8_t one_step);
void fade_palette_reset();
// One DAC entry; also called at interrupt time (the debug Tab flash).
void set_dac_colour(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);

// --- stereo ---------------------------------------------------------------------------
void enter_stereo_mode();
void suspend_stereo_mode();
void resume_stereo_mode();
void build_anaglyph_tables(const uint8_t* palette);
void combine_anaglyph();

// --- presentation ---------------------------------------------------------------------
void present_frame();
void present_frame_320();
void present_frame_640();
void present_stereo_320(const uint16_t* left_table, const uint16_t* right_table);
void present_stereo_640(const uint16_t* left_table, const uint16_t* right_table);
void present_headset_640();
void copy_lines_320(const uint8_t* source, uint8_t* dest, uint16_t lines);
void copy_lines_640(const uint8_t* source, uint8_t* dest, uint16_t lines);

}  // namespace flight
