// The game screen over the sample landscape: the sample HUD sprite table and
// font of the resolution loaded and relocated as the game does, the colour
// look-up built from the sample palette, and a fixed world: the local
// wizard (player 0) with its castle, two balloons and four spells, a rival
// (player 1) with its own castle and balloon, and a few things for the map.
#pragma once
#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "flight/core/data_files.h"
#include "flight/core/input_state.h"
#include "flight/core/joystick.h"
#include "flight/core/landscape.h"
#include "flight/core/thing_classes.h"
#include "flight/frontend/game_screen.h"
#include "flight/render/sprite_tables.h"
#include "flight/render/tests/landscape_fixture.h"
#include "tools/main/main_data.h"

namespace flight {

namespace hud_test {

inline pc::Static<std::array<uint8_t, 1024>> hud_tab;
inline pc::Static<std::array<uint8_t, 262144>> hud_dat;
inline pc::Static<std::array<uint8_t, 2048>> font_tab_area;
inline pc::Static<std::array<uint8_t, 32768>> font_dat_area;

// The sample set's files by name, made once.
inline const std::map<std::string, std::vector<uint8_t>>& sample_files() {
  static const std::map<std::string, std::vector<uint8_t>> files = [] {
    std::map<std::string, std::vector<uint8_t>> m;
    for (SampleFile& f : sample_main_files(SamplePacking::Plain)) m[f.name] = std::move(f.bytes);
    return m;
  }();
  return files;
}

constexpr uint16_t kCameraX = 0x8000, kCameraY = 0x8000;

class HudTest : public landscape_test::LandscapeTest {
 protected:
  Thing* wizard = nullptr;
  Thing* castle = nullptr;
  Thing* balloons[2] = {};
  Thing* spells[4] = {};
  Thing* rival = nullptr;
  Thing* rival_castle = nullptr;
  Thing* rival_balloon = nullptr;

  void SetUp() override {
    sample_files();  // before the scene's tables are put in place: making them sets the tables too
    LandscapeTest::SetUp();
    const std::vector<uint8_t>& palette = sample_scene().palette;
    for (int r = 0; r < 16; ++r)
      for (int g = 0; g < 16; ++g)
        for (int b = 0; b < 16; ++b)
          colour_lookup[r * 256 + g * 16 + b] = find_nearest_colour(palette.data(), r * 4 + 3, g * 4 + 3, b * 4 + 3);
    use_hud_resolution(true);
    last_screen_kind = 0;
    last_view_size = 0;
    joystick_present = 0;
    pointer_x = 0;
    pointer_y = 0;
    std::memset(key_down, 0, sizeof key_down);
    make_world();
  }

  void TearDown() override {
    forget_table(game_sprites, game_sprites_end, game_sprite_data);
    forget_table(font_tab[1], font_tab_end[1], font_data[1]);
    current_font = current_font_end = 0;
    LandscapeTest::TearDown();
  }

  // The resolution with its HUD table and font, as loaded and relocated.
  static void use_hud_resolution(bool hi) {
    use_resolution(hi);
    set_clip_window(0, 0, int16_t(screen_width), int16_t(screen_height));
    load_table(hi ? "data/hspr0-0" : "data/mspr0-0", hud_tab->data(), hud_dat->data(), game_sprites, game_sprites_end,
               game_sprite_data, hi);
    load_table("data/font1", font_tab_area->data(), font_dat_area->data(), font_tab[1], font_tab_end[1], font_data[1],
               hi);
    select_font(1);
  }

  static void load_table(const std::string& base, uint8_t* tab, uint8_t* dat, DataPointer& start, DataPointer& end,
                         DataPointer& data, bool hi) {
    forget_table(start, end, data);
    const std::vector<uint8_t>& t = sample_files().at(base + ".tab");
    const std::vector<uint8_t>& d = sample_files().at(base + ".dat");
    std::copy(t.begin(), t.end(), tab);
    std::copy(d.begin(), d.end(), dat);
    *start = tab;
    *end = tab + t.size();
    *data = dat;
    if (hi)
      sprite_table_relocate(start->addr(), end->addr(), data->addr());
    else
      sprite_table_relocate_doubled(start->addr(), end->addr(), data->addr());
  }

  // The relocation of a table is remembered by its address: forgotten
  // before the table is put there anew.
  static void forget_table(DataPointer& start, DataPointer& end, DataPointer& data) {
    if (start->addr()) sprite_table_unrelocate(start->addr(), end->addr(), data->addr());
    *start = nullptr;
    *end = nullptr;
    *data = nullptr;
  }

  static Thing* carried_spell(Thing* owner, int model, int32_t cost, int32_t castle_mana) {
    Thing* s = make(kClassSpell, model, 3 * model, owner->pos);
    s->flags = s->flags | kThingNotDrawn;
    s->spell_carrier() = thing_index(owner);
    s->mana_total = cost;
    s->mana_change = castle_mana;
    s->duration = 21;
    return s;
  }

  static void name_player(int i, const char* name) {
    std::memset(world->players[i].name, 0, sizeof world->players[i].name);
    std::strcpy(world->players[i].name, name);
  }

  void make_world() {
    WorldState& w = *world;
    w.local_player = 0;
    w.player_count = 2;
    w.hud_radar = 1;
    w.hud_icons = 1;
    w.view_size = 40;
    w.level.win_mana_percent = 60;
    game_state->level_mana = 40000;
    game_state->flags0 = 0;
    game_state->flags1 = 0;
    game_state->flags2 = 0;
    game_state->hovered_spell = -1;

    PlayerRecord& p = w.players[0];
    p.joined = 1;
    p.interface_page = 0;
    p.turn_counter = 100;
    name_player(0, "Ayla");
    const int32_t ground = terrain_height_at(kCameraX, kCameraY);
    p.view_index = 0;
    p.camera_views[0] = CameraView{int16_t(kCameraX), int16_t(kCameraY), int16_t(ground + 300), 300, 90, 0, 128};

    wizard = make(kClassWizard, kHumanWizardModel, 0, at(kCameraX, kCameraY, ground + 1800));
    p.wizard = thing_index(wizard);
    wizard->control = &p.wizard_control;
    wizard->max_health = 1000;
    wizard->health = 800;
    wizard->mana = 5200;
    wizard->mana_total = 9000;
    WizardControl& c = p.wizard_control;
    c.player_index = 0;
    castle = make(kClassWizard, kCastleModel, 0, at(kCameraX + 0x1400, kCameraY - 0x0C00));
    castle->owner = int16_t(thing_index(wizard));
    castle->castle_level() = 4;
    castle->max_health = 40000;
    castle->health = 30000;
    castle->mana = 3000;
    castle->mana_total = 6000;
    c.castle = thing_index(castle);
    c.effect_mana = 500;
    for (int i = 0; i < 2; ++i) {
      balloons[i] = make(kClassWizard, kBalloonModel, 0, at(kCameraX + 0x0800 + i * 0x0600, kCameraY + 0x0500));
      balloons[i]->owner = int16_t(thing_index(wizard));
      balloons[i]->max_health = 100;
      balloons[i]->health = 40 + 50 * i;
      balloons[i]->mana = 30 + 40 * i;
      balloons[i]->mana_total = 100;
      c.balloons[i] = thing_index(balloons[i]);
    }
    // Fireball and revealing spells in the hands, a ground wave the castle
    // cannot pay for, the castle spell; the first three on keys 1..3.
    const int models[4] = {0, 5, 6, 16};
    const int32_t costs[4] = {200, 3000, 6000, 1000};
    const int32_t castle_mana[4] = {0, 0, 120000, 0};
    for (int k = 0; k < 24; ++k) c.spell_slots[k] = 255;
    for (int k = 0; k < 4; ++k) {
      spells[k] = carried_spell(wizard, models[k], costs[k], castle_mana[k]);
      c.owned_spells[k] = thing_index(spells[k]);
      c.spell_by_model[models[k]] = int16_t(thing_index(spells[k]));
      if (k < 3) c.spell_slots[k] = uint8_t(k);
    }
    c.left_hand = 0;
    c.right_hand = 1;

    // The rival.
    PlayerRecord& q = w.players[1];
    q.joined = 1;
    name_player(1, "Bren");
    rival = make(kClassWizard, kHumanWizardModel, 0, at(kCameraX - 0x1000, kCameraY - 0x0800, ground + 1800));
    q.wizard = thing_index(rival);
    rival->control = &q.wizard_control;
    rival->max_health = 1000;
    rival->health = 1000;
    rival->mana_total = 4100;
    q.wizard_control.player_index = 1;
    q.wizard_control.kills_of_player[0] = 3;
    p.wizard_control.kills_of_player[1] = 12;
    rival_castle = make(kClassWizard, kCastleModel, 0, at(kCameraX - 0x1800, kCameraY + 0x1000));
    rival_castle->owner = int16_t(thing_index(rival));
    rival_balloon = make(kClassWizard, kBalloonModel, 0, at(kCameraX - 0x0C00, kCameraY + 0x0C00));
    rival_balloon->owner = int16_t(thing_index(rival));

    // Things for the map: trees, a lying spell, a missile, a trigger.
    for (int i = 0; i < 6; ++i) make(kClassScenery, 2, 0, at(kCameraX + 0x0400 * i - 0x0A00, kCameraY - 0x1800));
    make(kClassSpell, 7, 22, at(kCameraX, kCameraY - 0x0600));
    Thing* shot = make(kClassMissile, 0, 0, at(kCameraX + 0x0300, kCameraY - 0x0300));
    shot->owner = int16_t(thing_index(wizard));
    make(kClassTrigger, 9, 0, at(kCameraX + 0x1000, kCameraY + 0x1000));

    // A chat line from the rival.
    ChatLine& chat = p.chat_lines[1];
    std::strcpy(chat.text, "the east tower is mine");
    chat.kind = 0;
    chat.timer = 50;
  }

  static uint8_t pixel(int x, int y) { return frame()[y * screen_width + x]; }

  // How many pixels of the colour lie in [x0, x1) x [y0, y1) of the screen.
  static int count_colour(uint8_t colour, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += pixel(x, y) == colour;
    return n;
  }

  static void expect_golden_hud(const std::string& name) {
    expect_golden_frame(name, "flight/frontend/tests/golden/hud_frames.txt");
  }
};

}  // namespace hud_test

}  // namespace flight
