// The picture containers (SCRS.DAT, MISC.DAT, SPRITES.DAT, BUTTONS.DAT,
// HELPMSG.DAT), their run-length chunks, the view layout and the panel.
// Picture targets are linear addresses, so a picture may go to a buffer or
// straight into video memory.
#pragma once
#include <cstdint>

#include "platform/kits/crt.h"

namespace ztxb {

// MISC.DAT entries.
enum MiscEntry {
  kMiscTextures = 0,
  kMiscIntroPicture = 1,
  kMiscDemoRecord = 2,
  kMiscFmBank = 3,
  kMiscExitText = 4,
  kMiscSongs = 5,
  kMiscLoadPanel = 6,
  kMiscSavePanel = 7,
  kMiscExitScreens = 8,
  kMiscLevelPictures = 9,
  kMiscSolvedPicture = 10,
  kMiscPuzzlesMenu = 11,  // 11 .. 14
  kMiscDigitStrip = 15,
  kMiscLevelPanel = 16,
  kMiscStartPicture = 17,
};

void read_rle_picture(crt::FILE* f, int width, int height, uint32_t target);
// Allocates the bitmap; *bitmap is null when the chunk is empty. False, with
// nothing allocated, for a damaged chunk: a picture its bytes could never
// fill (two bytes give at most 63 pixels), a side beyond 32,767, or a picture
// larger than the screen whose size reaches past the end of its file.
[[nodiscard]] bool read_rle_bitmap(crt::FILE* f, int16_t* width, int16_t* height, uint8_t** bitmap);
void load_screen(int number, uint32_t target, bool with_palette);
void read_misc_picture(int entry, int width, int height, uint32_t target);
void read_misc_bitmap(int entry, uint8_t** bitmap, int16_t* width, int16_t* height);
void read_exit_screen(int number, bool with_palette, uint32_t target);
void read_creature_sprites();
void read_panel_images();
void free_panel_images();
void set_view_layout();
void show_panel_picture();

// Opens MISC.DAT and moves to the start of an entry; ends the program with
// "MISC.DAT not found." (in text mode) when the file is missing.
crt::FILE* open_misc_entry(int entry);

}  // namespace ztxb

namespace ztxb {

// Little-endian reads from a file; what lies past its end reads as 0.
uint8_t read_u8(crt::FILE* f);
uint16_t read_u16(crt::FILE* f);
uint32_t read_u32(crt::FILE* f);
float read_f32(crt::FILE* f);

}  // namespace ztxb
