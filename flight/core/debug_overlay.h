// Diagnostics of main: the debug overlay, the start-up banner, the progress
// messages of a direct start and the processor detection.
#pragma once
#include <cstdint>

namespace flight {

// Over the game screen while the local player's options have this bit
// (Alt+V with cheats on).
constexpr uint8_t kPlayerOptionDebugOverlay = 0x08;

void draw_debug_overlay();
void print_banner();
void progress_message(const char* text);  // only with a direct start
void detect_processor();                  // GameState pentium

// The text drawing and the sound number the overlay shows live in the
// layers above; the shell fills this table when the game starts
// (shell/layer_links.cpp). Until then the overlay draws nothing.
struct DebugOverlayCalls {
  void (*select_font)(int n);
  int16_t (*draw_text)(const char* text, int16_t x, int16_t y, uint8_t colour);
  uint8_t (*line_height)();
  uint8_t (*space_width)();
  int (*sound_number)();
};
extern DebugOverlayCalls debug_overlay_calls;

}  // namespace flight
