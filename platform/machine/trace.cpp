/*
 * Writes trace lines, each stamped with the virtual time, to an open file, to an in-memory
 * capture, or to both, under one mutex so another thread can add a last line. Opening or capturing
 * turns the trace mask on; it goes to zero only once neither a file nor the capture remains.
 */
#include "platform/machine/trace.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "platform/machine/clock.h"

namespace pc {
namespace {
FILE* g_file = nullptr;
bool g_capture = false;
std::string g_captured;
std::mutex g_lock;  // the host's progress monitor writes from its own thread
}  // namespace

bool trace_open(const std::string& path, uint32_t classes) {
  trace_close();
  g_file = std::fopen(path.c_str(), "w");
  if (!g_file) return false;
  trace_mask() = classes;
  return true;
}

void trace_close() {
  if (g_file) std::fclose(g_file);
  g_file = nullptr;
  if (!g_capture) trace_mask() = 0;
}

void trace_last_line_if_free(const char* text) {
  // A try-lock, so a program thread stuck while holding the trace cannot hang this caller.
  std::unique_lock<std::mutex> hold(g_lock, std::try_to_lock);
  if (!hold.owns_lock() || !g_file) return;
  std::fprintf(g_file, "%s\n", text);
  std::fflush(g_file);
}

void trace_capture(bool on) {
  g_capture = on;
  g_captured.clear();
  if (on) trace_mask() = kTraceAll;
  else if (!g_file) trace_mask() = 0;
}

std::string trace_captured() { return g_captured; }

void trace_line(const char* fmt, ...) {
  char buf[512];
  // The tick stamp comes first; text past the 512-byte buffer is cut off by vsnprintf.
  int n = std::snprintf(buf, sizeof buf, "%lld ", static_cast<long long>(now()));
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf + n, sizeof buf - size_t(n), fmt, ap);
  va_end(ap);
  std::lock_guard<std::mutex> hold(g_lock);
  if (g_file) {
    std::fputs(buf, g_file);
    std::fputc('\n', g_file);
  }
  if (g_capture) {
    g_captured += buf;
    g_captured += '\n';
  }
}

}  // namespace pc
