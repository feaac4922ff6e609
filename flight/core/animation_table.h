// Thing sprites in the 3D view: the animation table that gives each thing its
// sprite, size and way of choosing frames.
#pragma once
#include <cstdint>

namespace flight {

// One row of animation_table. World width and kind are 0 in the table and
// filled in at start-up from the texture file.
struct AnimationRow {
  uint16_t first_sprite;    // texture entry of the first frame or view
  const char* debug_name;   // "DRAW_SCALED_..."; not used for drawing
  uint16_t world_width;
  uint16_t world_height;
  uint8_t draw_style;       // 0 plain, 2 faint, 3 translucent
  uint8_t preload_priority; // 1..255; 255 also keeps the first sprite resident
  uint8_t kind;             // selects how frames are chosen
  uint8_t reserved;
};

constexpr int kAnimationRows = 285;  // and an all-zero end row
extern AnimationRow animation_table[kAnimationRows + 1];

// Rows the thing code names.
constexpr uint16_t DRAW_SCALED_BOOM1 = 7;
constexpr uint16_t DRAW_SCALED_BLACK_ROCK = 8;
constexpr uint16_t DRAW_SCALED_BLACK_SMOKE1 = 9;
constexpr uint16_t DRAW_SCALED_BLUE_BALL = 18;
constexpr uint16_t DRAW_SCALED_DIRT1 = 36;
constexpr uint16_t DRAW_SCALED_DOLMEN1 = 39;
constexpr uint16_t DRAW_SCALED_EXPLODE = 41;
constexpr uint16_t DRAW_SCALED_FIRBALL = 42;
constexpr uint16_t DRAW_SCALED_FLYER1 = 44;
constexpr uint16_t DRAW_SCALED_HOUSE1 = 48;
constexpr uint16_t DRAW_SCALED_MANA_GEM = 52;
constexpr uint16_t DRAW_SCALED_RIP = 65;
constexpr uint16_t DRAW_SCALED_SMOKE1 = 67;
constexpr uint16_t DRAW_SCALED_SNAKE_BODY = 76;
constexpr uint16_t DRAW_SCALED_SPELL_GEM = 77;
constexpr uint16_t DRAW_SCALED_STEAM1 = 78;
constexpr uint16_t DRAW_SCALED_STONE1 = 79;
constexpr uint16_t DRAW_SCALED_TREE1 = 83;
constexpr uint16_t DRAW_SCALED_TREE2 = 84;
constexpr uint16_t DRAW_SCALED_WORM = 88;
constexpr uint16_t DRAW_SCALED_WORM_BODY1 = 89;  // .. 104 for BODY16
constexpr uint16_t DRAW_SCALED_MANA_GEM_01 = 105;
constexpr uint16_t DRAW_SCALED_BALLOON_01 = 169;
constexpr uint16_t DRAW_SCALED_FLAG_01 = 177;
constexpr uint16_t DRAW_SCALED_ARROW = 195;
constexpr uint16_t DRAW_SCALED_SMALL_ROCK = 196;
constexpr uint16_t DRAW_SCALED_FLAME_ARROW = 203;
constexpr uint16_t DRAW_SCALED_CRAB_EGG = 205;
constexpr uint16_t DRAW_SCALED_EMU_RIDER = 208;
constexpr uint16_t DRAW_SCALED_POCESSION = 209;
constexpr uint16_t DRAW_SCALED_VOLCANO = 210;
constexpr uint16_t DRAW_SCALED_CRATER = 211;
constexpr uint16_t DRAW_SCALED_TELEPORT = 212;
constexpr uint16_t DRAW_SCALED_RUBBERBAND = 213;
constexpr uint16_t DRAW_SCALED_STEALMANA = 214;
constexpr uint16_t DRAW_SCALED_WATERSHOT = 215;
constexpr uint16_t DRAW_SCALED_LIGHTNING = 216;
constexpr uint16_t DRAW_SCALED_TELEPORT_RING1 = 223;
constexpr uint16_t DRAW_SCALED_BURNT_TREE1 = 226;
constexpr uint16_t DRAW_SCALED_BURNT_TREE2 = 227;
constexpr uint16_t DRAW_SCALED_FLAME1 = 228;
constexpr uint16_t DRAW_SCALED_SPLASH = 244;
constexpr uint16_t DRAW_SCALED_BAD_STONE = 270;
constexpr uint16_t DRAW_SCALED_BIG_LIGHT = 272;
constexpr uint16_t DRAW_SCALED_BONUS_SPELL = 280;
constexpr uint16_t DRAW_SCALED_BONES_SHOT = 281;
constexpr uint16_t DRAW_SCALED_STEEL_HIT = 283;
constexpr uint16_t DRAW_SCALED_RUBBER_HIT = 284;
constexpr uint16_t DRAW_SCALED_ARCHER = 0;
constexpr uint16_t DRAW_SCALED_ARCHER_SHOOT = 1;
constexpr uint16_t DRAW_SCALED_BEE = 3;
constexpr uint16_t DRAW_SCALED_BODY1 = 19;  // .. 34 for BODY16
constexpr uint16_t DRAW_SCALED_DRAGON = 40;
constexpr uint16_t DRAW_SCALED_GRIFFON = 47;
constexpr uint16_t DRAW_SCALED_KRAKEN = 49;
constexpr uint16_t DRAW_SCALED_KRAKEN_BODY = 50;
constexpr uint16_t DRAW_SCALED_TROLL = 85;
constexpr uint16_t DRAW_SCALED_VULTURE = 86;
constexpr uint16_t DRAW_SCALED_CRAB1 = 185;  // .. 192 for the eighth size
constexpr uint16_t DRAW_SCALED_KRAKEN_BODY2 = 193;
constexpr uint16_t DRAW_SCALED_TROLL_THROW = 198;
constexpr uint16_t DRAW_SCALED_APE = 199;
constexpr uint16_t DRAW_SCALED_GENIE = 200;
constexpr uint16_t DRAW_SCALED_SKELETON = 201;
constexpr uint16_t DRAW_SCALED_SKELETON_SHOOT = 202;
constexpr uint16_t DRAW_SCALED_ARCHER_SHOOT2 = 206;
constexpr uint16_t DRAW_SCALED_BIG_DRAGON = 207;
constexpr uint16_t DRAW_SCALED_CIVVY = 217;
constexpr uint16_t DRAW_SCALED_WOMEN = 218;
constexpr uint16_t DRAW_SCALED_MERCHANT = 219;
constexpr uint16_t DRAW_SCALED_MAGIC_FLAME = 220;
constexpr uint16_t DRAW_SCALED_BUILDER = 221;
constexpr uint16_t DRAW_SCALED_SKELINI = 237;

// Frames of an animation kind: kinds 2-16 have that many, 22-36 kind - 20,
// all others one.
int animation_frame_count(int kind);

}  // namespace flight
