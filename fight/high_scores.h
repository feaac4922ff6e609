// The table of the ten best one-player scores, kept in hiscores.dat.
#pragma once
#include <cstdint>

namespace kelvar {

void load_high_scores();
void show_high_scores();
void enter_high_score(int32_t score);

}  // namespace kelvar
