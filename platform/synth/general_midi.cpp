/*
 * Turns MIDI channel messages and system-exclusive data into FluidSynth calls, and FluidSynth
 * renders them into an audio mixer channel. The synthesiser is built on the first message that
 * arrives once channel_.heard() is true, loading the configured SoundFont or a fallback path. If
 * that load fails, failed_ keeps the instance silent for good, and render writes zeros. Every
 * message calls channel_.sync() before it touches the synthesiser.
 */
#include "platform/synth/general_midi.h"

#include <fluidsynth.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/devices/audio_mixer.h"

namespace pc {

namespace {

constexpr double kGain = 0.6;

class FluidMidi : public MidiOut {
 public:
  // The channel pulls samples through render, asking for count stereo frames.
  FluidMidi() : channel_("general midi", [this](int16_t* out, int count, int64_t) { render(out, count); }) {}
  ~FluidMidi() override {
    if (synth_) delete_fluid_synth(synth_);
    if (settings_) delete_fluid_settings(settings_);
  }

  void message(uint8_t status, uint8_t d1, uint8_t d2) override {
    if (!ready()) return;
    channel_.sync();
    int ch = status & 0x0F;
    switch (status & 0xF0) {
      case 0x80: fluid_synth_noteoff(synth_, ch, d1); break;
      case 0x90:
        // A note-on with velocity 0 is treated as a note-off.
        if (d2) fluid_synth_noteon(synth_, ch, d1, d2);
        else fluid_synth_noteoff(synth_, ch, d1);
        break;
      case 0xA0: fluid_synth_key_pressure(synth_, ch, d1, d2); break;
      case 0xB0: fluid_synth_cc(synth_, ch, d1, d2); break;
      case 0xC0: fluid_synth_program_change(synth_, ch, d1); break;
      case 0xD0: fluid_synth_channel_pressure(synth_, ch, d1); break;
      // Pitch bend joins the two 7-bit bytes, low byte first, so d1 = 0 and d2 = 40h give 2000h,
      // the centre.
      case 0xE0: fluid_synth_pitch_bend(synth_, ch, d1 | (d2 << 7)); break;
      default: break;  // system-common messages mean nothing to the synthesiser
    }
  }

  void sysex(const uint8_t* bytes, size_t n) override {
    if (!ready() || n < 3) return;
    channel_.sync();
    // The universal master volume, F0 7F id 04 01 ll mm F7, which FluidSynth leaves alone.
    if (n == 8 && bytes[1] == 0x7F && bytes[3] == 0x04 && bytes[4] == 0x01) {
      // The 14-bit volume is scaled to the range 0 to kGain. For example, ll = 7Fh and mm = 3Fh
      // give 8191 / 16383 of 0.6, about 0.3.
      fluid_synth_set_gain(synth_, float(kGain * ((bytes[5] & 0x7F) | (bytes[6] & 0x7F) << 7) / 16383.0));
      return;
    }
    // FluidSynth takes the body without F0h and F7h.
    fluid_synth_sysex(synth_, reinterpret_cast<const char*>(bytes + 1), int(n - 2), nullptr, nullptr, nullptr, 0);
  }

 private:
  bool ready() {
    if (synth_) return true;
    // Once loading has failed, failed_ stops every later attempt, and nothing is loaded before the
    // channel is heard.
    if (failed_ || !channel_.heard()) return false;
    // Turns off FluidSynth logging at every level.
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
      fluid_set_log_function(level, nullptr, nullptr);
    std::string path = general_midi_soundfont_path();
    // A missing configured file falls back to this path, although the warning still names the
    // configured one.
    if (!std::filesystem::exists(path)) path = "/usr/share/sounds/sf2/default-GM.sf2";
    settings_ = new_fluid_settings();
    fluid_settings_setnum(settings_, "synth.sample-rate", kMixRate);
    fluid_settings_setint(settings_, "synth.reverb.active", 0);
    fluid_settings_setint(settings_, "synth.chorus.active", 0);
    fluid_settings_setnum(settings_, "synth.gain", kGain);
    fluid_settings_setint(settings_, "synth.polyphony", 64);
    fluid_settings_setint(settings_, "synth.cpu-cores", 1);
    synth_ = new_fluid_synth(settings_);
    // On failure the settings object is kept, and the destructor frees it.
    if (!synth_ || fluid_synth_sfload(synth_, path.c_str(), 1) == FLUID_FAILED) {
      std::fprintf(stderr, "warning: cannot load the General MIDI SoundFont %s; MIDI music stays silent\n",
                   general_midi_soundfont_path().c_str());
      if (synth_) delete_fluid_synth(synth_);
      synth_ = nullptr;
      failed_ = true;
      return false;
    }
    return true;
  }

  void render(int16_t* out, int count) {
    if (!synth_) {
      std::fill(out, out + 2 * count, int16_t(0));
      return;
    }
    // Writes interleaved stereo, with the left channel at even indices and the right at odd ones.
    fluid_synth_write_s16(synth_, count, out, 0, 2, out, 1, 2);
  }

  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* synth_ = nullptr;
  bool failed_ = false;
  AudioChannel channel_;
};

}  // namespace

std::string& general_midi_soundfont_path() {
  // The default path can be replaced through this reference before the first message loads the
  // synthesiser.
  static std::string p = "/usr/share/sounds/sf2/TimGM6mb.sf2";
  return p;
}

std::unique_ptr<MidiOut> make_general_midi_synth() { return std::make_unique<FluidMidi>(); }

}  // namespace pc
