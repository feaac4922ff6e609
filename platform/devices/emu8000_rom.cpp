/*
 * Generates the model's sample ROM once, on first use. Words 0 and 1 carry the ROM name and the
 * rest up to word 100h stay zero; after them come eight single-cycle melodic waves, a
 * filtered-noise loop and nine drum one-shots. The place lambda appends each wave and records its
 * start, end and loop in the wave table. It then follows the wave with the 64-word gap and zeros
 * up to a multiple of 16 words. Melodic waves are sums of sine harmonics over one 168-word cycle,
 * and one-shots are sampled at 22050 Hz from functions of time.
 */
#include "platform/devices/emu8000_rom.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>

namespace pc {

namespace {

constexpr double kPi = 3.14159265358979323846;
// One cycle of a melodic wave: 44100 / 168 = 262.5 Hz, a little above middle C.
constexpr int kCycle = 168;
constexpr uint32_t kFirstSample = 0x100;

int16_t clip(double v) { return int16_t(std::lround(std::clamp(v, -32767.0, 32767.0))); }

// A deterministic white noise, -1..1.
struct Noise {
  uint32_t state;
  explicit Noise(uint32_t seed) : state(seed) {}
  double next() {
    // A linear congruential step. The int32 cast makes the state signed, so dividing by 2^31 gives
    // values from -1 up to just under 1.
    state = state * 1664525u + 1013904223u;
    return double(int32_t(state)) / 2147483648.0;
  }
};

// A sum of harmonics (number, amplitude, phase) over one cycle, scaled to `peak`.
std::vector<int16_t> cycle_of(const std::vector<std::array<double, 3>>& harmonics, double peak) {
  std::vector<double> v(kCycle);
  for (int i = 0; i < kCycle; ++i) {
    double x = 2 * kPi * i / kCycle;
    for (const auto& h : harmonics) v[size_t(i)] += h[1] * std::sin(h[0] * x + h[2]);
  }
  // Scaling by the largest magnitude makes the loudest sample exactly `peak`, whatever the
  // harmonics add up to.
  double most = 0;
  for (double s : v) most = std::max(most, std::fabs(s));
  std::vector<int16_t> out;
  for (double s : v) out.push_back(clip(s * peak / most));
  return out;
}

std::vector<std::array<double, 3>> series(int highest, const std::function<double(int)>& amplitude, double phase = 0) {
  std::vector<std::array<double, 3>> h;
  for (int k = 1; k <= highest; ++k)
    if (double a = amplitude(k); a != 0) h.push_back({double(k), a, phase * k});
  return h;
}

// A one-shot at 22050 Hz from a function of time in seconds.
std::vector<int16_t> shot(double seconds, const std::function<double(double)>& f) {
  // n truncates: 0.35 s gives 7717 samples.
  const int rate = 22050, n = int(seconds * rate);
  std::vector<int16_t> out;
  for (int i = 0; i < n; ++i) out.push_back(clip(f(double(i) / rate)));
  return out;
}

// A falling sine: from `high` to `low` Hz.
std::function<double(double)> sweep(double high, double low, double fall, double decay, double level) {
  auto phase = std::make_shared<double>(0.0);
  auto last = std::make_shared<double>(0.0);
  // The phase is summed step by step rather than taken as f t, since f falls with t. The state
  // lives in shared_ptrs so that copies of the function share it, and it must be called once per
  // sample with rising t, as shot does.
  return [=](double t) {
    double f = low + (high - low) * std::exp(-t / fall);
    *phase += 2 * kPi * f * (t - *last);
    *last = t;
    return level * std::exp(-t / decay) * std::sin(*phase);
  };
}

// Noise with its low part taken away (a hi-hat's hiss).
std::function<double(double)> hiss(uint32_t seed, double decay, double level) {
  auto noise = std::make_shared<Noise>(seed);
  auto prev = std::make_shared<double>(0.0);
  return [=](double t) {
    // Taking the difference of successive noise values removes the low part, and halving it keeps
    // the result within -1..1.
    double n = noise->next(), v = n - *prev;
    *prev = n;
    return level * std::exp(-t / decay) * v * 0.5;
  };
}

struct Built {
  std::vector<int16_t> image;
  std::vector<Emu8000RomWave> waves;
};

Built build() {
  Built b;
  b.image.assign(kFirstSample, 0);
  b.image[0] = int16_t(uint8_t(kEmu8000RomName[0]) | uint8_t(kEmu8000RomName[1]) << 8);
  b.image[1] = int16_t(uint8_t(kEmu8000RomName[2]) | uint8_t(kEmu8000RomName[3]) << 8);
  auto place = [&](const char* name, const std::vector<int16_t>& data, bool looped, uint32_t loop_length,
                   uint32_t rate) {
    uint32_t start = uint32_t(b.image.size());
    b.image.insert(b.image.end(), data.begin(), data.end());
    Emu8000RomWave w{name, start, start + uint32_t(data.size()), 0, 0, looped, rate};
    if (looped) {
      // The loop is the data's last `loop_length` words; one more repeats its
      // first word, so that reading across the loop's end stays smooth.
      w.loop_end = w.end - 1;
      w.loop_start = w.end - loop_length;
      b.image.push_back(b.image[w.loop_start]);
      w.end = w.loop_end + 2;
    }
    // For the sine, the 64-word gap brings the size to 1E9h, which is padded to 1F0h, where the
    // next wave starts.
    b.image.resize(b.image.size() + kEmu8000RomGap, 0);
    while (b.image.size() % 16) b.image.push_back(0);
    b.waves.push_back(w);
  };

  const double peak = 30000;
  auto melodic = [&](const char* name, const std::vector<std::array<double, 3>>& h) {
    place(name, cycle_of(h, peak), true, kCycle, 44100);
  };
  melodic("sine", {{1, 1, 0}});
  // Odd harmonics at 1/k², their signs alternating +, -, + for k = 1, 3, 5.
  melodic("triangle", series(15, [](int k) { return k % 2 ? ((k / 2) % 2 ? -1.0 : 1.0) / (k * k) : 0; }));
  melodic("saw", series(20, [](int k) { return 1.0 / k; }));
  melodic("square", series(19, [](int k) { return k % 2 ? 1.0 / k : 0; }));
  melodic("pulse", series(20, [](int k) { return std::sin(k * kPi / 4) / k; }, kPi / 2));
  melodic("organ", {{1, 1, 0}, {2, 0.7, 0}, {3, 0.5, 0}, {4, 0.4, 0}, {6, 0.3, 0}, {8, 0.2, 0}});
  melodic("bright", series(16, [](int k) { return 1.0 / std::pow(k, 1.3); }, 0.7));
  melodic("hollow", series(15, [](int k) { return k % 2 ? 1.0 / k : 0.08 / k; }));
  {
    Noise n(0xA5A5);
    std::vector<int16_t> v;
    double lp = 0;
    for (int i = 0; i < 4096; ++i) {
      // A one-pole low-pass on the noise, scaled up because smoothing lowers its level; clip
      // bounds the result.
      lp += (n.next() - lp) * 0.35;
      v.push_back(clip(lp * 45000));
    }
    place("noise", v, true, 4096, 44100);
  }

  place("kick", shot(0.35, sweep(150, 45, 0.04, 0.12, 30000)), false, 0, 22050);
  {
    auto tone = sweep(200, 180, 0.05, 0.05, 12000);
    auto noise = std::make_shared<Noise>(0x1234);
    place("snare", shot(0.25, [=](double t) { return tone(t) + 20000 * std::exp(-t / 0.07) * noise->next(); }), false,
          0, 22050);
  }
  place("closed hat", shot(0.08, hiss(0x2222, 0.02, 30000)), false, 0, 22050);
  place("open hat", shot(0.4, hiss(0x3333, 0.15, 26000)), false, 0, 22050);
  place("tom", shot(0.4, sweep(140, 90, 0.1, 0.15, 28000)), false, 0, 22050);
  place("crash", shot(1.2, hiss(0x4444, 0.45, 26000)), false, 0, 22050);
  {
    auto noise = std::make_shared<Noise>(0x5555);
    place("clap", shot(0.25, [=](double t) {
            double burst = 0;
            for (int k = 0; k < 3; ++k)
              if (t >= 0.011 * k) burst += std::exp(-(t - 0.011 * k) / (k == 2 ? 0.06 : 0.004));
            return 16000 * std::min(burst, 1.5) * noise->next();
          }), false, 0, 22050);
  }
  place("rim", shot(0.05, [](double t) { return 24000 * std::exp(-t / 0.008) * std::sin(2 * kPi * 1700 * t); }),
        false, 0, 22050);
  place("cowbell", shot(0.3, [](double t) {
          auto square = [](double x) { return std::sin(x) >= 0 ? 1.0 : -1.0; };
          return 9000 * std::exp(-t / 0.09) * (square(2 * kPi * 540 * t) + square(2 * kPi * 800 * t));
        }), false, 0, 22050);
  return b;
}

const Built& built() {
  // Allocated and never freed, so the image and table stay valid for the whole run; the
  // function-local static is initialised only once, even with several threads.
  static const Built* b = new Built(build());
  return *b;
}

}  // namespace

const std::vector<int16_t>& emu8000_rom_image() { return built().image; }
const std::vector<Emu8000RomWave>& emu8000_rom_waves() { return built().waves; }

}  // namespace pc
