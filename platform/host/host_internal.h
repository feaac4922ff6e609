// Between the host's own files: choosing and holding the running backend.
#pragma once
#include <memory>
#include <string>

#include "platform/host/host.h"

namespace pc {
// Headless when asked, else the registered window, else plain real time.
std::unique_ptr<Host> make_host(const Config& c);
// nullptr goes back to the idle headless backend.
void set_current_host(std::unique_ptr<Host> h);
// Virtual time in seconds for messages: "2.5", "600".
std::string seconds_text(Ticks t);
}  // namespace pc
