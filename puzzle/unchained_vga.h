// 320 x 200 with video memory unchained, for the level introduction.
#pragma once

namespace ztxb {

void set_mode_320x200_planar();

}  // namespace ztxb
