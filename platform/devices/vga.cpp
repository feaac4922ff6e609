/*
 * Emulates a VGA adapter: its port registers, its video memory and the timing of its frames.
 * Register writes arrive through write8 and are counted either as changes that only steer memory
 * access or as changes to the whole picture. Program memory accesses enter through the vga_*
 * functions and mem_write/mem_read, where split_range routes each address to the graphics window,
 * text memory, an unused hole or ordinary RAM. The window is stored as planar cells of four bytes,
 * as chain-4 bytes, or as a banked linear buffer in a VESA mode. Writes compare each block before
 * they stamp it with the next change count. A retrace event each frame latches the start address
 * and calls the named listeners; reset schedules the first one.
 */
#include "platform/devices/vga.h"

#include <algorithm>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/devices/changed_blocks.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/trace.h"

namespace pc {

namespace {

// Ports.
constexpr uint16_t kAttributePort = 0x3C0;      // index and data by turns; 3C1h reads data
constexpr uint16_t kAttributeReadPort = 0x3C1;
constexpr uint16_t kMiscWritePort = 0x3C2;      // reads input status 0
constexpr uint16_t kSequencerIndexPort = 0x3C4;
constexpr uint16_t kSequencerDataPort = 0x3C5;
constexpr uint16_t kPelMaskPort = 0x3C6;
constexpr uint16_t kDacReadIndexPort = 0x3C7;   // reads the DAC state
constexpr uint16_t kDacWriteIndexPort = 0x3C8;
constexpr uint16_t kDacDataPort = 0x3C9;
constexpr uint16_t kFeatureReadPort = 0x3CA;
constexpr uint16_t kMiscReadPort = 0x3CC;
constexpr uint16_t kGraphicsIndexPort = 0x3CE;
constexpr uint16_t kGraphicsDataPort = 0x3CF;
constexpr uint16_t kCrtcIndexPort = 0x3D4;
constexpr uint16_t kCrtcDataPort = 0x3D5;
constexpr uint16_t kInputStatus1Port = 0x3DA;  // reads input status 1 (resets the attribute flip-flop); writes the feature control

// Register indices.
constexpr int kCrtcHorizontalDisplayEnd = 0x01;
constexpr int kCrtcOverflow = 0x07;
constexpr int kCrtcMaxScanLine = 0x09;
constexpr int kCrtcCursorStart = 0x0A;
constexpr int kCrtcCursorEnd = 0x0B;
constexpr int kCrtcVerticalRetraceEnd = 0x11;  // bit 7 protects registers 0-7
constexpr int kCrtcVerticalDisplayEnd = 0x12;
// CRTC indices at or above this count read back as FFh, and writes to them are dropped.
constexpr int kCrtcRegisters = 25;
constexpr int kGraphicsMisc = 0x06;  // bit 0 graphics, bits 2-3 memory map
constexpr int kGraphicsRegisters = 9;
constexpr int kAttributeModeControl = 0x10;  // bit 6: 8-bit colour
// The attribute data index keeps five bits, and writes whose index is at or above 21 are dropped.
constexpr int kAttributeRegisters = 21;
// The sequencer index is taken to three bits, and writes whose index is 5, 6 or 7 are dropped.
constexpr int kSequencerRegisters = 5;

// Status bits.
constexpr uint8_t kInputStatus0 = 0x70;         // no switch sense, no CRT interrupt
constexpr uint8_t kStatusDisplayDisabled = 0x01;  // horizontal or vertical blanking
constexpr uint8_t kStatusVerticalRetrace = 0x08;

// A0000h-AFFFFh is the 64 KiB graphics window, B0000h-B7FFFh a hole that reads FFh and ignores
// writes, and B8000h-BFFFFh the 32 KiB of text memory.
constexpr uint32_t kWindowBase = 0xA0000;
constexpr uint32_t kWindowEnd = 0xB0000;
constexpr uint32_t kTextBase = 0xB8000;
constexpr uint32_t kTextEnd = 0xC0000;

// Vertical blanking of a 449-line frame at 70 Hz: about 45 lines, 1.43 ms.
constexpr Ticks kRetraceTicks = kPitHz * 45 / 449 / 70;
// One scan line at 31.47 kHz, in sub-ticks; the last fifth of it is blanked.
constexpr int64_t kLineSub = kSubTicks * kPitHz / 31469;

// One mode's full register load: the misc output, then the sequencer, CRTC, graphics and attribute
// registers, copied by load_standard_mode with exactly these counts.
struct ModeRegs {
  uint8_t misc;
  uint8_t seq[5];
  uint8_t crtc[25];
  uint8_t gc[9];
  uint8_t ac[21];
};

// The register sets the BIOS loads for the standard modes.
constexpr ModeRegs kText80 = {
    0x67,
    {0x03, 0x00, 0x03, 0x00, 0x02},
    {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
     0x0C, 0x00, 0x0F, 0x08, 0x00},
};
// Same as kText80 but for sequencer register 1 (08h rather than 00h) and the horizontal CRTC
// timings; horizontal display end 27h gives 40 columns.
constexpr ModeRegs kText40 = {
    0x67,
    {0x03, 0x08, 0x03, 0x00, 0x02},
    {0x2D, 0x27, 0x28, 0x90, 0x2B, 0xA0, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x14, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
     0x0C, 0x00, 0x0F, 0x08, 0x00},
};
// Graphics misc 05h selects graphics with memory map 1, and attribute mode 01h leaves 8-bit colour
// off, so kind() is Planar16. Width is (4Fh + 1) * 8 = 640. Height is DFh + 256 (overflow bit 1) +
// 1 = 480, with one scan line per row.
constexpr ModeRegs kMode12 = {
    0xE3,
    {0x03, 0x01, 0x0F, 0x00, 0x06},
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0x0B, 0x3E, 0x00, 0x40, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0xEA, 0x8C, 0xDF, 0x28, 0x00, 0xE7, 0x04, 0xE3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x0F, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F,
     0x01, 0x00, 0x0F, 0x00, 0x00},
};
constexpr ModeRegs kMode13 = {
    0x63,
    {0x03, 0x01, 0x0F, 0x00, 0x0E},
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
     0x41, 0x00, 0x0F, 0x00, 0x00},
};

// Rotates right by n, which is 0-7 here. For example, ror8(0x81, 1) is 0xC0. The rotate count of
// write modes 0 and 3 comes through this.
inline uint8_t ror8(uint8_t v, int n) { return n ? uint8_t((v >> n) | (v << (8 - n))) : v; }

}  // namespace

// The VESA modes offered: the number, the width, the height and the bits per pixel. The list is
// built once and kept for the life of the program.
const std::vector<VesaMode>& vesa_modes() {
  static const std::vector<VesaMode> m = {
      {0x101, 640, 480, 8},
      {0x10E, 320, 200, 16},
      {0x111, 640, 480, 16},
  };
  return m;
}

// Only the low nine bits are compared, so flag bits above them do not matter. For example, 4111h
// finds mode 111h. An unknown number gives null.
const VesaMode* find_vesa_mode(uint16_t number) {
  for (const VesaMode& m : vesa_modes())
    if (m.number == (number & 0x1FF)) return &m;
  return nullptr;
}

// Each written table holds one entry per block of its memory, so vram_written_ has kVramSize >>
// kBlockBits entries.
Vga::Vga()
    : vram_(kVramSize),
      text_(kTextSize),
      vram_written_(kVramSize >> kBlockBits),
      text_written_(kTextSize >> kBlockBits) {
  retrace_event_.set_callback([this] { retrace(); }, "vga-retrace");
}

// The one adapter, built on first use.
Vga& vga() {
  static Vga v;
  return v;
}

// Starts the adapter in mode 3, text at 80 columns, with the EGA palette. Frame counting restarts
// here, and the first retrace is scheduled one frame on.
void Vga::reset() {
  changed_whole();
  std::memset(vram_.data(), 0, vram_.size());
  std::memset(text_.data(), 0, text_.size());
  std::memset(latch_, 0, sizeof latch_);
  std::memset(seq_, 0, sizeof seq_);
  std::memset(gc_, 0, sizeof gc_);
  std::memset(crtc_, 0, sizeof crtc_);
  std::memset(ac_, 0, sizeof ac_);
  seq_index_ = gc_index_ = crtc_index_ = ac_index_ = 0;
  ac_flip_ = false;
  feature_ = 0;
  pel_mask_ = 0xFF;
  dac_write_index_ = dac_read_index_ = dac_write_comp_ = dac_read_comp_ = 0;
  dac_reading_ = false;
  vesa_mode_ = 0;
  bank_ = 0;
  load_standard_mode(3);
  load_default_palette(3);
  frames_ = 0;
  latched_start_ = 0;
  frame_start_ = now();
  schedule_retrace();
}

// Listeners are keyed by name. Setting a name again replaces the earlier function and moves it to
// the end of the call order. An empty function only removes the name.
void Vga::set_retrace_listener(const std::string& name, std::function<void()> fn) {
  auto it = std::find_if(listeners_.begin(), listeners_.end(), [&](auto& p) { return p.first == name; });
  if (it != listeners_.end()) listeners_.erase(it);
  if (fn) listeners_.emplace_back(name, std::move(fn));
}

// Bit 7 of the mode number is ignored. Modes not listed return false and change nothing. On
// success the registers are replaced and any VESA mode and bank are cleared, but memory and the
// palette are left as they are.
bool Vga::load_standard_mode(uint8_t mode) {
  const ModeRegs* r = nullptr;
  switch (mode & 0x7F) {
    case 0: case 1: r = &kText40; break;
    case 2: case 3: r = &kText80; break;
    case 0x12: r = &kMode12; break;
    case 0x13: r = &kMode13; break;
    default: return false;
  }
  changed_whole();
  misc_ = r->misc;
  std::memcpy(seq_, r->seq, 5);
  std::memcpy(crtc_, r->crtc, 25);
  std::memcpy(gc_, r->gc, 9);
  std::memcpy(ac_, r->ac, 21);
  vesa_mode_ = 0;
  bank_ = 0;
  return true;
}

// A VESA mode sits on the mode 13h register set. vesa_mode_ keeps the table's number, not the
// caller's flag bits. An unknown mode returns false with nothing changed.
bool Vga::enter_vesa_mode(uint16_t mode) {
  const VesaMode* m = find_vesa_mode(mode);
  if (!m) return false;
  load_standard_mode(0x13);
  vesa_mode_ = m->number;
  bank_ = 0;
  changed_whole();
  return true;
}

void Vga::clear_graphics_memory() {
  changed_whole();
  std::memset(vram_.data(), 0, vram_.size());
}

// cell is stored low byte first, into byte 0 then byte 1. The min() bounds the last copy when
// kTextSize is not a power of two.
void Vga::clear_text_memory(uint16_t cell) {
  changed_whole();
  // The first cell copied over twice the length each time: a mode set costs
  // a few block copies, not a loop over every cell.
  text_[0] = uint8_t(cell);
  text_[1] = uint8_t(cell >> 8);
  for (uint32_t filled = 2; filled < kTextSize; filled *= 2)
    std::memcpy(&text_[filled], &text_[0], std::min(filled, kTextSize - filled));
}

// The palettes the BIOS loads: the 64 EGA colours for the 16-colour and text
// modes; for mode 13h the CGA colours, a grey ramp and nine hue wheels.
void Vga::load_default_palette(uint8_t mode) {
  // For example, i = 14h sets bit 2, giving red 42, and bit 4, giving green 21, so the result is
  // (42, 21, 0).
  auto ega = [](int i, uint8_t* c) {
    // Bits 0-2: blue, green, red at 2/3; bits 3-5: the same at 1/3.
    c[0] = uint8_t(((i >> 2) & 1) * 42 + ((i >> 5) & 1) * 21);
    c[1] = uint8_t(((i >> 1) & 1) * 42 + ((i >> 4) & 1) * 21);
    c[2] = uint8_t(((i >> 0) & 1) * 42 + ((i >> 3) & 1) * 21);
  };
  changed_whole();
  std::memset(dac_, 0, sizeof dac_);
  // Modes other than 13h get only the first 64 entries; the other 192 stay zero.
  if ((mode & 0x7F) != 0x13) {
    for (int i = 0; i < 64; ++i) ega(i, dac_[i]);
    return;
  }
  static const uint8_t cga[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                  0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
  // Entries 0-15 take the EGA colours that the text modes' attribute registers select, so colour 6
  // is index 14h.
  for (int i = 0; i < 16; ++i) ega(cga[i], dac_[i]);
  static const uint8_t grey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int i = 0; i < 16; ++i) dac_[16 + i][0] = dac_[16 + i][1] = dac_[16 + i][2] = grey[i];
  // Each wheel: 24 hues from blue through magenta, red, yellow, green and cyan,
  // at one intensity (hi) and one saturation (lo).
  static const uint8_t wheels[9][5] = {
      {0, 16, 31, 47, 63},   {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
      {0, 7, 14, 21, 28},    {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
      {0, 4, 8, 12, 16},     {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
  };
  // Nine wheels of 24 hues fill entries 32-247; 248-255 stay zero from the memset.
  int n = 32;
  for (const auto& w : wheels) {
    for (int h = 0; h < 24; ++h) {
      // Position of each component around the wheel: rising, full, falling, low.
      auto level = [&](int phase) {
        // Steps past this component's start, wrapped to 0-23. For example, h = 0 with phase 8
        // gives (-8 % 24 + 24) % 24 = 16, the low part, so the component is w[0].
        int p = ((h - phase) % 24 + 24) % 24;
        if (p < 4) return w[p];
        if (p < 12) return w[4];
        if (p < 16) return w[4 - (p - 12)];
        return w[0];
      };
      dac_[n][0] = level(0);    // red rises first, toward magenta
      dac_[n][1] = level(8);    // green rises toward yellow
      dac_[n][2] = level(16);   // blue rises toward cyan
      ++n;
    }
  }
}

// The index wraps to 0-255, and each component keeps its low six bits.
void Vga::set_dac(int i, uint8_t r, uint8_t g, uint8_t b) {
  changed_whole();
  dac_[i & 0xFF][0] = r & 0x3F;
  dac_[i & 0xFF][1] = g & 0x3F;
  dac_[i & 0xFF][2] = b & 0x3F;
}

// The pel mask is applied to the index first. Each 6-bit level is widened to eight bits by
// repeating its top two bits: 63 becomes 252 | 3 = 255, and 32 becomes 130. The result is packed
// as 0xRRGGBB.
uint32_t Vga::rgb(uint8_t index) const {
  const uint8_t* c = dac_[index & pel_mask_];
  auto w = [](uint8_t v) { return uint32_t((v << 2) | (v >> 4)); };
  return (w(c[0]) << 16) | (w(c[1]) << 8) | w(c[2]);
}

// A VESA mode decides by its bits per pixel. Otherwise graphics misc bit 0 separates text from
// graphics, and attribute mode bit 6 separates 256 colours from 16 planes.
VideoKind Vga::kind() const {
  if (vesa_mode_) return find_vesa_mode(vesa_mode_)->bits == 8 ? VideoKind::Linear8 : VideoKind::Linear16;
  if (!(gc_[kGraphicsMisc] & 1)) return VideoKind::Text;
  if (ac_[kAttributeModeControl] & 0x40) return VideoKind::Colour256;
  return VideoKind::Planar16;
}

// The horizontal display end counts character clocks less one: eight pixels each in planar modes,
// four in 256-colour modes.
int Vga::width() const {
  switch (kind()) {
    case VideoKind::Text: return text_columns();
    case VideoKind::Planar16: return (crtc_[kCrtcHorizontalDisplayEnd] + 1) * 8;
    case VideoKind::Colour256: return (crtc_[kCrtcHorizontalDisplayEnd] + 1) * 4;
    default: return find_vesa_mode(vesa_mode_)->width;
  }
}

// The vertical display end has ten bits, with bits 8 and 9 taken from the overflow register. Bit 7
// of the max scan line halves the line count, and its low five bits give the scan lines per row.
int Vga::height() const {
  if (vesa_mode_) return find_vesa_mode(vesa_mode_)->height;
  int lines = crtc_[kCrtcVerticalDisplayEnd] + ((crtc_[kCrtcOverflow] & 0x02) ? 256 : 0) +
              ((crtc_[kCrtcOverflow] & 0x40) ? 512 : 0) + 1;
  int repeat = (crtc_[kCrtcMaxScanLine] & 0x1F) + 1;
  if (crtc_[kCrtcMaxScanLine] & 0x80) lines /= 2;
  if (kind() == VideoKind::Text) return std::max(1, lines / repeat);
  return std::max(1, lines / repeat);
}

// Bit 5 of the cursor start turns the cursor off. Otherwise the cursor is shown only when its
// start line is not below its end line and is inside the character cell.
bool Vga::text_cursor_visible() const {
  uint8_t start = crtc_[kCrtcCursorStart], end = crtc_[kCrtcCursorEnd] & 0x1F;
  if (start & 0x20) return false;
  return (start & 0x1F) <= end && (start & 0x1F) < text_char_height();
}

// --- retrace --------------------------------------------------------------------

void Vga::schedule_retrace() {
  // Frame n starts at n * kPitHz / 70 after the reset: exact over any run.
  Ticks next = (Ticks(frames_) + 1) * kPitHz / kRefreshHz;
  // The frame time comes from the frame count, not from now(), so a late callback does not push
  // later frames back.
  retrace_event_.schedule_at(next);
}

// The start address is taken once per frame. If it moved since the last frame, the whole picture
// counts as changed. The listeners run after the next retrace is scheduled and see frames_ already
// advanced.
void Vga::retrace() {
  ++frames_;
  frame_start_ = now();
  if (latched_start_ != start_address()) changed_whole();
  latched_start_ = start_address();
  schedule_retrace();
  for (auto& l : listeners_) l.second();
}

// Vertical retrace is taken as the first kRetraceTicks of each frame.
bool Vga::in_vertical_retrace() const { return now() - frame_start_ < kRetraceTicks; }

// --- ports ------------------------------------------------------------------------

void Vga::claim() {
  // Claims 3C0h-3CFh, the colour CRTC pair 3D4h-3D5h and 3DAh; the monochrome addresses at 3Bxh
  // are left alone.
  claim_ports(kAttributePort, 16, this);  // 3C0h-3CFh
  claim_ports(kCrtcIndexPort, 2, this);
  claim_ports(kInputStatus1Port, 1, this);
}

uint8_t Vga::read8(uint16_t port) {
  switch (port) {
    // Reading 3C0h returns the attribute index, not data.
    case kAttributePort: return ac_index_;
    case kAttributeReadPort: return ac_[ac_index_ & 0x1F];
    case kMiscWritePort: return kInputStatus0;
    case kSequencerIndexPort: return seq_index_;
    case kSequencerDataPort: return seq_[seq_index_ & 7];
    case kPelMaskPort: return pel_mask_;
    // Returns 3 after the read index was set last and 0 after the write index.
    case kDacReadIndexPort: return dac_reading_ ? 0x03 : 0x00;
    case kDacWriteIndexPort: return dac_write_index_;
    // Reads step through red, green and blue, then on to the next entry.
    case kDacDataPort: {
      uint8_t v = dac_[dac_read_index_][dac_read_comp_];
      if (++dac_read_comp_ == 3) {
        dac_read_comp_ = 0;
        ++dac_read_index_;
      }
      return v;
    }
    case kFeatureReadPort: return feature_;
    case kMiscReadPort: return misc_;
    case kGraphicsIndexPort: return gc_index_;
    case kGraphicsDataPort: return gc_[gc_index_ & 0x0F];
    case kCrtcIndexPort: return crtc_index_;
    case kCrtcDataPort: return crtc_index_ < kCrtcRegisters ? crtc_[crtc_index_] : 0xFF;
    // The read resets the attribute flip-flop, so the next write to 3C0h is taken as an index.
    case kInputStatus1Port: {
      ac_flip_ = false;
      bool vr = in_vertical_retrace();
      int64_t into = now_subticks() - frame_start_ * kSubTicks;
      // Display disabled is set in the last fifth of each line, or anywhere in vertical retrace.
      // For example, a position of 0.85 * kLineSub into a line reads as blanking.
      bool hblank = (into % kLineSub) >= kLineSub * 4 / 5;
      return uint8_t((vr ? kStatusVerticalRetrace : 0) | ((vr || hblank) ? kStatusDisplayDisabled : 0));
    }
    default: return 0xFF;
  }
}

// steers is worked out before the switch because it reads the index and the flip-flop and DAC
// counters as they were before this write changes them. For example, only the third DAC data write
// commits a colour, so only that one counts as a whole change.
void Vga::write8(uint16_t port, uint8_t v) {
  // What only steers reads and writes of memory (the indices, the map mask,
  // the graphics controller but for its memory map) leaves the picture as
  // it is; the rest may change every pixel.
  const bool steers = port == kSequencerIndexPort || port == kGraphicsIndexPort || port == kCrtcIndexPort ||
                      port == kDacReadIndexPort || port == kDacWriteIndexPort || port == kInputStatus1Port ||
                      (port == kSequencerDataPort && (seq_index_ & 7) == 2) ||
                      (port == kGraphicsDataPort && (gc_index_ & 0x0F) != kGraphicsMisc) ||
                      (port == kAttributePort && !ac_flip_) || (port == kDacDataPort && dac_write_comp_ < 2);
  // A steering write still bumps changes_, whose next value is the mark that stores put on blocks.
  if (steers) ++changes_;
  else changed_whole();
  switch (port) {
    case kAttributePort:
      // The index keeps six bits, but data writes use only the low five. Each write toggles the
      // flip-flop between index and data.
      if (!ac_flip_) ac_index_ = v & 0x3F;
      else if ((ac_index_ & 0x1F) < kAttributeRegisters) ac_[ac_index_ & 0x1F] = v;
      ac_flip_ = !ac_flip_;
      break;
    case kMiscWritePort: misc_ = v; break;
    case kSequencerIndexPort: seq_index_ = v; break;
    case kSequencerDataPort: if ((seq_index_ & 7) < kSequencerRegisters) seq_[seq_index_ & 7] = v; break;
    case kPelMaskPort: pel_mask_ = v; break;
    case kDacReadIndexPort:
      dac_read_index_ = v;
      dac_read_comp_ = 0;
      dac_reading_ = true;
      break;
    case kDacWriteIndexPort:
      dac_write_index_ = v;
      dac_write_comp_ = 0;
      dac_reading_ = false;
      break;
    case kDacDataPort:
      dac_pending_[dac_write_comp_] = v & 0x3F;
      if (++dac_write_comp_ == 3) {
        dac_write_comp_ = 0;
        std::memcpy(dac_[dac_write_index_], dac_pending_, 3);
        ++dac_write_index_;
      }
      break;
    case kGraphicsIndexPort: gc_index_ = v; break;
    case kGraphicsDataPort: if ((gc_index_ & 0x0F) < kGraphicsRegisters) gc_[gc_index_ & 0x0F] = v; break;
    case kCrtcIndexPort: crtc_index_ = v; break;
    case kCrtcDataPort:
      if (crtc_index_ >= kCrtcRegisters) break;
      // When register 11h bit 7 is set, writes to registers 0-7 are dropped, except for bit 4 of
      // the overflow. 11h itself stays writable, so the lock can be lifted.
      if ((crtc_[kCrtcVerticalRetraceEnd] & 0x80) && crtc_index_ < 8) {
        if (crtc_index_ == kCrtcOverflow)  // the line-compare bit stays writable
          crtc_[kCrtcOverflow] = uint8_t((crtc_[kCrtcOverflow] & ~0x10) | (v & 0x10));
        break;
      }
      crtc_[crtc_index_] = v;
      break;
    // A write to 3DAh sets the feature control, which reads back at 3CAh.
    case kInputStatus1Port: feature_ = v; break;
    default: break;
  }
}

// --- video memory -----------------------------------------------------------------

bool Vga::window_open() const {
  // Memory maps 0 and 1 place the window at A0000h. Maps 2 and 3 close it, so window writes are
  // dropped and reads return FFh.
  if (vesa_mode_) return true;
  uint8_t map = (gc_[kGraphicsMisc] >> 2) & 3;
  return map == 0 || map == 1;
}

// True for write mode 0 with no set/reset enable, no rotate or logic function and a full bit mask.
// A write then just stores the byte into each enabled plane.
bool Vga::gc_default() const {
  return (gc_[5] & 3) == 0 && gc_[1] == 0 && gc_[3] == 0 && gc_[8] == 0xFF;
}

// Each offset is a cell of four bytes, one per plane, at off * 4, with the offset wrapped to 64
// KiB. Each plane enabled by the map mask takes data from the write mode, combined with its latch
// by the logic function. The bit mask then chooses between the new bits and the latch bits. For
// example, bit mask 0Fh, data FFh and latch A0h give AFh.
void Vga::write_planar(uint32_t off, uint8_t v) {
  off &= 0xFFFF;
  uint8_t* cell = &vram_[off * 4];
  uint8_t mask = seq_[2] & 0x0F;
  int rotate = gc_[3] & 7, func = (gc_[3] >> 3) & 3;
  uint8_t bitmask = gc_[8];
  int mode = gc_[5] & 3;
  for (int p = 0; p < 4; ++p) {
    if (!(mask & (1 << p))) continue;
    uint8_t d;
    // Write mode 1 stores the latches as they are and ignores the data, the function and the bit
    // mask.
    if (mode == 1) {
      cell[p] = latch_[p];
      continue;
    }
    uint8_t m = bitmask;
    if (mode == 0) {
      d = (gc_[1] & (1 << p)) ? ((gc_[0] & (1 << p)) ? 0xFF : 0x00) : ror8(v, rotate);
    } else if (mode == 2) {
      d = (v & (1 << p)) ? 0xFF : 0x00;
    } else {
      d = (gc_[0] & (1 << p)) ? 0xFF : 0x00;
      m = uint8_t(ror8(v, rotate) & bitmask);
    }
    switch (func) {
      case 1: d &= latch_[p]; break;
      case 2: d |= latch_[p]; break;
      case 3: d ^= latch_[p]; break;
      default: break;
    }
    cell[p] = uint8_t((d & m) | (latch_[p] & ~m));
  }
}

// Every read loads all four latches from the cell, which write mode 1 and the logic functions
// depend on. Read mode 0 returns the plane chosen by the read map select.
uint8_t Vga::read_planar(uint32_t off) {
  off &= 0xFFFF;
  const uint8_t* cell = &vram_[off * 4];
  std::memcpy(latch_, cell, 4);
  if (!(gc_[5] & 0x08)) return cell[gc_[4] & 3];
  // Read mode 1: colour compare over the planes that care.
  uint8_t r = 0xFF;
  for (int p = 0; p < 4; ++p) {
    if (!(gc_[7] & (1 << p))) continue;
    uint8_t want = (gc_[2] & (1 << p)) ? 0xFF : 0x00;
    r &= uint8_t(~(cell[p] ^ want));
  }
  return r;
}

// Bytes are copied only when they differ from what is there, so an unchanged block is never
// stamped. If kBlock is 64, at = 100 and n = 200 split into a 28-byte head (100-127), two whole
// blocks (128-255) and a 44-byte tail (256-299).
void Vga::store(std::vector<uint64_t>& blocks, uint8_t* mem, uint32_t at, const uint8_t* src, uint32_t n) {
  const uint32_t end = at + n;
  // The part of a block it begins in, the whole blocks, the part it ends in.
  auto part = [&](uint32_t k) {
    if (std::memcmp(mem + at, src, k) != 0) {
      std::memcpy(mem + at, src, k);
      stamp(blocks, at >> kBlockBits);
    }
    at += k;
    src += k;
  };
  if (at & (kBlock - 1)) part(std::min(end, (at | (kBlock - 1)) + 1) - at);
  if (const uint32_t whole = (end - at) >> kBlockBits) {
    if (copy_changed_blocks(mem + at, src, whole, &blocks[at >> kBlockBits], changes_ + 1)) stamped_ = true;
    at += whole << kBlockBits;
    src += whole << kBlockBits;
  }
  if (at < end) part(end - at);
}

// Compares memory already written in place against a saved copy, block piece by block piece, and
// stamps each block that differs.
void Vga::stamp_changed(std::vector<uint64_t>& blocks, const uint8_t* mem, const uint8_t* old, uint32_t at,
                        uint32_t n) {
  for (const uint32_t end = at + n; at < end;) {
    const uint32_t k = std::min(end, (at | (kBlock - 1)) + 1) - at;
    if (std::memcmp(mem + at, old, k) != 0) stamp(blocks, at >> kBlockBits);
    at += k;
    old += k;
  }
}

// In a VESA mode the bank selects a kBankSize slice, and writes beyond the memory are dropped. In
// chain-4 the byte lands at its offset only if the map mask enables plane off & 3. Planar writes
// save the cell before write_planar so that stamp_changed can see whether it changed.
void Vga::write_window(uint32_t off, uint8_t v) {
  if (vesa_mode_) {
    uint32_t a = uint32_t(bank_) * kBankSize + off;
    if (a < kVramSize) store(vram_written_, vram_.data(), a, &v, 1);
    return;
  }
  if (!window_open()) return;
  if (chain4()) {
    if (seq_[2] & (1 << (off & 3))) store(vram_written_, vram_.data(), off & 0xFFFF, &v, 1);
    return;
  }
  const uint32_t at = (off & 0xFFFF) * 4;
  uint8_t old[4];
  std::memcpy(old, &vram_[at], 4);
  write_planar(off, v);
  stamp_changed(vram_written_, vram_.data(), old, at, 4);
}

// Chain-4 reads return the byte at its offset and do not load the latches.
uint8_t Vga::read_window(uint32_t off) {
  if (vesa_mode_) {
    uint32_t a = uint32_t(bank_) * kBankSize + off;
    return a < kVramSize ? vram_[a] : 0xFF;
  }
  if (!window_open()) return 0xFF;
  if (chain4()) return vram_[off & 0xFFFF];
  return read_planar(off);
}

namespace {

// Unchained writes with the graphics controller at its defaults: each source
// byte goes to the planes the map mask enables, in the four interleaved bytes
// of its cell, the other planes' bytes kept. Sixteen cells a step on x86-64:
// each byte spread over its cell, then merged with what stays (SSE2), or
// stored under a byte mask (AVX-512, where the processor has it).
#if defined(__x86_64__)
// Byte j of each 128-bit lane l takes source byte 4 l + j / 4.
alignas(64) constexpr uint8_t kSpreadToCells[64] = {
    0, 0, 0, 0, 1, 1, 1, 1, 2,  2,  2,  2,  3,  3,  3,  3,  4,  4,  4,  4,  5,  5,
    5, 5, 6, 6, 6, 6, 7, 7, 7,  7,  8,  8,  8,  8,  9,  9,  9,  9,  10, 10, 10, 10,
    11, 11, 11, 11, 12, 12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15};

// Each implementation takes whole blocks of 16 cells (64 bytes of memory,
// `cells` at a block's start) and stamps[b] = mark for every block b whose
// bytes changed, compared as they are stored; true when any did.
__attribute__((target("avx512f,avx512bw"))) bool write_planes_avx512(uint8_t* cells, const uint8_t* src, uint32_t n,
                                                                     uint8_t map_mask, uint64_t* stamps,
                                                                     uint64_t mark) {
  // Byte j of each 128-bit lane takes source byte 4 l + j / 4, so each of the 16 source bytes
  // fills the four bytes of its cell.
  const __m512i control = _mm512_load_si512(kSpreadToCells);
  // Each hex digit of the map mask covers one cell's four bytes. Mask 3 gives 0x3333..., which
  // selects planes 0 and 1 of every cell.
  const uint64_t lanes = uint64_t(map_mask & 0x0F) * 0x1111111111111111ull;  // the enabled bytes of 16 cells
  bool any = false;
  for (uint32_t i = 0; i < n; i += 16) {
    // The 16 bytes in every lane (the zeroing form: GCC 12 misreads the plain one's undefined start).
    __m512i s = _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
    const __m512i spread = _mm512_shuffle_epi8(s, control);
    uint8_t* block = cells + 4 * i;
    // Only the enabled bytes are compared and stored, so the other planes stay untouched and the
    // stamp marks real changes only.
    if (_mm512_mask_cmpneq_epi8_mask(lanes, spread, _mm512_loadu_si512(block))) {
      stamps[i / 16] = mark;
      any = true;
    }
    _mm512_mask_storeu_epi8(block, lanes, spread);
  }
  return any;
}

bool write_planes_sse2(uint8_t* cells, const uint8_t* src, uint32_t n, uint32_t keep, uint64_t* stamps,
                       uint64_t mark) {
  // keep repeated over four cells, the same bytes of each cell staying.
  const __m128i keep4 = _mm_set1_epi32(int(keep));
  bool any = false;
  for (uint32_t i = 0; i < n; i += 16) {
    __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    // Unpacking a byte with itself twice repeats each source byte four times: spread[0] covers
    // cells 0-3, up to spread[3] for cells 12-15.
    __m128i lo = _mm_unpacklo_epi8(s, s), hi = _mm_unpackhi_epi8(s, s);
    __m128i spread[4] = {_mm_unpacklo_epi16(lo, lo), _mm_unpackhi_epi16(lo, lo), _mm_unpacklo_epi16(hi, hi),
                         _mm_unpackhi_epi16(hi, hi)};
    auto* d = reinterpret_cast<__m128i*>(cells + 4 * i);
    __m128i differ = _mm_setzero_si128();
    for (int k = 0; k < 4; ++k) {
      const __m128i was = _mm_loadu_si128(d + k);
      __m128i v = spread[k];
      // With every plane enabled, keep is zero and the merge is skipped.
      if (keep) v = _mm_or_si128(_mm_and_si128(was, keep4), _mm_andnot_si128(keep4, v));
      differ = _mm_or_si128(differ, _mm_xor_si128(v, was));
      _mm_storeu_si128(d + k, v);
    }
    // Any nonzero byte in differ means the block changed.
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(differ, _mm_setzero_si128())) != 0xFFFF) {
      stamps[i / 16] = mark;
      any = true;
    }
  }
  return any;
}
#endif

// Multiplying by 01010101h repeats the byte in all four bytes of the word, and byte p of keep
// stands for plane p. For example, with planes 2 and 3 off, keep is FFFF0000h, so source 5Ah gives
// the low two bytes 5Ah and the high two kept. A cell found unchanged is neither stored nor
// stamped.
bool write_planes_plain(uint8_t* cells, const uint8_t* src, uint32_t n, uint32_t keep, uint64_t* stamps,
                        uint64_t mark) {
  bool any = false;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t was;
    std::memcpy(&was, cells + 4 * i, 4);
    const uint32_t cell = (was & keep) | (src[i] * 0x01010101u & ~keep);
    if (cell == was) continue;
    std::memcpy(cells + 4 * i, &cell, 4);
    stamps[i / 16] = mark;
    any = true;
  }
  return any;
}

// `n` cells from the start of a block of them (16 cells, 64 bytes of memory).
bool write_planes(uint8_t* cells, const uint8_t* src, uint32_t n, uint8_t map_mask, uint64_t* stamps,
                  uint64_t mark) {
  // With no plane enabled nothing is written and nothing is stamped.
  if ((map_mask & 0x0F) == 0) return false;
  uint32_t keep = 0;  // the bytes of a cell that stay
  for (int p = 0; p < 4; ++p)
    if (!(map_mask & (1 << p))) keep |= 0xFFu << (8 * p);
  bool any = false;
  // The SIMD paths take whole blocks of 16 cells only.
  const uint32_t whole = n & ~15u;
#if defined(__x86_64__)
  // kAvx2 is served by the SSE2 loop; anything else uses the plain loop.
  const BlockCopy way = block_copy_way();
  if (way == BlockCopy::kAvx512) any = write_planes_avx512(cells, src, whole, map_mask, stamps, mark);
  else if (way == BlockCopy::kAvx2) any = write_planes_sse2(cells, src, whole, keep, stamps, mark);
  else any = write_planes_plain(cells, src, whole, keep, stamps, mark);
#else
  any = write_planes_plain(cells, src, whole, keep, stamps, mark);
#endif
  // The cells left after the last whole block start at block whole / 16, hence the offsets of both
  // cells and stamps.
  if (whole < n && write_planes_plain(cells + 4 * whole, src + whole, n - whole, keep, stamps + whole / 16, mark))
    any = true;
  return any;
}

}  // namespace

// A VESA write is cut off at the end of video memory. Chain-4 with every plane enabled is a
// straight store.
void Vga::write_block_window(uint32_t off, const uint8_t* src, uint32_t n) {
  if (vesa_mode_) {
    uint32_t a = uint32_t(bank_) * kBankSize + off;
    if (a >= kVramSize) return;
    store(vram_written_, vram_.data(), a, src, std::min(n, kVramSize - a));
    return;
  }
  if (!window_open()) return;
  if (chain4() && (seq_[2] & 0x0F) == 0x0F) {
    store(vram_written_, vram_.data(), off, src, n);
    return;
  }
  if (!chain4() && gc_default()) {
    // The cells before the first block of them one at a time, then whole
    // blocks, each compared as it is stored.
    uint32_t done = 0;
    // Cells are written one at a time until off + done reaches a multiple of 16. write_planes then
    // starts at a block boundary, and its stamps line up with vram_written_.
    for (; done < n && (off + done) % 16; ++done) write_window(off + done, src[done]);
    const uint32_t at = (off + done) * 4;
    if (done < n && write_planes(&vram_[at], src + done, n - done, seq_[2], &vram_written_[at >> kBlockBits],
                                 changes_ + 1))
      stamped_ = true;
    return;
  }
  // Any other mode takes the byte path through write_window.
  for (uint32_t i = 0; i < n; ++i) write_window(off + i, src[i]);
}

// A VESA read past the memory fills the rest with FFh. A chain-4 read is a plain copy without
// latches. A planar read goes byte by byte, so the latches end up holding the last cell read.
void Vga::read_block_window(uint8_t* dst, uint32_t off, uint32_t n) {
  if (vesa_mode_) {
    uint32_t a = uint32_t(bank_) * kBankSize + off;
    uint32_t k = a < kVramSize ? std::min(n, kVramSize - a) : 0;
    if (k) std::memcpy(dst, &vram_[a], k);
    std::memset(dst + k, 0xFF, n - k);
    return;
  }
  if (window_open() && chain4()) {
    std::memcpy(dst, &vram_[off], n);
    return;
  }
  for (uint32_t i = 0; i < n; ++i) dst[i] = read_window(off + i);
}

// Splits a linear range into the pieces the address decoder sees: the 64 KiB
// window, text memory, the unused mono area, and ordinary memory around them.
template <class Window, class Text, class Ram, class Hole>
static void split_range(uint32_t addr, uint32_t n, Window window, Text text, Ram ram, Hole hole) {
  uint32_t done = 0;
  while (done < n) {
    // Each pass takes as much as fits before the next boundary; anything above C0000h is passed to
    // ram in one piece. For example, addr AFFF0h with n = 20h gives the window offset FFF0h for 16
    // bytes, then 16 bytes of hole.
    uint32_t a = addr + done, left = n - done, k;
    if (a < kWindowBase) {
      k = std::min(left, kWindowBase - a);
      ram(a, done, k);
    } else if (a < kWindowEnd) {
      k = std::min(left, kWindowEnd - a);
      window(a - kWindowBase, done, k);
    } else if (a < kTextBase) {
      k = std::min(left, kTextBase - a);
      hole(done, k);
    } else if (a < kTextEnd) {
      k = std::min(left, kTextEnd - a);
      text(a - kTextBase, done, k);
    } else {
      k = left;
      ram(a, done, k);
    }
    done += k;
  }
}

// Window and text pieces end with end_write each, writes into the hole are dropped, and ordinary
// memory is copied through linear().
void Vga::mem_write(uint32_t addr, const uint8_t* src, uint32_t n) {
  split_range(
      addr, n,
      [&](uint32_t off, uint32_t at, uint32_t k) {
        write_block_window(off, src + at, k);
        end_write();
      },
      [&](uint32_t off, uint32_t at, uint32_t k) {
        store(text_written_, text_.data(), off, src + at, k);
        end_write();
      },
      [&](uint32_t a, uint32_t at, uint32_t k) { std::memcpy(linear(a), src + at, k); },
      [](uint32_t, uint32_t) {});
}

// Reads from the hole return FFh.
void Vga::mem_read(uint8_t* dst, uint32_t addr, uint32_t n) {
  split_range(
      addr, n, [&](uint32_t off, uint32_t at, uint32_t k) { read_block_window(dst + at, off, k); },
      [&](uint32_t off, uint32_t at, uint32_t k) { std::memcpy(dst + at, &text_[off], k); },
      [&](uint32_t a, uint32_t at, uint32_t k) { std::memcpy(dst + at, linear(a), k); },
      [&](uint32_t at, uint32_t k) { std::memset(dst + at, 0xFF, k); });
}

// The fill goes through mem_write in chunks of at most 4096 bytes, so every region rule still
// applies.
void Vga::mem_fill(uint32_t addr, uint8_t v, uint32_t n) {
  uint8_t buf[4096];
  std::memset(buf, v, sizeof buf);
  for (uint32_t done = 0; done < n;) {
    uint32_t k = std::min<uint32_t>(n - done, sizeof buf);
    mem_write(addr + done, buf, k);
    done += k;
  }
}

// --- the program's functions ---------------------------------------------------------

namespace {
// Charges the bus cost for n bytes at a safe point; reads charge only this.
inline void bus_time(uint32_t n) { safe_point(int64_t(n) * cost::kVideoByte); }
// A program that draws is not only polling.
inline void write_time(uint32_t n) {
  // Writes also count as activity, so a program that draws is not taken for one that only polls.
  note_activity();
  bus_time(n);
}
}  // namespace

void vga_write8(uint32_t addr, uint8_t v) {
  vga().mem_write(addr, &v, 1);
  write_time(1);
}

// Wider accesses are split low byte first.
void vga_write16(uint32_t addr, uint16_t v) {
  uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
  vga().mem_write(addr, b, 2);
  write_time(2);
}

void vga_write32(uint32_t addr, uint32_t v) {
  uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  vga().mem_write(addr, b, 4);
  write_time(4);
}

uint8_t vga_read8(uint32_t addr) {
  uint8_t v;
  vga().mem_read(&v, addr, 1);
  bus_time(1);
  return v;
}

uint16_t vga_read16(uint32_t addr) {
  uint8_t b[2];
  vga().mem_read(b, addr, 2);
  bus_time(2);
  return uint16_t(b[0] | (b[1] << 8));
}

uint32_t vga_read32(uint32_t addr) {
  uint8_t b[4];
  vga().mem_read(b, addr, 4);
  bus_time(4);
  return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

void vga_write(uint32_t addr, const void* src, uint32_t n) {
  // A frame's copy is the VGA's work, not the program's; a few bytes are not
  // worth the clock reads.
  if (n >= 4096) {
    DeviceWork work;
    vga().mem_write(addr, static_cast<const uint8_t*>(src), n);
  } else {
    vga().mem_write(addr, static_cast<const uint8_t*>(src), n);
  }
  write_time(n);
}

// Zero bytes are transparent: only runs of nonzero bytes are written. For example, {0, 5, 6, 0, 7}
// writes offsets 1-2 and 4 and charges time for three bytes. An all-zero source charges none.
void vga_write_keyed(uint32_t addr, const void* src, uint32_t n) {
  const uint8_t* s = static_cast<const uint8_t*>(src);
  Vga& v = vga();
  uint32_t written = 0;
  for (uint32_t i = 0; i < n;) {
    while (i < n && s[i] == 0) ++i;
    const uint32_t start = i;
    while (i < n && s[i] != 0) ++i;
    if (i > start) {
      v.mem_write(addr + start, s + start, i - start);
      written += i - start;
    }
  }
  if (written) write_time(written);
}

void vga_read(void* dst, uint32_t addr, uint32_t n) {
  vga().mem_read(static_cast<uint8_t*>(dst), addr, n);
  bus_time(n);
}

void vga_fill(uint32_t addr, uint8_t v, uint32_t n) {
  vga().mem_fill(addr, v, n);
  write_time(n);
}

// count is in 16-bit units. The buffer and its chunks are an even 4096 bytes, so the low byte
// always lands on even offsets from addr.
void vga_fill16(uint32_t addr, uint16_t v, uint32_t count) {
  uint8_t buf[4096];
  for (uint32_t i = 0; i < sizeof buf; i += 2) {
    buf[i] = uint8_t(v);
    buf[i + 1] = uint8_t(v >> 8);
  }
  uint32_t n = count * 2;
  for (uint32_t done = 0; done < n;) {
    uint32_t k = std::min<uint32_t>(n - done, sizeof buf);
    vga().mem_write(addr + done, buf, k);
    done += k;
  }
  write_time(n);
}

// Copies forward one byte at a time, each read before its write. In planar write mode 1 the
// latches loaded by the read are what get stored. Time is charged for both the read and the write
// of each byte.
void vga_copy(uint32_t dst, uint32_t src, uint32_t n) {
  Vga& v = vga();
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t b;
    v.mem_read(&b, src + i, 1);
    v.mem_write(dst + i, &b, 1);
  }
  write_time(2 * n);
}

}  // namespace pc
