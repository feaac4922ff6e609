// The things in the view: each thing of a cell drawn as a scaled sprite
// after the terrain quad in front of it, its shadow, its reflection and its
// stereogram silhouette.
#pragma once
#include <cstdint>

#include "flight/core/animation_table.h"
#include "flight/core/world.h"
#include "flight/render/landscape_view.h"

namespace flight {

void draw_cell_things(const GridVertex& vertex);
void draw_cell_things_mirrored(const GridVertex& vertex);
void draw_cell_things_depth(const GridVertex& vertex);
// The line patterns of turned sprites, for the view's roll (0..2047).
void build_roll_tables(int32_t angle);

// Called with every thing the main pass draws; null does nothing. The shell
// points it at the game screen's draw_thing_hook (link_layers).
extern void (*on_thing_drawn)(Thing* thing);

// One sprite drawing, set up by the drawers for draw_scaled_sprite.
struct ScaledSprite {
  int32_t anchor_x, anchor_y;  // the thing's ground point on the screen
  int32_t width, height;       // destination pixels
  int32_t texture_width;       // texels; negative: mirrored
  int32_t texture_height;
  const uint8_t* pixels;       // first texel, rows texture-width long
  int32_t draw_type;           // kDraw* below
  int32_t level;               // shade level x 256, or the depth (16.16)
  uint8_t screen_aligned;      // kinds 21-36: not turned by the roll
};
extern ScaledSprite scaled_sprite;

// Draw types: the pixel written for texel s over pixel b (L = level >> 8).
constexpr int32_t kDrawPlain = 0;        // s
constexpr int32_t kDrawFogged = 1;       // shade[L][s]
constexpr int32_t kDrawFaint = 2;        // blend[s][b]
constexpr int32_t kDrawTranslucent = 3;  // blend[b][s]
constexpr int32_t kDrawFaintFogged = 6;  // shade[L][blend[s][b]]
constexpr int32_t kDrawTranslucentFogged = 7;
constexpr int32_t kDrawShadow = 8;  // shade[L][b]
constexpr int32_t kDrawDepth = 9;   // level >> 16

// Placements of draw_scaled_sprite.
constexpr int kPlaceShadow = 0;
constexpr int kPlaceUpright = 1;
constexpr int kPlaceReflection = 2;
void draw_scaled_sprite(int placement);

// The texture entry a thing shows: its row's first sprite, frame and the
// view from the camera's heading.
struct SpriteFrame {
  uint32_t entry;
  bool mirrored;
};
SpriteFrame choose_sprite_frame(const AnimationRow& row, const Thing& thing, int32_t camera_heading);

// Shade level x 256 at a squared distance: 8192 (none) near, 0 far.
int32_t fog_level(int64_t distance2);
// The draw type of a row's style at a fog level.
int32_t sprite_draw_type(uint8_t style, int32_t level);

}  // namespace flight
