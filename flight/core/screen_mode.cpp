#include "flight/core/screen_mode.h"

namespace flight {

uint16_t screen_mode_flags = kScreenMode320;  // the start mode until the options set it

}  // namespace flight
