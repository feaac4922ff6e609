// The platform's trace: port writes, interrupts and service calls, each line
// stamped with the virtual time in PIT ticks. Off unless --trace names a file.
#pragma once
#include <cstdint>
#include <string>

namespace pc {

enum TraceClass : uint32_t {
  kTracePorts = 1u << 0,      // port writes (reads are not traced: polling would flood the log)
  kTraceIrq = 1u << 1,        // hardware interrupts delivered
  kTraceServices = 1u << 2,   // software interrupts and kit services
  kTraceDevices = 1u << 3,    // device model notes
  kTraceHost = 1u << 4,       // script events, stops
  kTraceAll = 0xFFFFFFFFu,
};

bool trace_open(const std::string& path, uint32_t classes = kTraceAll);
void trace_close();
inline uint32_t& trace_mask() {
  static uint32_t m = 0;
  return m;
}
inline bool tracing(TraceClass c) { return trace_mask() & c; }
// "<ticks> <text>\n". Call only when tracing(c) is true.
void trace_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// From another thread while the run ends at once: `text` as the last line and
// the file flushed, unless the program's thread holds the trace (it may be
// stuck writing it), when nothing is done.
void trace_last_line_if_free(const char* text);
// Keeps the trace in memory as well, for tests.
void trace_capture(bool on);
std::string trace_captured();

}  // namespace pc
