// The VGA adapter with VESA banked modes: registers at 3C0h-3CFh, 3D4h/3D5h
// and 3DAh, 1 MiB of video memory behind the window at A0000h, 32 KiB of
// text memory at B8000h, and the DAC.
//
// Program code reaches video memory only through the functions below. They
// apply the bank, chain-4, the map mask and the graphics controller's write
// and read modes, charge bus time (cost::kVideoByte a byte) and are each one
// safe point. Addresses outside A0000h-BFFFFh fall through to plain memory,
// so a routine may be handed either kind of target.
//
// Video memory layout: planar memory is kept interleaved, byte 4 * offset +
// plane, so a chain-4 address a is simply byte a, and the unchained pixel
// (x, y) of a page at start s is byte 4 * (s + 80 y + x / 4) + x % 4. The
// VESA modes use the same array as one linear frame buffer.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/machine/clock.h"
#include "platform/machine/ports.h"

namespace pc {

// Video memory starts on a page, as the frame buffers copied into it do: a
// copy whose source and target sit at different offsets in their pages has
// its loads wait on its own stores (4K aliasing), a fifth of a frame's copy.
template <class T>
struct PageAligned {
  using value_type = T;
  static constexpr std::align_val_t kPage{4096};
  PageAligned() = default;
  template <class U>
  PageAligned(const PageAligned<U>&) {}
  T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kPage)); }
  void deallocate(T* p, size_t) { ::operator delete(p, kPage); }
  template <class U>
  bool operator==(const PageAligned<U>&) const { return true; }
};

// --- video memory for program code ------------------------------------------
void vga_write8(uint32_t addr, uint8_t v);
void vga_write16(uint32_t addr, uint16_t v);
void vga_write32(uint32_t addr, uint32_t v);
uint8_t vga_read8(uint32_t addr);
uint16_t vga_read16(uint32_t addr);
uint32_t vga_read32(uint32_t addr);
void vga_write(uint32_t addr, const void* src, uint32_t n);
// The bytes of `src` that are not 0, each to its place; the zeros leave video
// memory as it was (a sprite's transparent colour). Bus time for the bytes
// written.
void vga_write_keyed(uint32_t addr, const void* src, uint32_t n);
void vga_read(void* dst, uint32_t addr, uint32_t n);
void vga_fill(uint32_t addr, uint8_t v, uint32_t n);
// `count` words of v (a text-mode cell, character and attribute).
void vga_fill16(uint32_t addr, uint16_t v, uint32_t count);
// Copies within video memory through the latches, as `rep movsb` does.
void vga_copy(uint32_t dst, uint32_t src, uint32_t n);

// What the display shows, decided from the registers.
enum class VideoKind : uint8_t { Text, Planar16, Colour256, Linear8, Linear16 };

// A VESA mode the adapter offers.
struct VesaMode {
  uint16_t number;
  uint16_t width, height;
  uint8_t bits;  // 8 or 16 (5:6:5)
};
const std::vector<VesaMode>& vesa_modes();
const VesaMode* find_vesa_mode(uint16_t number);

class Vga : public PortDevice {
 public:
  static constexpr uint32_t kVramSize = 1u << 20;
  static constexpr uint32_t kTextSize = 0x8000;
  static constexpr uint32_t kBankSize = 0x10000;

  Vga();
  void reset();  // power-on: text mode 3's registers, memory cleared, retrace running
  // Ports 3C0h-3CFh, 3D4h-3D5h and 3DAh (a colour card: no 3B4h/3BAh).
  void claim();

  // --- used by the video BIOS -------------------------------------------------
  // Loads the register set of a standard mode (0-3, 7 is refused, 12h, 13h);
  // false for a mode the adapter does not have. Memory is not touched.
  bool load_standard_mode(uint8_t mode);
  // Enters a VESA mode (the registers of a packed-pixel graphics mode plus the
  // mode's frame buffer); false for an unknown mode.
  bool enter_vesa_mode(uint16_t mode);
  uint16_t vesa_mode() const { return vesa_mode_; }
  void set_bank(uint16_t bank) { bank_ = bank; }
  uint16_t bank() const { return bank_; }
  void clear_graphics_memory();
  void clear_text_memory(uint16_t cell);
  void load_default_palette(uint8_t mode);

  // --- state for presentation and dumps ----------------------------------------
  VideoKind kind() const;
  int width() const;   // pixels (text: columns)
  int height() const;  // pixels (text: rows)
  int text_columns() const { return crtc_[1] + 1; }
  int text_char_height() const { return (crtc_[9] & 0x1F) + 1; }
  int text_char_width() const { return (seq_[1] & 1) ? 8 : 9; }
  bool text_cursor_visible() const;
  uint16_t text_cursor_address() const { return uint16_t((crtc_[0x0E] << 8) | crtc_[0x0F]); }
  uint16_t start_address() const { return uint16_t((crtc_[0x0C] << 8) | crtc_[0x0D]); }
  uint16_t latched_start() const { return latched_start_; }  // as of the last retrace
  uint32_t row_pitch() const { return uint32_t(crtc_[0x13]) * 2; }  // plane bytes a row
  bool screen_off() const { return seq_[1] & 0x20; }

  const uint8_t* vram() const { return vram_.data(); }
  uint8_t* vram() { changed_whole(); return vram_.data(); }  // handed out for writing
  const uint8_t* text() const { return text_.data(); }
  uint8_t* text() { changed_whole(); return text_.data(); }
  const uint8_t (*dac() const)[3] { return dac_; }
  void set_dac(int i, uint8_t r, uint8_t g, uint8_t b);
  uint8_t pixel_mask() const { return pel_mask_; }
  uint8_t attribute_palette(int i) const { return ac_[i & 15]; }
  uint8_t ac(int i) const { return ac_[i]; }
  uint8_t seq(int i) const { return seq_[i]; }
  uint8_t gc(int i) const { return gc_[i]; }
  uint8_t crtc(int i) const { return crtc_[i]; }
  void set_ac(int i, uint8_t v) { ac_[i] = v; changed_whole(); }
  void set_crtc(int i, uint8_t v) { crtc_[i] = v; changed_whole(); }
  // Counts the changes that may alter the picture: every write that changes
  // video memory, and every write to a register or the DAC. The same count at two retraces means the
  // same picture, so the host need not draw it again.
  uint64_t changes() const { return changes_; }
  // Where: the count at the last change that may alter every pixel (a
  // register the display reads, the DAC, a mode, the start address latched,
  // all of memory at once); and whether bytes [begin, end) of video memory
  // (vram(), or text()) were written after the count was `since`. Between
  // two counts with no whole change, a picture differs from the earlier one
  // only in the rows drawn from memory written since.
  uint64_t whole_change() const { return whole_change_; }
  bool vram_written(uint64_t since, uint32_t begin, uint32_t end) const {
    return written(vram_written_, since, begin, end);
  }
  bool text_written(uint64_t since, uint32_t begin, uint32_t end) const {
    return written(text_written_, since, begin, end);
  }
  // 0xRRGGBB of a DAC entry, as the display shows it (6-bit values widened).
  uint32_t rgb(uint8_t index) const;

  // --- retrace --------------------------------------------------------------
  static constexpr int kRefreshHz = 70;
  bool in_vertical_retrace() const;
  uint64_t frame_count() const { return frames_; }
  bool is_retrace(const Event& e) const { return &e == &retrace_event_; }
  // Called at the start of every vertical retrace, after the start address is
  // latched (the host presents the picture; a script re-checks its wait).
  // Setting a name again replaces its listener; an empty function removes it.
  void set_retrace_listener(const std::string& name, std::function<void()> fn);

  // --- memory, without bus time (the platform's own services) ----------------
  void mem_write(uint32_t addr, const uint8_t* src, uint32_t n);
  void mem_read(uint8_t* dst, uint32_t addr, uint32_t n);
  void mem_fill(uint32_t addr, uint8_t v, uint32_t n);

  // PortDevice
  uint8_t read8(uint16_t port) override;
  void write8(uint16_t port, uint8_t value) override;
  const char* device_name() const override { return "vga"; }
  bool read_is_poll(uint16_t port) const override { return port == 0x3DA; }  // input status 1: the retrace

 private:
  void retrace();
  void schedule_retrace();
  uint8_t read_window(uint32_t off);
  void write_window(uint32_t off, uint8_t v);
  void write_planar(uint32_t off, uint8_t v);
  uint8_t read_planar(uint32_t off);
  void write_block_window(uint32_t off, const uint8_t* src, uint32_t n);
  void read_block_window(uint8_t* dst, uint32_t off, uint32_t n);
  bool window_open() const;  // A0000h-AFFFFh decodes (memory map select)
  bool chain4() const { return seq_[4] & 0x08; }
  bool gc_default() const;
  // Memory is followed in blocks of 64 bytes: the count at each one's last
  // change. A write that leaves the bytes as they were changes nothing, so
  // a program that copies the same picture again costs no new one.
  static constexpr int kBlockBits = 6;
  static constexpr uint32_t kBlock = 1u << kBlockBits;
  void changed_whole() { whole_change_ = ++changes_; }
  // Block b changed by a write under way: the count it ends with.
  void stamp(std::vector<uint64_t>& blocks, uint32_t b) {
    blocks[b] = changes_ + 1;
    stamped_ = true;
  }
  // Ends a write: the count moves if it changed anything.
  void end_write() {
    if (stamped_) ++changes_;
    stamped_ = false;
  }
  // Bytes at..at + n - 1 of `mem` made `src`, the blocks that differed stamped.
  void store(std::vector<uint64_t>& blocks, uint8_t* mem, uint32_t at, const uint8_t* src, uint32_t n);
  // The blocks of at..at + n - 1 of `mem` that differ from `old` (their bytes before) stamped.
  void stamp_changed(std::vector<uint64_t>& blocks, const uint8_t* mem, const uint8_t* old, uint32_t at, uint32_t n);
  static bool written(const std::vector<uint64_t>& blocks, uint64_t since, uint32_t begin, uint32_t end) {
    for (uint32_t b = begin >> kBlockBits; begin < end && b <= (end - 1) >> kBlockBits; ++b)
      if (blocks[b] > since) return true;
    return false;
  }

  std::vector<uint8_t, PageAligned<uint8_t>> vram_;
  std::vector<uint8_t> text_;
  uint8_t latch_[4] = {};

  uint8_t misc_ = 0x67;
  uint8_t seq_index_ = 0, seq_[8] = {};
  uint8_t gc_index_ = 0, gc_[16] = {};
  uint8_t crtc_index_ = 0, crtc_[32] = {};
  uint8_t ac_index_ = 0, ac_[32] = {};
  bool ac_flip_ = false;  // false: the next 3C0h write is an index
  uint8_t feature_ = 0;

  uint8_t dac_[256][3] = {};
  uint8_t pel_mask_ = 0xFF;
  uint8_t dac_write_index_ = 0, dac_read_index_ = 0;
  uint8_t dac_write_comp_ = 0, dac_read_comp_ = 0;
  uint8_t dac_pending_[3] = {};
  bool dac_reading_ = false;

  uint16_t vesa_mode_ = 0;
  uint16_t bank_ = 0;

  Event retrace_event_;
  Ticks frame_start_ = 0;
  uint64_t frames_ = 0;
  uint16_t latched_start_ = 0;
  std::vector<std::pair<std::string, std::function<void()>>> listeners_;
  uint64_t changes_ = 0;
  uint64_t whole_change_ = 0;
  bool stamped_ = false;
  std::vector<uint64_t> vram_written_, text_written_;
};

Vga& vga();

}  // namespace pc
