#include "platform/machine/config.h"

namespace pc {
Config& config() {
  static Config c;
  return c;
}
}  // namespace pc
