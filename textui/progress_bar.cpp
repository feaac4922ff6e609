// The loading box and the 64-cell progress bar on client row 1 of the
// loading or progress window.
#include <cstdint>

#include "textui/text_window.h"

namespace textui {

int16_t progress_window = -1;

namespace {

void blank_bar() {
  set_colours(0, 0);
  for (int cell = 1; cell <= PROGRESS_CELLS; ++cell) window_put_cell(progress_window, cell, 1, ' ');
  set_colours(NORMAL_BACKGROUND, NORMAL_FOREGROUND);
}

}  // namespace

void show_loading_box() {
  progress_window = int16_t(open_centred_window(68, 5, ""));
  static const char* const kWait[3] = {"Loading - Please wait!", "Chargement en cours - Veuillez patienter!",
                                       "Bitte warten!"};
  if (current_language >= 1 && current_language <= 3)
    window_put_centred(progress_window, 2, kWait[current_language - 1]);
  blank_bar();
  present_screen();
}

void clear_progress() {
  if (progress_window == -1) return;
  blank_bar();
  present_screen();
}

// A total of 0 (an empty file) is a full bar, a count past the total no more
// than a full one; 64-bit arithmetic, so large files cannot turn it negative.
void advance_progress(int64_t count, int64_t total) {
  if (progress_window == -1) return;
  int64_t filled = PROGRESS_CELLS;
  if (total > 0) {
    int64_t percent = (count < 0 ? 0 : count) * 100 / total;
    filled = percent * PROGRESS_CELLS / 100;
    if (filled > PROGRESS_CELLS) filled = PROGRESS_CELLS;
  }
  set_colours(7, 7);
  for (int cell = 1; cell <= int(filled); ++cell) window_put_cell(progress_window, cell, 1, ' ');
  set_colours(NORMAL_BACKGROUND, NORMAL_FOREGROUND);
  present_screen();
}

void close_progress_box() {
  if (progress_window == -1) return;
  close_window(progress_window);
  progress_window = -1;
}

}  // namespace textui
