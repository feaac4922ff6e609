// A headless PC in mode 19 with kelvar's pages allocated, drive C: on a fresh
// host folder, and the fight's state back at zero; small character tables
// built in a test's own lines.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <strings.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "fight/character_data.h"
#include "fight/fight_engine.h"
#include "fight/game_flow.h"
#include "fight/high_scores.h"
#include "fight/keyboard_timer.h"
#include "platform/boot.h"
#include "platform/devices/keyboard.h"
#include "platform/kits/gfx_kit.h"
#include "platform/machine/clock.h"
#include "platform/machine/config.h"
#include "platform/machine/cpu.h"
#include "platform/services/dos.h"
#include "tools/kelvar/kelvar_data.h"

namespace kelvar {

// A character table: frames, actions and scripts written as its pixels.
struct TableBuilder {
  kelvar_data::Picture p{320, 200};
  TableBuilder() { p.palette = kelvar_data::shared_palette(); }
  // Frame code f: sprite, forward and vertical step, body, reach (stored + 128),
  // defender class, attack type.
  TableBuilder& frame(int f, int sprite, int forward, int vertical, int body, int reach, int cls, int attack) {
    int v[7] = {sprite, forward + 128, vertical + 128, body + 128, reach + 128, cls, attack};
    for (int i = 0; i < 7; ++i) p.at(f, 11 + i) = uint8_t(v[i]);
    return *this;
  }
  // An action's (or a script's) entries from row 21, then the end code.
  TableBuilder& action(int a, std::initializer_list<int> entries) {
    int row = 21;
    for (int e : entries) p.at(a, row++) = uint8_t(e);
    p.at(a, row) = 254;
    return *this;
  }
  // Special sequence i (1..7), its four codes newest first.
  TableBuilder& sequence(int i, std::initializer_list<int> codes) {
    int j = 0;
    for (int c : codes) p.at(4 * (i - 1) + 2 + j++, 190) = uint8_t(c);
    return *this;
  }
};

class FightTest : public ::testing::Test {
 private:
  pc::Event typist_;
  std::string typed_;

  void type_next() {
    static const std::string rows[4] = {"1234567890", "qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static const uint8_t first[4] = {0x02, 0x10, 0x1E, 0x2C};
    if (typed_.empty()) return;
    char c = typed_[0];
    typed_.erase(0, 1);
    uint8_t code = c == ' ' ? 0x39 : c == '\r' ? 0x1C : c == '\b' ? 0x0E : 0;
    bool shift = c >= 'A' && c <= 'Z';
    char lower = char(shift ? c - 'A' + 'a' : c);
    for (int r = 0; r < 4 && !code; ++r)
      if (size_t at = rows[r].find(lower); at != std::string::npos) code = uint8_t(first[r] + at);
    if (shift) pc::keyboard().key_event({0x2A, false}, true);
    pc::keyboard().key_event({code, false}, true);
    pc::keyboard().key_event({code, false}, false);
    if (shift) pc::keyboard().key_event({0x2A, false}, false);
    if (!typed_.empty()) typist_.schedule_in(pc::kPitHz * 30 / 1000);
  }

 protected:
  std::string dir;

  void SetUp() override {
    char t[] = "/tmp/kelvar_fight_test_XXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    dir = t;
    pc::Config cfg;
    cfg.headless = true;
    cfg.drives['C'].host_dir = dir;
    cfg.cwd = "C:\\";
    pc::boot(cfg);
    pc::dos_set_host_stdout(false);
    gfx_init();
    gfx_set_mode(19);
    for (int page : {3, 2, 6, 1, 4}) gfx_alloc_page(page);
    for (int p = 1; p <= 2; ++p) fighters[p] = Fighter{};
    fighters[1].data_page = 1;
    fighters[2].data_page = 4;
    for (auto& r : draw_records) r = SpriteDrawRecord{};
    std::memset(special_sequences, 0, sizeof special_sequences);
    keys = KeyState{};
    cpu_script = cpu_script_step = cpu_previous_script = 0;
    player1_score = player2_score = 0;
    round_state = 1;
    ko_winner = kRoundOver;
    computer_opponent = 0;
    ladder_level = 1;
    joystick_mode = 0;
    newest_entry = 0;
    high_scores_unsaved = false;
    typed_.clear();
    typist_.set_callback([this] { type_next(); }, "test typist");
  }

  void TearDown() override {
    typist_.cancel();
    while (fight_keys_hooked()) unhook_fight_keys();
    for (int p = 1; p <= 2; ++p) free_sprite_set(p);
    pc::power_off();
    std::filesystem::remove_all(dir);
  }

  void put(const std::string& name, const std::vector<uint8_t>& b) {
    std::ofstream(dir + "/" + name, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(b.data()), long(b.size()));
  }
  void put_text(const std::string& name, const std::string& s) { put(name, std::vector<uint8_t>(s.begin(), s.end())); }
  // A file of drive C:, its name matched without regard to case as DOS does.
  std::string get(const std::string& name) const {
    std::string path = dir + "/" + name;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (strcasecmp(e.path().filename().c_str(), name.c_str()) == 0) path = e.path().string();
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  // The table on a player's data page, as the game shows a .CHR picture there.
  void show_table(int page, const kelvar_data::Picture& table) {
    put("T.CHR", kelvar_data::pcx_bytes(table));
    gfx_set_page(page);
    ASSERT_EQ(gfx_show_pcx("T.CHR"), kGfxOk);
    gfx_set_page(0);
  }

  // Both players as one of the sample characters (design 0 or 1).
  void sample_characters(int design1 = 0, int design2 = 1) {
    show_table(1, kelvar_data::character_table(design1));
    show_table(4, kelvar_data::character_table(design2));
    for (int p = 1; p <= 2; ++p) {
      put("S.SPR", kelvar_data::spr_bytes(kelvar_data::character_sprites(p == 1 ? design1 : design2)));
      loadsprites("S.SPR", p);
    }
  }

  // Letters (capitals with Shift), digits, space, Enter and Backspace typed on
  // the keyboard from now on, one every 30 ms of virtual time, while the code
  // under test runs.
  void type(const std::string& text) {
    typed_ += text;
    if (!typist_.pending()) typist_.schedule_in(pc::kPitHz * 30 / 1000);
  }

  bool has(const std::string& name) const {
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (strcasecmp(e.path().filename().c_str(), name.c_str()) == 0) return true;
    return false;
  }

  void run_for_ms(int ms) {
    pc::Ticks end = pc::now() + pc::kPitHz * ms / 1000;
    while (pc::now() < end) pc::idle();
  }
};

}  // namespace kelvar
