/*
 * Plays an animation file into the 320 x 200 screen buffer and runs a cue script beside it.
 * play_flic opens the file named in flic_file_name and reads its header. Then, for each frame, it
 * runs the cue rows for the current frame counter, reads and decodes the frame's chunks with
 * flic_decode_file_frame, calls the frame callback and waits out the frame time. It uploads any
 * new palette and presents the picture. Cue rows drive music, sample banks, the frame time and the
 * subtitle band. Subtitles draw into lines from kSubtitleTop of the same buffer and are loaded and
 * freed by their open and close calls.
 */
#include "flight/frontend/flic_player.h"

#include <algorithm>
#include <cstring>

#include "flight/core/data_files.h"
#include "flight/core/file_layer.h"
#include "flight/core/input_state.h"
#include "flight/frontend/music.h"
#include "flight/frontend/screen_font.h"
#include "flight/frontend/sound_banks.h"
#include "flight/frontend/sound_effects.h"
#include "flight/render/flic_memory.h"
#include "flight/render/sprite_tables.h"
#include "flight/render/video.h"
#include "platform/kits/crt.h"
#include "platform/machine/cpu.h"

namespace flight {

char flic_file_name[80] = "";
// Ticks between frames. A cue row 'A' changes it, and neither play_flic nor cue_script_reset puts
// it back, so a changed value carries into the next animation.
uint16_t flic_frame_time = kFlicDefaultFrameTime;
// Called after each frame is decoded and before the wait, so anything it draws over the picture is
// presented with that frame.
void (*flic_frame_callback)() = nullptr;
// 256 entries of three 6-bit values, filled by palette chunks and uploaded only when play_flic was
// asked to apply palettes.
uint8_t flic_palette[768];
// Frames presented since cue_script_reset; cue rows fire when their frame number equals it.
uint16_t flic_frame_counter = 0;
// Gates the 'O' cue row; while subtitles stay closed, 'Q', 'K' and 'P' rows do nothing.
uint8_t subtitles_enabled = 0;

namespace {

// The 320 x 200 screen buffer: 222 lines of 320 bytes. The decoders never
// write past it, whatever a file's header claims.
constexpr uint32_t kOutputLimit = 71040;
// Idle waits without a timer tick after which a frame stops waiting: with no
// tick source the animation runs as fast as the machine does instead of hanging.
constexpr int kNoTickIdles = 256;

uint8_t apply_palette_switch = 0;
uint8_t stop_switch = 0;
// Set by wait_frame_time when stop_switch is on and input arrives; it ends play_flic's loop.
uint8_t stop_flag = 0;
// Tick at which the last frame's wait ended; the next frame waits until flic_frame_time ticks
// after it.
uint32_t frame_start = 0;
// Index of the next cue row not yet run, so each row runs once.
uint16_t cue_row = 0;
int32_t looping_track = 0;  // track + 1, 0 none

// --- subtitles ---------------------------------------------------------------------------
DataPointer subtitle_font_tab, subtitle_font_tab_end, subtitle_font_data;
// Ended by the empty-name row; loaded by subtitles_open and freed by subtitles_close.
DataFileEntry subtitle_files[] = {
    {"data\\screens\\sfont1.dat", &subtitle_font_data, nullptr, 0, 0},
    {"data\\screens\\sfont1.tab", &subtitle_font_tab, &subtitle_font_tab_end, 0, 0},
    {"", nullptr, nullptr, 0, 0},
};
// The same triple is unrelocated in subtitles_close before the files are freed.
const SpriteRelocation kSubtitleFont = {&subtitle_font_tab, &subtitle_font_tab_end, &subtitle_font_data};
ScreenFont subtitle_font;
uint8_t subtitles_are_open = 0;
// Start of line kSubtitleTop in the screen buffer; null while closed or when there is no buffer,
// and then clearing does nothing.
uint8_t* subtitle_band = nullptr;
// The last text shown, kept so subtitles_set_colour can redraw it in the new ink.
char subtitle_text[128] = "";

// --- decoders ------------------------------------------------------------------------------
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

using ChunkReader = FlicReader;

// Every decoder write goes through put, which drops any index at or past size, so the buffer end
// is the only bound enforced.
struct Pixels {
  uint8_t* out;
  uint32_t size;
  void put(uint32_t at, uint8_t v) const {
    if (at < size) out[at] = v;
  }
};

// Each packet adds a skip to the running entry index, then stores count colours (0 meaning 256).
// Example: skip 16 and count 2 write entries 16 and 17, and the next packet's skip counts from 18.
// Entries past 255 are read but dropped.
bool palette_chunk(ChunkReader r) {
  const uint16_t packets = r.u16();
  uint32_t entry = 0;
  for (uint16_t k = 0; k < packets && r.ok; ++k) {
    entry += r.u8();
    uint32_t count = r.u8();
    if (count == 0) count = 256;
    for (uint32_t i = 0; i < count && r.ok; ++i, ++entry) {
      const uint8_t red = r.u8(), green = r.u8(), blue = r.u8();
      // 6-bit values as the DAC takes them, stored unchanged
      if (r.ok && entry < 256) {
        flic_palette[entry * 3] = red;
        flic_palette[entry * 3 + 1] = green;
        flic_palette[entry * 3 + 2] = blue;
      }
    }
  }
  return r.ok;
}

// Per line, each packet skips columns and then either copies count literal bytes (positive) or
// repeats one byte -count times (negative). Example: skip 5, count -3, value 7 sets columns 5, 6
// and 7 of that line to 7. A count of 0 moves nothing.
bool byte_delta(ChunkReader r, Pixels out, uint16_t width) {
  const uint32_t first = r.u16();
  const uint32_t lines = r.u16();
  for (uint32_t y = first; y < first + lines && r.ok; ++y) {
    const uint8_t packets = r.u8();
    uint32_t x = 0;
    for (uint8_t k = 0; k < packets && r.ok; ++k) {
      x += r.u8();
      const int8_t count = int8_t(r.u8());
      if (count > 0) {
        for (int i = 0; i < count && r.ok; ++i) out.put(y * width + x++, r.u8());
      } else if (count < 0) {
        const uint8_t v = r.u8();
        for (int i = 0; i < -count; ++i) out.put(y * width + x++, v);
      }
    }
  }
  return r.ok;
}

// A line must add up to the width exactly: a run past it is damaged data.
bool byte_run(ChunkReader r, Pixels out, uint16_t width, uint16_t height) {
  for (uint32_t y = 0; y < height && r.ok; ++y) {
    r.u8();  // the old packet count, not used
    for (uint32_t x = 0; x < width && r.ok;) {
      // The sign sense is the reverse of byte_delta: negative means literal bytes and positive
      // means one repeated byte.
      const int8_t count = int8_t(r.u8());
      const uint32_t n = uint32_t(count < 0 ? -count : count);
      if (x + n > width) return false;
      if (count < 0) {
        for (uint32_t i = 0; i < n && r.ok; ++i) out.put(y * width + x++, r.u8());
      } else if (count > 0) {
        const uint8_t v = r.u8();
        for (uint32_t i = 0; i < n; ++i) out.put(y * width + x++, v);
      }
    }
  }
  return r.ok;
}

// --- pacing --------------------------------------------------------------------------------
bool input_stops() { return stop_switch && (last_scan_code || left_button_clicked || right_button_clicked); }

// tick_count itself is left running: the menu's idle timer and every other
// tick difference a caller keeps stay right across an animation.
void wait_frame_time() {
  // Input is checked before any waiting, so a key ends playback even when the frame is already
  // late.
  if (input_stops()) {
    stop_flag = 1;
    return;
  }
  uint32_t seen = tick_count;
  int quiet = 0;
  // The unsigned difference stays correct when tick_count wraps.
  while (tick_count - frame_start < flic_frame_time) {
    pc::idle();
    if (input_stops()) {
      stop_flag = 1;
      return;
    }
    if (tick_count != seen) {
      seen = tick_count;
      quiet = 0;
    } else if (++quiet >= kNoTickIdles) {
      break;
    }
  }
  // Taken after the wait, so the next frame's time is measured from this frame's release.
  frame_start = tick_count;
}

void present_animation() {
  if (!subtitles_are_open) {
    present_frame_320();
    return;
  }
  // With subtitles open, the presented picture is read from kSubtitleShift bytes further on, and
  // the address is restored so decoding keeps writing at the buffer start.
  const uint32_t at = screen_buffer->addr();
  screen_buffer->set_addr(at + kSubtitleShift);
  present_frame_320();
  screen_buffer->set_addr(at);
}

constexpr int kMostPrefixChunks = 16;

// Reads the next frame header and body into `body`; false at the end of the
// file or on a frame the player cannot take (after printing why).
bool read_frame(int32_t file, FlicFrameHeader& header, uint8_t* body) {
  for (int prefixes = 0;; ++prefixes) {
    if (file_read(file, &header, sizeof header) != int32_t(sizeof header)) return false;
    // A prefix chunk (settings of a FLC editor) holds nothing to show: stepped
    // over. A file has one; a run of them is read no further.
    if (header.type == kFlicPrefixType && header.size >= sizeof header && header.size < kFlicMaxFrameSize) {
      if (prefixes == kMostPrefixChunks) return false;
      if (file_seek(file, int32_t(header.size - sizeof header), FILE_SEEK_CURRENT) < 0) return false;
      continue;
    }
    break;
  }
  if (header.type != kFlicFrameType) {
    crt::printf("ERROR UNKNOWN FRAME TYPE\n");
    return false;
  }
  if (header.size >= kFlicMaxFrameSize) {
    crt::printf("PAGE SIZE IS > BSCREEN\n");
    return false;
  }
  // A frame smaller than its own header, or no body buffer, ends playback without a message.
  if (header.size < sizeof header || !body) return false;
  const uint32_t n = header.size - uint32_t(sizeof header);
  return file_read(file, body, n) == int32_t(n);
}

// Most letters work in either case, but K, O, P and Q act only in upper case; unknown letters are
// ignored. 'L'/'M' play a track once, while 'Z' also stores track + 1 so run_cue_script restarts
// it each time it finishes.
void run_cue_row(const CueRow& row) {
  const int value = row.value;
  switch (row.letter) {
    case 'A':
    case 'a': flic_frame_time = uint16_t(value); break;
    case 'B':
    case 'b':
      music_stop();
      music_load_bank(value);
      break;
    case 'E':
    case 'e':
      sound_stop_all_samples();
      sound_load_sample_bank(value & 0xFF);
      break;
    case 'K': subtitles_clear(); break;
    case 'L':
    case 'l':
    case 'M':
    case 'm':
      music_play_track(value);
      looping_track = 0;
      break;
    case 'O':
      if (subtitles_enabled) subtitles_open(value);
      break;
    case 'P': subtitles_close(); break;
    case 'Q':
      if (value >= 0 && value < kTextLines) subtitles_show(text_line(value));
      break;
    case 'R':
    case 'r':
      if (sound_available) start_sample_repeat(0, int16_t(value), 0xFFFF);
      break;
    case 'S':
    case 's':
      if (!sound_available) break;
      if (value)
        start_sample_once(0, int16_t(value));
      else
        sound_stop_all_samples();
      break;
    case 'T':
    case 't':
      if (!sound_available) break;
      if (value)
        stop_sample(0, int16_t(value));
      else
        sound_stop_all_samples();
      break;
    case 'X':
    case 'x':
      music_stop();
      looping_track = 0;
      break;
    case 'Z':
    case 'z':
      music_play_track(value);
      looping_track = value + 1;
      break;
    default: break;
  }
}

}  // namespace

// Each chunk starts with a 32-bit size and a 16-bit type. Bad comes back on a truncated chunk or a
// failed decoder, NewPalette if any palette chunk appeared in the frame, and Shown otherwise. A
// null output makes Pixels size 0, so nothing is written.
FlicFrameResult flic_decode_file_frame(const uint8_t* body, uint32_t size, uint16_t chunks, uint8_t* output,
                                       uint32_t output_size, uint16_t width, uint16_t height) {
  const uint8_t* p = body;
  const uint8_t* const end = body + size;
  const Pixels out{output, output ? output_size : 0};
  const uint32_t area = uint32_t(width) * height;
  bool new_palette = false;
  for (uint16_t c = 0; c < chunks; ++c) {
    if (end - p < 6) return FlicFrameResult::Bad;
    const uint32_t chunk_size = le32(p);
    const uint16_t type = le16(p + 4);
    if (type == kFlicCopy) {
      // A copy chunk must carry the full width x height bytes after its 6-byte header.
      if (uint32_t(end - p) - 6 < area) return FlicFrameResult::Bad;
      for (uint32_t i = 0; i < area; ++i) out.put(i, p[6 + i]);
      // Kept on purpose: the next chunk is read width x height bytes after
      // this one's start, whatever its size field says (files rely on it).
      p += area;
      continue;
    }
    // Other chunks must count their own header and end inside the frame body.
    if (chunk_size < 6 || chunk_size > uint32_t(end - p)) return FlicFrameResult::Bad;
    const ChunkReader r{p + 6, p + chunk_size};
    bool ok = true;
    switch (type) {
      case kFlicColour256:
      case kFlicColour64:
        ok = palette_chunk(r);
        new_palette = true;
        break;
      case kFlicDeltaFlc: ok = flic_word_delta(p + 6, chunk_size - 6, out.out, out.size, width); break;
      case kFlicDeltaFli: ok = byte_delta(r, out, width); break;
      case kFlicBlack:
        // Clears at most the picture area, never past the clipped output size.
        if (out.out) std::memset(out.out, 0, std::min(area, out.size));
        break;
      case kFlicByteRun: ok = byte_run(r, out, width, height); break;
      default: break;  // postage stamps and the rest: not shown
    }
    if (!ok) return FlicFrameResult::Bad;
    p += chunk_size;
  }
  return new_palette ? FlicFrameResult::NewPalette : FlicFrameResult::Shown;
}

void cue_script_reset() {
  cue_row = 0;
  looping_track = 0;
  flic_frame_counter = 0;
}

// Runs rows while they match the counter, in order, and stops at the first row that does not. Rows
// must therefore ascend by frame, since a row for a frame already passed holds back every row
// after it.
void run_cue_script(const CueRow* cue_script) {
  if (cue_script) {
    while (cue_script[cue_row].frame != kCueEnd && cue_script[cue_row].frame == flic_frame_counter) {
      run_cue_row(cue_script[cue_row]);
      ++cue_row;
    }
  }
  if (looping_track && music_song_finished()) {
    music_stop();
    music_play_track(looping_track - 1);
  }
}

void play_flic(int stop_on_input, int apply_palette, const CueRow* cue_script) {
  apply_palette_switch = uint8_t(apply_palette != 0);
  cue_script_reset();
  uint8_t* const output = screen_buffer->get();
  // A file that cannot be opened or read shows nothing, reported as the
  // data files are: callers carry on.
  const int32_t file = file_open(flic_file_name, FILE_MODE_READ);
  if (file < 0) {
    report_data_file_failure(flic_file_name, false);
    return;
  }
  FlicHeader header;
  if (file_read(file, &header, sizeof header) != int32_t(sizeof header)) {
    file_close(file);
    report_data_file_failure(flic_file_name, false);
    return;
  }
  // Latched clicks and keys from before playback are cleared, so they cannot stop the animation at
  // once.
  left_button_clicked = 0;
  right_button_clicked = 0;
  last_scan_code = 0;
  stop_flag = 0;
  input_idle_reset();
  stop_switch = uint8_t(stop_on_input != 0);
  const uint16_t width = header.width, height = header.height;
  const uint32_t output_size = std::min(uint32_t(width) * height, kOutputLimit);
  uint8_t* const body = work_buffer->get();
  // The first frame shows at once, as it would after any earlier wait.
  frame_start = tick_count - flic_frame_time;
  // Plays at most frames - 1 frames. Example: a header of 10 frames shows counters 0 to 8 (nine
  // frames), and a header of 0 frames shows none.
  while (!stop_flag && int32_t(flic_frame_counter) < int32_t(header.frames) - 1) {
    run_cue_script(cue_script);
    FlicFrameHeader frame;
    if (!read_frame(file, frame, body)) break;
    // The body read excludes the frame header, so its size is frame.size less that header.
    const FlicFrameResult shown = flic_decode_file_frame(body, frame.size - uint32_t(sizeof frame), frame.chunks,
                                                         output, output_size, width, height);
    if (shown == FlicFrameResult::Bad) break;
    if (flic_frame_callback) flic_frame_callback();
    wait_frame_time();
    if (shown == FlicFrameResult::NewPalette) {
      // The palette changes at a retrace just before the frame is presented, so the new colours
      // arrive with their picture.
      wait_vertical_retrace();
      if (apply_palette_switch) {
        upload_palette(flic_palette);
        // The subtitle ink is re-picked as the nearest white in the new palette.
        subtitles_set_colour(find_nearest_colour(flic_palette, 63, 63, 63));
      }
    }
    present_animation();
    ++flic_frame_counter;
  }
  file_close(file);
}

// --- subtitles -------------------------------------------------------------------------------
void subtitles_open(int) {
  // Opening twice does nothing; the argument is not used.
  if (subtitles_are_open) return;
  subtitles_are_open = 1;
  load_data_file_table(subtitle_files);
  // The band ends where the buffer does: 42 lines from line 180.
  set_text_window(10, kSubtitleTop, 300, kSubtitleLines);
  init_screen_font(subtitle_font, kSubtitleFont, game_palette->get());
  if (const uint8_t* palette = game_palette->get()) subtitle_font.ink = find_nearest_colour(palette, 63, 63, 63);
  uint8_t* frame = screen_buffer->get();
  subtitle_band = frame ? frame + kSubtitleTop * 320 : nullptr;
  subtitles_clear();
}

void subtitles_clear() {
  if (subtitles_are_open && subtitle_band) std::memset(subtitle_band, 0, kSubtitleLines * 320);
}

void subtitles_show(const char* text) {
  if (!subtitles_are_open) return;
  subtitles_clear();
  // subtitles_set_colour passes subtitle_text itself, so the copy is skipped rather than copying
  // the buffer onto itself.
  if (text != subtitle_text) {
    std::strncpy(subtitle_text, text ? text : "", sizeof subtitle_text - 1);
    subtitle_text[sizeof subtitle_text - 1] = 0;
  }
  draw_font_text(subtitle_font, 0, 0, subtitle_text);
}

void subtitles_set_colour(uint8_t colour) {
  if (!subtitles_are_open) return;
  subtitle_font.ink = colour;
  subtitles_show(subtitle_text);
}

void subtitles_close() {
  if (!subtitles_are_open) return;
  subtitles_clear();
  // Undoes the relocation done in init_screen_font before the font files are freed.
  sprite_table_unrelocate(subtitle_font_tab->addr(), subtitle_font_tab_end->addr(), subtitle_font_data->addr());
  free_data_file_table(subtitle_files);
  subtitle_font = ScreenFont{};
  subtitles_are_open = 0;
  subtitle_band = nullptr;
  subtitle_text[0] = 0;
}

bool subtitles_open_now() { return subtitles_are_open != 0; }

}  // namespace flight
