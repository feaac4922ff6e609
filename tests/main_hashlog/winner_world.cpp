#include "flight/core/buildings.h"
#include "flight/core/castles.h"
#include "flight/core/thing_classes.h"
#include "flight/core/world.h"
#include "tests/main_hashlog/hand_built_worlds.h"

namespace hand_built {

void winner() {
  flight::Thing* w = flight::local_wizard();
  if (w == flight::null_thing()) return;
  flight::WizardControl& c = *w->control;
  // Nobody else holds any mana: the rivals' castles and balloons are empty
  // and the creatures gone.
  clear_creatures();
  for (int i = 1; i < flight::kThingSlots; ++i) {
    flight::Thing* t = flight::thing_at(i);
    if (t != w && t->thing_class != 0 && t->owning_wizard != flight::thing_index(w)) t->mana = 0;
  }
  // A full castle of level 4 beside the start: nearly all the mana of the
  // level, so the level is won after the goal's turns.
  flight::Position at = near_start(6, 4);
  at.x = uint16_t(uint16_t(at.x) & 0xFF00);
  at.y = uint16_t(uint16_t(at.y) & 0xFF00);
  at.z = 0;
  if (flight::Thing* k = flight::thing_create(at, flight::kClassWizard, 2)) {
    k->owner = w->owner;
    k->castle_level() = 4;
    flight::set_building_box(k, 4);
    flight::castle_capacity(k);
    k->state = 4;
    k->mana = 40000;
    k->flags |= flight::kCastleFlagColoured;
    c.castle = flight::thing_index(k);
    c.castle_level_note = k->castle_level();
  }
  // Three spells in the wizard's hands.
  int slot = 0;
  for (int model : kWinnerSpells) {
    while (slot < 24 && c.owned_spells[slot] != 0 && c.owned_spells[slot] != -1) ++slot;
    if (slot == 24) break;
    flight::Thing* s = flight::thing_create(w->pos, flight::kClassSpell, model);
    if (!s) continue;
    s->flags |= 0x40001u;
    s->mana_change = 0;
    s->spell_carrier() = flight::thing_index(w);
    c.owned_spells[slot] = int16_t(flight::thing_index(s));
  }
}

}  // namespace hand_built
