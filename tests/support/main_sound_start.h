// main started through its front end with sound, as a player starts a game
// (a direct start, -custom, plays none): the set-up screen's choices (the
// variables QM_SOUND and QM_MUSIC win over them), the menu's new game at
// 10.5; the level's first frame comes at about 11.2.
#pragma once

namespace testing_support {

inline constexpr char kMainSoundStartScript[] = R"(at 1.5 mouse 300 190 none
at 2.5 mouse 80 84 left
at 3 mouse 80 72 left
at 3.5 mouse 80 66 left
at 4 mouse 80 78 left
at 4.5 mouse 80 72 left
at 5 mouse 80 66 left
at 5.5 mouse 300 190 none
at 6.5 mouse 290 130 left
at 7.5 mouse 160 100 left
at 9 mouse 60 104 none
at 10.5 mouse 60 104 left
at 11.5 mouse 160 100 none
)";
inline constexpr double kMainSoundStartSeconds = 11.5;

}  // namespace testing_support
