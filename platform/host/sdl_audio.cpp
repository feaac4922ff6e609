// The host's ears: the mixer's output goes to the SDL audio device (not in a
// headless run) and to the --audio-out WAV file. The program thread fills a
// bounded lock-free ring (audio_ring.h); SDL's audio thread only drains it,
// so no program code ever runs there. Without an audio device the PC runs silent after one
// warning.
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/devices/audio_mixer.h"
#include "platform/devices/sound_devices.h"
#include "platform/host/audio_ring.h"
#include "platform/host/host.h"
#include "platform/host/host_internal.h"

namespace pc {

namespace {

// The sound libraries under SDL (ALSA's above all) print their own lines on
// stderr when no device answers; the one warning of ours says it better.
class StderrHushed {
 public:
  StderrHushed() {
    std::fflush(stderr);
    saved_ = ::dup(STDERR_FILENO);
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
  }
  ~StderrHushed() {
    std::fflush(stderr);
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  StderrHushed(const StderrHushed&) = delete;
  StderrHushed& operator=(const StderrHushed&) = delete;

 private:
  int saved_ = -1;
};

// The SDL device, fed from an AudioRing sized by the period SDL gives it.
class SdlAudioDevice {
 public:
  ~SdlAudioDevice() { close(); }

  bool open(std::string& error) {
    StderrHushed hushed;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      error = SDL_GetError();
      return false;
    }
    subsystem_ = true;
    SDL_AudioSpec want{}, have{};
    want.freq = kMixRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    // A period of some 46 ms: the device's thread wakes 22 times a second,
    // and the ring (two periods and its margin) holds some 170 ms.
    want.samples = 2048;
    want.callback = &SdlAudioDevice::callback;
    want.userdata = this;
    // The device's own period decides how much the ring must hold.
    dev_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (!dev_) {
      error = SDL_GetError();
      close();
      return false;
    }
    ring_ = std::make_unique<AudioRing>(have.samples);
    SDL_PauseAudioDevice(dev_, 0);
    return true;
  }

  void close() {
    if (dev_) SDL_CloseAudioDevice(dev_);
    dev_ = 0;
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystem_ = false;
  }

  AudioRing* ring() { return ring_.get(); }

 private:
  // SDL's audio thread.
  static void callback(void* user, Uint8* stream, int len) {
    auto* self = static_cast<SdlAudioDevice*>(user);
    auto* out = reinterpret_cast<int16_t*>(stream);
    if (self->ring_) self->ring_->pull(out, uint32_t(len) / 4);
    else std::fill(out, out + len / 2, int16_t(0));
  }

  std::unique_ptr<AudioRing> ring_;
  SDL_AudioDeviceID dev_ = 0;
  bool subsystem_ = false;
};

std::unique_ptr<SdlAudioDevice>& device() {
  static auto* d = new std::unique_ptr<SdlAudioDevice>;
  return *d;
}

WavWriter& wav() {
  static auto* w = new WavWriter;
  return *w;
}

// --card-out: the frames the wave card (the Sound Blaster's DSP, the codec, ...)
// took from memory, drained from its tap whenever the mixer hands out audio.
// The file's rate is the card's, measured from the frames' moments (gaps
// between transfers left out).
class CardTapWriter : public AudioSink {
 public:
  bool open(const std::string& path, std::string* error) {
    if (!wave_card_tap()) {
      if (error) *error = "--card-out: no wave card is fitted";
      return false;
    }
    if (!file_.open(path, error)) return false;
    wave_card_tap()->frames.clear();
    wave_card_tap()->on = true;
    return true;
  }
  void write(const int16_t*, int) override { drain(); }
  void close() {
    if (!file_.is_open()) return;
    drain();
    wave_card_tap()->on = false;
    if (gaps_) file_.set_rate(int((gaps_ * kPitHz + gap_ticks_ / 2) / gap_ticks_));
    file_.close();
  }
  bool is_open() const { return file_.is_open(); }

 private:
  // Slower than 4000 frames a second is a pause between transfers.
  static constexpr Ticks kLongestGap = kPitHz / 4000;
  void drain() {
    PcmTap* tap = wave_card_tap();
    if (!tap || tap->frames.empty()) return;
    buf_.clear();
    for (const PcmFrame& f : tap->frames) {
      if (have_last_ && f.time - last_ <= kLongestGap) {
        ++gaps_;
        gap_ticks_ += f.time - last_;
      }
      last_ = f.time;
      have_last_ = true;
      buf_.push_back(f.left);
      buf_.push_back(f.right);
    }
    tap->frames.clear();
    file_.write(buf_.data(), int(buf_.size() / 2));
  }
  WavWriter file_;
  std::vector<int16_t> buf_;
  Ticks last_ = 0;
  bool have_last_ = false;
  int64_t gaps_ = 0, gap_ticks_ = 0;
};

CardTapWriter& card_tap() {
  static auto* w = new CardTapWriter;
  return *w;
}

}  // namespace

bool check_audio_settings(const Config& c, std::string& error) {
  if (!c.sound.error().empty()) {
    error = c.sound.error();
    return false;
  }
  return check_output_file("--audio-out", c.audio_out, error) && check_output_file("--card-out", c.card_out, error);
}

void start_audio(const Config& c) {
  if (!c.audio_out.empty()) {
    std::string error;
    if (wav().open(c.audio_out, &error)) mixer().add_sink(&wav());
    else std::fprintf(stderr, "warning: %s; no audio file is written\n", error.c_str());
  }
  if (!c.card_out.empty()) {
    std::string error;
    if (card_tap().open(c.card_out, &error)) mixer().add_sink(&card_tap());
    else std::fprintf(stderr, "warning: %s; no card file is written\n", error.c_str());
  }
  if (!c.headless) {
    auto dev = std::make_unique<SdlAudioDevice>();
    std::string error;
    if (dev->open(error)) {
      mixer().add_sink(dev->ring());
      device() = std::move(dev);
    } else {
      std::fprintf(stderr, "warning: no audio device (%s); running silent\n", error.c_str());
    }
  }
}

void finish_audio() {
  mixer().mix_to_now();
  if (card_tap().is_open()) {
    mixer().remove_sink(&card_tap());
    card_tap().close();
  }
  if (wav().is_open()) {
    mixer().remove_sink(&wav());
    wav().close();
  }
  if (device()) {
    mixer().remove_sink(device()->ring());
    device().reset();
  }
}

}  // namespace pc
