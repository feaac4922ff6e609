// A touch past the top of the PC's memory through a host pointer faults (the
// memory there is never readable). On the program's thread that fault ends the
// run as any other platform failure does: back to the run, which cleans up.
#include <pthread.h>
#include <setjmp.h>
#include <signal.h>

#include "platform/host/host_internal.h"
#include "platform/machine/memory.h"

namespace pc {
namespace {

sigjmp_buf g_return;
pthread_t g_program_thread;
volatile sig_atomic_t g_armed = 0;
volatile uint32_t g_address = 0;
struct sigaction g_old_segv, g_old_bus;

extern "C" void on_memory_fault(int sig, siginfo_t* info, void*) {
  uint32_t addr;
  if (g_armed && pthread_equal(pthread_self(), g_program_thread) && beyond_top_of_memory(info->si_addr, &addr)) {
    g_armed = 0;
    g_address = addr;
    siglongjmp(g_return, 1);
  }
  // Not ours: the fault happens again with the handler that was there before.
  sigaction(sig, sig == SIGSEGV ? &g_old_segv : &g_old_bus, nullptr);
}

void disarm() {
  g_armed = 0;
  sigaction(SIGSEGV, &g_old_segv, nullptr);
  sigaction(SIGBUS, &g_old_bus, nullptr);
}

}  // namespace

bool run_catching_memory_faults(const std::function<void()>& body, uint32_t* fault_address) {
  if (sigsetjmp(g_return, 1) != 0) {
    disarm();
    *fault_address = g_address;
    return false;
  }
  struct sigaction sa {};
  sa.sa_sigaction = on_memory_fault;
  sa.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGSEGV, &sa, &g_old_segv);
  sigaction(SIGBUS, &sa, &g_old_bus);
  g_program_thread = pthread_self();
  g_armed = 1;
  body();
  disarm();
  return true;
}

}  // namespace pc
