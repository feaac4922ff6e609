#include "flight/core/world.h"

#include <cstring>

#include "flight/core/thing_classes.h"

namespace flight {

WorldState* world = nullptr;
GameState* game_state = nullptr;

pc::Static<WizardControl> default_wizard_control;
pc::Static<ModelParamsTable> model_params;

namespace {

struct ParamsRow {
  int16_t max_turn, b, max_pitch_turn, d, max_height, min_height, sink_rate, max_slope, climb_limit;
  uint32_t terrain_mask;
  int16_t h, think_interval, sight_range, view_half_angle;
};

// Rows 0..29: what each kind of thing may turn, climb and see.
const ParamsRow kParamsRows[kModelParamsRows] = {
    {56, 5, 22, 5, 1792, 0, -4, 256, 512, 0xFFFFFFFF, 3072, 50, 4096, 512},     // 0 default
    {22, 5, 22, 5, 1792, 0, -4, 256, 512, 0xFFFFFFFF, 2304, 40, 4096, 512},     // 1 missiles
    {113, 5, 113, 5, 1792, 0, -4, 256, 512, 0xFFFFFFFF, 2304, 40, 4096, 512},   // 2
    {17, 5, 22, 5, 1792, 0, -4, 256, 512, 0xFFFFFFFF, 2304, 40, 4096, 512},     // 3
    {11, 5, 22, 5, 1792, 0, -4, 256, 512, 0xFFFFFFFF, 2304, 40, 4096, 512},     // 4
    {5, 5, 22, 5, 1792, 0, -4, 256, 512, 0xFFFFFFFF, 2304, 40, 4096, 512},      // 5
    {0, 5, 22, 5, 1792, 0, -4, 256, 512, 0xFFFFFFFF, 2304, 40, 4096, 512},      // 6
    {256, 0, 256, 0, 1024, 128, -4, 256, 512, 0xFFFFFEFF, 6144, 40, 8192, 512}, // 7 player wizard
    {256, 5, 256, 5, 768, 128, -4, 256, 512, 0xFFFFFFFF, 6144, 40, 8192, 512},  // 8 computer wizard
    {56, 5, 22, 5, 1536, 512, -16, 256, 512, 0xFFFFFFFF, 3072, 50, 4096, 512},  // 9 balloon
    {22, 5, 22, 5, 256, 0, -256, 15, 512, 0xFFF080FE, 2304, 40, 3072, 512},     // 10
    {22, 5, 22, 5, 1792, 512, -4, 70, 341, 0xFFFFFFFF, 3840, 40, 3840, 512},    // 11
    {34, 5, 85, 5, 0, 0, -4, 30, 341, 0xFFFFFFFF, 5120, 30, 5120, 170},         // 12
    {22, 5, 22, 5, 1280, 512, -4, 70, 512, 0xFFFFFFFF, 2304, 30, 3072, 512},    // 13
    {113, 17, 113, 17, 1792, 51, -32, 20, 512, 0xFFFFFFFF, 1536, 30, 5120, 682},// 14
    {34, 5, 85, 5, 256, 0, -64, 20, 341, 0xFFF080FE, 5120, 30, 5120, 170},      // 15
    {22, 5, 113, 0, 256, 0, -128, 20, 512, 0xFFF080FE, 2560, 30, 5120, 512},    // 16
    {56, 5, 22, 5, 256, 0, -64, 20, 512, 0xFFF080FE, 2304, 30, 5120, 512},      // 17
    {22, 5, 22, 5, 256, 0, -32, 20, 0, 0x00000001, 2304, 35, 5120, 682},        // 18
    {22, 5, 22, 5, 256, 0, -128, 20, 512, 0xFFF080FE, 2304, 40, 3840, 512},     // 19
    {56, 5, 22, 5, 1280, 0, -25, 80, 512, 0xFFFFFFFF, 2304, 40, 6400, 512},     // 20
    {22, 5, 22, 5, 256, 0, -128, 20, 512, 0xFFF080FE, 2304, 25, 2048, 512},     // 21
    {22, 5, 22, 5, 256, 0, -128, 20, 512, 0xFFF080FE, 2304, 40, 3072, 512},     // 22
    {45, 5, 22, 5, 1792, 0, -4, 60, 512, 0xFFFFFFFF, 2304, 10, 7680, 1991},     // 23
    {22, 5, 22, 5, 256, 0, -256, 20, 512, 0x00020000, 2304, 15, 3840, 512},     // 24
    {68, 5, 22, 5, 1792, 256, -8, 70, 512, 0xFFFFFFFF, 2304, 40, 4608, 512},    // 25
    {22, 5, 22, 5, 256, 0, -128, 20, 512, 0xFFFFFFFF, 2304, 40, 3072, 512},     // 26
    {22, 5, 22, 5, 256, 0, -128, 20, 512, 0xFFFFFFFF, 2304, 40, 3072, 512},     // 27
    {22, 5, 22, 5, 256, 0, -128, 20, 512, 0xFFFFFFFF, 2304, 40, 3072, 512},     // 28
    {22, 5, 22, 5, 256, 0, -128, 20, 512, 0xFFFFFFFF, 2304, 40, 3072, 512},     // 29
};

// Fills the arena copy of the table once, right after it is placed.
const bool model_params_filled = [] {
  for (int i = 0; i < kModelParamsRows; ++i) {
    const ParamsRow& r = kParamsRows[i];
    ModelParams& m = model_params->rows[i];
    m.id = int16_t(i);
    m.max_turn = r.max_turn;
    m.value_b = r.b;
    m.max_pitch_turn = r.max_pitch_turn;
    m.value_d = r.d;
    m.max_height = r.max_height;
    m.min_height = r.min_height;
    m.sink_rate = r.sink_rate;
    m.max_slope = r.max_slope;
    m.climb_limit = r.climb_limit;
    m.terrain_mask = r.terrain_mask;
    m.value_h = r.h;
    m.think_interval = r.think_interval;
    m.sight_range = r.sight_range;
    m.view_half_angle = r.view_half_angle;
  }
  return true;
}();

}  // namespace

int update_player_camera(PlayerRecord* player, Thing* wizard) {
  if (game_paused()) return 1;
  int count = player->view_count;
  if (count < 1 || count > 32) return 1;  // no view to fill: never write outside the 32
  CameraView& v = player->camera_views[count - 1];
  const WizardControl* c = wizard->control.get();
  v.x = int16_t(uint16_t(wizard->pos.x));
  v.y = int16_t(uint16_t(wizard->pos.y));
  v.z = wizard->pos.z;
  v.heading = int16_t(uint16_t(wizard->heading));
  v.zoom = player->camera_template.zoom;
  if (c) {
    int32_t push = c->push_speed;
    v.roll = c->heading_accumulator;
    v.horizon = int16_t((push / 16) * game_state->blink_phase[1] + c->pitch_accumulator / 2 - push / 8);
  }
  return 1;
}

void fix_snapshot_pointers() {
  // Snapshots of another build place the shared default record elsewhere:
  // every thing but the players' wizards is pointed at this build's.
  null_thing()->control = default_wizard_control.get();
  for (int i = 1; i < kThingSlots; ++i) {
    if (thing_at(i)->thing_class != 0) thing_at(i)->control = default_wizard_control.get();
  }
  int players = world->player_count < 8 ? int(world->player_count) : 8;
  for (int j = 0; j < players; ++j) {
    uint16_t w = world->players[j].wizard;
    if (w > 0 && w < kThingSlots) thing_at(w)->control = &world->players[j].wizard_control;
  }

  // params: the difference between this build's row of player 0's wizard and
  // the row it named in the writing program moves every thing's reference.
  // The row follows the wizard's model: a computer wizard in slot 0 names
  // its own row, not the player wizard's.
  uint32_t base = model_params.addr();
  uint32_t delta = 0;
  uint16_t w0 = world->players[0].wizard;
  if (w0 > 0 && w0 < kThingSlots && thing_at(w0)->thing_class == kClassWizard) {
    const Thing* w = thing_at(w0);
    int row = w->model == kComputerWizardModel ? kParamsComputerWizard : kParamsPlayerWizard;
    delta = base + uint32_t(row) * uint32_t(sizeof(ModelParams)) - w->params.addr();
  }
  for (int i = 1; i < kThingSlots; ++i) {
    Thing* t = thing_at(i);
    if (t->thing_class == 0) continue;
    uint32_t a = t->params.addr() + delta;
    // A reference that lands off the table falls back to the default row.
    if (a < base || a >= base + kModelParamsRows * sizeof(ModelParams) || (a - base) % sizeof(ModelParams) != 0) {
      a = base;
    }
    t->params.set_addr(a);
  }
}

}  // namespace flight
