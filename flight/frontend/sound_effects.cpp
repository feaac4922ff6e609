// Positional sound effects: each request turned into a volume and a pan as
// the local wizard hears it, one pending request per effect id, started on
// the kit's 32 voices once a frame; the local wizard's looped sounds faded
// in and out; and the plain voice operations of the cue script and the
// results screen.
#include "flight/frontend/sound_effects.h"

#include <algorithm>

#include "flight/core/geometry.h"
#include "flight/core/world.h"
#include "flight/frontend/sound_banks.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/services/dpmi.h"
#include "soundkit/sound_kit.h"

namespace flight {

// One slot per effect id, indexed by that id. play_sound_at fills it and sound_frame_update starts
// it and clears it each frame, so several requests for one id in a frame end as a single start.
SoundRequestSlot sound_request_slots[kSoundRequestSlots];
// Entries line up with the kit's voices by index. An entry counts as busy only while the kit says
// its voice is not done, so an entry left by an ended voice is free whatever it still holds.
VoiceEntry voice_table[kVoices];

namespace {

constexpr uint16_t kFullVolume = 0x7FFF;
constexpr uint16_t kCentre = 0x7FFF;
constexpr int64_t kHearingSquared = 0x9000000;  // 12,288 units
constexpr int32_t kHearing = 12288;
// play_sound_at drops placed requests quieter than this.
constexpr int32_t kQuietest = 512;
// Sources nearer than this keep the centre pan.
constexpr uint32_t kCentredWithin = 320;
// A request still replaces the slot's request when it is at most 8 quieter.
constexpr int kNearTie = 8;
// Volume change per frame. A fade-in from 0 to full takes 16 frames, because 0x7FFF / 0x800 rounds
// up to 16.
constexpr uint16_t kFadeStep = 0x800;
constexpr uint16_t kFadeOutFloor = 4096;
// Start flags: the kit's voice given (0x100), the pan given (0x200), the
// repeat count given (0x4000).
constexpr uint16_t kEffectFlags = 0x300, kLoopFlags = 0x4300, kRepeatFlags = 0x4100, kOnceFlags = 0x100;
constexpr uint16_t kLoopForEver = 0xFFFF;
// Stops of one voice until the kit frees it: a back end that never does
// must not hang the game.
constexpr int kStopTries = 64;

// The one record every start fills; a field a start does not write keeps
// what the last start left.
struct StartRecordInit {
  // Runs once at static start-up, and no start writes the sample kind again. start_record is
  // declared first in this file, so it is built before this runs.
  StartRecordInit(soundkit::SampleStartRecord& r) { r.sample_kind = soundkit::SAMPLE_KIND_U8; }
};
pc::Static<soundkit::SampleStartRecord> start_record;
StartRecordInit start_record_init(*start_record);

// Handed from play_local_loop_sound to start_sample_fade_in. A fade-in started any other way takes
// whatever value was left here.
uint8_t pending_fade_in_target = 0;

bool effects_on() { return sound_available && sound_enabled; }

bool is_local(int32_t player) { return player == world->local_player; }

bool voice_playing(int v) { return !soundkit::voice_done(digital_driver_handle, uint16_t(v)); }

// The first playing voice with this key and sample, or -1.
int find_voice(int16_t key, int16_t id) {
  // Both key and sample must match, and the voice must still be playing. The lowest such voice is
  // returned.
  for (int v = 0; v < kVoices; ++v)
    if (voice_table[v].key == key && voice_table[v].sample_id == id && voice_playing(v)) return v;
  return -1;
}

// Lowest voice the kit reports done; the table entry's contents are not looked at.
int free_voice() {
  for (int v = 0; v < kVoices; ++v)
    if (!voice_playing(v)) return v;
  return -1;
}

// Sample ids run from 1 to sample_count.
bool sample_loaded(int16_t id) { return id >= 1 && id <= sample_count; }

// Starts sample `id` on voice v with the record as the caller left it.
void start_on(int v, int16_t key, int16_t id, uint16_t volume, uint16_t flags) {
  SoundBankItem item = sample_bank_item(id);
  soundkit::SampleStartRecord& r = *start_record;
  r.address = item.address;
  r.selector = uint16_t(pc::kFlatDataSelector);
  r.length = item.length - 16;  // the last 16 bytes of an item are not played
  r.volume = volume;
  r.voice = uint16_t(v);
  r.flags = flags;
  // Recording key and id here lets find_voice match this voice later.
  VoiceEntry& e = voice_table[v];
  e.key = key;
  e.sample_id = id;
  e.volume = volume;
  e.handle = soundkit::sample_start(digital_driver_handle, &r);
}

void stop_voice(int v) { soundkit::voice_stop(digital_driver_handle, uint16_t(v)); }

// Each frame a fading voice loses 0x800. From full, 13 steps reach 6143; the 14th would give 4095,
// which is not above the floor, so the voice is stopped and its entry zeroed.
void fade_out_step() {
  for (int v = 0; v < kVoices; ++v) {
    VoiceEntry& e = voice_table[v];
    if (!e.fade_out) continue;
    // The voice ended by itself: only the flag is dropped.
    if (!voice_playing(v)) {
      e.fade_out = 0;
      continue;
    }
    int level = int(e.fade_out_level) - kFadeStep;
    if (level > kFadeOutFloor) {
      e.fade_out_level = uint16_t(level);
      e.volume = uint16_t(level);
      soundkit::voice_volume(digital_driver_handle, uint16_t(v), e.volume);
    } else {
      stop_voice(v);
      e.volume = e.fade_out_level = 0;
      e.fade_out = 0;
    }
  }
}

// Raises each fading-in voice by 0x800 per frame until it reaches fade_in_target * 256 - 1, capped
// at 0x7FFF.
void fade_in_step() {
  for (int v = 0; v < kVoices; ++v) {
    VoiceEntry& e = voice_table[v];
    if (!e.fade_in) continue;
    if (!voice_playing(v)) {
      e.fade_in = 0;
      continue;
    }
    // Target 70 gives 17919. Starting from 0, eight steps reach 16384 and the ninth would give
    // 18432, so the volume lands on 17919 and the fade ends. Target 0 gives -1.
    int target = std::min(int(e.fade_in_target) * 256 - 1, int(kFullVolume));
    int volume = int(e.volume) + kFadeStep;
    if (volume >= kFullVolume || volume >= target) {
      volume = std::min(target, int(kFullVolume));
      e.fade_in = 0;
    }
    // The max with 0 keeps a target of 0 from becoming a wrapped volume.
    e.volume = uint16_t(std::max(volume, 0));
    soundkit::voice_volume(digital_driver_handle, uint16_t(v), e.volume);
  }
}

// A request written into its slot when it is not clearly quieter than the
// one already there.
void request(int id, uint16_t mode, uint16_t pan, uint16_t volume, uint16_t owner) {
  SoundRequestSlot& s = sound_request_slots[id];
  // The frame update zeroes the slot volume, so the first request of a frame is always taken.
  // Later, with 1000 in the slot, 992 still replaces it and 991 is dropped.
  if (int(volume) < int(s.volume) - kNearTie) return;
  s = SoundRequestSlot{mode, pan, volume, owner};
}

// Ids stop_local_loop_sound may fade. The three terrain loops count only when sound_quality is not
// 3, the same rule under which play_sound_at starts them.
bool loop_sound_kept(int id) {
  return id == kSoundNearFire ||
         ((id == kSoundOverWater || id == kSoundOverLand || id == kSoundNearVillage) && sound_quality != 3);
}

}  // namespace

// --- requests from the world ---------------------------------------------------------------

EffectPlacement place_effect(const Thing& l, const Thing& t) {
  // Beyond hearing the volume and pan are not computed.
  if (squared_2d(l.pos, t.pos) > kHearingSquared) return {false, 0, kCentre};
  int32_t d = int32_t(distance_2d(l.pos, t.pos));
  uint16_t toward = heading_to(l.pos, t.pos);
  // h runs from 0 straight ahead to 1024 straight behind, which halves the hearing range behind.
  int32_t h = angle_difference(l.heading, toward);
  // 12,288 straight ahead, 6,144 straight behind.
  int32_t range = (1024 - h / 2) * kHearing / 1024;
  // At d = 3000 straight ahead, 9288 * 32767 / 12288 gives 24767. Straight behind, 3144 * 32767 /
  // 6144 gives 16767. A source past the range gives a negative volume, which the caller drops.
  int32_t volume = int32_t(int64_t(range - d) * kFullVolume / range);
  uint16_t pan = kCentre;
  if (uint32_t(d) > kCentredWithin) {
    // x is 0 ahead or behind and 512 at either side. 512 * 64 moves the pan by 32768, which the
    // clamp turns into a hard 0 or 0xFFFF.
    int32_t x = h <= 512 ? h : 1024 - h;
    // The sign of turn_direction picks the side.
    int32_t p = kCentre + turn_direction(l.heading, toward) * x * 64;
    pan = uint16_t(std::clamp<int32_t>(p, 0, 0xFFFF));
  }
  return {true, volume, pan};
}

void play_sound_at(int32_t thing_index, int32_t player, int32_t id) {
  if (!effects_on()) return;
  uint16_t volume = kFullVolume, pan = kCentre, owner = 0;
  // An index of 0 or below plays unplaced, at full volume in the centre with owner 0.
  if (thing_index > 0) {
    if (thing_index >= kThingSlots) return;
    const Thing* t = thing_at(thing_index);
    if (t->flags & kThingSilent) return;
    EffectPlacement e = place_effect(*local_wizard(), *t);
    if (!e.in_range || e.volume < kQuietest) return;
    volume = uint16_t(std::min<int32_t>(e.volume, kFullVolume));
    pan = e.pan;
    // The owner becomes the voice key, so each owner's copy of an effect uses its own voice.
    owner = uint16_t(int16_t(t->owner));
  }
  // Ids outside the bank are dropped; that includes the wizard's mutter.
  if (id < 1 || id > kLastEffectSound) return;
  switch (id) {
    case kSoundOverWater:
    case kSoundOverLand:
      // Terrain and fire loops are only for the local player. They fade in to the given target
      // instead of going through a slot.
      if (is_local(player) && sound_quality != 3) play_local_loop_sound(int16_t(id), 70);
      return;
    case kSoundNearFire:
      if (is_local(player)) play_local_loop_sound(kSoundNearFire, 120);
      return;
    case kSoundNearVillage:
      if (is_local(player) && sound_quality != 3) play_local_loop_sound(kSoundNearVillage, 85);
      return;
    case kSoundTick:
      return;
    case kSoundManaChime:
    case kSoundClick:
    case kSoundBuzzer:
    case kSoundHit: {
      // Hit waits for its earlier copy to finish; the other three restart it. A player that is
      // neither local nor -1 is ignored.
      uint16_t mode = id == kSoundHit ? 3 : 1;
      if (is_local(player)) request(id, mode, pan, volume, 0);
      else if (player == -1) request(id, mode, pan, volume, owner);
      return;
    }
    case kSoundScreech: case kSoundFireBreath: case kSoundRumble: case kSoundGenie: case kSoundThud:
    case kSoundBuzz: case kSoundSnaps: case kSoundArrow: case kSoundArrow + 1: case kSoundArrow + 2:
    case kSoundArrow + 3: case kSoundKraken: case kSoundZap: case kSoundDragonRoar: case kSoundGong:
      // Mode 3: not started again while the same owner's copy still plays.
      request(id, 3, pan, volume, owner);
      return;
    default:
      request(id, 1, pan, volume, owner);
      return;
  }
}

// The first argument is not used. Key 0 matches the key under which play_local_loop_sound starts
// loops.
void stop_local_loop_sound(int32_t, int32_t player, int32_t id) {
  if (!effects_on() || !loop_sound_kept(id) || !is_local(player)) return;
  start_sample_fade_out(0, int16_t(id), 0);
}

void sound_frame_update() {
  // While paused, slots keep their requests until play resumes.
  if (game_paused() || !effects_on()) return;
  fade_out_step();
  fade_in_step();
  for (int id = 0; id < kSoundRequestSlots; ++id) {
    SoundRequestSlot& s = sound_request_slots[id];
    if (s.mode == 1) start_sample_restart(int16_t(s.owner), int16_t(id), s.volume, s.pan);
    else if (s.mode == 3) start_sample_if_idle(int16_t(s.owner), int16_t(id), s.volume, s.pan);
    // Clearing mode and volume makes the next frame's first request win.
    s.mode = 0;
    s.volume = 0;
  }
}

// --- voices --------------------------------------------------------------------------------

int start_sample_on_free_voice(int16_t key, int16_t id, uint16_t volume, uint16_t pan) {
  // Returns 1 when started. Returns 0 when sound is off, the id is unknown or all 32 voices are
  // busy.
  if (!effects_on() || !sample_loaded(id)) return 0;
  int v = free_voice();
  if (v < 0) return 0;
  // The shared record keeps the repeat count of an earlier loop start, but these flags do not pass
  // a repeat count.
  start_record->pan = pan;
  start_on(v, key, id, volume, kEffectFlags);
  return 1;
}

void start_sample_restart(int16_t key, int16_t id, uint16_t volume, uint16_t pan) {
  if (!effects_on() || !sample_loaded(id)) return;
  int v = find_voice(key, id);
  // The old copy is cut off, and the new one starts on whichever voice is free.
  if (v >= 0) stop_voice(v);
  start_sample_on_free_voice(key, id, volume, pan);
}

void start_sample_if_idle(int16_t key, int16_t id, uint16_t volume, uint16_t pan) {
  if (!effects_on() || !sample_loaded(id)) return;
  if (find_voice(key, id) < 0) start_sample_on_free_voice(key, id, volume, pan);
}

void play_local_loop_sound(int16_t id, uint8_t target) {
  pending_fade_in_target = target;
  start_sample_fade_in(0, id);
}

void start_sample_fade_in(int16_t key, int16_t id) {
  if (!effects_on() || !sample_loaded(id)) return;
  int v = find_voice(key, id);
  // Already playing: a running fade-in keeps its target. Otherwise a fade-out is cancelled and the
  // volume rises from where it is toward the new target.
  if (v >= 0) {
    VoiceEntry& e = voice_table[v];
    if (e.fade_in) return;
    e.fade_out = 0;
    e.fade_in = 1;
    e.fade_in_target = pending_fade_in_target;
    return;
  }
  v = free_voice();
  if (v < 0) return;
  // Starts silent and looping for ever; fade_in_step brings it up.
  start_record->repeat_count = kLoopForEver;
  start_record->pan = kCentre;
  start_on(v, key, id, 0, kLoopFlags);
  VoiceEntry& e = voice_table[v];
  e.volume = 0;
  e.fade_out = 0;
  e.fade_in = 1;
  e.fade_in_target = pending_fade_in_target;
}

void start_sample_fade_out(int16_t key, int16_t id, uint16_t value) {
  if (!effects_on()) return;
  int v = find_voice(key, id);
  if (v < 0) return;
  VoiceEntry& e = voice_table[v];
  if (e.fade_out) return;
  e.fade_in = 0;
  // The fade starts from the voice's current volume.
  e.fade_out_level = e.volume;
  e.fade_out = 1;
  e.fade_out_value = value;
}

void start_sample_repeat(int16_t key, int16_t id, uint16_t repeat) {
  // A copy already playing is left as it is, not restarted.
  if (!effects_on() || !sample_loaded(id) || find_voice(key, id) >= 0) return;
  int v = free_voice();
  if (v < 0) return;
  start_record->repeat_count = repeat;
  start_on(v, key, id, kFullVolume, kRepeatFlags);
}

void start_sample_once(int16_t key, int16_t id) {
  // There is no check for a copy already playing, so copies can stack.
  if (!effects_on() || !sample_loaded(id)) return;
  int v = free_voice();
  if (v < 0) return;
  start_on(v, key, id, kFullVolume, kOnceFlags);
}

void restart_sample_once(int16_t key, int16_t id) {
  if (!effects_on() || !sample_loaded(id)) return;
  int v = find_voice(key, id);
  if (v >= 0) stop_voice(v);
  start_sample_once(key, id);
}

void stop_sample(int16_t key, int16_t id) {
  // Only sound_available is checked, so stops still work after the player turns effects off.
  if (!sound_available) return;
  int v = find_voice(key, id);
  if (v >= 0) stop_voice(v);
}

void sound_stop_all_samples() {
  if (!sound_available) return;
  for (int v = 0; v < kVoices; ++v)
    for (int n = 0; n < kStopTries && voice_playing(v); ++n) stop_voice(v);
}

int count_playing_samples() {
  if (!sound_available) return 0;
  // The count comes from the kit, not from voice_table.
  return soundkit::voices_playing(digital_driver_handle);
}

int sample_playing(int16_t key, int16_t id) { return sound_available && find_voice(key, id) >= 0 ? 1 : 0; }

}  // namespace flight
