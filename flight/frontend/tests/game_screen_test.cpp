// The game screen's pages and the HUD's panels, icons, messages and tables
// over the fixed world of the fixture, in both resolutions.
#include <string>

#include "flight/core/player_input.h"
#include "flight/frontend/tests/hud_fixture.h"
#include "flight/render/drawing_tables.h"

namespace flight {
namespace hud_test {
namespace {

using GameScreen = HudTest;

TEST_F(GameScreen, GoldenPagesInBothResolutions) {
  for (bool hi : {false, true}) {
    SCOPED_TRACE(hi ? "640 x 480" : "320 x 200");
    const std::string res = hi ? "_640" : "_320";
    use_hud_resolution(hi);
    last_screen_kind = 0;
    landscape_test::frame_area->fill(0);
    PlayerRecord& p = local_player();

    p.interface_page = 0;
    draw_game_screen();
    expect_golden_hud("flight" + res);

    // The help page entered from the map page starts from a cleared frame.
    last_screen_kind = 2;
    p.interface_page = 1;
    draw_game_screen();
    expect_golden_hud("help" + res);

    // The spell grid, the pointer over the second cell (the revealing spell's
    // place is the 18th: the second is the possession spell, not owned),
    // then over the fireball's.
    p.interface_page = 2;
    pointer_x = 384 + 64 + 10;
    pointer_y = int16_t((hi ? 194 : 162) + 10);
    draw_game_screen();
    pointer_x = 384 + 10;
    draw_game_screen();
    EXPECT_EQ(game_state->hovered_spell, 0);
    expect_golden_hud("spells" + res);

    // The map page with the score table, the revealing spell recharging,
    // entered from the flight view.
    last_screen_kind = 0;
    spells[1]->countdown = 40;
    p.interface_page = 4;
    pointer_x = 300;
    pointer_y = 400;
    draw_game_screen();
    spells[1]->countdown = 0;
    expect_golden_hud("map" + res);
  }
}

}  // namespace
}  // namespace hud_test
}  // namespace flight
