// The world of main and its things. WorldState is saved whole as a snapshot,
// so every record in it keeps its stored size and offsets (alignment 1,
// little-endian fields, 32-bit linear addresses for references).
#pragma once
#include <cstddef>
#include <cstdint>

#include "flight/core/level.h"
#include "flight/core/player_input.h"
#include "platform/machine/memory.h"
#include "platform/machine/types.h"

namespace flight {

#pragma pack(push, 1)

// x, y: high byte the map cell, low byte 1/256 of a cell; both wrap at 65536.
struct Position {
  pc::U16 x;
  pc::U16 y;
  pc::I16 z;
};
static_assert(sizeof(Position) == 6);

// One row of model_params: how a kind of thing may turn, climb and look.
struct ModelParams {
  pc::I16 id;
  pc::I16 max_turn;
  pc::I16 value_b;
  pc::I16 max_pitch_turn;
  pc::I16 value_d;
  pc::I16 max_height;
  pc::I16 min_height;
  pc::I16 sink_rate;
  pc::I16 max_slope;
  pc::I16 climb_limit;
  pc::U32 terrain_mask;
  pc::I16 value_h;
  pc::I16 think_interval;
  pc::I16 sight_range;
  pc::I16 view_half_angle;
};
static_assert(sizeof(ModelParams) == 32);

constexpr int kModelParamsRows = 30;  // and an all-zero end row
struct ModelParamsTable {
  ModelParams rows[kModelParamsRows + 1];
};
static_assert(sizeof(ModelParamsTable) == 992);

constexpr int kParamsPlayerWizard = 7;
constexpr int kParamsComputerWizard = 8;

struct CameraView {
  pc::I16 x;
  pc::I16 y;
  pc::I16 z;
  pc::I16 heading;
  pc::I16 horizon;  // pixels = value * view width / 256
  pc::I16 roll;
  pc::I16 zoom;
};
static_assert(sizeof(CameraView) == 14);

struct ChatLine {
  char text[64];
  pc::I16 timer;  // turns shown: 100, 200 or 32000
  pc::I16 kind;
};
static_assert(sizeof(ChatLine) == 68);

// A computer wizard's grudge toward one player.
struct AiGrudge {
  pc::U16 grudge;
  pc::I16 war;  // 1 = attack at once
  pc::U8 unused[4];
};
static_assert(sizeof(AiGrudge) == 8);

// What steers a thing: a player wizard's is the one in its PlayerRecord,
// every other thing shares one default record.
struct WizardControl {
  pc::U32 buttons;               // 0
  pc::I16 steer_x;               // 4
  pc::I16 steer_y;               // 6
  pc::U8 reserved8[4];           // 8
  pc::I16 target_speed;          // 12
  pc::I16 speed_changed;         // 14
  pc::I16 strafe_speed;          // 16
  pc::U8 reserved18[4];          // 18
  pc::I16 push_speed;            // 22
  pc::U16 push_heading;          // 24
  pc::I16 push_pitch;            // 26
  pc::I16 flight_pitch;          // 28
  pc::I16 kills_of_player[8];    // 30
  pc::I16 music_alert;           // 46
  pc::I16 player_index;          // 48
  pc::U16 castle;                // 50
  pc::U16 balloons[3];           // 52
  // Computer wizard (placed by us: the record leaves these bytes free).
  pc::U8 ai_goal;                // 58
  pc::U8 reserved59;             // 59
  pc::I16 ai_burst_count;        // 60
  pc::I16 ai_low_mana;           // 62
  pc::U16 ai_aggression;         // 64
  pc::U16 ai_aim;                // 66
  pc::U16 ai_skill;              // 68
  pc::I16 ai_player_base;        // 70: player index x 4 (placed by us)
  pc::U8 reserved72[12];         // 72
  pc::U16 guards[34];            // 84
  AiGrudge ai_grudge[8];         // 152 (placed by us)
  pc::I16 spell_respawn[24];     // 216 (placed by us)
  pc::U8 reserved264[44];        // 264
  pc::I32 effect_mana;           // 308
  pc::U8 reserved312[2];         // 312
  pc::U16 tether_thing;          // 314
  pc::I16 tether_turns;          // 316
  pc::I32 tether_distance;       // 318
  pc::I32 base_mana;             // 322
  pc::U8 shot_charge;            // 326
  pc::I16 heading_accumulator;   // 327
  pc::I16 pitch_accumulator;     // 329
  pc::I16 protect_turns;         // 331
  pc::U8 ai_bytes[8];            // 333: the eight bytes after protect_turns
  pc::I16 health_regen;          // 341
  pc::I32 shots_fired;           // 343
  pc::I32 shots_hit;             // 347
  pc::I32 ai_countdown;          // 351
  pc::U8 reserved355[4];         // 355
  pc::I32 creatures_killed;      // 359
  pc::I32 stats_spells;          // 363
  pc::I32 stats_accuracy;        // 367
  pc::I32 stats_mana;            // 371
  pc::I32 stats_overall;         // 375
  pc::I32 start_tick;            // 379
  pc::I32 regen_delay;           // 383
  pc::U8 reserved387[4];         // 387
  pc::U8 castle_hit_flash;       // 391
  pc::U8 hit_flash;              // 392
  pc::U8 balloon_hit_flash;      // 393
  pc::U8 reserved394[2];         // 394
  pc::I32 loop5_distance;        // 396
  pc::I32 loop31_distance;       // 400
  pc::U8 reserved404[4];         // 404
  pc::I16 nudge_x;               // 408
  pc::I16 nudge_y;               // 410
  pc::I16 nudge_z;               // 412
  pc::U8 reserved414[2];         // 414
  pc::I16 castle_level_note;     // 416
  pc::I16 spell_recharge[24];    // 418 (placed by us)
  pc::U8 reserved466[62];        // 466
  pc::I16 aggression_marker;     // 528
  pc::U8 reserved530[2];         // 530
  pc::I32 owned_spells[24];      // 532
  pc::U8 reserved628[48];        // 628
  pc::I16 spell_by_model[24];    // 676
  pc::U8 reserved724[48];        // 724
  pc::U8 spell_slots[24];        // 772
  pc::U8 allowed_spells[24];     // 796
  pc::U8 reserved820[24];        // 820
  pc::U8 spell_highlight[24];    // 844
  pc::U8 reserved868[24];        // 868
  pc::U8 learned_spells[24];     // 892
  pc::U8 bonus_spells[24];       // 916
  pc::I16 left_hand;             // 940
  pc::U8 reserved942[2];         // 942
  pc::I16 right_hand;            // 944
};
static_assert(sizeof(WizardControl) == 946);
static_assert(offsetof(WizardControl, kills_of_player) == 30);
static_assert(offsetof(WizardControl, guards) == 84);
static_assert(offsetof(WizardControl, ai_grudge) == 152);
static_assert(offsetof(WizardControl, effect_mana) == 308);
static_assert(offsetof(WizardControl, tether_thing) == 314);
static_assert(offsetof(WizardControl, shot_charge) == 326);
static_assert(offsetof(WizardControl, protect_turns) == 331);
static_assert(offsetof(WizardControl, health_regen) == 341);
static_assert(offsetof(WizardControl, ai_countdown) == 351);
static_assert(offsetof(WizardControl, creatures_killed) == 359);
static_assert(offsetof(WizardControl, start_tick) == 379);
static_assert(offsetof(WizardControl, castle_hit_flash) == 391);
static_assert(offsetof(WizardControl, loop5_distance) == 396);
static_assert(offsetof(WizardControl, nudge_x) == 408);
static_assert(offsetof(WizardControl, castle_level_note) == 416);
static_assert(offsetof(WizardControl, spell_recharge) == 418);
static_assert(offsetof(WizardControl, aggression_marker) == 528);
static_assert(offsetof(WizardControl, owned_spells) == 532);
static_assert(offsetof(WizardControl, spell_by_model) == 676);
static_assert(offsetof(WizardControl, spell_slots) == 772);
static_assert(offsetof(WizardControl, allowed_spells) == 796);
static_assert(offsetof(WizardControl, spell_highlight) == 844);
static_assert(offsetof(WizardControl, learned_spells) == 892);
static_assert(offsetof(WizardControl, bonus_spells) == 916);
static_assert(offsetof(WizardControl, left_hand) == 940);
static_assert(offsetof(WizardControl, right_hand) == 944);

// PlayerRecord.status bits.
constexpr int16_t kStatusWon = 0x02;
constexpr int16_t kStatusRestart = 0x04;
constexpr int16_t kStatusEnd = 0x08;

struct PlayerRecord {
  pc::I16 goal_turns;            // 0
  pc::I16 status;                // 2
  pc::U8 exit_request;           // 4
  pc::U8 player_options;         // 5
  pc::U8 joined;                 // 6
  pc::I16 player_index;          // 7
  pc::U8 computer_player;        // 9
  pc::U16 wizard;                // 10
  pc::U8 reserved12[2];          // 12
  pc::U16 view_index;            // 14
  pc::U16 view_count;            // 16
  pc::I32 turn_counter;          // 18
  pc::U8 reserved22[2];          // 22
  pc::I32 cheat_value;           // 24
  ChatLine chat_lines[8];        // 28
  CameraView camera_template;    // 572
  CameraView camera_views[32];   // 586
  char name[64];                 // 1034
  pc::U8 interface_page;         // 1098
  pc::U8 reserved1099[4];        // 1099
  WizardControl wizard_control;  // 1103
};
static_assert(sizeof(PlayerRecord) == 2049);
static_assert(offsetof(PlayerRecord, player_index) == 7);
static_assert(offsetof(PlayerRecord, wizard) == 10);
static_assert(offsetof(PlayerRecord, turn_counter) == 18);
static_assert(offsetof(PlayerRecord, cheat_value) == 24);
static_assert(offsetof(PlayerRecord, chat_lines) == 28);
static_assert(offsetof(PlayerRecord, camera_template) == 572);
static_assert(offsetof(PlayerRecord, camera_views) == 586);
static_assert(offsetof(PlayerRecord, name) == 1034);
static_assert(offsetof(PlayerRecord, interface_page) == 1098);
static_assert(offsetof(PlayerRecord, wizard_control) == 1103);

// One slot of Thing.pending_damage: a damage type's amount and source.
struct PendingDamage {
  pc::I32 amount;
  pc::I16 owner;
};
static_assert(sizeof(PendingDamage) == 6);

// Thing.flags bits with a meaning for every class.
constexpr uint32_t kThingNotDrawn = 0x01;
constexpr uint32_t kThingInCell = 0x04;
constexpr uint32_t kThingDamageable = 0x08;
constexpr uint32_t kThingNotInWizardList = 0x10;
constexpr uint32_t kThingHidden = 0x20;
constexpr uint32_t kThingSilent = 0x80;  // play_sound_at ignores the thing
constexpr uint32_t kThingDeleteMark = 0x400;
constexpr uint32_t kThingRecyclable = 0x20000;

struct WorldState;

// A world object. The words between the common fields are the classes' own;
// their names here are those of their first use, and the accessors below give
// the other classes' names for the same bytes.
struct Thing {
  pc::Ptr32<Thing> next;             // 0: per-class list link
  pc::U32 thing_seed;                // 4
  pc::I32 max_health;                // 8
  pc::I32 health;                    // 12
  pc::U32 flags;                     // 16
  pc::U16 cell_next;                 // 20
  pc::U16 cell_prev;                 // 22
  pc::I16 owner;                     // 24
  pc::I16 counter;                   // 26: class-specific
  pc::U16 damage_mask;               // 28
  pc::U16 heading;                   // 30
  pc::I16 pitch;                     // 32
  pc::U16 target_heading;            // 34: class-specific
  pc::I16 target_pitch;              // 36
  pc::U16 killer;                    // 38
  pc::U16 last_attacker;             // 40
  pc::U16 linked_thing;              // 42
  pc::I16 damage;                    // 44
  pc::I16 vertical_speed;            // 46: class-specific
  pc::I16 countdown;                 // 48
  pc::I16 duration;                  // 50
  pc::U16 leader;                    // 52
  pc::U16 next_segment;              // 54
  pc::I16 segment_spacing;           // 56
  pc::U8 alert_byte;                 // 58
  pc::U8 countdown2;                 // 59: class-specific
  pc::U8 click_only;                 // 60
  pc::U8 charge;                     // 61
  pc::U8 charge_limit;               // 62
  pc::U8 tick_phase;                 // 63
  pc::U8 thing_class;                // 64: ThingClass, 0 = free slot
  pc::U8 model;                      // 65
  pc::U8 hit_class;                  // 66
  pc::U8 hit_model;                  // 67
  pc::U8 spawn_class;                // 68: 10 after allocation
  pc::U8 spawn_model;                // 69
  pc::I8 state;                      // 70
  pc::U8 kind;                       // 71: class-specific
  Position pos;                      // 72
  pc::I16 box_low;                   // 78
  pc::I16 half_width;                // 80
  pc::I16 half_depth;                // 82
  pc::I16 half_height;               // 84
  pc::U16 animation;                 // 86
  pc::U8 frame;                      // 88
  pc::U8 frame_count;                // 89
  PendingDamage pending_damage[6];   // 90
  pc::I16 speed;                     // 126
  pc::I16 max_speed;                 // 128: class-specific
  pc::I16 alt_speed;                 // 130
  pc::I32 mana_change;               // 132
  pc::I32 mana_total;                // 136
  pc::I32 mana;                      // 140
  pc::U16 owning_wizard;             // 144
  pc::U16 target;                    // 146
  pc::I16 word148;                   // 148: class-specific
  union {                            // 150: class-specific
    Position aim;                    // castle base corner, aim point, stored position, destination
    struct {
      pc::I16 x;
      pc::I16 y;
    } velocity;                      // free-moving effects
  };
  pc::Ptr32<ModelParams> params;     // 156
  pc::Ptr32<WizardControl> control;  // 160

  // The other classes' names for the class-specific bytes.
  pc::I16& castle_level() { return counter; }
  pc::I16& phase_counter() { return counter; }
  pc::I16& respawn_countdown() { return counter; }
  pc::U16& spell_carrier() { return linked_thing; }
  pc::I16& guard_cooldown() { return vertical_speed; }
  pc::I16& build_phase() { return countdown; }
  pc::I16& rebuild_countdown() { return duration; }
  pc::U16& pull_source() { return leader; }          // effects: set by a mana magnet
  pc::U16& ai_goal_target() { return leader; }       // computer wizard (placed by us)
  pc::U16& ai_goal_signature() { return next_segment; }
  pc::U8& building_kind() { return kind; }
  pc::U8& creature_mode() { return kind; }
  pc::I16& cruise_speed() { return max_speed; }
  pc::I16& capacity() { return max_speed; }
  pc::I32& castle_mana_needed() { return mana_change; }
  Position& ai_destination() { return aim; }
};
static_assert(sizeof(Thing) == 164);
static_assert(offsetof(Thing, thing_seed) == 4);
static_assert(offsetof(Thing, flags) == 16);
static_assert(offsetof(Thing, cell_next) == 20);
static_assert(offsetof(Thing, owner) == 24);
static_assert(offsetof(Thing, damage_mask) == 28);
static_assert(offsetof(Thing, heading) == 30);
static_assert(offsetof(Thing, damage) == 44);
static_assert(offsetof(Thing, alert_byte) == 58);
static_assert(offsetof(Thing, tick_phase) == 63);
static_assert(offsetof(Thing, thing_class) == 64);
static_assert(offsetof(Thing, state) == 70);
static_assert(offsetof(Thing, pos) == 72);
static_assert(offsetof(Thing, box_low) == 78);
static_assert(offsetof(Thing, animation) == 86);
static_assert(offsetof(Thing, pending_damage) == 90);
static_assert(offsetof(Thing, speed) == 126);
static_assert(offsetof(Thing, mana_total) == 136);
static_assert(offsetof(Thing, owning_wizard) == 144);
static_assert(offsetof(Thing, aim) == 150);
static_assert(offsetof(Thing, params) == 156);
static_assert(offsetof(Thing, control) == 160);

constexpr int kThingSlots = 1000;  // slot 0 is the null thing

struct WorldState {
  pc::U32 reserved0;                 // 0: kept across a snapshot load
  pc::U32 seed;                      // 4
  pc::I16 local_player;              // 8
  pc::U16 player_count;              // 10
  pc::U8 creature_births[20];        // 12
  pc::I32 reserved32;                // 32
  pc::U16 effect_singleton_a;        // 36
  pc::U16 effect_singleton_b;        // 38
  pc::I32 free_top;                  // 40
  pc::U8 texture_set[532];           // 44
  pc::I32 level_music_track;         // 576
  pc::U8 reserved580;                // 580
  pc::I32 title_shown;               // 581
  pc::I32 reserved585[2];            // 585
  pc::Ptr32<Thing> free_stack[1000]; // 593
  pc::I32 recycle_top;               // 4593
  pc::Ptr32<Thing> recycle_stack[1000];  // 4597
  // View switches.
  pc::U8 reflections;                // 8597 (F5)
  pc::U8 shadows;                    // F7
  pc::U8 sky;                        // F6
  pc::U8 view_size;                  // 40 = full view
  pc::U8 hud_radar;                  // F8
  pc::U8 hud_icons;                  // F8
  pc::U8 stereo_mode;                // 0..2 (F10)
  pc::U8 speed_blur;                 // 0..2 (F9)
  pc::U8 smoothing;                  // F4
  pc::U8 headset_present;
  pc::U8 reserved_switch;
  pc::U8 tile_size;                  // 16 or 32
  pc::U8 reserved8609[12];           // 8609
  pc::U8 switch_allowed[12];         // 8621
  pc::U8 reserved8633[540];          // 8633
  pc::U32 ai_random;                 // 9173: the computer wizards' own generator (placed by us)
  Position player_starts[8];         // 9177
  PlayerRecord spare_player_a;       // 9225
  PlayerRecord spare_player_b;       // 11274
  PlayerRecord players[8];           // 13323
  InputPacket packets[8];            // 29715
  Thing things[kThingSlots];         // 29795
  LevelRecord level;                 // 193795
  pc::I32 stat_creatures;            // 232607
  pc::I32 stat_spells[24];           // 232611
};
static_assert(sizeof(WorldState) == 232707);
static_assert(offsetof(WorldState, seed) == 4);
static_assert(offsetof(WorldState, local_player) == 8);
static_assert(offsetof(WorldState, player_count) == 10);
static_assert(offsetof(WorldState, creature_births) == 12);
static_assert(offsetof(WorldState, reserved32) == 32);
static_assert(offsetof(WorldState, effect_singleton_a) == 36);
static_assert(offsetof(WorldState, effect_singleton_b) == 38);
static_assert(offsetof(WorldState, free_top) == 40);
static_assert(offsetof(WorldState, texture_set) == 44);
static_assert(offsetof(WorldState, level_music_track) == 576);
static_assert(offsetof(WorldState, reserved580) == 580);
static_assert(offsetof(WorldState, title_shown) == 581);
static_assert(offsetof(WorldState, reserved585) == 585);
static_assert(offsetof(WorldState, free_stack) == 593);
static_assert(offsetof(WorldState, recycle_top) == 4593);
static_assert(offsetof(WorldState, recycle_stack) == 4597);
static_assert(offsetof(WorldState, reflections) == 8597);
static_assert(offsetof(WorldState, tile_size) == 8608);
static_assert(offsetof(WorldState, reserved8609) == 8609);
static_assert(offsetof(WorldState, switch_allowed) == 8621);
static_assert(offsetof(WorldState, reserved8633) == 8633);
static_assert(offsetof(WorldState, ai_random) == 9173);
static_assert(offsetof(WorldState, player_starts) == 9177);
static_assert(offsetof(WorldState, spare_player_a) == 9225);
static_assert(offsetof(WorldState, spare_player_b) == 11274);
static_assert(offsetof(WorldState, players) == 13323);
static_assert(offsetof(WorldState, packets) == 29715);
static_assert(offsetof(WorldState, things) == 29795);
static_assert(offsetof(WorldState, level) == 193795);
static_assert(offsetof(WorldState, stat_creatures) == 232607);
static_assert(offsetof(WorldState, stat_spells) == 232611);

// GameState.flags0 .. flags2 bits.
constexpr uint8_t kFlags0Recording = 0x02;
constexpr uint8_t kFlags0Playback = 0x04;
constexpr uint8_t kFlags0NetworkGame = 0x10;
constexpr uint8_t kFlags0Roll = 0x20;
constexpr uint8_t kFlags0TimingRun = 0x40;
constexpr uint8_t kFlags0Debug = 0x80;
constexpr uint8_t kFlags1DirectStart = 0x01;
// The first demonstration (-demo 1): dead creatures and mana balls carry more
// mana, and the wizard goes without messages, spell page and rebirth.
constexpr uint8_t kFlags1FirstDemo = 0x02;
constexpr uint8_t kFlags1CheatsOn = 0x80;
constexpr uint8_t kFlags2Paused = 0x01;

constexpr int kCreatureLists = 20;

// The running program's state outside the world: not in any file.
struct GameState {
  pc::U8 flags0;                     // 0
  pc::U8 flags1;                     // 1
  pc::U8 flags2;                     // 2
  pc::U8 reserved3;                  // 3
  pc::I32 game_turn;                 // 4
  pc::U8 pentium;                    // 8
  pc::I32 recording_handle;          // 9
  pc::I16 recording_number;          // 13
  pc::I16 roll_number;               // 15
  pc::I16 level;                     // 17
  pc::I16 lobby_level;               // 19
  pc::U8 reserved21;                 // 21
  pc::I8 hovered_spell;              // 22
  pc::U8 palette_state;              // 23
  pc::U8 reserved24[5];              // 24
  char entry_text[32];               // 29
  char entry_name[32];               // 61
  pc::U8 blink_phase[16];            // 93
  pc::U8 reserved109[8];             // 109
  char session_word[32];             // 117
  pc::U8 reserved149;                // 149
  pc::U8 speed_mode;                 // 150
  pc::U8 subtitle_option;            // 151
  pc::U8 palette_effect;             // 152
  pc::I32 frame_ticks;               // 153
  pc::I32 network_ticks;             // 157
  pc::U8 message_state;              // 161
  pc::I32 message_timer;             // 162
  pc::I16 message_word;              // 166
  pc::U32 texture_heap;              // 168
  pc::U32 texture_heap_size;         // 172
  pc::U8 reserved176[8];             // 176
  pc::I32 level_mana;                // 184: the 14 bytes cleared with the level
  pc::I32 level_mana_extra;          // 188
  pc::U8 level_reserved[6];          // 192
  pc::U8 reserved198[8];             // 198
  pc::U32 timer_divisor;             // 206
  pc::U32 timer_count_sum;           // 210
  pc::I32 recording_turns;           // 214 (placed by us)
  pc::U8 reserved218[36160];         // 218
  pc::U8 reserved36378[4];           // 36378
  pc::Ptr32<Thing> creature_lists[kCreatureLists];  // 36382
  pc::Ptr32<Thing> wizard_list;      // 36462
  pc::Ptr32<Thing> mana_ball_list;   // 36466
  pc::Ptr32<Thing> building_list;    // 36470
  pc::Ptr32<Thing> missile_list;     // 36474
};
static_assert(sizeof(GameState) == 36478);
static_assert(offsetof(GameState, game_turn) == 4);
static_assert(offsetof(GameState, recording_handle) == 9);
static_assert(offsetof(GameState, level) == 17);
static_assert(offsetof(GameState, hovered_spell) == 22);
static_assert(offsetof(GameState, entry_text) == 29);
static_assert(offsetof(GameState, blink_phase) == 93);
static_assert(offsetof(GameState, session_word) == 117);
static_assert(offsetof(GameState, speed_mode) == 150);
static_assert(offsetof(GameState, frame_ticks) == 153);
static_assert(offsetof(GameState, message_timer) == 162);
static_assert(offsetof(GameState, texture_heap) == 168);
static_assert(offsetof(GameState, level_mana) == 184);
static_assert(offsetof(GameState, timer_divisor) == 206);
static_assert(offsetof(GameState, creature_lists) == 36382);
static_assert(offsetof(GameState, wizard_list) == 36462);
static_assert(offsetof(GameState, missile_list) == 36474);

#pragma pack(pop)

// The two central records, allocated once at start-up (zero-filled, in the
// PC's memory) and never freed.
extern WorldState* world;
extern GameState* game_state;

// Static rows that things point at, in the PC's memory.
extern pc::Static<ModelParamsTable> model_params;
extern pc::Static<WizardControl> default_wizard_control;

inline ModelParams* model_params_row(int row) { return &model_params->rows[row]; }
// A thing's model row; a thing without one reads the default row.
inline const ModelParams& params_of(const Thing* t) {
  const ModelParams* m = t->params.get();
  return m ? *m : *model_params_row(0);
}
inline Thing* thing_at(int index) { return &world->things[index]; }
inline uint16_t thing_index(const Thing* t) { return uint16_t(t - world->things); }
inline Thing* null_thing() { return &world->things[0]; }
// The thing of a slot index taken from a record, or null when the index
// names no live thing.
inline Thing* live_thing(int32_t index) {
  if (index <= 0 || index >= kThingSlots) return nullptr;
  Thing* t = &world->things[index];
  return t->thing_class != 0 ? t : nullptr;
}
inline bool game_paused() { return (game_state->flags2 & kFlags2Paused) != 0; }
// The record of the player at this machine.
inline PlayerRecord& local_player() { return world->players[uint16_t(world->local_player) & 7]; }
// A player's wizard: the wizard thing (class 3, model 0 or 1) bound to the
// player's record; the null thing when the record names none, or names a
// slot that holds something else (a record from a file or a peer may).
inline Thing* player_wizard(PlayerRecord& p) {
  Thing* w = p.wizard < kThingSlots ? thing_at(p.wizard) : nullptr;
  if (!w || w->thing_class != 3 || w->model > 1 || w->control.get() != &p.wizard_control) return null_thing();
  return w;
}
// That of the player at this machine.
inline Thing* local_wizard() { return player_wizard(local_player()); }

// The seed step of every random number of the world.
inline uint32_t seed_step(uint32_t s) { return s * 9377u + 9439u; }
inline uint16_t seed_step16(uint16_t s) { return uint16_t(s * 9377u + 9439u); }
// The next draw of a thing's own random sequence.
inline uint32_t thing_random(Thing* t) {
  t->thing_seed = seed_step(t->thing_seed);
  return t->thing_seed;
}
// A thing's own control record, or null when it steers by the default record
// every other thing shares (which must never be written).
inline WizardControl* own_control(const Thing* t) {
  WizardControl* c = t ? t->control.get() : nullptr;
  return c && c != default_wizard_control.get() ? c : nullptr;
}

// Thing slots.
void reset_free_things();
void rebuild_free_things();
Thing* thing_alloc();
int32_t thing_slots_free();
int move_thing(Thing* t, const Position& p);
int relink_thing(Thing* t, const Position& p);
void link_thing_to_cell(Thing* t, const Position& p);
int unlink_thing_from_cell(Thing* t);
Thing* mark_thing_for_deletion(Thing* t);
void delete_thing(Thing* t);
void thing_full_health(Thing* t);
void thing_half_mana(Thing* t);
void thing_set_animation(Thing* t, uint16_t row);
void thing_set_animation_sized(Thing* t, uint16_t row);
void thing_set_animation_double(Thing* t, uint16_t row);
void thing_set_animation_half(Thing* t, uint16_t row);
Thing* set_thing_size(Thing* t, int16_t half_width, int16_t half_height);
void set_building_box(Thing* t, int kind);
void place_building(Thing* t, int kind);
int update_player_camera(PlayerRecord* player, Thing* wizard);
void fix_snapshot_pointers();

inline int cell_of(const Position& p) { return (uint16_t(p.y) >> 8) * 256 + (uint16_t(p.x) >> 8); }

}  // namespace flight
