// Until the high-score table is built: its screen without the table.
#include "fight/high_scores.h"
#include "platform/kits/crt.h"
#include "platform/kits/gfx_kit.h"

namespace kelvar {

void load_high_scores() {}

void show_high_scores() {
  gfx_show_gif("highs.gif");
  crt::getch();
}

void enter_high_score(int32_t) { show_high_scores(); }

}  // namespace kelvar
