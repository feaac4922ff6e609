/*
 * Draws the debug overlay: a column of label and value lines at x 320 showing build, level, turn
 * counters, structure sizes and memory use, then a map of the memory pool's nodes in columns from
 * the left edge. All drawing goes through debug_overlay_calls, whose draw_text, line_height,
 * space_width and select_font must be filled; sound_number may stay null. The file also prints the
 * start-up banner, prints progress messages when direct start is set, and records whether the
 * processor is of family 5.
 */
#include "flight/core/debug_overlay.h"

#include <cstdio>

#include "flight/core/data_files.h"
#include "flight/core/input_state.h"
#include "flight/core/memory_pool.h"
#include "flight/core/world.h"
#include "platform/kits/crt.h"
#include "platform/machine/cpu.h"

namespace flight {

DebugOverlayCalls debug_overlay_calls = {};

namespace {

constexpr int16_t kTextX = 320;
constexpr int kPoolMapBottom = 400;
constexpr int kSlots = 1000;
// The build's stamp, fixed so that every build shows the same overlay.
constexpr char kBuildTime[] = "12:00:00";
constexpr char kBuildDate[] = "Oct 30 1995";

// The index is r * 256 + g * 16 + b, so 15 * 256 takes the entry nearest full red, 15 full blue
// and 0 black.
uint8_t label_colour() { return colour_lookup[15 * 256]; }
uint8_t value_colour() { return colour_lookup[15]; }
uint8_t dos_colour() { return colour_lookup[0]; }

// y starts at 0 and each line moves it down by one font line height, so item takes two lines: the
// label above, then its value.
struct OverlayText {
  int16_t y = 0;
  void line(const char* text, uint8_t colour) {
    debug_overlay_calls.draw_text(text, kTextX, y, colour);
    y = int16_t(y + debug_overlay_calls.line_height());
  }
  void item(const char* label, const char* value) {
    line(label, label_colour());
    line(value, value_colour());
  }
};

void draw_items() {
  char text[96];
  OverlayText out;
  out.item("Product name", "Vorlan");
  out.item("Version number", "Beta v8.0");
  std::snprintf(text, sizeof text, "%s %s", kBuildTime, kBuildDate);
  out.item("Version date", text);
  out.item("Programmer", "Lantern Hill Software, programmed by the Vorlan team");
  out.item("Supplied to", "Preview edition, not for resale");
  std::snprintf(text, sizeof text, "%d", int(game_state->level));
  out.item("Level Number", text);
  if (game_state->flags0 & kFlags0NetworkGame) {
    std::snprintf(text, sizeof text, "%d", int(game_state->network_ticks));
    out.item("Transfer rate:", text);
  }
  std::snprintf(text, sizeof text, "%d", int(game_state->frame_ticks));
  out.item("GameTurn:", text);
  std::snprintf(text, sizeof text, "%d", debug_overlay_calls.sound_number ? debug_overlay_calls.sound_number() : 0);
  out.item("Sound Number", text);
  std::snprintf(text, sizeof text, "%d %u", int(local_player().turn_counter), unsigned(tick_count));
  out.item("Game turn", text);
  // Active is the 1000 slots minus those still free.
  std::snprintf(text, sizeof text, "Thing %d, Active %d", int(sizeof(Thing)), kSlots - int(thing_slots_free()));
  out.item("Thing", text);
  std::snprintf(text, sizeof text, "Vorlan %d", int(sizeof(WorldState)));
  out.line(text, value_colour());
  std::snprintf(text, sizeof text, "Tape %d", int(sizeof(GameState)));
  out.line(text, value_colour());
  std::snprintf(text, sizeof text, "Heap %u", unsigned(game_state->texture_heap_size));
  out.line(text, value_colour());
  // The heap figures are refreshed here so that the used and free counts read next are current.
  heap_update_stats();
  std::snprintf(text, sizeof text, "%u/%u", unsigned(heap_used_bytes), unsigned(heap_free_bytes));
  out.item("Memory (Used/Free)", text);
}

// One line per pool node in list order, in columns that never reach line 400.
void draw_pool_map() {
  char text[32];
  int16_t x = 0, y = 0;
  const int16_t height = debug_overlay_calls.line_height();
  const int16_t column = int16_t(12 * debug_overlay_calls.space_width());
  // The guard stops the walk after kPoolNodes nodes even if the next links form a loop.
  int guard = 0;
  // The walk starts at node 0 only when its size is non-zero, so an empty pool draws nothing.
  for (const MemNode* n = pool_nodes[0].size ? &pool_nodes[0] : nullptr; n && guard < kPoolNodes;
       n = n->next, ++guard) {
    std::snprintf(text, sizeof text, "s%7.7d,u%01d", int(n->size), int(n->tag));
    // A node whose source block has a non-zero selector is drawn in the black entry, the others in
    // red.
    bool dos = pool_source_blocks[n->source].selector != 0;
    debug_overlay_calls.draw_text(text, x, y, dos ? dos_colour() : label_colour());
    y = int16_t(y + height);
    // With a line height of 10, the 40th line brings y to 400, which is above 390, so the next
    // line starts at the top of a new column 12 spaces to the right.
    if (y > kPoolMapBottom - height) {
      y = 0;
      x = int16_t(x + column);
    }
  }
}

}  // namespace

void draw_debug_overlay() {
  // Nothing is drawn unless the player turned the overlay on and draw_text has been set.
  if (!(local_player().player_options & kPlayerOptionDebugOverlay)) return;
  if (!debug_overlay_calls.draw_text) return;
  debug_overlay_calls.select_font(1);
  draw_items();
  draw_pool_map();
}

void print_banner() {
  crt::printf("Copyright (c) 1995 Lantern Hill Software.\n");
  crt::printf("All rights reserved.\n");
  crt::printf("Vorlan \n");
}

void progress_message(const char* text) {
  // Messages are printed only when the direct-start flag is set.
  if (game_state->flags1 & kFlags1DirectStart) crt::printf("%s\n", text);
}

namespace {

// The family as the flag tests and CPUID tell it: a processor whose flags
// cannot be toggled (8086, 286, 386) never reaches CPUID, and the PC
// reports the family of the processor it was set up with.
int processor_family() {
  int family = pc::cpu_family();
  // Any family below 3 is reported as 3.
  return family < 3 ? 3 : family;
}

}  // namespace

// Only family 5 sets the flag; every other family, including 6, clears it.
void detect_processor() { game_state->pentium = processor_family() == 5 ? 1 : 0; }

}  // namespace flight
