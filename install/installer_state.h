// Globals of the installer that the archive reader shares.
#pragma once
#include <cstdint>

namespace install {

// 0 none; 1 a write-protect error (or any error while the medium is probed);
// 2 another disk error; 27 the user answered Esc in the critical-error box.
extern int32_t critical_error_flag;

}  // namespace install
