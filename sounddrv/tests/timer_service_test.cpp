// The timer service: the library's own INT 8 handler keeping the BIOS clock,
// and the sequencer driven at its own tempo by a host's faster timer.
#include "sounddrv/timer_service.h"

#include <map>
#include <string>
#include <vector>

#include "platform/devices/mpu401.h"
#include "platform/devices/pit.h"
#include "platform/devices/sound_devices.h"
#include "platform/kits/crt.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"
#include "sounddrv/dma_ring.h"
#include "sounddrv/sequencer.h"
#include "sounddrv/songs.h"
#include "sounddrv/sound_blocks.h"
#include "sounddrv/tests/sound_fixture.h"
#include "tools/formats/midi_writer.h"

namespace sounddrv::testing {
namespace {

using namespace tools;

class TimerService : public SoundLibraryTest {
 protected:
  void TearDown() override {
    // Stopping first gives INT 8, the timer divisor and the service's locks back before the base
    // fixture checks the machine.
    stop_timer_service();
    SoundLibraryTest::TearDown();
  }
  static void run_irqs(uint64_t n) {
    // Waits for n more timer-0 interrupts counted from now, idling the machine between checks.
    uint64_t until = pc::pit().irq0_count + n;
    while (pc::pit().irq0_count < until) pc::idle();
  }
};

TEST_F(TimerService, OwnHandlerAtTheTemposRateChainsToTheBiosOncePer65536Counts) {
  pc::FarPtr bios = pc::get_vector(8);
  driver_timer_divisor = 11932;
  ASSERT_EQ(start_timer_service(), 1);
  // A second start returns success without hooking INT 8 again, so driver_old_int8 still holds the
  // BIOS vector.
  ASSERT_EQ(start_timer_service(), 1);  // hooked once
  EXPECT_STREQ(pc::handler_name(pc::get_vector(8)), "sound_timer_isr");
  EXPECT_TRUE(driver_old_int8 == bios);
  EXPECT_EQ(pc::pit().divisor(0), 11932u);
  EXPECT_TRUE(locked("sequencer code", SEQUENCER_CODE_LOCK_SIZE));
  EXPECT_TRUE(locked("timer stack", TIMER_STACK_SIZE));

  run_irqs(10);
  uint32_t bios_ticks = pc::peek32(pc::kBdaTickCount), seq = sequencer_ticks, counts = elapsed_counts_a;
  run_irqs(1000);
  // 1000 interrupts at 11932 counts each are 11,932,000 counts; chaining once per 65536 counts
  // gives about 182 BIOS ticks.
  EXPECT_NEAR(double(pc::peek32(pc::kBdaTickCount) - bios_ticks), 182.0, 1.0);
  EXPECT_EQ(sequencer_ticks - seq, 1000u);
  EXPECT_EQ(elapsed_counts_a - counts, 1000u * 11932);

  // A tempo change goes straight to the timer.
  set_sequencer_divisor(4958);
  EXPECT_EQ(pc::pit().divisor(0), 4958u);

  stop_timer_service();
  EXPECT_TRUE(pc::get_vector(8) == bios);
  EXPECT_EQ(pc::pit().divisor(0), 0xFFFFu);
  EXPECT_FALSE(driver_old_int8);
  EXPECT_EQ(pc::dpmi_lock_balance(), 0);
}

TEST_F(TimerService, ALockThatFailsLeavesTheServiceDown) {
  // Failing each of the service's four locks in turn must leave it inactive and with no locks
  // held.
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    pc::dpmi_fail_lock_at(n);
    EXPECT_EQ(start_timer_service(), 0);
    EXPECT_EQ(driver_timer_active, 0);
    EXPECT_EQ(pc::dpmi_lock_balance(), 0);
    pc::dpmi_fail_lock_at(0);
  }
}

// The host's fast timer, as a program that owns INT 8 drives the library.
void host_timer_isr() {
  // Acknowledges IRQ 0 at the master controller before calling the library, as a host that owns
  // INT 8 would.
  pc::outp(0x20, 0x60);
  sound_timer_service();
}

TEST_F(TimerService, AHostsFasterTimerRunsTheSequencerAtTheSongsTempo) {
  pc::FarPtr bios = pc::get_vector(8);
  timer_tick_increment = external_timer_divisor = 5965;
  crt::_dos_setvect(0x08, pc::register_handler(host_timer_isr, "host timer"));
  // Timer 0 is reprogrammed to the host's divisor 5965, sent low byte first and then high byte.
  pc::outp(0x43, 0x36);
  pc::outp(0x40, uint8_t(5965));
  pc::outp(0x40, uint8_t(5965 >> 8));
  sound_config.midi_mpu = sound_config.external_midi_active = sound_config.sound_running = 1;
  sound_config.mpu_port = 0x330;
  // Puts the MPU-401 at 330h into UART mode, so the sequencer's note bytes reach its log.
  pc::outp(0x331, 0x3F);

  struct Case {
    uint32_t tempo;  // at division 96
    uint16_t divisor;
    size_t least_per_host_tick, most_per_host_tick;
  } cases[] = {
      {962582, 11932, 1, 1},  // every second host tick, one note
      {161345, 2000, 2, 3},   // every host tick, the two or three notes due
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.divisor);
    MidiTrack track = {smf_tempo(0, k.tempo)};
    // One note per sequencer tick, so the number of notes in each burst equals the number of
    // sequencer periods run on that host tick.
    for (int i = 1; i <= 200; ++i) track.push_back(smf_note_on(uint32_t(i), 0, i % 100, 100));
    std::vector<uint8_t> f = smf_file(96, {track});
    put_file(c + "/T.MID", std::string(f.begin(), f.end()));
    uint32_t stream = 0, length = 0, division = 0, ticks = 0;
    ASSERT_EQ(load_midi_file("T.MID", &stream, &length, &division, &ticks), 1);
    uint16_t song = song_play(stream, length, 0, division);
    EXPECT_TRUE(pc::get_vector(8) != bios);  // the host keeps INT 8
    run_for(pc::kPitHz / 50);
    pc::mpu401()->log_clear();
    // The log is cleared after 1/50 s so that only steady-state bursts over the next 1/10 s are
    // measured.
    run_for(pc::kPitHz / 10);
    EXPECT_EQ(driver_timer_divisor, k.divisor);

    // The notes come in bursts, one burst per sequencer turn.
    std::map<pc::Ticks, size_t> notes_at;
    for (const pc::Mpu401::LogEntry& e : pc::mpu401()->byte_log())
      if (e.value == 0x90) ++notes_at[e.time / 1000];  // a burst lasts microseconds
    ASSERT_GT(notes_at.size(), 5u);
    pc::Ticks last = 0;
    for (const auto& [t, n] : notes_at) {
      EXPECT_GE(n, k.least_per_host_tick);
      EXPECT_LE(n, k.most_per_host_tick);
      if (last) {
        // Bursts come one host period apart when the song's divisor is below the host's 5965, and
        // two host periods apart when it is slower.
        EXPECT_NEAR(double(t - last) * 1000, double(k.divisor < 5965 ? 5965 : 2 * 5965), 1000.0);
      }
      last = t;
    }
    song_stop(song);
    // The loaded stream is unlocked and freed each case, so the next case loads into a fresh
    // block.
    unlock_region(stream, length);
    sound_block_free(stream);
  }
  crt::_dos_setvect(0x08, bios);
}

}  // namespace
}  // namespace sounddrv::testing
