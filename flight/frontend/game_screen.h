// The game screen: the 3D view of the local player with the HUD over it, the
// help page, the spell grid and the map page, the recording indicator and
// the credits roll of a playback. Coordinates are in 640 x 480 units in both
// resolutions; the drawing routines halve them in 320 x 200.
#pragma once
#include <cstdint>

#include "flight/core/world.h"
#include "flight/render/sprites.h"

namespace flight {

void draw_game_screen();
// Over the last frame: the network exchange is waiting for this player.
void draw_network_wait(int player);
// The renderer's call for every thing it draws; nothing is done with it.
void draw_thing_hook(Thing* t);

// {fill, text} palette indices of each player.
extern const uint8_t player_colours[8][2];

// Rows of the HUD sprite table of the resolution.
constexpr int kHudIconReady = 1, kHudIconRecharging = 2;
constexpr int kHudCellReady = 3, kHudCellRecharging = 4;
constexpr int kHudSpellSymbol = 6;  // + spell model
constexpr int kHudSlotDigit = 30;   // + slot 0..9
constexpr int kHudRadarFrame = 40, kHudPanelFrame = 41, kHudPanelDivider = 42, kHudWizardSymbol = 43;
constexpr int kHudBalloonCount = 50;  // + 0..3
constexpr int kHudEmptyPanel = 54, kHudHighlightedPanel = 55;
constexpr int kHudMapCastle = 58, kHudMapBalloon = 66;  // + player index
constexpr int kHudMapTrigger = 83, kHudMapTriggerRing = 84;
constexpr int kHudScoreName = 85, kHudScoreCount = 86;
constexpr int kHudTopCastleSymbol = 87;  // + level - 7
constexpr int kHudRows = 89;
// The castle symbol of a level from 1 on: row 43 + level up to level 6. The
// top level, 7 (castle levels run 0 to 7), has row 87 after the score cells,
// since 43 + 7 is the balloon count 0; row 88 after it would serve a level 8,
// which no castle reaches.
int castle_symbol_row(int level);

// The thing of a slot index, or nullptr for 0 and indexes past the slots.
inline Thing* hud_thing(int32_t index) { return index > 0 && index < kThingSlots ? thing_at(index) : nullptr; }

// Row n of the HUD sprite table, or nullptr when it holds none.
const SpriteRow* hud_sprite(int row);
int hud_width(int row);
int hud_height(int row);

// The page state kept between frames: 0 after a view page (flight or help),
// 2 after a map page (spell grid or map); the view size of the last view page.
extern uint8_t last_screen_kind;
extern uint8_t last_view_size;

// Blocks of a heading and its names, each ended by a line that starts with
// "!"; a line that starts with "#" ends the roll.
extern const char* const credits_lines[];

// A bar of `width` cut to `max_width`; nothing when that leaves 1 or less.
void draw_clamped_bar(int16_t x, int16_t y, int16_t max_width, int16_t height, int32_t width, uint8_t colour);
// Each pixel the sprite covers becomes blend_table[screen pixel * 256 + sprite pixel].
void blit_rle_sprite_blended(int16_t x, int16_t y, const SpriteRow* sprite);
// The sprite's shape only: each covered pixel becomes blend_table[screen pixel * 256 + colour].
void blit_rle_sprite_recolour(int16_t x, int16_t y, const SpriteRow* sprite, uint8_t colour);
// Each pixel of the rectangle becomes shade_table[level * 256 + pixel].
void shade_rect(int16_t x, int16_t y, int16_t width, int16_t height, uint8_t level);

void draw_empty_spell_cell(int16_t x, int16_t y, int model);
// A spell's icon: background, symbol, charge bar and dots, duration bar,
// slot digit, shading when the castle holds too little mana.
void draw_spell_icon(int16_t x, int16_t y, Thing* spell, bool opaque);
// The same as a grid cell, without the bars.
void draw_spell_cell(int16_t x, int16_t y, Thing* spell, bool opaque);
// The radar frame and the castle, balloon and wizard panels.
void draw_status_panels(Thing* wizard);
void draw_score_table();

}  // namespace flight
