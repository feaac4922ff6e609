#include "puzzle/unchained_vga.h"

namespace ztxb {

void set_mode_320x200_planar() {}

}  // namespace ztxb
