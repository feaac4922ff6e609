/*
 * Answers int 2Fh: 1600h returns the configured Windows version when one is set. Otherwise each
 * registered function is tried in registration order until one answers. Unanswered calls go to the
 * vector that was installed before.
 */
#include "platform/services/multiplex.h"

#include <vector>

#include "platform/devices/sound_devices.h"
#include "platform/services/dpmi.h"

namespace pc {

namespace {
uint16_t g_windows = 0;
std::vector<MultiplexFunction>& functions() {
  static std::vector<MultiplexFunction> f;
  return f;
}
FarPtr g_next;  // whoever held the vector before: other multiplex functions chain there
}  // namespace

void set_windows_version(uint16_t ax) { g_windows = ax; }

void multiplex_register(MultiplexFunction f) {
  // A duplicate registration is ignored.
  for (MultiplexFunction g : functions())
    if (g == f) return;
  functions().push_back(f);
}

void multiplex_int2f(Regs& r) {
  if (r.ax() == 0x1600 && g_windows) {
    r.set_ax(g_windows);
    return;
  }
  for (MultiplexFunction f : functions())
    if (f(r)) return;
  if (g_next && is_handler(g_next)) call_vector(g_next, r);
}

void multiplex_install() {
  g_windows = sound_setup().windows_version;
  FarPtr mine = register_handler(multiplex_int2f, "multiplex int 2f");
  FarPtr old = get_vector(0x2F);
  // Installing twice must not chain the handler to itself.
  g_next = old == mine ? FarPtr() : old;
  set_vector(0x2F, mine);
  set_real_vector_stand_in(0x2F);
}

}  // namespace pc
