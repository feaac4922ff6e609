// What the display shows: the VGA's state turned into an RGB picture (as the
// monitor would show it at the last retrace), and the three screen dumps.
//
//   .png  the picture in any mode, at the mode's own resolution (text mode 3:
//         720 x 400 with 9-dot cells), with the mouse pointer drawn in
//   .txt  the text of a text mode as UTF-8, one line a row (trailing blanks
//         dropped), every row ended by "\n"
//   .hash the picture's digest (screen_hash below) and a new line
//   .bin  the raw video state, little-endian:
//           0   "PCVIDEO1"
//           8   u16 mode (the BIOS mode number, or the VESA mode)
//           10  u8 kind: 0 text, 1 16-colour planar, 2 256-colour, 3 VESA 8-bit, 4 VESA 16-bit
//           11  u8 pixel mask
//           12  u16 width, u16 height (text: columns and rows; else pixels)
//           16  u16 cursor column, u16 cursor row (0xFFFF, 0xFFFF when hidden or not text)
//           20  u32 size of the body
//           24  body: text: width x height cells of (character, attribute);
//               16- and 256-colour and VESA 8-bit: one colour index a pixel;
//               VESA 16-bit: one u16 5:6:5 value a pixel
//           then 16 bytes of attribute palette and 768 bytes of DAC (6-bit r, g, b)
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pc {

struct Frame {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0xRRGGBB, row after row
  uint32_t& at(int x, int y) { return pixels[size_t(y) * width + x]; }
  uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

// Columns left .. right - 1 of rows top .. bottom - 1.
struct FrameRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// Drawn over the picture at presentation (the mouse driver's pointer); never
// written into video memory, so programs that copy the screen see no pointer.
using FrameOverlay = std::function<void(Frame&)>;
// `state` digests what the overlay draws from (where the pointer is, its
// shape): the same digest and the same VGA draw the same picture. `extent`
// gives where in a picture it would draw now (none: anywhere).
void set_frame_overlay(FrameOverlay fn, std::function<uint64_t()> state = nullptr,
                       std::function<FrameRect(const Frame&)> extent = nullptr);

// Changes when the picture may have changed: the VGA's count of changes and
// the overlay's digest together. The window draws only when it moved.
uint64_t picture_generation();

// Redraws one character cell of a text-mode picture with another character
// and attribute (the mouse driver's text pointer).
void draw_text_cell(Frame& f, int col, int row, uint8_t ch, uint8_t attr);

// The picture now. Text modes need the console fonts: a missing font ends the
// program with a platform error naming it.
Frame render_screen(bool with_overlay = true);
// The same into `f`, whose memory is used again when the size is the same.
void render_screen_into(Frame& f, bool with_overlay = true);
// Brings `f`, the picture without the overlay as of the VGA's count of
// changes `as_of` (0: none yet), up to the picture now, and `as_of` with it:
// only the rows drawn from video memory written since are drawn again, all
// of them after a change that may alter every pixel (a register, the DAC, a
// mode, the start address). `drawn` flags the rows drawn; true when that is
// all of them.
bool update_screen(Frame& f, uint64_t& as_of, std::vector<uint8_t>& drawn);
// Where the overlay would draw on `f` now (all of it for an overlay that does
// not say; none without one), and the overlay drawn.
FrameRect overlay_extent(const Frame& f);
void draw_overlay(Frame& f);

// What the headset's screens show, for the window: with its display in
// stereo, the left and the right eye side by side at 4:3 each, centred in a
// 4:3 picture (640 x 480 from a 640 x 480 mode), in the headset's own
// palette; without a headset, or with its display normal (one picture to
// both eyes), the monitor's picture.
Frame render_headset_view();
// Writes it as a .png or a .hash (its digest), whole or not at all.
bool dump_headset_view(const std::string& path, std::string& error);

// A digest of the picture without the overlay: 16 hex digits.
std::string screen_hash();
std::string frame_hash(const Frame& f);

// The text of a text mode; false (with a message) in a graphics mode.
bool screen_text(std::string& out, std::string& error);
std::string screen_state();  // the .bin bytes

// Writes a dump by the file's extension (.png, .txt, .bin, .hash). The file
// appears whole or not at all: it is written beside and renamed into place.
// A .txt of a graphics mode is an empty file, and `note` says why.
bool dump_screen(const std::string& path, std::string& error, std::string* note = nullptr);

// A host file written whole or not at all, as the dumps are (also the files a
// card's installation leaves on drive C:); false with a message when it could not.
bool write_file_atomically(const std::string& path, const std::string& bytes, std::string& error);
bool write_png(const std::string& path, const Frame& f, std::string& error);

// The picture as a 4:3 monitor shows it, for the window: every pixel
// `scale` times as wide, and rows repeated (some once more than others) to
// the height of a 4:3 picture of that width (320 x 200 at scale 3 is
// 960 x 720; 640 x 480 at scale 2 is 1280 x 960).
void display_size(int width, int height, int scale, int& out_width, int& out_height);
Frame scale_for_display(const Frame& f, int scale);
// The same into rows of `pitch` pixels at `out` (the window's own memory).
void scale_for_display_into(const Frame& f, int scale, uint32_t* out, size_t pitch);

// Where `now` differs from `before` (a picture of the same size): bands of
// changed rows, each as wide as the columns that changed in it, top to
// bottom; at most `limit` (the last takes in the rest). None when equal.
// With `rows`, only the rows it flags are looked at (the rest are the same).
std::vector<FrameRect> changed_rects(const Frame& before, const Frame& now, size_t limit = 16,
                                     const std::vector<uint8_t>* rows = nullptr);
// The same for a picture kept up to date: brings the rows of `shown` that
// `rows` flags (the rest are the same) to the picture now, whose row y is
// `now_row(y)`, copying only what changed, and gives the parts
// changed_rects(shown as it was, now, limit, &rows) gives.
std::vector<FrameRect> take_changes(Frame& shown, const std::function<const uint32_t*(int)>& now_row, size_t limit,
                                    const std::vector<uint8_t>& rows);
// Where `area` of the picture lands in it scaled for display.
FrameRect display_rect(const Frame& f, int scale, const FrameRect& area);
// Only that part of the scaled picture, at the places scale_for_display_into
// gives it (`out` is still where the whole picture's first row starts).
void scale_for_display_into(const Frame& f, int scale, uint32_t* out, size_t pitch, const FrameRect& area);

// Code page 437 to Unicode (0 shows as a blank).
char32_t cp437_to_unicode(uint8_t c);
void append_utf8(std::string& s, char32_t u);

}  // namespace pc
