// Notes played as samples: a drum note or a channel's program that the effect
// list maps to an effect starts that sample on the digital engine, at the
// note's level and pitch, instead of a note on the music device.
#include "sounddrv/note_samples.h"

#include "sounddrv/cards/emu8000.h"
#include "sounddrv/digital_engine.h"
#include "sounddrv/effect_list.h"
#include "sounddrv/opl_registers.h"
#include "sounddrv/songs.h"
#include "sounddrv/sound_config.h"

namespace sounddrv {

namespace {

constexpr int CENTRE_NOTE_OFFSET = 64;  // the sample's own pitch

struct NoteSample {
  int effect;  // -1 for none
  int pan, note_offset, level;
};

// Which effect a note plays and how, or effect -1.
NoteSample note_sample(int note, int channel, int velocity, int pan) {
  const MidiChannel& c = midi_channels[channel & 15];
  int e = channel == DRUM_CHANNEL ? drum_map[note & 127] : program_map[c.program & 127];
  if (!e || sound_config.wave_none) return {-1, 0, 0, 0};
  --e;
  if (pan == NO_NOTE_PAN) pan = effect_pan[e] != EFFECT_NO_PAN ? effect_pan[e] : c.pan;
  int offset = channel == DRUM_CHANNEL ? CENTRE_NOTE_OFFSET : note - effect_base_note[e] + CENTRE_NOTE_OFFSET;
  int level = opl_level(velocity, channel);
  if (effect_volume[e] != EFFECT_NO_VOLUME) level = effect_volume[e] * level >> 7;
  return {e, pan, offset, level};
}

}  // namespace

uint16_t play_note_sample(int note, int channel, int velocity, int pan) {
  NoteSample n = note_sample(note, channel, velocity, pan);
  if (n.effect < 0) return NO_VOICE;
  int e = n.effect;
  if (sound_config.awe && effect_emu_sample[e])
    return awe_sample_start(effect_emu_sample[e], n.level >> 1, n.note_offset, n.pan, midi_channels[channel & 15].reverb);
  return play_sample(effect_sample[e], effect_length[e], n.level >> 1, n.note_offset, n.pan, effect_channels[e],
                     effect_bits[e], 0);
}

uint16_t queue_note_sample(uint16_t handle, int note, int channel, int velocity, int pan) {
  NoteSample n = note_sample(note, channel, velocity, pan);
  if (n.effect < 0 || effect_emu_sample[n.effect]) return NO_VOICE;
  int e = n.effect;
  // A queued effect with a volume of its own plays at that volume, whatever the velocity.
  int volume = effect_volume[e] != EFFECT_NO_VOLUME ? effect_volume[e] : n.level >> 1;
  return queue_sample(handle, effect_sample[e], effect_length[e], volume, n.note_offset, n.pan, effect_channels[e],
                      effect_bits[e], 0);
}

}  // namespace sounddrv
