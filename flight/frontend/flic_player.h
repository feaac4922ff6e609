// The animation file player: FLIC files streamed frame by frame into the
// screen buffer at 320 x 200, paced in timer ticks, with a cue script of
// music, samples and subtitles run before every frame.
#pragma once
#include <cstdint>

#include "platform/machine/types.h"

namespace flight {

// The first 12 bytes of the FLC file header; the first frame follows them.
struct FlicHeader {
  pc::U32 size;  // not used
  pc::U16 type;  // 0xAF12, not checked by the player
  pc::U16 frames;
  pc::U16 width;  // also the line stride of the output
  pc::U16 height;
};
static_assert(sizeof(FlicHeader) == 12);

struct FlicFrameHeader {
  pc::U32 size;  // these 16 bytes included; below kFlicMaxFrameSize
  pc::U16 type;  // 0xF1FA
  pc::U16 chunks;
  uint8_t reserved[8];
};
static_assert(sizeof(FlicFrameHeader) == 16);

// A row of a cue script; rows in ascending frame order, ended by frame 0xFFFF.
struct CueRow {
  pc::U16 frame;
  uint8_t letter;
  pc::I16 value;
  pc::I16 value2;  // not used by any letter
};
static_assert(sizeof(CueRow) == 7);
constexpr uint16_t kCueEnd = 0xFFFF;

// Chunk types of the file player (the in-memory decoder's are in render/flic_memory.h).
constexpr uint16_t kFlicColour256 = 4, kFlicDeltaFlc = 7, kFlicColour64 = 11, kFlicDeltaFli = 12, kFlicBlack = 13,
                   kFlicByteRun = 15, kFlicCopy = 16, kFlicStamp = 18;
constexpr uint16_t kFlicPrefixType = 0xF100;
constexpr uint32_t kFlicMaxFrameSize = 64000;
constexpr uint16_t kFlicDefaultFrameTime = 5;  // ticks: 24 frames a second at 120 ticks

extern char flic_file_name[80];
extern uint16_t flic_frame_time;         // ticks a frame; kept between animations
extern void (*flic_frame_callback)();    // after each decoded frame, or nullptr
extern uint8_t flic_palette[768];
extern uint16_t flic_frame_counter;      // the frame about to be shown
// Set at sound start-up from the subtitle option (or when no sound runs).
extern uint8_t subtitles_enabled;

// Plays flic_file_name; stop_on_input lets a key or a click end it after the
// frame on screen; apply_palette uploads each new palette.
void play_flic(int stop_on_input, int apply_palette, const CueRow* cue_script);
// The rows due at the current frame; play_flic calls it before each frame.
void run_cue_script(const CueRow* cue_script);
// Starts a cue script afresh (row 0, no looping track, frame 0).
void cue_script_reset();

// The subtitle band below the animation.
void subtitles_open(int value);
void subtitles_show(const char* text);
void subtitles_clear();
void subtitles_close();
void subtitles_set_colour(uint8_t colour);
bool subtitles_open_now();
// The band: lines kSubtitleTop .. kSubtitleTop + kSubtitleLines - 1 of the
// screen buffer (what the 320 x 200 buffer holds below line 180).
constexpr int kSubtitleTop = 180, kSubtitleLines = 42;
constexpr uint32_t kSubtitleShift = 6720;  // the picture moves up 21 lines while they show

// What the decoders met in a frame.
enum class FlicFrameResult { Shown, NewPalette, Bad };
// Decodes one frame body (the bytes after its 16-byte header) of `chunks`
// chunks into output lines `width` apart, never writing past output_size
// bytes; palette chunks go into flic_palette.
FlicFrameResult flic_decode_file_frame(const uint8_t* body, uint32_t size, uint16_t chunks, uint8_t* output,
                                       uint32_t output_size, uint16_t width, uint16_t height);

}  // namespace flight
