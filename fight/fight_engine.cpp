// Until the fight engine is built: the fighters' records and scores, and a
// round in which no fighter can act, so it ends only with Esc.
#include "fight/fight_engine.h"
#include "platform/kits/crt.h"
#include "platform/kits/gfx_kit.h"

namespace kelvar {

Fighter fighters[3];
int32_t player1_score, player2_score;

int32_t run_fight_round(int32_t) {
  gfx_set_page(0);
  while (crt::getch() != 27) {
  }
  gfx_set_page(0);
  return -99;
}

}  // namespace kelvar
