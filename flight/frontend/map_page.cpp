/*
 * Draws the HUD's map windows in two passes. draw_terrain_map fills span_table with each row's
 * visible columns: the whole row for the square map, or a disc's chord for the radar. It then
 * samples the landscape maps, turned by the heading around the camera. draw_map_things rebuilds
 * the same MapWindow and places each thing through MapMarker's matching rotation, clipping by
 * those spans. It also draws a dotted castle line, rival names while the reveal spell counts down,
 * and a fading centre cross. Both passes must be given the same window arguments, or the marks are
 * clipped to spans from another window.
 */
#include "flight/frontend/map_page.h"

#include <algorithm>

#include "flight/core/data_files.h"
#include "flight/core/geometry.h"
#include "flight/core/landscape.h"
#include "flight/core/table_maths.h"
#include "flight/core/thing_classes.h"
#include "flight/core/world.h"
#include "flight/frontend/game_screen.h"
#include "flight/render/drawing_tables.h"
#include "flight/render/screen_drawing.h"
#include "flight/render/sprite_tables.h"
#include "flight/render/video.h"

namespace flight {

// Rows 0 up to the last terrain window's height hold that window's spans; draw_map_things reads
// them to clip its marks, and later rows are left untouched.
MapSpan span_table[kMapSpanRows];

namespace {

constexpr int kRevealSpell = 5;

// The window in screen pixels and the scale per pixel of the resolution.
struct MapWindow {
  int32_t x, y, width, height, scale;
  int32_t sin, cos;  // 16.16 of the heading
};

// In 320 x 200 the 640-unit position and size are halved and the scale doubled, so the window
// shows the same ground: width 200 at scale 256 becomes 100 pixels at 512. Height is capped at
// kMapSpanRows so every row has a span_table entry.
MapWindow map_window(int16_t x, int16_t y, int16_t width, int16_t height, int32_t heading, int32_t scale) {
  const bool low = screen_mode_flags == kScreenMode320;
  MapWindow w{};
  w.x = low ? x / 2 : x;
  w.y = low ? y / 2 : y;
  w.width = low ? width / 2 : width;
  w.height = std::min<int32_t>(low ? height / 2 : height, kMapSpanRows);
  w.scale = low ? scale * 2 : scale;
  w.sin = sin_of(heading);
  w.cos = cos_of(heading);
  return w;
}

// The frame's pixel at window position (wx, wy), or nullptr off the screen.
uint8_t* window_pixel(const MapWindow& w, int32_t wx, int32_t wy) {
  uint8_t* frame = screen_buffer->get();
  const int32_t sx = w.x + wx, sy = w.y + wy;
  if (!frame || sx < 0 || sy < 0 || sx >= screen_width || sy >= screen_height) return nullptr;
  return frame + sy * screen_width + sx;
}

// A row whose left equals its right, such as the empty last row of an odd-height disc, holds no
// position at all.
bool inside_span(const MapWindow& w, int32_t wx, int32_t wy) {
  return wy >= 0 && wy < w.height && wx >= 0 && wx < w.width && wx >= span_table[wy].left && wx < span_table[wy].right;
}

// The player whose wizard owns the thing by this index, or -1 when that is
// no class-3 thing.
int owner_player(int32_t owner) {
  Thing* o = hud_thing(owner);
  if (!o || o->thing_class != kClassWizard || !o->control.addr()) return -1;
  // The & 7 keeps the player index in 0..7.
  return o->control->player_index & 7;
}

// Places world positions in the window by inverting the terrain pass's turn: g and m are the
// heading's cosine and negated sine divided by the scale. At scale 256, inv is 256 and a cosine of
// 65536 gives g = 256, so 256 world units (one cell) move a mark one pixel. The max guards against
// a zero scale.
struct MapMarker {
  const MapWindow& w;
  uint16_t camera_x, camera_y;
  int32_t g, m;

  MapMarker(const MapWindow& window, uint16_t cx, uint16_t cy) : w(window), camera_x(cx), camera_y(cy) {
    const int32_t inv = 65536 / std::max<int32_t>(1, w.scale);
    g = (w.cos * inv) >> 16;
    m = -(w.sin * inv) >> 16;
  }

  void place(const Position& p, int32_t* wx, int32_t* wy) const {
    // Offsets are taken in 16 bits so the world wraps: a thing at x 10 seen from camera x 65530
    // lies 16 units to the right, not 65520 to the left.
    const int32_t dx = int16_t(uint16_t(p.x) - camera_x), dy = int16_t(uint16_t(p.y) - camera_y);
    *wx = w.width / 2 + ((g * dx - m * dy) >> 16);
    *wy = w.height / 2 + ((g * dy + m * dx) >> 16);
  }

  // Fills a size by size square down and right of the point, dropping pixels past the window's
  // right or bottom edge or off the screen.
  void dot(int32_t wx, int32_t wy, uint8_t colour, int size = 1) const {
    for (int j = 0; j < size; ++j)
      for (int i = 0; i < size; ++i)
        if (wx + i < w.width && wy + j < w.height)
          if (uint8_t* p = window_pixel(w, wx + i, wy + j)) *p = colour;
  }

  // Sprites go at 640-unit positions: the window's own corner is not added.
  void sprite(int32_t wx, int32_t wy, int row, bool centre_x, bool centre_y) const {
    const SpriteRow* r = hud_sprite(row);
    if (!r) return;
    const int32_t k = screen_mode_flags == kScreenMode320 ? 2 : 1;
    // Window pixels are scaled back to 640 units; centre_y false puts the sprite's bottom edge on
    // the point, and centre_x false its left edge.
    const int32_t sx = wx * k - (centre_x ? r->width / 2 : 0);
    const int32_t sy = wy * k - (centre_y ? r->height / 2 : r->height);
    draw_sprite(int16_t(sx), int16_t(sy), r);
  }
};

// Column 0 of player_colours is a player's fill colour and column 1 its text colour.
uint8_t fill_of(int player) { return player_colours[player][0]; }
uint8_t text_of(int player) { return player_colours[player][1]; }

// A missile's or an effect's dot: its player's fill colour, else magenta.
uint8_t owned_dot_colour(const Thing& t) {
  const int player = owner_player(t.owner);
  return player >= 0 ? fill_of(player) : colour_lookup[3855];
}

// Picks each class's mark; classes not listed here, and the cases that break early, leave nothing.
void mark_thing(const MapMarker& mk, const Thing& t, int32_t wx, int32_t wy, int32_t reveal) {
  const uint8_t black = colour_lookup[0], red = colour_lookup[3840], blue = colour_lookup[15];
  const GameState& g = *game_state;
  switch (t.thing_class) {
    case kClassScenery:
      // Scenery model 0 is hidden in state 2, and models 1 and 3 show only while blink_phase[2] is
      // 1.
      if (t.model == 0) {
        if (t.state != 2) mk.dot(wx, wy, 28);
      } else if (t.model == 1 || t.model == 3) {
        if (g.blink_phase[2] == 1) mk.dot(wx, wy, black);
      } else {
        mk.dot(wx, wy, 28);
      }
      break;
    case kClassWizard: {
      const int player = owner_player(t.owner);
      if (player < 0) break;
      // Other wizard models get no mark; a balloon shows only for the local wizard or, while the
      // reveal spell runs, for every player.
      if (t.model == kCastleModel) {
        mk.sprite(wx, wy, kHudMapCastle + player, false, false);
      } else if (t.model == kBalloonModel) {
        if (t.owner == int16_t(local_player().wizard) || reveal != 0)
          mk.sprite(wx, wy, kHudMapBalloon + player, true, false);
      }
      break;
    }
    case kClassCreature: {
      if (t.state == 120 || (t.flags & kThingNotDrawn)) break;
      // A creature that is its own owner gets a black dot, or a blue one for models 12 to 14; a
      // creature owned by a wizard takes that player's text colour.
      if (t.owner == int16_t(thing_index(&t))) {
        mk.dot(wx, wy, t.model >= 12 && t.model <= 14 ? blue : black);
      } else {
        const int player = owner_player(t.owner);
        if (player >= 0) mk.dot(wx, wy, text_of(player));
      }
      break;
    }
    case kClassMissile:
      mk.dot(wx, wy, owned_dot_colour(t));
      break;
    case kClassEffect:
      // Model 18 gets no mark and model 34 a 2 x 2 dot.
      if (t.model == 18) break;
      if (t.model == 34) {
        mk.dot(wx, wy, owned_dot_colour(t), 2);
      } else if (t.model == kManaBallModel) {
        Thing* o = hud_thing(t.owning_wizard);
        // A mana ball flashes between its owner's two colours as blink_phase[3] alternates, and
        // takes colour 232 when it has no wizard owner.
        const int player = o && o->thing_class == kClassWizard && o->control.addr() ? o->control->player_index & 7 : -1;
        mk.dot(wx, wy, player >= 0 ? player_colours[player][g.blink_phase[3] & 1] : uint8_t(232));
      } else {
        mk.dot(wx, wy, owned_dot_colour(t));
      }
      break;
    case kClassTrigger:
      // Trigger models 9 to 12 and 31 get sprites centred on their point.
      if (t.model >= 9 && t.model <= 12) mk.sprite(wx, wy, kHudMapTrigger, true, true);
      if (t.model == 31) mk.sprite(wx, wy, kHudMapTriggerRing, true, true);
      break;
    case kClassSpell:
      if (!(t.flags & kThingNotDrawn)) mk.dot(wx, wy, red);
      break;
    default:
      break;
  }
}

// A marching dotted line from the local wizard to its castle.
void draw_castle_line(const MapMarker& mk, const MapWindow& w) {
  // Steps from the wizard toward the castle four pixels at a time. The first dot sits 4 to 7
  // pixels out, set by turn_counter & 3, so the dots march as turns pass. The walk stops at the
  // first point outside the spans, so the line ends at the map's edge. Each dot blends white into
  // the pixel under it.
  Thing* wizard = local_wizard();
  if (wizard == null_thing() || !wizard->control.addr()) return;
  Thing* castle = hud_thing(wizard->control->castle);
  if (!castle) return;
  int32_t x1, y1, x2, y2;
  mk.place(wizard->pos, &x1, &y1);
  mk.place(castle->pos, &x2, &y2);
  const int32_t dx = x2 - x1, dy = y2 - y1;
  const uint32_t length = isqrt(uint32_t(dx * dx + dy * dy));
  const uint16_t a = angle_to(dx, dy);
  const int32_t s = sin_of(a), c = cos_of(a);
  const uint8_t white = colour_lookup[4095];
  for (uint32_t d = uint32_t(local_player().turn_counter & 3) + 4; d <= length; d += 4) {
    const int32_t px = x1 + int32_t((int64_t(s) * d) >> 16), py = y1 - int32_t((int64_t(c) * d) >> 16);
    if (!inside_span(w, px, py)) break;
    if (uint8_t* p = window_pixel(w, px, py)) *p = blend_table[*p * 256 + white];
  }
}

}  // namespace

int32_t map_reveal_count() {
  Thing* wizard = local_wizard();
  if (wizard == null_thing() || !wizard->control.addr()) return 0;
  // The spell is looked up through the wizard's control by its model slot; a slot whose thing is
  // no longer a spell counts as none.
  Thing* spell = hud_thing(wizard->control->spell_by_model[kRevealSpell]);
  return spell && spell->thing_class == kClassSpell ? int32_t(spell->countdown) : 0;
}

void draw_terrain_map(int16_t x, int16_t y, uint16_t camera_x, uint16_t camera_y, int16_t width, int16_t height,
                      int32_t heading, int32_t scale, int32_t, int32_t square) {
  const MapWindow w = map_window(x, y, width, height, heading, scale);
  uint8_t* frame = screen_buffer->get();
  // Without a frame, or with an empty window, nothing is drawn and span_table keeps its old rows.
  if (!frame || w.width <= 0 || w.height <= 0) return;
  // Spans: the whole row, or a disc's chord.
  if (square) {
    // MapSpan lists right before left, so each row becomes [0, width).
    for (int32_t r = 0; r < w.height; ++r) span_table[r] = {int16_t(w.width), 0};
  } else {
    const int32_t half = w.height / 2;
    // The mirrored pairs below cover 2 x half rows; an odd height leaves the last row over, and it
    // gets an empty span.
    if (w.height & 1) span_table[w.height - 1] = {0, 0};
    for (int32_t i = 0; i < half; ++i) {
      // k = i * 256 / half runs from 0 to just under 256 across the half: with height 100, half is
      // 50 and i = 25 gives k = 127. The chord's half-width t is half the window width times
      // circle_profile[k] / 256, and is written from the centre rows outward to both sides.
      const int32_t k = (i * (16777216 / half)) >> 16;
      const int32_t t = (w.width / 2) * circle_profile[k] >> 8;
      const MapSpan s{int16_t(w.width / 2 + t), int16_t(w.width / 2 - t)};
      span_table[half + i] = s;
      span_table[half - 1 - i] = s;
    }
  }
  // ss and cs are the heading's sine and cosine times the scale, the map units one pixel moves.
  // Each row advances (-ss, cs) and each column (du, dv), which is the same pair scaled by height
  // / width; for a square window it is (cs, ss). The start points are backed off by half the
  // window's steps so the camera's cell falls at the centre.
  const int32_t ss = int32_t((int64_t(w.sin) * w.scale) >> 16), cs = int32_t((int64_t(w.cos) * w.scale) >> 16);
  const int32_t du = cs * w.height / w.width, dv = ss * w.height / w.width;
  int32_t u_start = int32_t(camera_x) - (du * w.width - ss * w.height) / 2;
  int32_t v_start = int32_t(camera_y) - (dv * w.width + cs * w.height) / 2;
  for (int32_t r = 0; r < w.height; ++r, u_start -= ss, v_start += cs) {
    const int32_t sy = w.y + r;
    if (sy < 0 || sy >= screen_height) continue;
    // Cut to the screen's columns; the map's steps stay those of the span.
    const int32_t left = std::max<int32_t>(span_table[r].left, -w.x);
    const int32_t right = std::min<int32_t>(span_table[r].right, screen_width - w.x);
    // u and v are 8.8 cell coordinates that wrap at 16 bits, so the 256 x 256-cell map repeats;
    // the cell is (v >> 8) * 256 + (u >> 8).
    uint16_t u = uint16_t(u_start + du * left), v = uint16_t(v_start + dv * left);
    uint8_t* p = frame + sy * screen_width + w.x + left;
    for (int32_t c = left; c < right; ++c, ++p) {
      const uint32_t cell = uint32_t(v >> 8) * 256 + (u >> 8);
      // The cell's shade picks the shade_table row and its terrain type's tile colour the entry in
      // that row; the square map writes the result, while the disc blends it over the picture.
      const uint8_t colour = shade_table[cell_shade_map[cell] * 256 + tile_colours[terrain_type_map[cell]]];
      *p = square ? colour : blend_table[*p * 256 + colour];
      u = uint16_t(u + du);
      v = uint16_t(v + dv);
    }
  }
}

void draw_map_things(int16_t x, int16_t y, uint16_t camera_x, uint16_t camera_y, int16_t width, int16_t height,
                     int32_t heading, int32_t scale, int32_t, int32_t) {
  select_font(1);
  const MapWindow w = map_window(x, y, width, height, heading, scale);
  // Without a world, not even the castle line is drawn.
  if (w.width <= 0 || w.height <= 0 || !world) return;
  const MapMarker mk(w, camera_x, camera_y);
  const int32_t reveal = map_reveal_count();
  draw_castle_line(mk, w);

  // Slot 0 and free slots are never marked; every other thing is placed, and marked only when it
  // falls inside the spans.
  for (int i = 1; i < kThingSlots; ++i) {
    const Thing& t = world->things[i];
    if (t.thing_class == kClassFree) continue;
    int32_t wx, wy;
    mk.place(t.pos, &wx, &wy);
    if (!inside_span(w, wx, wy)) continue;
    mark_thing(mk, t, wx, wy, reveal);
  }

  if (reveal != 0) {
    const int k = screen_mode_flags == kScreenMode320 ? 2 : 1;
    const int local = uint16_t(world->local_player) & 7;
    for (int j = 0; j < world->player_count && j < 8; ++j) {
      if (j == local) continue;
      Thing* wizard = hud_thing(world->players[j].wizard);
      if (!wizard || wizard->health < 0) continue;
      int32_t wx, wy;
      mk.place(wizard->pos, &wx, &wy);
      if (!inside_span(w, wx, wy)) continue;
      const PlayerRecord& p = world->players[j];
      // The name field is copied into a zero-filled buffer one byte longer, so a name filling the
      // whole field still ends with a zero.
      char name[sizeof p.name + 1] = {};
      std::copy(std::begin(p.name), std::end(p.name), name);
      // Names are drawn in 640 units, 2 to the right of the wizard, in that player's text colour.
      draw_text(name, int16_t(wx * k + 2), int16_t(wy * k), text_of(j));
    }
  }

  // The cross at the centre, fading toward its ends.
  const int32_t n = w.width / 12;
  // Each arm of the cross is a twelfth of the window's width. With width 120, n = 10 and step =
  // 204, so the shade level falls from 44 at the centre to (11264 - 2040) >> 8 = 36 at the ends. A
  // window under 12 pixels wide gets no cross.
  if (n <= 0) return;
  const int32_t step = 2048 / n, cx = w.width / 2 - 1, cy = w.height / 2;
  auto shade_at = [&](int32_t wx, int32_t wy, int32_t level) {
    if (wx < 0 || wy < 0 || wx >= w.width || wy >= w.height) return;
    // level & 63 keeps the level in 0..63; each pixel is remapped through that shade row.
    if (uint8_t* p = window_pixel(w, wx, wy)) *p = shade_table[(level & 63) * 256 + *p];
  };
  shade_at(cx, cy, 44);
  for (int32_t j = 1; j <= n; ++j) {
    const int32_t level = (11264 - j * step) >> 8;
    shade_at(cx, cy - j, level);
    shade_at(cx, cy + j, level);
    shade_at(cx + j, cy, level);
    shade_at(cx - j, cy, level);
  }
}

}  // namespace flight
