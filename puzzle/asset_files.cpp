#include "puzzle/asset_files.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/devices/vga.h"
#include "puzzle/main_loop.h"
#include "puzzle/mouse_palette.h"
#include "puzzle/pipeline_3d.h"
#include "puzzle/play_board.h"
#include "puzzle/puzzle_state.h"
#include "puzzle/rasteriser.h"

namespace ztxb {

uint8_t read_u8(crt::FILE* f) {
  int c = crt::fgetc(f);
  return c == EOF ? 0 : uint8_t(c);
}

uint16_t read_u16(crt::FILE* f) {
  uint8_t b[2] = {};
  crt::fread(b, 1, 2, f);
  return uint16_t(b[0] | (b[1] << 8));
}

uint32_t read_u32(crt::FILE* f) {
  uint8_t b[4] = {};
  crt::fread(b, 1, 4, f);
  return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

float read_f32(crt::FILE* f) {
  uint32_t u = read_u32(f);
  float v;
  std::memcpy(&v, &u, 4);
  return v;
}

namespace {

// The bytes from the file's position to its end.
uint32_t bytes_left(crt::FILE* f) {
  long here = crt::ftell(f), end = crt::filelength(crt::fileno(f));
  return end > here ? uint32_t(end - here) : 0;
}

// Decodes rows of runs from at most `budget` bytes of the file: each row runs
// until `padded` pixels, of which the first `width` are stored at `target`
// (`width` bytes a row). A run is cut at its row's end and decoding stops at
// the end of the chunk, so a damaged chunk never writes outside its picture;
// whatever it leaves out keeps the target's contents.
void decode_rows(crt::FILE* f, uint32_t budget, int width, int padded, int rows, uint32_t target) {
  std::vector<uint8_t> row(size_t(std::max(width, 1)));
  uint32_t used = 0;
  for (int y = 0; y < rows && used < budget; ++y) {
    int stored = 0;
    while (stored < padded && used < budget) {
      int b = crt::fgetc(f);
      if (b == EOF) {
        used = budget;
        break;
      }
      ++used;
      int count = 1, value = b;
      if ((b & 0xC0) == 0xC0) {
        count = b & 0x3F;
        if (used >= budget) break;
        value = crt::fgetc(f);
        if (value == EOF) {
          used = budget;
          break;
        }
        ++used;
      }
      int end = stored + std::min(count, padded - stored);
      if (stored < width) std::fill(row.begin() + stored, row.begin() + std::min(end, width), uint8_t(value));
      stored = end;
    }
    int n = std::min(stored, width);
    if (n > 0) pc::vga_write(target + uint32_t(y) * uint32_t(width), row.data(), uint32_t(n));
  }
}

// A screen chunk at `offset`: 200 rows of 320 pixels, then 12 and a palette of
// 8-bit values.
void read_screen_chunk(crt::FILE* f, uint32_t offset, uint32_t target, bool with_palette, const char* error,
                       int number) {
  crt::fseek(f, long(offset), SEEK_SET);
  uint32_t n = read_u32(f);
  uint32_t base = offset + 4;
  if (with_palette) {
    uint8_t pal[768] = {};
    if (n >= 769) crt::fseek(f, long(base + n - 769), SEEK_SET);
    if (n < 769 || read_u8(f) != 12) fatal(true, error, number);
    crt::fread(pal, 1, 768, f);
    for (int i = 0; i < 768; ++i) puzzle->palette[i] = uint8_t(pal[i] >> 2);
    crt::fseek(f, long(base), SEEK_SET);
  }
  decode_rows(f, n >= 769 ? n - 769 : n, 320, 320, 200, target);
  if (with_palette) upload_dac_palette();
}

}  // namespace

void read_rle_picture(crt::FILE* f, int width, int height, uint32_t target) {
  uint32_t n = read_u32(f);
  if (n == 0) return;
  long start = crt::ftell(f);
  decode_rows(f, n, width, width + (width & 1), height, target);
  crt::fseek(f, start + long(n), SEEK_SET);
}

bool read_rle_bitmap(crt::FILE* f, int16_t* width, int16_t* height, uint8_t** bitmap) {
  *bitmap = nullptr;
  *width = *height = 0;
  uint32_t n = read_u32(f);
  if (n == 0) return true;
  uint16_t w = read_u16(f), h = read_u16(f);
  // A damaged size would otherwise ask for gigabytes and end the game as
  // out of memory, never naming the file. The file's length is asked only
  // for a picture larger than the screen: none of the game's is, and every
  // file call costs the time a start-up is paced by.
  uint64_t pixels = uint64_t(w + (w & 1)) * h;
  if (w > 0x7FFF || h > 0x7FFF || pixels > uint64_t(n) * 32) return false;
  if (pixels > 64000 && n > bytes_left(f)) return false;
  long start = crt::ftell(f);
  *width = int16_t(w);
  *height = int16_t(h);
  uint8_t* b = static_cast<uint8_t*>(checked_calloc(std::max<size_t>(size_t(w) * h, 1)));
  decode_rows(f, n, w, w + (w & 1), h, lin(b));
  crt::fseek(f, start + long(n), SEEK_SET);
  *bitmap = b;
  return true;
}

void load_screen(int number, uint32_t target, bool with_palette) {
  crt::FILE* f = crt::fopen("SCRS.DAT", "rb");
  if (!f) fatal(true, "SCRS.DAT not found.\n");
  crt::fseek(f, long(4 * number), SEEK_SET);
  uint32_t offset = read_u32(f);
  read_screen_chunk(f, offset, target, with_palette, "Error reading screen %d palette in SCRS.DAT\n", number);
  crt::fclose(f);
}

crt::FILE* open_misc_entry(int entry) {
  crt::FILE* f = crt::fopen("MISC.DAT", "rb");
  if (!f) fatal(true, "MISC.DAT not found.\n");
  crt::fseek(f, long(4 * entry), SEEK_SET);
  uint32_t offset = read_u32(f);
  crt::fseek(f, long(offset), SEEK_SET);
  return f;
}

void read_misc_picture(int entry, int width, int height, uint32_t target) {
  crt::FILE* f = open_misc_entry(entry);
  read_rle_picture(f, width, height, target);
  crt::fclose(f);
}

void read_misc_bitmap(int entry, uint8_t** bitmap, int16_t* width, int16_t* height) {
  crt::FILE* f = open_misc_entry(entry);
  if (!read_rle_bitmap(f, width, height, bitmap)) fatal(true, "MISC.DAT is damaged.\n");
  crt::fclose(f);
}

void read_exit_screen(int number, bool with_palette, uint32_t target) {
  crt::FILE* f = open_misc_entry(kMiscExitScreens);
  long table = crt::ftell(f);
  crt::fseek(f, table + 2 + 4 * number, SEEK_SET);
  uint32_t offset = read_u32(f);
  read_screen_chunk(f, offset, target, with_palette, "Error reading exit screen %d palette in MISC.DAT\n", number);
  crt::fclose(f);
}

void read_creature_sprites() {
  crt::FILE* f = crt::fopen("SPRITES.DAT", "rb");
  if (!f) fatal(true, "SPRITES.DAT not found.\n");
  for (int c = 0; c < puzzle->creature_count; ++c) {
    Creature& cr = puzzle->creatures[c];
    // The directory has no length: the search ends at the end of the file, so
    // a name that is not there cannot run it past what was written; and where
    // the frames of an entry read so far begin, since the frames follow the
    // directory, so a file of any length is read no further than that.
    crt::fseek(f, 2, SEEK_SET);
    bool found = false;
    uint32_t offset = 0, frames_begin = UINT32_MAX;
    uint8_t entry[14];
    for (uint32_t at = 2; at + 14 <= frames_begin && crt::fread(entry, 1, 14, f) == 14; at += 14) {
      char name[11] = {};
      std::memcpy(name, entry, 10);
      uint32_t entry_offset = uint32_t(entry[10]) | (uint32_t(entry[11]) << 8) | (uint32_t(entry[12]) << 16) |
                              (uint32_t(entry[13]) << 24);
      if (std::strcmp(name, cr.name) == 0) {
        offset = entry_offset;
        found = true;
        break;
      }
      frames_begin = std::min(frames_begin, entry_offset);
    }
    if (!found) fatal(false, "Error in board file at creatures.\n");
    uint32_t frames[kCreatureFrames];
    crt::fseek(f, long(offset), SEEK_SET);
    for (uint32_t& fr : frames) fr = read_u32(f);
    for (int k = 0; k < kCreatureFrames; ++k) {
      crt::fseek(f, long(frames[k]), SEEK_SET);
      int16_t w, h;
      uint8_t* bitmap;
      if (!read_rle_bitmap(f, &w, &h, &bitmap)) fatal(true, "SPRITES.DAT is damaged.\n");
      cr.frame_bitmap[k] = bitmap;
      cr.frame_width[k] = w;
      cr.frame_height[k] = h;
      cr.half_width[k] = int32_t(w) << 15;  // width / 2.0 in 16.16
      cr.half_height[k] = int32_t(h) << 15;
    }
  }
  for (int c = 0; c < puzzle->creature_count; ++c) {
    Creature& cr = puzzle->creatures[c];
    for (auto& m : cr.motion) m = 0u;
    for (int i = 0; i < 3; ++i) cr.camera[i] = int32_t(cr.world[i]);
    cr.behaviour = 1;
    cr.behaviour_timer = 6;
  }
  crt::fclose(f);
}

void read_panel_images() {
  crt::FILE* f = crt::fopen("BUTTONS.DAT", "rb");
  if (!f) fatal(false, "BUTTONS.DAT not found.\n");
  uint32_t table[68];
  for (uint32_t& t : table) t = read_u32(f);
  for (int b = 0; b < kPanelButtons; ++b) {
    PanelButton& pb = panel_buttons[b];
    int w = pb.x2 - pb.x1 + 1, h = pb.y2 - pb.y1 + 1;
    if (w <= 0 || h <= 0) continue;
    crt::fseek(f, long(table[b]), SEEK_SET);
    uint32_t states[3];
    for (uint32_t& s : states) s = read_u32(f);
    for (int s = 0; s < 3; ++s) {
      crt::fseek(f, long(states[s]), SEEK_SET);
      if (read_u32(f) == 0) continue;  // no picture for this state
      crt::fseek(f, long(states[s]), SEEK_SET);
      uint8_t* image = static_cast<uint8_t*>(checked_calloc(size_t(w) * h));
      read_rle_picture(f, w, h, lin(image));
      pb.image[s] = image;
    }
  }
  for (int g = 0; g < 36; ++g) {
    crt::fseek(f, long(table[32 + g]), SEEK_SET);
    crt::fseek(f, long(read_u32(f)), SEEK_SET);
    int16_t w, h;
    uint8_t* bitmap;
    if (!read_rle_bitmap(f, &w, &h, &bitmap)) fatal(false, "BUTTONS.DAT is damaged.\n");
    if (g < 26) {
      puzzle->letter_glyph[g] = bitmap;
      puzzle->letter_width[g] = w;
      puzzle->letter_height[g] = h;
    } else {
      puzzle->digit_glyph[g - 26] = bitmap;
      puzzle->digit_width[g - 26] = w;
      puzzle->digit_height[g - 26] = h;
    }
  }
  crt::fclose(f);

  f = crt::fopen("HELPMSG.DAT", "rb");
  if (!f) fatal(false, "HELPMSG.DAT not found.\n");
  for (int b = 0; b < 24; ++b) {
    crt::fseek(f, long(4 * b), SEEK_SET);
    crt::fseek(f, long(read_u32(f)), SEEK_SET);
    int16_t w, h;
    uint8_t* bitmap;
    if (!read_rle_bitmap(f, &w, &h, &bitmap)) fatal(false, "HELPMSG.DAT is damaged.\n");
    panel_buttons[b].help_width = w;
    panel_buttons[b].help_picture = bitmap;
  }
  crt::fclose(f);
}

void free_panel_images() {
  for (PanelButton& pb : panel_buttons) {
    for (auto& image : pb.image) {
      crt::free(image.get());
      image = nullptr;
    }
    crt::free(pb.help_picture.get());
    pb.help_picture = nullptr;
  }
}

void set_view_layout() {
  set_mouse_limits(6, 3, 633, 196);
  puzzle->centre_column = 160;
  puzzle->vertical_scale = 85 * kOne;
  puzzle->view_left = 0;
  puzzle->view_top = puzzle->help_line ? 7 : 0;
  puzzle->view_right = 320;
  puzzle->view_bottom = 153;
  reset_dirty_rects();
}

void show_panel_picture() {
  PuzzleState& p = *puzzle;
  if (p.board_picture) pc::vga_write(kScreen, p.board_picture.get(), 64000);
  if (p.gauge_row == 0) return;
  for (int r = 0; r < 23; ++r) {
    pc::vga_read(p.gauge_background[r], kScreen + uint32_t((161 + r) * 320 + 225), 17);
    p.gauge_saved[r] = 1;
  }
  if (const uint8_t* marker = panel_buttons[21].image[0].get())
    for (int r = 0; r < 8; ++r) std::memcpy(p.gauge_marker[r], marker + r * 17, 17);
  draw_zoom_gauge();
}

}  // namespace ztxb
