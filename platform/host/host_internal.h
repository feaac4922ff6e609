// Between the host's own files: choosing and holding the running backend.
#pragma once
#include <cstdint>
#include <functional>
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

// An output file of a host option (--dump-screen, --audio-out): its folder
// must exist and the path must not be a folder, so that a run never ends
// without the file it was asked for.
bool check_output_file(const char* option, const std::string& path, std::string& error);
// Runs `body`; false, with the linear address, when it touched memory past the
// top of the PC's memory through a host pointer (the body is abandoned there).
bool run_catching_memory_faults(const std::function<void()>& body, uint32_t* fault_address);
}  // namespace pc
