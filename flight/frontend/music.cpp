// Tracks of the music bank played by the kit's MIDI driver, and the fades
// of channels 3 to 5 on a timer event while the wizard flies.
#include "flight/frontend/music.h"

#include <array>

#include "flight/frontend/sound_banks.h"
#include "platform/kits/crt.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/services/dpmi.h"
#include "soundkit/sound_kit.h"

namespace flight {

uint16_t music_track = 0;
// Starts at level 0 stepping down in mode 1, so the first call with mode 2 flips the step to +2
// and fades the channels up from silence.
MusicFade music_fade = {0, -2, 1, 0, 0};

namespace {

constexpr uint8_t kFadeTop = 126;
constexpr uint32_t kFadeDownRate = 20, kFadeUpRate = 60;
constexpr uint8_t kFadedChannels[] = {3, 4, 5};

uint32_t song = 0;
pc::Static<soundkit::SongStartRecord> song_record;
// Every entry starts at 255; music_play_track copies the map into map_values before each
// song_prepare.
pc::Static<std::array<pc::U32, 16>> channel_map;
struct ChannelMapInit {
  ChannelMapInit() {
    for (pc::U32& c : *channel_map) c = 255u;
  }
} channel_map_init;

bool music_on() { return music_available && music_enabled; }

uint32_t map_values[16];

// The kit refused the track: music is off for the rest of the run.
void track_failed(uint16_t e) {
  crt::printf("\nError : %s", soundkit::kit_error_text(e));
  soundkit::midi_driver_release(midi_driver_handle, 1);
  soundkit::midi_system_stop();
  music_available = 0;
}

// The song is stopped only while it still plays, then released and the driver reset; music_track 0
// makes later calls see no track.
void end_track() {
  if (!soundkit::song_finished(song)) soundkit::song_stop(song);
  soundkit::song_release(song);
  soundkit::midi_driver_reset(midi_driver_handle);
  music_track = 0;
}

void remove_fade_event() {
  // The removal is guarded by running, so an event is not removed twice.
  if (music_fade.running) soundkit::timer_event_remove(music_fade.event);
  music_fade.running = 0;
}

void restart_song() {
  soundkit::song_rewind(song);
  soundkit::song_start(song);
}

}  // namespace

int music_play_track(int n) {
  if (!music_on()) return 0;
  // An out-of-range track, or the one already playing, returns n without touching the current
  // song.
  if (n < 1 || n > music_track_count || n == music_track) return n;
  if (music_track) end_track();
  SoundBankItem item = music_bank_item(n);
  song_record->address = item.address;
  song_record->selector = uint16_t(pc::kFlatDataSelector);
  song_record->reserved1 = 0u;
  song_record->reserved2 = uint16_t(0);
  for (int i = 0; i < 16; ++i) map_values[i] = (*channel_map)[size_t(i)];
  uint16_t e = soundkit::song_prepare(midi_driver_handle, song_record.get(), map_values, &song);
  if (e) {
    track_failed(e);
    return 0;
  }
  e = soundkit::song_start(song);
  if (e) {
    track_failed(e);
    return 0;
  }
  soundkit::midi_set_volume_option(midi_driver_handle, 0);
  music_track = uint16_t(n);
  return n;
}

int music_stop(int value) {
  if (music_on() && music_track) end_track();
  return value;
}

void music_release_track() {
  if (music_track) end_track();
}

void music_keep_playing() {
  if (music_on() && music_track && soundkit::song_finished(song)) restart_song();
}

int music_song_finished() { return music_track && soundkit::song_finished(song) ? 1 : 0; }

void music_fade_channels(int32_t mode) {
  if (!music_available) return;
  // With no track left, a running fade's event is removed and nothing else changes.
  if (!music_track && music_fade.running) {
    remove_fade_event();
    return;
  }
  if (!music_enabled || !music_track) return;
  if (soundkit::song_finished(song)) {
    // The song comes back with the three channels silent and fading down.
    remove_fade_event();
    music_fade.level = 0;
    music_fade.step = -2;
    music_fade.mode = 1;
    restart_song();
    return;
  }
  // A new mode reverses the step and fades on from the current level: if the fade is going down at
  // level 60, a call with mode 2 climbs from 60 by 2 at kFadeUpRate.
  if (mode == music_fade.mode) return;
  remove_fade_event();
  music_fade.mode = uint8_t(mode);
  music_fade.step = int8_t(-music_fade.step);
  music_fade.running = 1;
  // A non-zero result from timer_event_add leaves running at 0, so that event is never removed
  // later.
  if (soundkit::timer_event_add(mode == 1 ? kFadeDownRate : kFadeUpRate,
                                pc::register_handler(music_fade_tick, "music_fade_tick"), &music_fade.event))
    music_fade.running = 0;
}

void music_fade_tick() {
  if (!music_track && music_fade.running) {
    remove_fade_event();
    return;
  }
  music_fade.level = uint8_t(music_fade.level + music_fade.step);
  for (uint8_t channel : kFadedChannels) {
    const uint8_t message[3] = {uint8_t(0xB0 | channel), 7, music_fade.level};
    soundkit::midi_send(midi_driver_handle, message);
  }
  // Levels start at 0 and move by 2, so they stay even and meet 126 or 0 exactly; the event then
  // removes itself at the end of its direction.
  if ((music_fade.level == kFadeTop && music_fade.mode == 2) || (music_fade.level == 0 && music_fade.mode == 1))
    remove_fade_event();
}

}  // namespace flight
