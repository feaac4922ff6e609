// The lobby's screen on the PC with the sample screens on drive C:, driven
// frame by frame: a waiting place blinks in 16-frame halves while a connected
// one stays; a joystick's pointer is drawn into the frame; leaving, by Escape
// or the back button, after a join that came to nothing restores the level,
// player 0 and the local player as they were when the lobby opened.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "flight/core/input_state.h"
#include "flight/core/tests/pc_world_fixture.h"
#include "flight/frontend/front_end.h"
#include "flight/frontend/network_lobby.h"
#include "flight/frontend/screen_font.h"
#include "flight/render/mouse_pointer.h"
#include "flight/render/sprite_tables.h"
#include "flight/render/sprites.h"
#include "flight/render/video.h"
#include "tools/main/main_levels.h"
#include "tools/main/main_screens.h"

namespace flight {
namespace {

pc::Static<std::array<uint8_t, 71040>> lobby_screen_area;
pc::Static<std::array<uint8_t, 64 * 64>> pointer_area;

// The level list (320 x 200): its window, and the sample font's 13-pixel
// glyphs stepped 11 pixels apart.
constexpr int kListX = 173, kListY = 72, kListW = 90, kListH = 61, kRowStep = 11;
constexpr int kLevelsInFile = 7;

// The places' figures (320 x 200 pixels), as the lobby draws them.
constexpr int kPlaceAt[8][2] = {{51, 47}, {75, 45}, {100, 46}, {126, 44}, {50, 105}, {77, 101}, {102, 100}, {129, 99}};
constexpr int kFigureW = 17, kFigureH = 26;

class Lobby : public PcWorldTest {
 protected:
  void SetUp() override {
    PcWorldTest::SetUp();
    screen_buffer->set_addr(lobby_screen_area.addr());
    screen_mode_flags = kScreenMode320;
    screen_width = 320;
    screen_height = 200;
    std::vector<SampleFile> files;
    add_sample_screens(files);
    for (const SampleFile& f : files) put_file(f.name, f.bytes);
    // Seven levels: more than the list shows at once.
    std::vector<std::vector<uint8_t>> records;
    for (int n = 0; n < kLevelsInFile; ++n) {
      LevelRecord r;
      make_sample_level(n % kSampleLevels, &r);
      auto b = reinterpret_cast<const uint8_t*>(&r);
      records.emplace_back(b, b + sizeof r);
    }
    put_level_files(records);
    pointer_image = pointer_area->data();
    input_devices = 0;
    front_end_init();
    front_end_screen = kScreenLobby;
    front_end_reload = 1;
    // The menu's lobby item: the level and player 0 kept for a way back.
    game_state->level = 5;
    game_state->lobby_level = 5;
    world->players[0].wizard_control.health_regen = int16_t(7);
    std::memcpy(static_cast<void*>(&world->spare_player_a), &world->players[0], sizeof(PlayerRecord));
    pointer_x = 600, pointer_y = 380;
    left_button_down = right_button_down = 0;
    front_end_frame();  // the front end's files, and the lobby opens
    ASSERT_TRUE(front_end_flags & kFrontEndScreenLoaded);
  }
  void TearDown() override {
    if (front_end_flags & kFrontEndScreenLoaded) close_lobby();
    input_devices = 0;
    pointer_image = nullptr;
    screen_buffer->set_addr(0);
    PcWorldTest::TearDown();
  }
  static const uint8_t* screen() { return screen_buffer->get(); }
  static std::vector<uint8_t> figure(int place) {
    std::vector<uint8_t> v;
    for (int y = 0; y < kFigureH; ++y) {
      const uint8_t* line = screen() + (kPlaceAt[place][1] + y) * 320 + kPlaceAt[place][0];
      v.insert(v.end(), line, line + kFigureW);
    }
    return v;
  }
  // The place's figure as the lobby's rules draw it: sprite row `row` of the
  // lobby's sprites at the place, over the picture.
  static std::vector<uint8_t> drawn(int place, int row) {
    std::vector<uint8_t> kept(screen(), screen() + 64000);
    std::memcpy(screen_buffer->get(), work_buffer->get(), 64000);
    push_text_window();
    set_text_window(0, 0, 320, 200);
    set_clip_window(0, 0, 320, 200);
    const SpriteRow* s = sprite_row(lobby_sprites, lobby_sprites_end, uint32_t(row));
    EXPECT_NE(s, nullptr) << "row " << row;
    if (s) draw_sprite(int16_t(kPlaceAt[place][0] * 2), int16_t(kPlaceAt[place][1] * 2), s);
    pop_text_window();
    std::vector<uint8_t> v = figure(place);
    std::memcpy(screen_buffer->get(), kept.data(), kept.size());
    return v;
  }
  static std::vector<uint8_t> picture_under(int place) {
    std::vector<uint8_t> v;
    for (int y = 0; y < kFigureH; ++y) {
      const uint8_t* line = work_buffer->get() + (kPlaceAt[place][1] + y) * 320 + kPlaceAt[place][0];
      v.insert(v.end(), line, line + kFigureW);
    }
    return v;
  }
  // A click of the left button at (x, y) of the 320 x 200 picture, seen by
  // the next lobby frame.
  static void click(int x, int y) {
    front_end_buttons = kLeftPressed | kLeftHeld;
    front_end_click_x = front_end_pointer_x = int16_t(2 * x);
    front_end_click_y = front_end_pointer_y = int16_t(2 * y);
  }
};

TEST_F(Lobby, AWaitingPlaceBlinksInSixteenFrameHalvesAndAConnectedOneStays) {
  lobby_player_count = 3;
  reset_lobby_rows();
  // Each place shows a figure of its own in each state, so a wrong row shows.
  std::vector<std::vector<uint8_t>> figures;
  for (int place = 0; place < 8; ++place)
    for (int row : {place + 1, place + 9, place + 17}) figures.push_back(drawn(place, row));
  for (size_t a = 0; a < figures.size(); ++a)
    for (size_t b = a + 1; b < figures.size(); ++b) ASSERT_NE(figures[a], figures[b]) << a << " " << b;
  for (int place = 0; place < 3; ++place) EXPECT_EQ(figure(place), drawn(place, place + 9)) << "in use";
  lobby_set_row_connected(0);
  lobby_set_row_connected(2);
  EXPECT_EQ(figure(2), drawn(2, 19));
  std::vector<bool> shown;
  for (int frame = 0; frame < 96; ++frame) {
    lobby_set_row_status(1);
    const std::vector<uint8_t> now = figure(1);
    if (now == picture_under(1)) {
      shown.push_back(false);
    } else {
      EXPECT_EQ(now, drawn(1, 18)) << frame;
      shown.push_back(true);
    }
    EXPECT_EQ(shown.back(), (front_end_frame_count & 0x10) != 0) << frame;
    ASSERT_EQ(figure(0), drawn(0, 17)) << frame;
    for (int place = 3; place < 8; ++place) ASSERT_EQ(figure(place), drawn(place, place + 1)) << "not in use, " << frame;
  }
  // Whole runs between the first and the last change are 16 frames long.
  std::vector<int> runs = {1};
  for (size_t k = 1; k < shown.size(); ++k) shown[k] == shown[k - 1] ? ++runs.back() : (runs.push_back(1), 0);
  ASSERT_GE(runs.size(), 4u);
  for (size_t k = 1; k + 1 < runs.size(); ++k) EXPECT_EQ(runs[k], 16) << k;
}

TEST_F(Lobby, AJoystickPointerIsDrawnIntoTheFrameAndAMousePointerIsNot) {
  pointer_x = 400, pointer_y = 260;
  network_lobby_screen();
  std::vector<uint8_t> mouse(screen(), screen() + 64000);
  input_devices = kInputDigitalJoystick;
  network_lobby_screen();
  std::vector<uint8_t> joystick(screen(), screen() + 64000);
  ASSERT_NE(joystick, mouse);
  // The frame as before with the pointer image, row 4 of the front end's
  // sprites, drawn at the pointer.
  std::memcpy(screen_buffer->get(), mouse.data(), mouse.size());
  draw_sprite(pointer_x, pointer_y, front_end_sprite(4));
  EXPECT_EQ(std::vector<uint8_t>(screen(), screen() + 64000), joystick);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      if (joystick[size_t(y * 320 + x)] != mouse[size_t(y * 320 + x)]) {
        EXPECT_GE(x, 200);
        EXPECT_GE(y, 130);
      }
}

TEST_F(Lobby, LeavingAfterAJoinThatCameToNothingRestoresTheLevelAndPlayerZero) {
  const struct {
    const char* how;
    bool escape;
  } ways[] = {{"Escape", true}, {"back", false}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.how);
    if (!(front_end_flags & kFrontEndScreenLoaded)) {
      front_end_screen = kScreenLobby;
      network_lobby_screen();
    }
    click(200, 100);  // a level down the list
    network_lobby_screen();
    const int chosen = lobby_chosen_level;
    ASSERT_GT(chosen, 0);
    ASSERT_NE(chosen, 5);
    click(294, 135);  // start: no network here, so the join ends at once
    network_lobby_screen();
    EXPECT_EQ(int(game_state->level), chosen);  // for the game that did not start
    EXPECT_EQ(front_end_start_game, 0u);
    EXPECT_EQ(front_end_screen, kScreenLobby);
    world->players[0].wizard_control.health_regen = int16_t(99);
    world->local_player = 1;
    game_state->flags0 |= kFlags0NetworkGame;
    if (way.escape) {
      key_down[1] = 1;
      front_end_buttons = 0;
    } else {
      click(246, 166);
    }
    network_lobby_screen();
    EXPECT_EQ(front_end_screen, kScreenMainMenu);
    EXPECT_FALSE(front_end_flags & kFrontEndScreenLoaded);
    EXPECT_EQ(int(game_state->level), 5);
    EXPECT_EQ(int(world->players[0].wizard_control.health_regen), 7);
    EXPECT_EQ(int(world->local_player), 0);
    EXPECT_FALSE(game_state->flags0 & kFlags0NetworkGame);
    EXPECT_EQ(key_down[1], 0);
  }
}

// A click on the session word steps its digit; after 9 it comes back to 0,
// so the word is always "VORLAN" and one digit, which every machine of a
// session must choose alike.
TEST_F(Lobby, TheSessionDigitStepsOnEachClickAndWrapsFromNineToZero) {
  EXPECT_STREQ(game_state->session_word, "VORLAN0");
  for (int k = 1; k <= 21; ++k) {
    click(214, 52);
    network_lobby_screen();
    EXPECT_EQ(int(lobby_session_digit), k % 10) << "click " << k;
    EXPECT_EQ(std::string(game_state->session_word), "VORLAN" + std::to_string(k % 10)) << "click " << k;
  }
}

// The list offers the levels the file holds, in rows drawn whole: five of
// the seven show, nothing of a sixth, and a click on the top pixel or the
// bottom pixel of a row's step chooses that row's level.
TEST_F(Lobby, TheListShowsTheFilesLevelsInWholeRowsAndAClickAnywhereInARowChoosesIt) {
  EXPECT_EQ(lobby_level_count, kLevelsInFile);
  draw_lobby();
  for (int y = kListY + 5 * kRowStep; y < kListY + kListH; ++y)
    for (int x = kListX; x < kListX + kListW; ++x)
      ASSERT_EQ(screen()[y * 320 + x], work_buffer->get()[y * 320 + x]) << "a sixth row drawn at " << x << "," << y;
  for (int row = 1; row < 4; ++row)
    for (int dy : {0, kRowStep - 1}) {
      click(kListX + 40, kListY + row * kRowStep + dy);
      network_lobby_screen();
      EXPECT_EQ(lobby_chosen_level, row) << "row " << row << " + " << dy;
    }
}

// The last row shown brings the next level into view, up to the last of the
// file; Up and Down step through them and keep the chosen one in view.
TEST_F(Lobby, TheListScrollsToTheLastLevelAndBack) {
  const int last_row_y = kListY + 4 * kRowStep + 5;
  const int want[][2] = {{4, 1}, {5, 2}, {6, 2}, {6, 2}};  // chosen, first shown
  for (const auto& w : want) {
    click(kListX + 40, last_row_y);
    network_lobby_screen();
    EXPECT_EQ(lobby_chosen_level, w[0]);
    EXPECT_EQ(lobby_scroll, w[1]);
  }
  front_end_buttons = 0;
  key_down[0x50] = 1;  // Down at the last level stays there
  network_lobby_screen();
  EXPECT_EQ(lobby_chosen_level, 6);
  for (int k = 5; k >= 0; --k) {
    key_down[0x48] = 1;
    network_lobby_screen();
    EXPECT_EQ(lobby_chosen_level, k);
    EXPECT_LE(lobby_scroll, k);
    EXPECT_GT(lobby_scroll + 5, k);
  }
}

// The pointer is the busy one while a start is under way, the lobby's own
// (front-end sprite row 4) otherwise, whatever set it before.
TEST_F(Lobby, DrawingTheLobbyShowsTheBusyPointerOnlyWhileBusy) {
  auto image_of = [](int row) {
    set_pointer_image(front_end_sprite(row));
    return std::vector<uint8_t>(pointer_area->begin(), pointer_area->end());
  };
  const std::vector<uint8_t> lobby = image_of(4), busy = image_of(7);
  ASSERT_NE(lobby, busy);
  lobby_pointer_frame = 7;
  front_end_flags |= kFrontEndLobbyBusy;
  draw_lobby();
  EXPECT_EQ(std::vector<uint8_t>(pointer_area->begin(), pointer_area->end()), busy);
  front_end_flags &= uint8_t(~kFrontEndLobbyBusy);
  draw_lobby();
  EXPECT_EQ(std::vector<uint8_t>(pointer_area->begin(), pointer_area->end()), lobby);
}

}  // namespace
}  // namespace flight
