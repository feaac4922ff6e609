// The digital driver: the Sound Blaster family through the sound library's
// wave back end at the caller's rate, and 32 voices the caller names, each
// one of the library's voices at a time. The library frees a voice once it is
// mixed to its end, which is ahead of the card; the kit keeps the voice until
// the card has played that far, and plays a repeat count by queueing each
// repeat behind the last.
#include <algorithm>

#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"
#include "soundkit/kit_internal.h"
#include "soundkit/sound_kit.h"
#include "sounddrv/digital_engine.h"
#include "sounddrv/dma_ring.h"
#include "sounddrv/mixer.h"
#include "sounddrv/sound_config.h"

namespace soundkit {

namespace {

constexpr uint32_t DRIVER_HANDLE = 1;
constexpr uint32_t MIN_SAMPLE_RATE = 4000, MAX_SAMPLE_RATE = 22050;
constexpr uint16_t FULL_VOLUME = 0x7FFF;
// Voices are mixed this far ahead of the card (0.19 s at 11,025 Hz), so a
// change of volume or a stop is heard that soon.
constexpr uint32_t MIX_LEAD_FRAMES = 2048;
constexpr uint16_t DSP_RESET = 0x6, DSP_READ = 0xA, DSP_WRITE = 0xC, DSP_READ_STATUS = 0xE;

struct Voice {
  uint16_t library;   // the library's voice, NO_VOICE for none
  uint64_t heard_at;  // ring bytes played (the library's mark) when the last of it is heard; 0 when nothing is left
  uint16_t repeats;   // plays still to queue behind the current one
  uint32_t sample, length;
  int sample_flags;
  uint16_t volume;
  int pan;
};

Voice voices[KIT_VOICES];
bool system_started = false;
bool driver_running = false;
uint16_t master_volume = FULL_VOLUME;
DigitalDriverRecord* driver_record = nullptr;
uint16_t driver_id_started = 0;

void clear_voice(Voice& v) { v = Voice{sounddrv::NO_VOICE, 0, 0, 0, 0, 0, 0, 64}; }

int library_volume(uint16_t volume) {
  uint32_t v = uint32_t(std::min<uint16_t>(volume, FULL_VOLUME)) * master_volume / FULL_VOLUME;
  return int((v * 127 + FULL_VOLUME / 2) / FULL_VOLUME);
}

int library_pan(uint16_t pan) { return pan >> 9; }  // 0..127, 0x7FFF at 63

bool library_voice_live(uint16_t h) { return h != sounddrv::NO_VOICE && sounddrv::voice_mixed_position(h) >= 0; }

// The library's slot of a handle while it still names that voice's (ended) slot.
int slot_still_of(uint16_t h) {
  if (h == sounddrv::NO_VOICE || h >= (sounddrv::VOICE_SLOTS << 8)) return -1;
  int slot = h >> 8;
  return sounddrv::voice_generation[slot] == (h & 0xFF) ? slot : -1;
}

// A voice whose library voice has been mixed to its end: the end noted
// before the library gives the slot to anything else, and the next repeat
// queued right behind it.
void settle(Voice& v) {
  if (v.library == sounddrv::NO_VOICE || library_voice_live(v.library)) return;
  int slot = slot_still_of(v.library);
  uint64_t end = slot >= 0 && !sounddrv::voice_sample[slot] ? sounddrv::voice_end_total[slot] : 0;
  if (v.repeats > 0) {
    uint16_t next = sounddrv::queue_sample(v.library, v.sample, v.length, library_volume(v.volume), 64, v.pan, 1, 8,
                                           0, v.sample_flags);
    --v.repeats;
    if (next != sounddrv::NO_VOICE) {
      v.library = next;
      return;
    }
    v.repeats = 0;
  }
  v.heard_at = std::max(v.heard_at, end);
  v.library = sounddrv::NO_VOICE;
}

void settle_all() {
  for (Voice& v : voices) settle(v);
}

bool voice_free(Voice& v) {
  settle(v);
  if (v.library != sounddrv::NO_VOICE || v.repeats) return false;
  if (v.heard_at && v.heard_at > sounddrv::mark_total) return false;
  v.heard_at = 0;
  return true;
}

void digital_service() {
  sounddrv::mix_into_ring();
  digital_service_voices();
}

bool valid(uint32_t handle) { return driver_running && handle == DRIVER_HANDLE; }

// Resets the DSP at the port: its version, or 0 when it does not answer.
uint16_t dsp_version_at(uint16_t port) {
  pc::outp(uint16_t(port + DSP_RESET), 1);
  for (int i = 0; i < 8; ++i) pc::inp(uint16_t(port + DSP_RESET));
  pc::outp(uint16_t(port + DSP_RESET), 0);
  auto read = [&](uint8_t* v) {
    for (int i = 0; i < 2000; ++i)
      if (pc::inp(uint16_t(port + DSP_READ_STATUS)) & 0x80) {
        *v = pc::inp(uint16_t(port + DSP_READ));
        return true;
      }
    return false;
  };
  auto write = [&](uint8_t v) {
    for (int i = 0; i < 2000; ++i)
      if (!(pc::inp(uint16_t(port + DSP_WRITE)) & 0x80)) {
        pc::outp(uint16_t(port + DSP_WRITE), v);
        return true;
      }
    return false;
  };
  uint8_t ready = 0, major = 0, minor = 0;
  if (!read(&ready) || ready != 0xAA || !write(0xE1) || !read(&major) || !read(&minor)) return 0;
  return uint16_t(major << 8 | minor);
}

// The library's wave settings for a Sound Blaster whose DSP has this version:
// stereo wherever the card plays it, auto-initialised transfers from the 2.01 on.
void configure_wave(const KitHardware& hw, uint16_t version, uint32_t rate) {
  sounddrv::SoundDriverConfig& c = sounddrv::sound_config;
  c.sb_port = hw.port;
  c.sb_irq = uint8_t(hw.irq);
  c.sb_dma = uint8_t(hw.dma);
  c.sb_dma16 = 0;
  c.sb_type = version >= 0x400 ? 6 : version >= 0x300 ? 4 : version >= 0x201 ? 3 : 1;
  c.wave_sb_family = 1;
  c.pas_present = c.codec_family = c.soundman = c.sb_variant = c.soundscape = c.rap10 = 0;
  c.ess_extended = 0;
  c.gus_present = c.msnd_present = 0;
  c.wave_none = 0;
  c.stereo_mode = c.sb_type >= 6 ? 2 : c.sb_type == 4 ? 1 : 0;
  c.output_16bit = 0;
  c.auto_init = c.sb_type >= 3 ? 1 : 0;
  c.output_rate = uint16_t(rate);
  c.mix_lead_frames = MIX_LEAD_FRAMES;
  c.tune = 0;
}

}  // namespace

void digital_service_voices() {
  if (driver_running) settle_all();
}

uint16_t digital_system_start(const char*, uint16_t) {
  if (system_started) return KIT_ERR_ALREADY_STARTED;
  system_started = true;
  return KIT_OK;
}

uint16_t digital_system_stop() {
  if (!system_started) return KIT_ERR_NOT_STARTED;
  if (driver_running) digital_driver_release(DRIVER_HANDLE, 1, 1);
  system_started = false;
  return KIT_OK;
}

uint16_t digital_driver_start(uint16_t driver_id, const KitHardware* settings, DigitalDriverRecord* record,
                              uint32_t* handle) {
  if (!system_started || !timer_system_running()) return KIT_ERR_NOT_STARTED;
  if (driver_running) return KIT_ERR_ALREADY_STARTED;
  if (driver_id != DIGI_SBLASTER && driver_id != DIGI_SBPRO && driver_id != DIGI_SB16_8 && driver_id != DIGI_SB16)
    return KIT_ERR_NO_DRIVER;
  if (!settings || !record) return KIT_ERR_BAD_HANDLE;
  uint32_t rate = record->sample_rate;
  if (rate < MIN_SAMPLE_RATE || rate > MAX_SAMPLE_RATE) return KIT_ERR_BAD_RATE;
  uint16_t version = dsp_version_at(settings->port);
  if (!version) return KIT_ERR_NO_ANSWER;
  uint16_t least = driver_id == DIGI_SBLASTER ? 0x100 : driver_id == DIGI_SBPRO ? 0x300 : 0x400;
  if (version < least) return KIT_ERR_NO_ANSWER;
  configure_wave(*settings, version, rate);
  if (!sounddrv::wave_driver_open("")) {
    sounddrv::release_dma_ring();
    // The DSP answered: what failed is the ring's memory or the interrupt's setting.
    return sounddrv::dsp_version ? KIT_ERR_NO_MEMORY : KIT_ERR_NO_ANSWER;
  }
  for (Voice& v : voices) clear_voice(v);
  master_volume = FULL_VOLUME;
  driver_running = true;
  driver_record = record;
  driver_id_started = driver_id;
  const sounddrv::SoundDriverConfig& c = sounddrv::sound_config;
  record->ring_bytes = sounddrv::ring_size;
  record->channels = uint16_t(c.stereo_mode ? 2 : 1);
  record->bits = uint16_t(c.output_16bit ? 16 : 8);
  record->service = pc::register_handler(digital_service, "sound kit digital service");
  record->voices = uint16_t(KIT_VOICES);
  if (handle) *handle = DRIVER_HANDLE;
  return KIT_OK;
}

uint16_t digital_driver_release(uint32_t handle, uint16_t, uint16_t) {
  if (!valid(handle)) return KIT_ERR_BAD_HANDLE;
  sounddrv::stop_all_voices();
  sounddrv::wave_driver_close();
  sounddrv::release_dma_ring();
  for (Voice& v : voices) clear_voice(v);
  driver_running = false;
  driver_record = nullptr;
  return KIT_OK;
}

uint16_t digital_driver_id(uint32_t handle) { return valid(handle) ? driver_id_started : 0; }

uint16_t digital_master_volume(uint32_t handle, uint16_t volume) {
  if (!valid(handle)) return KIT_ERR_BAD_HANDLE;
  master_volume = std::min<uint16_t>(volume, FULL_VOLUME);
  for (Voice& v : voices)
    if (library_voice_live(v.library)) sounddrv::set_voice_volume(v.library, library_volume(v.volume));
  return KIT_OK;
}

uint16_t sample_start(uint32_t handle, const SampleStartRecord* r, uint16_t* error) {
  auto fail = [&](uint16_t e) {
    if (error) *error = e;
    return NO_SAMPLE_HANDLE;
  };
  if (!valid(handle)) return fail(KIT_ERR_BAD_HANDLE);
  uint16_t kind = r->sample_kind;
  uint16_t flags = r->flags;
  uint32_t address = r->address, length = r->length;
  if ((kind != SAMPLE_KIND_U8 && kind != SAMPLE_KIND_S8) || length < 4 || !in_memory(address, length))
    return fail(KIT_ERR_BAD_SAMPLE);
  settle_all();
  int number = -1;
  if (flags & SAMPLE_VOICE) {
    if (r->voice >= KIT_VOICES) return fail(KIT_ERR_BAD_SAMPLE);
    if (!voice_free(voices[r->voice])) return fail(KIT_ERR_NO_VOICE);
    number = r->voice;
  } else {
    for (int i = 0; i < KIT_VOICES && number < 0; ++i)
      if (voice_free(voices[i])) number = i;
    if (number < 0) return fail(KIT_ERR_NO_VOICE);
  }
  uint16_t repeat = (flags & SAMPLE_REPEAT) ? uint16_t(r->repeat_count) : uint16_t(1);
  Voice& v = voices[number];
  v.sample = address;
  v.length = length;
  v.sample_flags = kind == SAMPLE_KIND_U8 ? sounddrv::SAMPLE_UNSIGNED : 0;
  v.volume = std::min<uint16_t>(r->volume, FULL_VOLUME);
  v.pan = library_pan((flags & SAMPLE_PAN) ? uint16_t(r->pan) : uint16_t(0x7FFF));
  v.heard_at = 0;
  bool forever = repeat == REPEAT_FOR_EVER;
  v.repeats = forever || repeat == 0 ? 0 : uint16_t(repeat - 1);
  v.library = sounddrv::play_sample(address, length, library_volume(v.volume), 64, v.pan, 1, 8, forever ? 1 : 0,
                                    v.sample_flags);
  if (v.library == sounddrv::NO_VOICE) {
    clear_voice(v);
    return fail(KIT_ERR_NO_VOICE);
  }
  if (error) *error = KIT_OK;
  return uint16_t(number);
}

uint16_t voice_done(uint32_t handle, uint16_t voice) {
  if (!valid(handle) || voice >= KIT_VOICES) return 1;
  return voice_free(voices[voice]) ? 1 : 0;
}

uint16_t voice_stop(uint32_t handle, uint16_t voice) {
  if (!valid(handle) || voice >= KIT_VOICES) return KIT_ERR_BAD_HANDLE;
  Voice& v = voices[voice];
  if (v.library != sounddrv::NO_VOICE) sounddrv::stop_voice(v.library);
  clear_voice(v);
  return KIT_OK;
}

uint16_t voice_volume(uint32_t handle, uint16_t voice, uint16_t volume) {
  if (!valid(handle) || voice >= KIT_VOICES) return KIT_ERR_BAD_HANDLE;
  Voice& v = voices[voice];
  v.volume = std::min<uint16_t>(volume, FULL_VOLUME);
  if (library_voice_live(v.library)) sounddrv::set_voice_volume(v.library, library_volume(v.volume));
  return KIT_OK;
}

uint16_t voices_playing(uint32_t handle) {
  if (!valid(handle)) return 0;
  uint16_t n = 0;
  for (Voice& v : voices)
    if (!voice_free(v)) ++n;
  return n;
}

void digital_reset() {
  for (Voice& v : voices) clear_voice(v);
  system_started = driver_running = false;
  master_volume = FULL_VOLUME;
  driver_record = nullptr;
}

bool in_memory(uint32_t address, uint32_t size) {
  uint32_t top = pc::memory_size();
  return address >= pc::kDosMemoryBase && address < top && size <= top - address;
}

}  // namespace soundkit
