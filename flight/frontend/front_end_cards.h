// Three short cards of the front end, each ended by a click, a key or its
// time, and each back to the main menu: the title card and the help card
// that the menu's attract cycle shows in turn (screens 0 and 8), and the
// closing card after the results of the last level (screen 10). The title
// card opens with an animation (intro\title.dat) and its cue script.
#pragma once
#include <cstdint>

#include "flight/core/data_files.h"

namespace flight {

void title_card_screen();
void help_card_screen();
void closing_card_screen();

extern DataFileEntry card_data_files[];

// How long each card stays when nothing is touched.
constexpr uint32_t kTitleCardTicks = 600, kHelpCardTicks = 1200, kClosingCardTicks = 3600;

}  // namespace flight
