/*
 * Draws each frame of play into the screen buffer, chosen by the local player's interface page.
 * Pages 0 and 3 show the flight view with radar, spell icons, status panels and messages. Page 1
 * shows help over the view, page 2 the spell grid and the map, and page 4 the map alone. Every
 * page then gets the recording notice and, during playback, the credits roll. Coordinates are in
 * 640-wide units: walk_sprite and shade_rect halve them in the 320 mode, while fill_rect and
 * put_pixel pick the 320 or 640 routine. last_screen_kind and last_view_size let a page clear the
 * frame only when the layout changes. Several counters (panel highlights, chat timers, the credits
 * state) are stepped down as they are drawn, so drawing also advances them.
 */
#include "flight/frontend/game_screen.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "flight/core/castles.h"
#include "flight/core/data_files.h"
#include "flight/core/input_state.h"
#include "flight/core/joystick.h"
#include "flight/core/player_input.h"
#include "flight/core/spells.h"
#include "flight/core/thing_classes.h"
#include "flight/frontend/map_page.h"
#include "flight/render/block_routines.h"
#include "flight/render/drawing_tables.h"
#include "flight/render/landscape_view.h"
#include "flight/render/screen_drawing.h"
#include "flight/render/screenshot.h"
#include "flight/render/sprite_tables.h"
#include "flight/render/sprites.h"
#include "flight/render/video.h"

namespace flight {

// 0 after the flight or help page, 2 after the map page. The spell grid does not set it.
uint8_t last_screen_kind = 0;
uint8_t last_view_size = 0;

// One pair per player, indexed by player_index & 7. Entry [0] fills bars and boxes; entry [1] is
// the text colour, drawn on top of or behind them.
const uint8_t player_colours[8][2] = {{0xB7, 0x71}, {0x7D, 0x7A}, {0x9D, 0x9A}, {0x07, 0x5A},
                                      {0x1D, 0x1B}, {0xDD, 0xDA}, {0x3C, 0x39}, {0x10, 0x0E}};

// Blocks of a heading followed by its lines, each block ended by "!" and the roll ended by "#".
// The roll shows one block at a time.
const char* const credits_lines[] = {
    "VORLAN", "A game of wizards, castles and mana", "!",
    "Game design", "Oswin Harrow", "Mira Quell", "!",
    "Flight and landscape", "Tobias Wren", "Edda Marsh", "Ivo Kestrel", "!",
    "World simulation", "Rhona Vale", "Caspar Lindqvist", "Nell Ardent", "!",
    "Creatures", "Fenna Dray", "Ulric Stone", "Maud Pilcher", "!",
    "Computer wizards", "Silas Crane", "Orla Finch", "!",
    "Spells and missiles", "Bram Holloway", "Ysolde Fairweather", "!",
    "Castles and buildings", "Hugo Ashdown", "Petra Lumley", "!",
    "Landscape renderer", "Ivo Kestrel", "Janek Corrie", "Thea Morrow", "!",
    "Screens and maps", "Greta Hollins", "Davin Roe", "!",
    "Network play", "Leif Amberly", "Zara Penrose", "!",
    "Sound and music driver", "Konrad Bell", "Ines Mallory", "!",
    "Music", "Aurelio Sands", "The Hollow Reed Ensemble", "!",
    "Sound effects", "Wilma Thorne", "Piet Calloway", "!",
    "Landscape art", "Clement Ayre", "Rosalind Vey", "Tamsin Gale", "!",
    "Sprites and animation", "Elric Dunmore", "Saskia Brand", "Owen Pryce", "!",
    "Levels", "Marta Sollis", "Gideon Hale", "Ursula Fenwick", "!",
    "Testing", "Agnes Whitlock", "Benedikt Orme", "Celia Rook", "Dmitri Vance", "Esme Larkin", "Felix Tandy",
    "Gwen Ashby", "Hal Merriweather", "Imogen Crest", "Jory Blythe", "Kaspar Nyland", "Lena Morvan", "Milo Darnell",
    "Nadia Corwin", "Otto Reyes", "!",
    "Manual", "Philippa Stroud", "!",
    "Production", "Quentin Hargrave", "Rosa Delaunay", "!",
    "Special thanks", "Every pilot who flew the demo", "Our families", "The night shift", "!",
    "Headset support", "Viggo Larsen", "!",
    "Made on a PC of our own", "In memory of the floppy disk", "!",
    "Thank you for watching", "!",
    "#",
};
namespace {
constexpr int kCreditsLines = int(std::size(credits_lines));
}  // namespace

void draw_thing_hook(Thing*) {}

// Below the top castle level, the row is kHudWizardSymbol plus the level. The top level maps to
// kHudTopCastleSymbol, and a level one above it to kHudTopCastleSymbol + 1.
int castle_symbol_row(int level) {
  constexpr int kTopLevel = kCastleLevels - 1;
  return level >= kTopLevel ? kHudTopCastleSymbol + (level - kTopLevel) : kHudWizardSymbol + level;
}

const SpriteRow* hud_sprite(int row) {
  // A negative row gives nullptr. hud_width and hud_height then return 0, so a missing sprite
  // collapses to zero size.
  return row < 0 ? nullptr : sprite_row(game_sprites, game_sprites_end, uint32_t(row));
}
int hud_width(int row) {
  const SpriteRow* r = hud_sprite(row);
  return r ? int(r->width) : 0;
}
int hud_height(int row) {
  const SpriteRow* r = hud_sprite(row);
  return r ? int(r->height) : 0;
}

namespace {

constexpr int kBarWidth = 64;
constexpr uint8_t kBarHealth = 123;
constexpr uint8_t kEmptyCellSymbol = 166;
// View size 40 fills the screen; smaller views leave a border that the flight view clears.
// kMapView is the view's size in the map page's corner.
constexpr int kFullView = 40;
constexpr int kMapView = 16;
constexpr int kSpellCellWidth = 64;

bool low_resolution() { return screen_mode_flags == kScreenMode320; }

uint8_t black() { return colour_lookup[0]; }
uint8_t white() { return colour_lookup[4095]; }
uint8_t red() { return colour_lookup[3840]; }
uint8_t green() { return colour_lookup[240]; }

void fill_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t colour) {
  if (low_resolution())
    fill_rect_320(int16_t(x), int16_t(y), int16_t(w), int16_t(h), colour);
  else
    fill_rect_640(int16_t(x), int16_t(y), int16_t(w), int16_t(h), colour);
}

void put_pixel(int32_t x, int32_t y, uint8_t colour) {
  if (low_resolution())
    put_pixel_320(int16_t(x), int16_t(y), colour);
  else
    put_pixel_640(int16_t(x), int16_t(y), colour);
}

// Does nothing without a buffer memory. Otherwise it clears screen_height lines at the current
// width.
void clear_frame() {
  if (uint8_t* frame = screen_buffer->get()) {
    if (screen_width == 640)
      clear_lines_640(frame, uint16_t(screen_height), 0);
    else
      clear_lines_320(frame, uint16_t(screen_height), 0);
  }
}

// Null for a null thing or for a control address of 0.
WizardControl* control_of(Thing* t) { return t && t->control.addr() ? t->control.get() : nullptr; }

// value * scale / divisor, or nothing (a bar of 0) when the divisor is 0.
int32_t scaled(int64_t value, int64_t scale, int64_t divisor) {
  if (divisor == 0) return 0;
  // The product is taken in 64 bits and clamped to the int32 range. Example: scaled(30, 64, 120)
  // gives 16 bar units.
  return int32_t(std::clamp<int64_t>(value * scale / divisor, INT32_MIN, INT32_MAX));
}

// Walks a run-length sprite, handing each covered screen pixel and the
// sprite's pixel to `put`; cut to the screen.
template <class Put>
void walk_sprite(int32_t x, int32_t y, const SpriteRow* row, Put put) {
  uint8_t* frame = screen_buffer->get();
  if (!row || !frame || !row->data) return;
  int32_t h = row->height;
  // In 320 mode the position and the line count are halved, so only the first half of the sprite's
  // lines are read.
  if (low_resolution()) {
    x >>= 1;
    y >>= 1;
    h >>= 1;
  }
  const uint8_t* p = pc::linear(row->data);
  for (int32_t j = 0; j < h; ++j) {
    const int32_t sy = y + j;
    // sprite_line decodes one line and returns where the next one starts. An off-screen pixel is
    // skipped, but the line is still decoded, so p stays aligned.
    p = sprite_line(p, [&](int32_t column, uint8_t pixel) {
      const int32_t sx = x + column;
      if (sx >= 0 && sx < screen_width && sy >= 0 && sy < screen_height) put(frame + sy * screen_width + sx, pixel);
    });
  }
}

// The local player's current view.
const CameraView& current_view(const PlayerRecord& p) {
  // A view index of 32 or more reads view 31.
  return p.camera_views[p.view_index < 32 ? int(p.view_index) : 31];
}

void draw_player_view(const PlayerRecord& p) {
  const CameraView& v = current_view(p);
  draw_view(screen_buffer->get(), uint16_t(v.x), uint16_t(v.y), v.heading, v.z + 128, v.horizon, v.roll, v.zoom);
}

// The name runs up to the first NUL, or the whole field when it has none.
std::string player_name(const PlayerRecord& p) {
  const char* n = p.name;
  return std::string(n, std::find(n, n + sizeof p.name, '\0'));
}

// --- the panels ---------------------------------------------------------------------

// A panel's frame, highlighted every other turn while its counter runs.
void panel_frame(int32_t x, pc::U8& highlight) {
  // The counter drops only on the highlighted turns. Example: a highlight of 3 gives three
  // highlighted frames, each followed by a plain one.
  if (highlight > 0 && game_state->blink_phase[1] == 1) {
    blit_rle_sprite_blended(int16_t(x), 2, hud_sprite(kHudHighlightedPanel));
    highlight = uint8_t(highlight - 1);
  } else {
    blit_rle_sprite_blended(int16_t(x), 2, hud_sprite(kHudPanelFrame));
  }
}

void target_markers(int32_t x, uint8_t colour) {
  if (game_state->flags0 & kFlags0NetworkGame) return;
  // The marker sits at the level's winning mana share along the bar. Example: at 50 percent it
  // lands at x + 58 + 32. Network games show no marker.
  const int32_t at = x + 58 + int32_t(world->level.win_mana_percent) * kBarWidth / 100;
  fill_rect(at, 26, 2, 2, colour);
  fill_rect(at, 38, 2, 2, colour);
}

void health_bar(int32_t x, int32_t y, int32_t height, const Thing& t) {
  // A zero maximum draws nothing.
  if (t.max_health == 0) return;
  draw_clamped_bar(int16_t(x), int16_t(y), kBarWidth, int16_t(height), scaled(t.health, kBarWidth, t.max_health),
                   kBarHealth);
}

// Maps castle levels to balloon counts: levels 1 to 3 give one, 4 and 5 give two, 6 and 7 give
// three, and any other level gives none. The count picks the count sprite and the number of
// balloon bars.
int balloons_of_level(int level) {
  if (level >= 1 && level <= 3) return 1;
  if (level == 4 || level == 5) return 2;
  if (level == 6 || level == 7) return 3;
  return 0;
}

// --- spells ---------------------------------------------------------------------------

struct SpellOwner {
  Thing* wizard;
  WizardControl* control;
  int player;
};

bool spell_owner(Thing* spell, SpellOwner* out) {
  // Fails for null, for the null thing, or when the carrier has no wizard with a control. The
  // player is masked to 0..7, so it indexes the colour table safely.
  if (!spell || spell == null_thing()) return false;
  Thing* wizard = hud_thing(spell->spell_carrier());
  WizardControl* c = control_of(wizard);
  if (!wizard || !c) return false;
  *out = {wizard, c, c->player_index & 7};
  return true;
}

// Whether the owner's castle holds the mana the spell needs.
bool castle_affords(const Thing& spell, const WizardControl& c) {
  const int32_t needed = spell.mana_change;  // the castle mana it needs
  // A spell needing no castle mana is always affordable; a missing castle makes any other spell
  // unaffordable.
  if (needed == 0) return true;
  Thing* castle = hud_thing(c.castle);
  return castle && castle->mana >= needed;
}

// The icon's and the cell's shared steps: background, symbol, slot digit
// and the shading of a spell the castle cannot pay for.
void spell_picture(int32_t x, int32_t y, Thing* spell, const SpellOwner& o, bool opaque, int ready_row,
                   int recharging_row, bool bars) {
  // Any nonzero countdown picks the recharging background.
  const SpriteRow* background = hud_sprite(spell->countdown != 0 ? recharging_row : ready_row);
  if (opaque)
    draw_sprite(int16_t(x), int16_t(y), background);
  else
    blit_rle_sprite_blended(int16_t(x), int16_t(y), background);
  draw_sprite(int16_t(x), int16_t(y), hud_sprite(kHudSpellSymbol + spell->model));

  if (bars) {
    const uint8_t fill = player_colours[o.player][0], text = player_colours[o.player][1];
    const int32_t cost = spell->mana_total, mana = o.wizard->mana;
    if (cost != 0) {
      // The bar shows the remainder toward the next cast; the dots count whole casts, capped at
      // 54. Example: cost 10, mana 37 gives a bar 39 wide and three dots at (x+4, y+36), (x+4,
      // y+38) and (x+6, y+36).
      fill_rect(x + 4, y + 36, int32_t(int64_t(mana % cost) * 56 / cost), 4, text);
      const int32_t dots = std::min<int32_t>(mana / cost, 54);
      for (int32_t d = 0; d < dots; ++d) put_pixel(x + 4 + 2 * (d / 2), y + 36 + 2 * (d % 2), fill);
    }
    // Both are read as signed bytes. Example: limit 20 and charge 10 draw a green bar 27 wide over
    // the mana bar.
    const int32_t limit = int8_t(spell->charge_limit), duration = int8_t(spell->charge);
    if (limit != 0 && duration > 0) fill_rect(x + 4, y + 36, duration * 55 / limit, 4, green());
  }

  const int model = spell->model;
  if (model < 24) {
    pc::U8& highlight = o.control->spell_highlight[model];
    // The slot digit appears on the other pages, or while the model's highlight runs, which counts
    // down here. Only the first of the ten slots holding this spell's index gets a digit.
    if (world->players[o.player].interface_page != 0 || int8_t(highlight) > 0) {
      if (int8_t(highlight) > 0) highlight = uint8_t(highlight - 1);
      const uint16_t index = thing_index(spell);
      for (int j = 0; j < 10; ++j) {
        const uint8_t slot = o.control->spell_slots[j];
        if (slot == kNoSpellSlot || slot >= kSpellModels || uint32_t(int32_t(o.control->owned_spells[slot])) != index) continue;
        blit_rle_sprite_recolour(int16_t(x), int16_t(y), hud_sprite(kHudSlotDigit + j), black());
        break;
      }
    }
  }

  // The shade uses the ready row's size for both backgrounds.
  if (!castle_affords(*spell, *o.control))
    shade_rect(int16_t(x), int16_t(y), int16_t(hud_width(ready_row)), int16_t(hud_height(ready_row)), 48);
}

// The owned spell thing in a hand (the index into the owned slots).
Thing* spell_in_hand(const WizardControl& c, int16_t hand) {
  // Hands outside 0..23, and things that are not spells, give nullptr.
  if (hand < 0 || hand >= 24) return nullptr;
  Thing* s = hud_thing(c.owned_spells[hand]);
  return s && s->thing_class == kClassSpell ? s : nullptr;
}

// --- pages ------------------------------------------------------------------------------

void draw_messages(const PlayerRecord& p) {
  // Lines start at (132, 50) and each one moves down a line. The notice is black in the full view;
  // otherwise it blinks white and black.
  if (game_state->flags1 & kFlags1FirstDemo) return;
  select_font(1);
  const int16_t x = 132;
  int16_t y = 50;
  const int16_t line = font_line_height();
  const bool blink = game_state->blink_phase[2] == 1;
  const uint8_t notice = world->view_size == kFullView ? black() : blink ? white() : black();
  auto show = [&](const std::string& text, uint8_t colour) {
    draw_text(text.c_str(), x, y, colour);
    y = int16_t(y + line);
  };
  if (p.status & kStatusWon) {
    show(text_line(60), notice);
    show(text_line(61), notice);
  }
  if (game_paused()) show("PAUSED!", notice);
  PlayerRecord& local = local_player();
  for (int j = 0; j < world->player_count && j < 8; ++j) {
    ChatLine& chat = local.chat_lines[j];
    const std::string text(chat.text, std::find(chat.text, chat.text + sizeof chat.text, '\0'));
    const std::string name = player_name(world->players[j]);
    // Kind 0 is shown as "name text", kind 2 as the text alone, and kind 3 as "[name] text", which
    // blinks while its timer is above 100. These three show until their timer reaches 0. Kind 1 is
    // the line being typed and has no timer.
    switch (int(chat.kind)) {
      case 0:
      case 2:
      case 3: {
        if (chat.timer <= 0) break;
        uint8_t colour = red();
        if (chat.kind == 3 && chat.timer > 100 && !blink) colour = black();
        show(chat.kind == 0 ? name + " " + text : chat.kind == 2 ? text : "[" + name + "] " + text, colour);
        chat.timer = int16_t(chat.timer - 1);
        break;
      }
      case 1:
        show(">" + text + "?", red());
        break;
      default:
        break;
    }
  }
}

void flight_view(PlayerRecord& p) {
  const int size = world->view_size;
  if (last_screen_kind != 0 || size != last_view_size) {
    last_screen_kind = 0;
    last_view_size = uint8_t(size);
  }
  // A smaller view is cleared on every frame, not only when the layout changes.
  if (size < kFullView) clear_frame();
  set_view_window(size);
  draw_player_view(p);

  Thing* wizard = local_wizard();
  // A dead wizard, or playback, gets the view alone, with no HUD and no messages.
  if (wizard->health < 0 || (game_state->flags0 & kFlags0Playback)) return;
  const CameraView& v = current_view(p);
  if (world->hud_radar) {
    draw_terrain_map(0, 0, uint16_t(v.x), uint16_t(v.y), 128, 128, v.heading, 256, 0, 0);
    draw_map_things(0, 0, uint16_t(v.x), uint16_t(v.y), 128, 128, v.heading, 256, 0, 0);
  }
  // Both keys are checked on every frame, so a screenshot is saved on each frame they stay held.
  if (key_down[scan::kAlt] && key_down[scan::kX]) save_screenshot();
  if (world->hud_icons) {
    if (WizardControl* c = control_of(wizard)) {
      // The two hand icons sit kSpellCellWidth apart.
      draw_spell_icon(510, 2, spell_in_hand(*c, c->left_hand), false);
      draw_spell_icon(574, 2, spell_in_hand(*c, c->right_hand), false);
      draw_status_panels(wizard);
    }
  }
  draw_messages(p);
}

const char* const kHelpLines[] = {
    "Cursor up       Move forwards.",
    "Cursor down     Move backwards.",
    "Cursor left     Move left.",
    "Cursor right    Move right.",
    "Left button     Use spell to the left.",
    "Right button    Use spell to the right.",
    "1 - 0           Select assigned spells.",
    "Space           Rebirth.",
    "Shift Q         Exit to dos.",
    "F5              Reflections toggle.",
    "F6              Sky toggle.",
    "F7              Shadows toggle.",
    "F8              Icons toggle.",
    "F9              Speed blur toggle.",
    "F10             Stereo modes toggle.",
    "Return          ",
    "Left and Right  Spell selection.",
    "",
    "",
    "If you are experiencing slowness, try Pressing F5,F6,F7.",
    "",
    "",
    "Vorlan, the demonstration edition.",
    "Made by the Vorlan team, first flown in 2026.",
    "Free to copy and share as it is.",
    "",
    "Good Luck!",
};

void help_page(const PlayerRecord& p) {
  const int size = world->view_size;
  // Clears only when the page kind or the view size changes; the text starts half a line down and
  // one space width in.
  if (last_screen_kind != 0 || size != last_view_size) {
    clear_frame();
    last_screen_kind = 0;
    last_view_size = uint8_t(size);
  }
  set_view_window(size);
  draw_player_view(p);
  select_font(1);
  const int16_t line = font_line_height();
  const int16_t x = font_space_width();
  int16_t y = int16_t(line - line / 2);
  for (const char* text : kHelpLines) {
    draw_text(text, x, y, white());
    y = int16_t(y + line);
  }
}

void spell_grid() {
  // The grid is 24 cells in spell_order, four to a row (x 384, 448, 512, 576, then wrapping at
  // 640), starting at y 162 in 320 mode and 194 otherwise.
  clear_frame();
  const int hc = hud_height(kHudCellReady);
  const int32_t first_y = low_resolution() ? 162 : 194;
  int32_t x = 384, y = first_y;
  // Reset on each frame, and stays -1 when there is no wizard.
  game_state->hovered_spell = -1;
  Thing* wizard = local_wizard();
  WizardControl* c = control_of(wizard);
  if (wizard == null_thing() || !c) return;
  int32_t kept_x = 0, kept_y = 0;
  for (int i = 0; i < 24; ++i) {
    const int model = spell_order[i];
    Thing* spell = hud_thing(c->spell_by_model[model]);
    if (spell && spell->thing_class != kClassSpell) spell = nullptr;
    const bool under = x <= pointer_x && pointer_x < x + kSpellCellWidth && y <= pointer_y && pointer_y < y + hc;
    // The hovered cell is skipped here and drawn last as an opaque icon, so it sits above its
    // neighbours. Only an affordable spell can be hovered.
    if (spell && castle_affords(*spell, *c) && under) {
      game_state->hovered_spell = int8_t(i);
      kept_x = x;
      kept_y = y;
    } else {
      if (spell)
        draw_spell_cell(int16_t(x), int16_t(y), spell, false);
      else
        draw_empty_spell_cell(int16_t(x), int16_t(y), model);
      // With a joystick, the cell under the pointer gets a white outline, unless it is the hovered
      // one.
      if (joystick_present && under) {
        if (low_resolution())
          draw_rect_outline_320(int16_t(x), int16_t(y), int16_t(hud_width(kHudCellReady)), int16_t(hc), white());
        else
          draw_rect_outline_640(int16_t(x), int16_t(y), int16_t(hud_width(kHudCellReady)), int16_t(hc), white());
      }
    }
    x += kSpellCellWidth;
    if (x >= 640) {
      x = 384;
      y += hc;
    }
  }
  if (game_state->hovered_spell != -1) {
    Thing* spell = hud_thing(c->spell_by_model[spell_order[game_state->hovered_spell]]);
    if (spell) draw_spell_icon(int16_t(kept_x), int16_t(kept_y), spell, true);
  }
}

void map_page(const PlayerRecord& p) {
  // Clears once, on the change to the map page. The spell grid, drawn before this on page 2,
  // clears the frame itself.
  if (last_screen_kind != 2) {
    clear_frame();
    last_screen_kind = 2;
  }
  set_view_window_corner(kMapView);
  draw_player_view(p);
  const CameraView& v = current_view(p);
  const int16_t h = low_resolution() ? 378 : 414;
  draw_terrain_map(0, 0, uint16_t(v.x), uint16_t(v.y), 382, h, v.heading, 170, 0, 1);
  draw_map_things(0, 0, uint16_t(v.x), uint16_t(v.y), 382, h, v.heading, 170, 0, 1);
  // The score table shows while the pointer is at y 382 or below, under the map.
  if (pointer_y >= 382) draw_score_table();
}

// The heading line of a block and its names, up to the "!" line.
void credits_block(int first) {
  // Draws from `first` up to a "!" or "#" line, starting at y 8. The heading is white and the
  // other lines black.
  const int16_t line = font_line_height();
  for (int k = 0; first + k < kCreditsLines && credits_lines[first + k][0] != '!' && credits_lines[first + k][0] != '#';
       ++k)
    draw_text(credits_lines[first + k], 8, int16_t(8 + k * line), k == 0 ? white() : black());
}

void credits_roll() {
  GameState& g = *game_state;
  // The roll's line index is the message word of the game state.
  uint16_t roll_line = uint16_t(g.message_word);
  if (g.message_state == 3) {
    if (g.message_timer > 0) g.message_timer = g.message_timer - 1;
    if (g.message_timer == 0) g.message_state = 2;
  }
  if (g.message_state == 2) {
    g.message_state = 1;
    roll_line = 0;
    g.message_timer = 50;
  }
  if (g.message_state == 1) {
    if (roll_line >= kCreditsLines) roll_line = 0;
    if (g.message_timer > 0) {
      credits_block(roll_line);
      g.message_timer = g.message_timer - 1;
    }
    if (g.message_timer == 0) {
      while (roll_line < kCreditsLines && credits_lines[roll_line][0] != '!') ++roll_line;
      ++roll_line;
      if (roll_line >= kCreditsLines || credits_lines[roll_line][0] == '#') {
        g.message_state = 3;
        g.message_timer = 200;
      } else {
        g.message_timer = 50;
      }
    }
  }
  // Stored back so that the next frame resumes at the same block.
  g.message_word = int16_t(roll_line);
}

void common_tail(const PlayerRecord& p) {
  select_font(1);
  const uint8_t flags = game_state->flags0;
  // The notice shows on two turns of every four, through bit 1 of the turn counter, and not while
  // kFlags0Roll is set.
  if ((flags & kFlags0Recording) && !(flags & kFlags0Roll) && (p.turn_counter & 2)) {
    char text[24];
    std::snprintf(text, sizeof text, "MOVIE: %d", int(game_state->recording_number));
    draw_text(text, 0, 0, red());
  }
  if (flags & kFlags0Playback) credits_roll();
}

}  // namespace

void draw_clamped_bar(int16_t x, int16_t y, int16_t max_width, int16_t height, int32_t width, uint8_t colour) {
  // Example: a scaled width of 70 is cut to 64. Widths of 0 or 1 draw nothing.
  width = std::min<int32_t>(width, max_width);
  if (width <= 1) return;
  fill_rect(x, y, width, height, colour);
}

void blit_rle_sprite_blended(int16_t x, int16_t y, const SpriteRow* sprite) {
  // Each covered pixel becomes blend_table[screen * 256 + sprite pixel].
  walk_sprite(x, y, sprite, [](uint8_t* screen, uint8_t pixel) { *screen = blend_table[*screen * 256 + pixel]; });
}

void blit_rle_sprite_recolour(int16_t x, int16_t y, const SpriteRow* sprite, uint8_t colour) {
  // Uses only the sprite's shape: each covered pixel is blended with the one given colour.
  walk_sprite(x, y, sprite, [colour](uint8_t* screen, uint8_t) { *screen = blend_table[*screen * 256 + colour]; });
}

void shade_rect(int16_t x16, int16_t y16, int16_t w16, int16_t h16, uint8_t level) {
  uint8_t* frame = screen_buffer->get();
  if (!frame) return;
  int32_t x = x16, y = y16, w = w16, h = h16;
  // Halved in 320 mode, then cut to the screen. Each pixel is mapped through row (level & 63) of
  // shade_table.
  if (low_resolution()) {
    x /= 2;
    y /= 2;
    w /= 2;
    h /= 2;
  }
  const int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int32_t x1 = std::min(x + w, screen_width), y1 = std::min(y + h, screen_height);
  const uint8_t* row = shade_table + (level & 63) * 256;
  for (int32_t j = y0; j < y1; ++j)
    for (int32_t i = x0; i < x1; ++i) {
      uint8_t& p = frame[j * screen_width + i];
      p = row[p];
    }
}

void draw_empty_spell_cell(int16_t x, int16_t y, int model) {
  blit_rle_sprite_blended(x, y, hud_sprite(kHudCellReady));
  // An empty cell shows the model's symbol in one flat colour on the ready background.
  blit_rle_sprite_recolour(x, y, hud_sprite(kHudSpellSymbol + model), kEmptyCellSymbol);
}

void draw_spell_icon(int16_t x, int16_t y, Thing* spell, bool opaque) {
  SpellOwner o;
  if (!spell_owner(spell, &o)) return;
  select_font(1);
  // While the countdown is from 1 to 63 and the duration is above 64, the icon is skipped on blink
  // turns, so it flashes.
  if (spell->countdown > 0 && spell->countdown < 64 && spell->duration > 64 && game_state->blink_phase[1] == 1) return;
  spell_picture(x, y, spell, o, opaque, kHudIconReady, kHudIconRecharging, true);
}

void draw_spell_cell(int16_t x, int16_t y, Thing* spell, bool opaque) {
  SpellOwner o;
  if (!spell_owner(spell, &o)) return;
  select_font(1);
  if (spell->countdown > 0 && spell->countdown < 64 && spell->duration > 64 && game_state->blink_phase[1] == 1) return;
  spell_picture(x, y, spell, o, opaque, kHudCellReady, kHudCellRecharging, false);
}

void draw_status_panels(Thing* wizard) {
  WizardControl* c = control_of(wizard);
  if (!wizard || !c) return;
  const GameState& g = *game_state;
  const int player = c->player_index & 7;
  const uint8_t c_fill = player_colours[player][0], c_text = player_colours[player][1];
  const uint8_t c_blink = player_colours[player][g.blink_phase[2] & 1];
  const int32_t level_mana = g.level_mana;
  int32_t x = 2;
  // The radar frame comes first, then three panels, each one panel wide: the castle, its balloons
  // and the wizard.
  blit_rle_sprite_blended(2, 2, hud_sprite(kHudRadarFrame));
  x += hud_width(kHudRadarFrame);
  const int32_t panel = hud_width(kHudPanelFrame);

  // The castle.
  Thing* castle = hud_thing(c->castle);
  // With no castle, or at castle level 0, the castle panel is shown empty.
  if (castle && castle->castle_level() != 0) {
    panel_frame(x, c->castle_hit_flash);
    draw_sprite(int16_t(x + 2), 2, hud_sprite(castle_symbol_row(castle->castle_level())));
    draw_sprite(int16_t(x + 38), 2, hud_sprite(kHudPanelDivider));
    health_bar(x + 58, 10, 10, *castle);
    const int64_t stored = int64_t(castle->mana) + c->effect_mana;
    if (level_mana != 0) {
      // When the stored mana equals mana_total, one blinking bar is drawn. Otherwise the total is
      // drawn in the text colour and the stored amount over it in the fill colour.
      if (stored == castle->mana_total) {
        draw_clamped_bar(int16_t(x + 58), 28, kBarWidth, 10, scaled(stored, kBarWidth, level_mana),
                         g.blink_phase[2] == 1 ? c_text : c_fill);
      } else {
        draw_clamped_bar(int16_t(x + 58), 28, kBarWidth, 10, scaled(castle->mana_total, kBarWidth, level_mana), c_text);
        draw_clamped_bar(int16_t(x + 58), 28, kBarWidth, 10, scaled(stored, kBarWidth, level_mana), c_fill);
      }
    }
    target_markers(x, c_blink);
  } else {
    blit_rle_sprite_blended(int16_t(x), 2, hud_sprite(kHudEmptyPanel));
  }
  x += panel;

  // The castle's balloons.
  if (castle) {
    panel_frame(x, c->balloon_hit_flash);
    const int n = balloons_of_level(castle->castle_level());
    draw_sprite(int16_t(x + 2), 2, hud_sprite(kHudBalloonCount + n));
    draw_sprite(int16_t(x + 38), 2, hud_sprite(kHudPanelDivider));
    for (int i = 0; i < n; ++i) {
      Thing* balloon = hud_thing(c->balloons[i]);
      if (!balloon) continue;
      if (balloon->health >= 0) health_bar(x + 58, 12 + 2 * i, 2, *balloon);
      if (balloon->mana_total != 0)
        draw_clamped_bar(int16_t(x + 58), int16_t(30 + 2 * i), kBarWidth, 2,
                         scaled(balloon->mana, kBarWidth, balloon->mana_total), c_fill);
    }
  } else {
    blit_rle_sprite_blended(int16_t(x), 2, hud_sprite(kHudEmptyPanel));
  }
  x += panel;

  // The wizard.
  panel_frame(x, c->hit_flash);
  // The wizard's symbol and divider are blended on blink turns while it is hidden, out of the
  // wizard list, or protected.
  const bool faded = ((wizard->flags & (kThingNotInWizardList | kThingHidden)) || c->protect_turns != 0) &&
                     g.blink_phase[1] == 1;
  if (faded) {
    blit_rle_sprite_blended(int16_t(x + 2), 2, hud_sprite(kHudWizardSymbol));
    blit_rle_sprite_blended(int16_t(x + 38), 2, hud_sprite(kHudPanelDivider));
  } else {
    draw_sprite(int16_t(x + 2), 2, hud_sprite(kHudWizardSymbol));
    draw_sprite(int16_t(x + 38), 2, hud_sprite(kHudPanelDivider));
  }
  health_bar(x + 58, 10, 10, *wizard);
  if (level_mana != 0) {
    draw_clamped_bar(int16_t(x + 58), 28, kBarWidth, 10, scaled(wizard->mana_total, kBarWidth, level_mana), c_text);
    draw_clamped_bar(int16_t(x + 58), 28, kBarWidth, 10, scaled(wizard->mana, kBarWidth, level_mana), c_fill);
  }
  target_markers(x, c_blink);
}

void draw_score_table() {
  select_font(1);
  const int count = std::min<int>(world->player_count, 8);
  int n = 0;
  for (int i = 0; i < count; ++i)
    if (world->players[i].joined != 0) ++n;
  const int32_t w85 = hud_width(kHudScoreName), h85 = hud_height(kHudScoreName);
  const int32_t w86 = hud_width(kHudScoreCount), h86 = hud_height(kHudScoreCount);
  const int32_t x0 = (640 - (w85 + n * w86)) / 2;
  // Rows are centred in a height of 400 in 320 mode and 480 otherwise.
  int32_t y = ((low_resolution() ? 400 : 480) - n * h85) / 2;
  char text[16];
  for (int i = 0; i < count; ++i) {
    const PlayerRecord& p = world->players[i];
    if (p.joined != 1) continue;
    draw_sprite(int16_t(x0), int16_t(y), hud_sprite(kHudScoreName));
    fill_rect(x0 + 4, y + 4, w85 - 8, h85 - 8, player_colours[i][0]);
    draw_text(player_name(p).c_str(), int16_t(x0 + 8), int16_t(y + 6), player_colours[i][1]);
    Thing* wizard = hud_thing(p.wizard);
    std::snprintf(text, sizeof text, "%d", wizard ? int(wizard->mana_total) : 0);
    draw_text(text, int16_t(x0 + 8), int16_t(y + 20), player_colours[i][1]);
    // In each joined player's row, column k shows that player's kills of player k in three digits
    // (7 prints "007"). The player's own column is a blank black cell.
    for (int k = 0; k < 8; ++k) {
      const int32_t x = x0 + w85 + k * w86;
      if (k == i) {
        draw_sprite(int16_t(x), int16_t(y), hud_sprite(kHudScoreCount));
        fill_rect(x + 4, y + 4, w86 - 8, h86 - 8, black());
      } else if (world->players[k].joined == 1) {
        draw_sprite(int16_t(x), int16_t(y), hud_sprite(kHudScoreCount));
        fill_rect(x + 4, y + 4, w86 - 8, h86 - 8, player_colours[k][0]);
        std::snprintf(text, sizeof text, "%03d", int(p.wizard_control.kills_of_player[k]));
        draw_text(text, int16_t(x + 8), int16_t(y + 10), player_colours[k][1]);
      }
    }
    y += h85;
  }
}

// Over the last frame, while the network exchange waits for a player: who,
// and how to give up, on a dark band across the middle of the view.
void draw_network_wait(int player) {
  // A player outside 0..7 draws nothing. The band is three lines tall, starting half a line above
  // the first text line, near the vertical middle.
  if (!screen_buffer->get() || player < 0 || player > 7) return;
  select_font(1);
  const int16_t line = font_line_height();
  const std::string who = "Waiting for " + player_name(world->players[player]) + "...";
  const char* hint = "Esc leaves the game";
  const int16_t y = int16_t((low_resolution() ? 200 : 240) - line);
  const int16_t height = int16_t(3 * line);
  fill_rect(0, y - line / 2, 640, height, black());
  draw_text(who.c_str(), 40, y, white());
  draw_text(hint, 40, int16_t(y + line), red());
}

void draw_game_screen() {
  // Without a world, a game state or buffer memory, nothing is drawn. Pages above 4 get only the
  // tail.
  if (!world || !game_state || !screen_buffer->get()) return;
  PlayerRecord& p = local_player();
  switch (p.interface_page) {
    case 0:
    case 3:
      flight_view(p);
      break;
    case 1:
      help_page(p);
      break;
    case 2:
      spell_grid();
      map_page(p);
      break;
    case 4:
      map_page(p);
      break;
    default:
      break;
  }
  common_tail(p);
}

}  // namespace flight
