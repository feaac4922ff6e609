// Diagnostics of main: the debug overlay, the start-up banner, the progress
// messages of a direct start and the processor detection.
#pragma once

namespace flight {

void draw_debug_overlay();
void print_banner();
void progress_message(const char* text);  // only with a direct start
void detect_processor();                  // GameState pentium

}  // namespace flight
