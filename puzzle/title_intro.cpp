/*
 * Plays the title and the level introduction from TITLE.DAT and MISC.DAT. The title loads every
 * picture, then in mode 13h repeatedly stacks a base picture, one sprite, one animation frame and
 * an overlay into a work buffer and copies it to the screen, until a key, a click or 729 changes
 * of the BIOS tick. The introduction works in the unchained 320x200 mode: it scrolls a half-size
 * map up to the level's point by moving the display start, zooms to full size by drawing into
 * whichever of two pages is hidden, then shows the level's card for about 90 ticks.
 */
#include "puzzle/title_intro.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/devices/vga.h"
#include "platform/kits/crt.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"
#include "puzzle/asset_files.h"
#include "puzzle/fm_music.h"
#include "puzzle/keyboard_isr.h"
#include "puzzle/main_loop.h"
#include "puzzle/mouse_palette.h"
#include "puzzle/puzzle_state.h"
#include "puzzle/rasteriser.h"
#include "puzzle/unchained_vga.h"

namespace ztxb {

namespace {

// Where each title sprite goes in the 320x200 work picture, and its size; the file gives only the
// pixels.
struct SpriteLayout {
  int width, height, x, y;
};
constexpr int kTitleSprites = 9;
// Entry 0 is the full-screen base picture; entries 1 to 8 are the sprites the loop cycles through.
constexpr SpriteLayout title_sprite_layout[kTitleSprites] = {
    {320, 200, 0, 0},   {197, 137, 62, 11}, {188, 152, 52, 12}, {169, 158, 47, 24}, {189, 152, 49, 37},
    {197, 137, 62, 51}, {189, 152, 81, 37}, {170, 158, 103, 23}, {187, 152, 80, 13},
};
// The offset table follows two 16-bit counts (4 bytes) and the 768-byte palette: 4 + 768 = 772.
constexpr uint32_t kTitleTable = 772;
// About 40 seconds of the BIOS clock.
constexpr int kTitleTicks = 728;

// Levels outside 1..37 get no introduction, and intro_centre_x and intro_centre_y clamp to this
// range.
constexpr int kLevels = 37;
// Each level's point in the full-size intro picture, indexed by level - 1; Y is halved for the
// half-size scroll.
constexpr int16_t kIntroCentreX[kLevels] = {426, 478, 434, 338, 229, 226, 362, 278, 276, 364, 404, 452, 306,
                                            356, 444, 332, 412, 324, 346, 294, 410, 250, 350, 386, 256, 222,
                                            330, 238, 298, 220, 330, 200, 260, 344, 272, 246, 290};
constexpr int16_t kIntroCentreY[kLevels] = {1079, 1058, 976, 1032, 1038, 928, 850, 824, 758, 772, 764, 750, 738,
                                            728,  718,  692, 636,  650,  618, 618, 584, 576, 560, 552, 552, 536,
                                            512,  502,  476, 452,  438,  432, 396, 354, 334, 296, 258};
// The card is drawn at 68,34, which centres it: (320 - 184) / 2 = 68 and (200 - 132) / 2 = 34.
constexpr int kLevelPictureWidth = 184, kLevelPictureHeight = 132;
// About five seconds of the BIOS clock.
constexpr int kLevelPictureTicks = 90;

uint32_t bios_ticks() { return pc::peek32(pc::kBdaTickCount); }

// read_key updates keys.last_key; both mouse buttons are read too, so the press counts they report
// are consumed on every poll.
bool key_or_click() {
  read_key();
  MouseButton left = read_mouse_button(0), right = read_mouse_button(1);
  return keys.last_key != 0 || left.presses != 0 || right.presses != 0;
}

// Rows of a picture into unchained video memory, one plane at a time: 320
// pixels from column `x` of each source row, at video row `video_row` on.
void write_planar_rows(const uint8_t* source, int stride, int x, int rows, int video_row) {
  // One plane's share of a 320-pixel row: every fourth pixel, 80 bytes.
  uint8_t line[80];
  // Sequencer index 2 is the map mask, selecting which planes a write reaches.
  pc::outp(0x3C4, 2);
  for (int plane = 0; plane < 4; ++plane) {
    pc::outp(0x3C5, uint8_t(1 << plane));
    for (int r = 0; r < rows; ++r) {
      const uint8_t* row = source + size_t(r) * size_t(stride) + x;
      // Pixel 4k + plane is stored in that plane at byte k, as unchained addressing requires.
      for (int k = 0; k < 80; ++k) line[k] = row[4 * k + plane];
      // Rows lie 80 bytes apart in each plane, so row r starts at kScreen + r * 80.
      pc::vga_write(kScreen + uint32_t(video_row + r) * 80, line, 80);
    }
  }
}

[[noreturn]] void misc_damaged(const char* what) { fatal(true, "Error reading %s in MISC.DAT\n", what); }

}  // namespace

// A level outside 1..37 is clamped, so level 0 gets level 1's point and level 40 level 37's.
int intro_centre_x(int level) { return kIntroCentreX[std::clamp(level, 1, kLevels) - 1]; }
int intro_centre_y(int level) { return kIntroCentreY[std::clamp(level, 1, kLevels) - 1]; }

// --- the title ------------------------------------------------------------------------

void read_title_file(int* frame_count, int* sprite_count, uint8_t** frames, uint8_t*** sprites,
                     uint8_t** overlay) {
  PuzzleState& p = *puzzle;
  crt::FILE* f = crt::fopen("TITLE.DAT", "rb");
  if (!f) fatal(false, "TITLE.DAT not found.\n");
  long length = crt::filelength(crt::fileno(f));
  // F is the frame count; S counts the sprites, base picture included.
  int F = read_u16(f), S = read_u16(f);
  // At least one frame and, besides the base picture, at least one sprite;
  // the table of offsets must be in the file.
  if (F < 1 || S < 2 || S > kTitleSprites || length < long(kTitleTable + 4 * uint32_t(F + S + 1)))
    fatal(false, "TITLE.DAT is damaged.\n");
  // All frames in one block, frame k at k * 64000.
  auto* frame_block = static_cast<uint8_t*>(checked_calloc(size_t(F) * 64000));
  auto** sprite_list = static_cast<uint8_t**>(checked_calloc(sizeof(uint8_t*) * size_t(S)));
  uint8_t palette[768] = {};
  crt::fread(palette, 1, 768, f);
  // The palette goes into the puzzle state; the title uploads it after switching modes.
  std::memcpy(p.palette, palette, 768);
  std::vector<uint32_t> table(size_t(F + S + 1));
  for (uint32_t& t : table) t = read_u32(f);
  for (int k = 0; k < F; ++k) {
    crt::fseek(f, long(table[size_t(k)]), SEEK_SET);
    read_rle_picture(f, 320, 200, lin(frame_block + size_t(k) * 64000));
  }
  for (int j = 0; j < S; ++j) {
    const SpriteLayout& l = title_sprite_layout[j];
    // Sprite sizes come from title_sprite_layout, not from the file.
    sprite_list[j] = static_cast<uint8_t*>(checked_calloc(size_t(l.width) * size_t(l.height)));
    crt::fseek(f, long(table[size_t(F + j)]), SEEK_SET);
    read_rle_picture(f, l.width, l.height, lin(sprite_list[j]));
  }
  auto* overlay_picture = static_cast<uint8_t*>(checked_calloc(64000));
  crt::fseek(f, long(table[size_t(F + S)]), SEEK_SET);
  read_rle_picture(f, 320, 200, lin(overlay_picture));
  // The song follows the overlay; a failed read ends the program with the same message as a bad
  // header.
  if (!read_song(f)) fatal(false, "TITLE.DAT is damaged.\n");
  read_u32(f);
  // Instruments are read only when FM music is available.
  if (fm_music_available()) load_instruments(f);
  crt::fclose(f);
  *frame_count = F;
  *sprite_count = S;
  *frames = frame_block;
  *sprites = sprite_list;
  *overlay = overlay_picture;
}

void free_title_pictures(int sprite_count, uint8_t* frames, uint8_t** sprites, uint8_t* overlay) {
  for (int j = 0; j < sprite_count; ++j) crt::free(sprites[j]);
  crt::free(sprites);
  crt::free(frames);
  crt::free(overlay);
}

// Each pass draws the whole picture once and advances both counters, so the animation's speed
// follows how fast a pass runs.
void title_sequence() {
  int F, S;
  uint8_t *frames, *overlay;
  uint8_t** sprites;
  read_title_file(&F, &S, &frames, &sprites, &overlay);
  auto* work = static_cast<uint8_t*>(checked_malloc(64000));
  set_video_mode(0x13);
  upload_dac_palette();
  init_mouse();
  start_board_song();
  uint32_t last = bios_ticks();
  int changes = 0;
  // i indexes frames from 0; j indexes sprites from 1, since sprite 0 is the base.
  int i = 0, j = 1;
  for (;;) {
    std::memcpy(work, sprites[0], 64000);  // the base picture
    const SpriteLayout& l = title_sprite_layout[j];
    // Layers are stacked in order with transparency: sprite over base, then frame, then overlay on
    // top of all.
    blit_transparent(sprites[j], lin(work), l.x, l.y, l.width, l.height, 320);
    blit_transparent(frames + size_t(i) * 64000, lin(work), 0, 0, 320, 200, 320);
    blit_transparent(overlay, lin(work), 0, 0, 320, 200, 320);
    // Row by row, as a string copy is interrupted: the music's timer ticks
    // more than once during a whole screen.
    for (int row = 0; row < 200; ++row) pc::vga_write(kScreen + uint32_t(row) * 320, work + row * 320, 320);
    i = (i + 1) % F;
    // With S = 2 sprite 1 stays on screen; with S = 9 sprites 1 to 8 take turns.
    j = j + 1 < S ? j + 1 : 1;  // sprite 0 is the base, never shown on its own
    read_key();
    MouseButton left = read_mouse_button(0), right = read_mouse_button(1);
    uint32_t tick = bios_ticks();
    if (tick != last) {
      last = tick;
      // Every observed change of the tick counts once, even if the counter moved by more: the
      // 729th change sets Esc, about 40 s at 18.2 ticks a second.
      if (++changes > kTitleTicks) keys.last_key = kScanEsc;
    }
    // A click ends the title just as a key does, but leaves keys.last_key as it was.
    if (keys.last_key != 0 || left.presses != 0 || right.presses != 0) break;
  }
  stop_music();
  flush_mouse_buttons();
  crt::free(work);
  free_title_pictures(S, frames, sprites, overlay);
}

// --- the level introduction -------------------------------------------------------------

void read_intro_picture(crt::FILE* f, IntroPictures* out) {
  long length = crt::filelength(crt::fileno(f));
  // The MISC.DAT header is a table of 32-bit offsets; this entry locates the intro picture.
  crt::fseek(f, 4 * kMiscIntroPicture, SEEK_SET);
  uint32_t at = read_u32(f);
  // Four bytes at the record's start are skipped before its 16-bit width and height.
  crt::fseek(f, long(at) + 4, SEEK_SET);
  int w = read_u16(f), h = read_u16(f);
  long here = crt::ftell(f);
  // The half-size copy fills the screen's width and two pages of rows; the
  // pixels must all be in the file.
  if (w < 640 || h < 400 || here < 0 || here > length || uint64_t(w) * uint64_t(h) > uint64_t(length - here))
    misc_damaged("intro picture");
  out->width = w;
  out->height = h;
  out->picture = static_cast<uint8_t*>(checked_malloc(size_t(w) * size_t(h)));
  // The intro picture is stored uncompressed, row after row.
  crt::fread(out->picture, 1, size_t(w) * size_t(h), f);
}

void read_level_picture(crt::FILE* f, int level, IntroPictures* out) {
  crt::fseek(f, 4 * kMiscLevelPictures, SEEK_SET);
  uint32_t table = read_u32(f);
  crt::fseek(f, long(table), SEEK_SET);
  // The level table begins with a 16-bit count, followed by one 32-bit offset per level.
  int count = read_u16(f);
  if (level < 1 || level > count) misc_damaged("level picture");
  crt::fseek(f, long(table) + 2 + 4 * (level - 1), SEEK_SET);
  uint32_t offset = read_u32(f);
  out->level_picture = static_cast<uint8_t*>(crt::calloc(1, kLevelPictureWidth * kLevelPictureHeight));
  if (!out->level_picture) fatal(true, "Out of memory.\r\n");
  crt::fseek(f, long(offset), SEEK_SET);
  // The card's record starts with its length n; the picture decoder is then pointed back at the
  // record's start.
  uint32_t n = read_u32(f);
  crt::fseek(f, long(offset), SEEK_SET);
  read_rle_picture(f, kLevelPictureWidth, kLevelPictureHeight, lin(out->level_picture));
  out->palette = static_cast<uint8_t*>(checked_calloc(768));
  // The palette is the record's last 769 bytes: a marker byte that must be 12, then 768 DAC bytes;
  // n < 769 is rejected before seeking.
  if (n >= 769) crt::fseek(f, long(offset) + 4 + long(n) - 769, SEEK_SET);
  if (n < 769 || read_u8(f) != 12) fatal(true, "Error reading screen palette in MISC.DAT\n");
  crt::fread(out->palette, 1, 768, f);
  // The file holds 8-bit colour values and the DAC takes 6 bits: 255 becomes 63.
  for (int i = 0; i < 768; ++i) out->palette[i] = uint8_t(out->palette[i] >> 2);
}

void read_intro_pictures(int level, IntroPictures* out) {
  *out = IntroPictures{};
  crt::FILE* f = crt::fopen("MISC.DAT", "rb");
  if (!f) fatal(true, "MISC.DAT not found.\n");
  read_intro_picture(f, out);
  read_level_picture(f, level, out);
  crt::fclose(f);
}

void free_intro_pictures(IntroPictures* pictures) {
  crt::free(pictures->picture);
  crt::free(pictures->level_picture);
  crt::free(pictures->palette);
  *pictures = IntroPictures{};
}

// Nearest sampling by truncation: output pixel (x, y) is input pixel (int(x * scale), int(y *
// scale)), and the size is int(width / scale) by int(height / scale).
uint8_t* scale_picture_down(const uint8_t* picture, int width, int height, double scale, int* out_width,
                            int* out_height) {
  if (scale < 1.0) {
    *out_width = width;
    *out_height = height;
    // For a scale below one the input pointer itself is returned, so the caller must free it only
    // once.
    return const_cast<uint8_t*>(picture);
  }
  int w = int(width / scale), h = int(height / scale);
  *out_width = w;
  *out_height = h;
  // Allocates at least one byte, even when a large scale rounds the size down to zero.
  auto* out = static_cast<uint8_t*>(crt::malloc(size_t(std::max(w, 1)) * size_t(std::max(h, 1))));
  if (!out) {
    say("\n\nNot Enough Memory!\n\n");
    say("dst_x = %d   dst_y = %d\n", w, h);
    crt::exit(10);
  }
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = picture + size_t(int(y * scale)) * size_t(width);
    for (int x = 0; x < w; ++x) out[size_t(y) * size_t(w) + x] = row[int(x * scale)];
  }
  return out;
}

// Centre and scale are 16.16 fixed point; the window of 320 * scale by 200 * scale picture pixels
// is centred on the point, then pushed back inside the picture.
void render_zoom_view(uint8_t* target, const uint8_t* picture, int width, int height, int32_t centre_x,
                      int32_t centre_y, int32_t scale) {
  int64_t z = scale;
  int64_t cx = int64_t(centre_x) << 16, cy = int64_t(centre_y) << 16;
  int64_t left = cx >= 160 * z ? cx - 160 * z : 0;
  // A window wider than the picture yields a negative limit, which max turns into 0.
  left = std::max<int64_t>(std::min(left, (int64_t(width) << 16) - 320 * z), 0);
  int64_t top = cy >= 100 * z ? cy - 100 * z : 0;
  top = std::max<int64_t>(std::min(top, (int64_t(height) << 16) - 200 * z), 0);
  for (int k = 0; k < 200; ++k) {
    // At the right edge the last column would be the picture's width: held inside.
    int row = int(std::min<int64_t>((top + k * z) >> 16, height - 1));
    const uint8_t* source = picture + size_t(row) * size_t(width);
    for (int m = 0; m < 320; ++m)
      target[k * 320 + m] = source[std::min<int64_t>((left + (m + 1) * z) >> 16, width - 1)];
  }
}

void level_intro(int level) {
  if (level < 1 || level > kLevels) return;
  IntroPictures pics;
  read_intro_pictures(level, &pics);
  const int W = pics.width, H = pics.height;
  const int cx = intro_centre_x(level), cy = intro_centre_y(level);
  flush_mouse_buttons();
  set_mode_320x200_planar();
  // Drawing happens while the display shows offset 32000, so the first rows are not seen being
  // built.
  set_display_start(32000);  // an empty part of video memory while drawing
  set_dac_block(pics.palette);

  // The half-size copy, timed: a slower computer zooms in fewer, larger steps.
  uint32_t before = bios_ticks();
  int hw, hh;
  uint8_t* half = scale_picture_down(pics.picture, W, H, 2.0, &hw, &hh);
  // The copy costs no time here; counted as at least one tick, the zoom still
  // moves on its own.
  uint32_t taken = std::max<uint32_t>(bios_ticks() - before, 1);
  // A step of taken * 0.1 / 15 in 16.16: one tick gives 437, about 150 steps from 2.0 to 1.0;
  // three ticks give 1311, about 50 steps.
  auto zoom_step = int32_t(double(taken) * 0.1 / 15.0 * 65536.0 + 0.5);

  // Scroll down to the level's point by moving the display start.
  write_planar_rows(half, hw, 0, 200, 0);
  set_display_start(0);
  int target = cy / 2 - 100;
  bool skip = false;
  // Each step shows row r, moves down two rows and draws the two rows that become the new screen's
  // bottom; r + 202 <= hh keeps those rows within the copy.
  for (int r = 0; r < target && r + 202 <= hh && !skip;) {
    set_display_start(uint16_t(r * 80));
    r += 2;
    write_planar_rows(half + size_t(r + 198) * size_t(hw), hw, 0, 2, r + 198);
    skip = key_or_click();
  }
  // Whether the scroll finished or was skipped, the screen is redrawn at the target, held so 200
  // rows fit: level 1 gives 1079 / 2 - 100 = 439.
  int r = target;
  if (r + 200 > hh) r = hh - 200;
  write_planar_rows(half + size_t(r) * size_t(hw), hw, 0, 200, r);
  set_display_start(uint16_t(r * 80));
  // The second page must not overlap the first: at row 0 when the shown page starts at 200 or
  // below, otherwise just beneath it.
  int shown = r, hidden = r >= 200 ? 0 : r + 200;

  // Zoom from half size to full size, drawing into the page not on display.
  auto* view = static_cast<uint8_t*>(checked_malloc(64000));
  // Scale runs from 2.0 down to just above 1.0; each frame is drawn on the hidden page, shown, and
  // the pages then swap roles.
  for (int32_t z = 2 * kOne; z > kOne; z -= zoom_step) {
    if (key_or_click()) break;
    render_zoom_view(view, pics.picture, W, H, cx, cy, z);
    write_planar_rows(view, 320, 0, 200, hidden);
    set_display_start(uint16_t(hidden * 80));
    std::swap(shown, hidden);
  }
  // The full-size view, held inside the picture, on both pages.
  int x0 = std::clamp(cx - 160, 0, W - 320), y0 = std::clamp(cy - 100, 0, H - 200);
  const uint8_t* corner = pics.picture + size_t(y0) * size_t(W);
  write_planar_rows(corner, W, x0, 200, hidden);
  set_display_start(uint16_t(hidden * 80));
  std::swap(shown, hidden);
  write_planar_rows(corner, W, x0, 200, hidden);
  crt::free(view);
  crt::free(half);
  crt::free(pics.picture);
  pics.picture = nullptr;

  // The card is drawn only on the page currently shown.
  draw_planar_bitmap(pics.level_picture, kScreen + uint32_t(shown) * 80, 68, 34, kLevelPictureWidth,
                     kLevelPictureHeight);
  uint32_t last = bios_ticks();
  int changes = 0;
  // Ends on a key or a click, or after 91 tick changes, about five seconds.
  while (!key_or_click() && changes <= kLevelPictureTicks) {
    pc::idle();
    uint32_t tick = bios_ticks();
    if (tick != last) {
      last = tick;
      ++changes;
    }
  }
  flush_mouse_buttons();
  free_intro_pictures(&pics);
}

// --- the two display operations --------------------------------------------------------

void set_display_start(uint16_t offset) {
  while (!(pc::inp(0x3DA) & 0x08)) pc::idle();
  while (pc::inp(0x3DA) & 0x08) pc::idle();
  // CRTC registers 0x0C and 0x0D hold the start address, high byte first; writing them right after
  // a retrace ends leaves both in place before the next retrace latches them.
  pc::outp(0x3D4, 0x0C);
  pc::outp(0x3D5, uint8_t(offset >> 8));
  pc::outp(0x3D4, 0x0D);
  pc::outp(0x3D5, uint8_t(offset));
  // The new start is also kept in the BIOS data area's video page offset.
  pc::poke16(pc::kBdaVideoPageOffset, offset);
}

}  // namespace ztxb
