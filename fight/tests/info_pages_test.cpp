// The information pages of the main menu: which picture the screen shows
// after each key, and Esc leaving the rest unseen.
#include <array>
#include <string>
#include <vector>

#include "platform/devices/screen.h"
#include "fight/tests/fight_fixture.h"

namespace kelvar {
namespace {

class InfoPages : public FightTest {
 protected:
  // info<n>.GIF: a small picture all in colour n, whose palette gives colour
  // n a look of its own (1 red, 2 green, 3 blue, 4 white).
  void SetUp() override {
    FightTest::SetUp();
    for (int n = 1; n <= 4; ++n) {
      kelvar_data::Picture p(64, 48);
      p.palette = kelvar_data::screen16_palette();
      p.palette[size_t(n)] = kLooks[n];
      p.rect(0, 0, 63, 47, uint8_t(n));
      put("info" + std::to_string(n) + ".GIF", kelvar_data::gif_bytes(p));
    }
  }

  // The page the screen shows by its top-left pixel's colour: 1 to 4, or 0
  // for none of them.
  static int page_shown() {
    uint32_t rgb = pc::render_screen(false).at(0, 0);
    int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
    for (int n = 1; n <= 4; ++n)
      if ((r > 128) == (kLooks[n][0] > 128) && (g > 128) == (kLooks[n][1] > 128) && (b > 128) == (kLooks[n][2] > 128))
        return n;
    return 0;
  }

  static constexpr std::array<uint8_t, 3> kLooks[5] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
};

TEST_F(InfoPages, ThePagesComeInTheirOrderAndEscSkipsTheRest) {
  struct Case {
    const char* what;
    std::vector<uint8_t> keys;  // scan codes, one a page
    std::vector<int> seen;
  } cases[] = {
      {"a key on every page", {0x39, 0x39, 0x1C, 0x39}, {1, 3, 4, 2}},
      {"Esc on the second page", {0x39, 0x01}, {1, 3}},
      {"Esc on the first page", {0x01}, {1}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // A while after each page came, what shows is noted and the next key pressed.
    std::vector<int> seen;
    size_t next = 0;
    pc::Event press;
    press.set_callback(
        [&] {
          seen.push_back(page_shown());
          pc::keyboard().key_event({k.keys[next], false}, true);
          pc::keyboard().key_event({k.keys[next], false}, false);
          if (++next < k.keys.size()) press.schedule_in(pc::kPitHz * 3 / 10);
        },
        "info page reader");
    press.schedule_in(pc::kPitHz * 3 / 10);
    show_info_screens();
    press.cancel();
    EXPECT_EQ(seen, k.seen);
    EXPECT_EQ(next, k.keys.size());
  }
}

}  // namespace
}  // namespace kelvar
