// The kit's timer service: events at their rates from one timer interrupt,
// an event that removes itself, the BIOS clock kept, everything given back.
#include <vector>

#include "platform/kits/crt.h"
#include "platform/machine/ports.h"
#include "soundkit/tests/kit_fixture.h"

namespace soundkit::testing {
namespace {

// Call times, one list per event. They are globals because the handlers are plain functions
// without arguments.
std::vector<pc::Ticks> calls[3];
uint32_t self_handle = 0;
int self_calls = 0;

void at_120() { calls[0].push_back(pc::now()); }
void at_60() { calls[1].push_back(pc::now()); }
void at_20() { calls[2].push_back(pc::now()); }
uint16_t self_removal = 0xFFFF;
// Removes its own event on the fifth call, from inside that call, and keeps the result for the
// test.
void removes_itself() {
  if (++self_calls == 5) self_removal = timer_event_remove(self_handle);
}

class KitTimer : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    // The globals outlive each test, so they start empty every time.
    for (auto& c : calls) c.clear();
    self_calls = 0;
  }
  static pc::FarPtr far(void (*fn)(), const char* name) { return pc::register_handler(fn, name); }
};

TEST_F(KitTimer, EventsAt120_60And20HzEachFireThatOftenInTheSecondFromTheirFirstCall) {
  pc::FarPtr bios = pc::get_vector(0x08);
  ASSERT_EQ(timer_system_start(0xFF00), KIT_OK);
  EXPECT_EQ(timer_system_start(0xFF00), KIT_ERR_ALREADY_STARTED);
  uint32_t h[3] = {};
  ASSERT_EQ(timer_event_add(120, far(at_120, "at 120"), &h[0]), KIT_OK);
  ASSERT_EQ(timer_event_add(60, far(at_60, "at 60"), &h[1]), KIT_OK);
  ASSERT_EQ(timer_event_add(20, far(at_20, "at 20"), &h[2]), KIT_OK);
  EXPECT_NE(h[0], h[1]);
  uint32_t bios_ticks = pc::peek32(pc::kBdaTickCount);
  run_for(2.0);
  const int rates[3] = {120, 60, 20};
  for (int k = 0; k < 3; ++k) {
    ASSERT_FALSE(calls[k].empty()) << rates[k];
    pc::Ticks first = calls[k].front();
    int n = 0;
    // Counts the calls in the one second starting at each event's first call.
    for (pc::Ticks t : calls[k]) n += t - first < pc::Ticks(pc::kPitHz);
    EXPECT_NEAR(n, rates[k], 1) << rates[k] << " Hz";
  }
  // The BIOS clock keeps its 18.2 ticks a second.
  EXPECT_NEAR(double(pc::peek32(pc::kBdaTickCount) - bios_ticks), 36.4, 1.0);
  ASSERT_EQ(timer_system_stop(), KIT_OK);
  // The stop must restore the BIOS's INT 8 vector.
  EXPECT_EQ(pc::get_vector(0x08), bios);
  size_t after = calls[0].size();
  run_for(0.5);
  // After the stop, no event is called again.
  EXPECT_EQ(calls[0].size(), after);
  EXPECT_EQ(timer_system_stop(), KIT_ERR_NOT_STARTED);
  EXPECT_EQ(pc::dpmi_lock_balance(), 0);
}

TEST_F(KitTimer, AnEventMayRemoveItselfInsideItsOwnCallAndTheOthersGoOn) {
  ASSERT_EQ(timer_system_start(0xFF00), KIT_OK);
  uint32_t other = 0;
  ASSERT_EQ(timer_event_add(60, far(removes_itself, "removes itself"), &self_handle), KIT_OK);
  ASSERT_EQ(timer_event_add(60, far(at_60, "at 60"), &other), KIT_OK);
  run_for(1.0);
  EXPECT_EQ(self_calls, 5);
  EXPECT_EQ(self_removal, KIT_OK);
  // The other 60 Hz event keeps its rate over the whole second.
  EXPECT_GE(calls[1].size(), 59u);
  // The self-removed handle is no longer valid.
  EXPECT_EQ(timer_event_remove(self_handle), KIT_ERR_BAD_HANDLE);
  EXPECT_EQ(timer_event_remove(other), KIT_OK);
  EXPECT_EQ(timer_system_stop(), KIT_OK);
}

TEST_F(KitTimer, RatesHandlesAndAStoppedSystemAreChecked) {
  uint32_t h = 0;
  EXPECT_EQ(timer_event_add(60, far(at_60, "at 60"), &h), KIT_ERR_NOT_STARTED);
  ASSERT_EQ(timer_system_start(0xFF00), KIT_OK);
  EXPECT_EQ(timer_event_add(0, far(at_60, "at 60"), &h), KIT_ERR_BAD_RATE);
  EXPECT_EQ(timer_event_add(4001, far(at_60, "at 60"), &h), KIT_ERR_BAD_RATE);
  // A null routine is refused as a bad handle.
  EXPECT_EQ(timer_event_add(60, pc::FarPtr(), &h), KIT_ERR_BAD_HANDLE);
  EXPECT_EQ(timer_event_remove(0), KIT_ERR_BAD_HANDLE);
  EXPECT_EQ(timer_event_remove(17), KIT_ERR_BAD_HANDLE);
  // Sixteen events fill every slot, so the seventeenth gets KIT_ERR_NO_SLOT.
  for (int i = 0; i < 16; ++i) ASSERT_EQ(timer_event_add(30, far(at_60, "at 60"), &h), KIT_OK) << i;
  EXPECT_EQ(timer_event_add(30, far(at_60, "at 60"), &h), KIT_ERR_NO_SLOT);
  EXPECT_EQ(timer_system_stop(), KIT_OK);
  // The timer is back at the BIOS's rate: one interrupt per 65536 counts.
  uint32_t ticks = pc::peek32(pc::kBdaTickCount);
  run_for(1.0);
  // The PIT's 1,193,182 Hz divided by 65536 ≈ 18.2 ticks a second.
  EXPECT_NEAR(double(pc::peek32(pc::kBdaTickCount) - ticks), 18.2, 1.0);
}

}  // namespace
}  // namespace soundkit::testing
