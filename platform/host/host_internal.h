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

// The host's parts around a run; run.cpp calls them in their order.
bool check_audio_settings(const Config& c, std::string& error);  // --sound, --audio-out, --card-out
void start_screen_output();   // presents at every retrace
void finish_screen_output();  // --dump-screen
void start_script_input();    // drops input left from an earlier run (tests boot many times)
void start_audio(const Config& c);  // the sound device and the --audio-out file
void finish_audio();
}  // namespace pc
