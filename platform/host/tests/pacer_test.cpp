// The real-time pacer's sleep: host input ends it, so the program hears of a
// key now and not at its next event.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/boot.h"
#include "platform/host/host.h"

namespace pc {
namespace {

// A key comes during the second wait for input.
class KeyOnSecondWait : public Host {
 public:
  const char* name() const override { return "test"; }
  void wait_for_input(int64_t) override {
    if (++waits == 2) note_input();
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  int waits = 0;
};

TEST(RealTimePacer, HostInputEndsASleepEarly) {
  boot(Config{});
  KeyOnSecondWait host;
  RealTimePacer pacer(&host);
  const auto start = std::chrono::steady_clock::now();
  pacer.sleep_until(now() + kPitHz / 4);  // a quarter of a second ahead
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(host.waits, 2);
  EXPECT_LT(took, std::chrono::milliseconds(125));
}

}  // namespace
}  // namespace pc
