// Song slots, the MIDI channels' shared state, lending channels, and routing
// channel messages to the external music device.
#include "sounddrv/songs.h"

#include <cstdio>
#include <cstring>

#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "sounddrv/cards/emu8000.h"
#include "sounddrv/cards/mpu401.h"
#include "sounddrv/cards/multisound.h"
#include "sounddrv/cards/ultrasound.h"
#include "sounddrv/digital_engine.h"
#include "sounddrv/dma_ring.h"
#include "sounddrv/fm_voices.h"
#include "sounddrv/midi_file_loader.h"
#include "sounddrv/sequencer.h"
#include "sounddrv/sound_blocks.h"
#include "sounddrv/sound_config.h"
#include "sounddrv/timer_service.h"

namespace sounddrv {

// Slot state shared with the sequencer's timer interrupt; a slot whose position is 0 is free.
SongSlot song_slots[SONG_SLOTS];
// Set to 1 when a slot starts; only seq_update_active and songs_reset clear it, so it can stay 1
// for a moment after the last slot ends.
uint8_t songs_active = 0;
MidiChannel midi_channels[MIDI_CHANNELS];

namespace {

// claim_free_channel's result when no channel can be lent.
constexpr uint8_t NO_CHANNEL = 0xFF;
// Room for the name, any added ".mid" and the terminator; longer names are cut by snprintf.
constexpr size_t MIDI_NAME_SIZE = 80;

// The song play_midi_file loaded last.
uint32_t song_buffer = 0, song_buffer_length = 0;

// The channels start as after a controller reset.
struct ChannelsAtStart {
  // Runs during static initialization, so every channel starts as channel_at_start builds it
  // without any call.
  ChannelsAtStart() { songs_reset(); }
} channels_at_start;

// A volume scale is in sixteenths: scaled(100, 8) is 100 * 8 >> 4 = 50; 16 returns the base
// unchanged.
uint8_t scaled(uint8_t base, uint8_t scale) { return scale == 16 ? base : uint8_t(base * scale >> 4); }

// A channel as after a controller reset: full volume and expression, centred.
MidiChannel channel_at_start() {
  MidiChannel c{};
  c.volume = c.volume_sent = 127;
  c.pan = 64;
  c.expression = c.scale_base = c.expression_sent = 127;
  c.volume_scale = 16;
  c.bend_range = 0x100;
  // The shadow equals the live state, so channel_restore on a channel never claimed finds no
  // difference and sends nothing.
  c.shadow = ChannelShadow{127, 0, 0, 64, 127, 0, 0, 0, 0, 0, 0, 0, 0};
  return c;
}

// Interrupts are off so that the sequencer's timer interrupt cannot send its own bytes between
// this message's bytes.
void send_controller(int channel, uint8_t controller, uint8_t value) {
  uint32_t flags = pc::save_flags_cli();
  midi_send_bytes(uint8_t(0xB0 | channel), controller, value);
  pc::restore_flags(flags);
}

void send_program(int channel, uint8_t program) {
  uint32_t flags = pc::save_flags_cli();
  midi_send_bytes(uint8_t(0xC0 | channel), program, 0);
  pc::restore_flags(flags);
}

// Fields go in ChannelShadow's declaration order, so a shadow and a live state compare field by
// field.
ChannelShadow live_state(const MidiChannel& c) {
  return ChannelShadow{c.volume,     c.sustain, c.modulation, c.pan,      c.expression, c.program, c.pitch_bend,
                       c.reverb,     c.chorus,  c.pressure,   c.fm_bank,  c.protect,    c.bank};
}

// Ends one song channel's loan, if any; the borrowed channel is restored and freed only while it
// is still marked lent.
void end_loan(int slot, int song_channel) {
  uint8_t& map = song_slots[slot].channel_map[song_channel];
  if (!map) return;
  int lent = map - 1;
  map = 0;
  if (midi_channels[lent].claim == CHANNEL_LENT) release_claimed_channel(lent);
}

}  // namespace

// Program change (0xC0) and channel pressure (0xD0) carry one data byte; every other kind carries
// two.
int midi_message_length(uint8_t kind) { return kind == 0xC0 || kind == 0xD0 ? 1 : 2; }

void channel_receive_volume(int channel, uint8_t value) {
  MidiChannel& c = midi_channels[channel];
  c.volume = value;
  // When volume_by_cc7 is set, the channel's volume scale rides on controller 7; otherwise
  // channel_receive_expression applies it to controller 11 and volume passes through unchanged.
  if (sound_config.volume_by_cc7) {
    c.scale_base = value;
    c.volume_sent = scaled(value, c.volume_scale);
  } else {
    c.volume_sent = value;
  }
}

void channel_receive_expression(int channel, uint8_t value) {
  MidiChannel& c = midi_channels[channel];
  c.expression = value;
  if (!sound_config.volume_by_cc7) {
    c.scale_base = value;
    c.expression_sent = scaled(value, c.volume_scale);
  } else {
    c.expression_sent = value;
  }
}

// --- routing -----------------------------------------------------------------------------

void emu8000_message(uint8_t kind, uint8_t channel, uint8_t data1, uint8_t data2) {
  // Data bytes are masked to 7 bits; the EMU8000 calls take the second byte first.
  int a = data1 & 0x7F, b = data2 & 0x7F;
  switch (kind) {
    case 0x80: emu8000_note_off(0, a, channel); break;
    case 0x90:
      // A note on with velocity 0 is a note off, as MIDI's running status allows.
      if (b) emu8000_note(b, a, channel);
      else emu8000_note_off(0, a, channel);
      break;
    case 0xA0: emu8000_poly_pressure(b, a, channel); break;
    case 0xB0: emu8000_controller(b, a, channel); break;
    case 0xC0: emu8000_program_change(a, channel); break;
    case 0xD0: emu8000_channel_pressure(a, channel); break;
    case 0xE0: emu8000_pitch_bend(b, a, channel); break;
    default: break;
  }
}

void midi_send_bytes(uint8_t status, uint8_t data1, uint8_t data2) {
  const SoundDriverConfig& cfg = sound_config;
  if (cfg.midi_none) return;
  uint8_t kind = status & 0xF0, channel = status & 0x0F;
  // With the EMU8000 the message goes to its calls and no bytes go to a port.
  if (cfg.awe) {
    emu8000_message(kind, channel, data1, data2);
    return;
  }
  uint8_t bytes[3] = {status, data1, data2};
  // Status byte plus data bytes: 2 for a program change, 3 for a note on.
  int count = 1 + midi_message_length(kind);
  // The first configured device wins: MPU-401, then Gravis UltraSound, then MultiSound.
  if (cfg.midi_mpu) mpu_send(bytes, count);
  else if (cfg.gus_present) gus_midi_message(status, data1, data2);
  else if (cfg.msnd_present) msnd_midi_send(bytes, count);
}

uint32_t midi_send_message(uint8_t kind, uint8_t channel, uint32_t data) {
  int length = midi_message_length(kind);
  // A one-byte message reads only data and sends 0 as its unused second byte; the return skips the
  // bytes read, so the caller lands on the next event.
  midi_send_bytes(uint8_t(kind | channel), pc::peek8(data), length > 1 ? pc::peek8(data + 1) : 0);
  return data + uint32_t(length);
}

// --- songs -------------------------------------------------------------------------------

int load_midi_file(const char* name, uint32_t* stream, uint32_t* stream_length, uint32_t* division,
                   uint32_t* song_ticks) {
  if (!name) return 0;
  char file[MIDI_NAME_SIZE];
  std::snprintf(file, sizeof file, "%s", name);
  const char* last = std::strrchr(file, '\\');
  // The dot is searched for only after the last backslash: "A.B\\X" becomes "A.B\\X.mid", while
  // "SONGS\\INTRO.XMI" is kept.
  if (!std::strchr(last ? last : file, '.')) {
    size_t n = std::strlen(file);
    std::snprintf(file + n, sizeof file - n, ".mid");
  }
  uint32_t length = 0, file_division = 0, ticks = 0;
  uint32_t s = smf_load(file, &file_division, &length, &ticks);
  if (!s) return 0;
  // The timer interrupt reads the stream.
  if (!lock_region(s, length)) {
    sound_block_free(s);
    return 0;
  }
  *stream = s;
  *stream_length = length;
  *division = file_division;
  *song_ticks = ticks;
  return 1;
}

uint16_t song_slot_start(uint32_t stream, uint32_t start_tick, uint32_t division) {
  uint32_t flags = pc::save_flags_cli();
  for (int i = 0; i < SONG_SLOTS; ++i) {
    SongSlot& s = song_slots[i];
    // A nonzero position marks a slot in use; the stream therefore must not be address 0.
    if (s.position) continue;
    // The generation goes up by one on each start and wraps from 255 to 0, so a handle of the
    // slot's earlier song stops matching.
    uint8_t generation = uint8_t(s.generation + 1);
    s = SongSlot{};
    s.generation = generation;
    s.division = division;
    s.status = 0x90;
    s.position = stream;
    // Song tick 0 is placed start_tick ticks in the past: with sequencer_ticks 1000 and start_tick
    // 300 the field is 700 and song_position at once reports 300; seeking marks that the events
    // before tick 300 are still to be passed.
    s.start_tick = s.next_tick = sequencer_ticks - start_tick;
    s.seeking = start_tick > 0;
    songs_active = 1;
    pc::restore_flags(flags);
    // Handle is generation << 8 | slot: generation 3 in slot 2 gives 0x0302.
    return uint16_t(generation << 8 | i);
  }
  pc::restore_flags(flags);
  return NO_SONG;
}

uint16_t song_play(uint32_t stream, uint32_t song_length, uint32_t start_tick, uint32_t division) {
  // A song that starts alone starts at MIDI's default tempo; one that joins
  // others keeps the tempo they set.
  if (!songs_active) {
    // The divisor is set before the timer service starts; a running timer takes it at once, an
    // idle one keeps it in driver_timer_divisor for its start.
    uint16_t divisor = sequencer_divisor(DEFAULT_TEMPO, division);
    if (driver_timer_active) set_sequencer_divisor(divisor);
    else driver_timer_divisor = divisor;
  }
  if (!start_timer_service()) return NO_SONG;
  uint16_t handle = song_slot_start(stream, start_tick, division);
  // With every slot busy the timer started just now is stopped again when no song plays.
  if (handle == NO_SONG) timer_release_if_idle();
  return handle;
}

namespace {
SongSlot* slot_of(uint16_t handle) {
  if (handle == NO_SONG) return nullptr;
  int i = handle & 0xFF;
  // NO_SONG is checked first; any other slot byte of 9 or more is rejected here.
  if (i >= SONG_SLOTS) return nullptr;
  SongSlot& s = song_slots[i];
  // A free slot or a different generation means the handle is stale.
  if (!s.position || s.generation != uint8_t(handle >> 8)) return nullptr;
  return &s;
}
}  // namespace

void song_stop(uint16_t handle) {
  uint32_t flags = pc::save_flags_cli();
  SongSlot* s = slot_of(handle);
  if (!s) {
    pc::restore_flags(flags);
    return;
  }
  // Loans end while the slot still holds its channel map; then position 0 frees the slot.
  release_slot_channels(handle & 0xFF);
  s->position = 0;
  seq_update_active();
  pc::restore_flags(flags);
  // Called after interrupts are restored, since it may stop the timer service.
  timer_release_if_idle();
}

uint32_t song_position(uint16_t handle) {
  SongSlot* s = slot_of(handle);
  return s ? sequencer_ticks - s->start_tick : NO_POSITION;
}

uint8_t seq_update_active() {
  uint32_t flags = pc::save_flags_cli();
  bool any = false;
  // Only clears songs_active; song_slot_start is what sets it.
  for (const SongSlot& s : song_slots) any = any || s.position;
  if (!any) songs_active = 0;
  pc::restore_flags(flags);
  return songs_active;
}

void timer_release_if_idle() {
  uint32_t flags = pc::save_flags_cli();
  // Read with interrupts off; the service is stopped afterwards with them back on.
  bool idle = driver_timer_active && !songs_active;
  pc::restore_flags(flags);
  if (idle) stop_timer_service();
}

// --- channels ----------------------------------------------------------------------------

void set_channel_volume(int channel, int scale) {
  const SoundDriverConfig& cfg = sound_config;
  // A scale of 128 or more, or a negative one, is ignored entirely, while 17..127 is clamped to
  // unity below.
  if (cfg.midi_none || channel < 0 || channel >= MIDI_CHANNELS || scale < 0 || scale >= 128) return;
  // Above unity a scaled value would no longer fit a MIDI data byte.
  if (scale > 16) scale = 16;
  MidiChannel& c = midi_channels[channel];
  c.volume_scale = uint8_t(scale);
  if (cfg.volume_by_cc7) {
    c.volume_sent = scaled(c.scale_base, c.volume_scale);
    // Controller 7 is resent only to the MPU-401 or the MultiSound; the value is kept for every
    // device.
    if (cfg.midi_mpu || cfg.msnd_present) send_controller(channel, 7, c.volume_sent);
  } else {
    c.expression_sent = scaled(c.scale_base, c.volume_scale);
    // An external device gets controller 11; the OPL instead recomputes the channel's voice
    // levels.
    if (cfg.external_midi_active) send_controller(channel, 11, c.expression_sent);
    else if (cfg.midi_fm) fm_channel_levels(channel);
  }
}

void midi_all_notes_off() {
  const SoundDriverConfig& cfg = sound_config;
  if (cfg.midi_none) return;
  if (cfg.external_midi_active) {
    // Sustain is released on every channel before All Notes Off, because notes held by the sustain
    // pedal keep sounding after All Notes Off.
    for (int ch = 0; ch < MIDI_CHANNELS; ++ch) send_controller(ch, 64, 0);
    for (int ch = 0; ch < MIDI_CHANNELS; ++ch) send_controller(ch, 123, 0);
  } else if (cfg.midi_fm) {
    fm_all_notes_off();
  }
}

void midi_reset_channels() {
  const SoundDriverConfig& cfg = sound_config;
  if (cfg.midi_none) return;
  // Loans are dropped without channel_restore: the reset below rewrites the channels anyway.
  for (SongSlot& s : song_slots)
    for (uint8_t& m : s.channel_map) m = 0;
  for (MidiChannel& c : midi_channels) c.protect = 0;
  for (int ch = 0; ch < MIDI_CHANNELS; ++ch) {
    MidiChannel& c = midi_channels[ch];
    if (!cfg.external_midi_active) {
      if (cfg.midi_fm) fm_channel_reset(ch);
      continue;
    }
    c.pitch_offset = 0;
    // Controller 121 resets all controllers and controller 0 selects bank 0, before program 0.
    static constexpr uint8_t RESET[][2] = {{121, 0}, {0, 0}};
    for (const auto& m : RESET) send_controller(ch, m[0], m[1]);
    send_program(ch, 0);
    // Pan centre, reverb and chorus off, then RPN 0,0 (pitch bend range) selected before data
    // entry sets it to 2 semitones and 0 cents.
    static constexpr uint8_t DEFAULTS[][2] = {{10, 64}, {91, 0}, {93, 0}, {100, 0}, {101, 0}, {6, 2}, {38, 0}};
    for (const auto& m : DEFAULTS) send_controller(ch, m[0], m[1]);
    // Going through the receive functions makes the values sent carry the channel's volume scale.
    channel_receive_expression(ch, 127);
    send_controller(ch, 11, c.expression_sent);
    channel_receive_volume(ch, 127);
    send_controller(ch, 7, c.volume_sent);
    c.bank = 0;
    c.pitch_bend = 0;
    c.pressure = 0;
    c.modulation = 0;
    c.pan = 64;
    c.program = 0;
    c.sustain = 0;
  }
}

void channel_claim(int channel) {
  MidiChannel& c = midi_channels[channel];
  // The song's state is kept in the shadow before the channel is silenced, for channel_restore to
  // put back.
  c.shadow = live_state(c);
  if (sound_config.external_midi_active) {
    // Sustain is switched off first so that the following All Notes Off also ends held notes.
    if (c.sustain) send_controller(channel, 64, 0);
    send_controller(channel, 123, 0);
  } else if (sound_config.midi_fm) {
    fm_sustain_release(channel);
    for (int v = 0; v < FM_VOICES; ++v)
      if (fm_voices[v].owner == channel) fm_voice_key_off(v);
  }
  c.sustain = 0;
}

namespace {
// Controls that come back from the shadow as they were received.
struct PlainControl {
  // Pointers to the same setting in the live channel and in the shadow, with the controller number
  // that carries it.
  uint8_t MidiChannel::*live;
  uint8_t ChannelShadow::*kept;
  uint8_t controller;
};
constexpr PlainControl PLAIN_CONTROLS[] = {
    {&MidiChannel::bank, &ChannelShadow::bank, 0},        {&MidiChannel::modulation, &ChannelShadow::modulation, 1},
    {&MidiChannel::pan, &ChannelShadow::pan, 10},         {&MidiChannel::reverb, &ChannelShadow::reverb, 91},
    {&MidiChannel::chorus, &ChannelShadow::chorus, 93},
};
}  // namespace

void channel_restore(int channel) {
  MidiChannel& c = midi_channels[channel];
  // Only settings where the shadow differs from the live state are written back and resent, so a
  // channel its borrower left unchanged gets no traffic.
  const ChannelShadow sh = c.shadow;
  const ChannelShadow was = live_state(c);
  bool external = sound_config.external_midi_active, fm = !external && sound_config.midi_fm;
  for (const PlainControl& p : PLAIN_CONTROLS) {
    if (sh.*p.kept == was.*p.kept) continue;
    c.*p.live = sh.*p.kept;
    if (external) send_controller(channel, p.controller, c.*p.live);
  }
  if (sh.volume != was.volume) {
    channel_receive_volume(channel, sh.volume);
    if (external) send_controller(channel, 7, c.volume_sent);
  }
  if (sh.expression != was.expression) {
    channel_receive_expression(channel, sh.expression);
    if (external) send_controller(channel, 11, c.expression_sent);
    if (fm) fm_channel_levels(channel);
  }
  if (sh.sustain != was.sustain) {
    c.sustain = sh.sustain;
    if (external) send_controller(channel, 64, c.sustain ? 127 : 0);
    if (fm && !c.sustain) fm_sustain_release(channel);
  }
  if (sh.program != was.program) {
    c.program = sh.program;
    if (external) send_program(channel, c.program);
  }
  if (sh.pressure != was.pressure) {
    c.pressure = sh.pressure;
    if (external) {
      uint32_t flags = pc::save_flags_cli();
      midi_send_bytes(uint8_t(0xD0 | channel), c.pressure, 0);
      pc::restore_flags(flags);
    }
  }
  if (sh.pitch_bend != was.pitch_bend) {
    c.pitch_bend = sh.pitch_bend;
    // The stored bend is centred on 0; the wire value is centred on 8192: a bend of 0 sends LSB 0
    // and MSB 64.
    int value = c.pitch_bend + 8192;
    if (external) {
      uint32_t flags = pc::save_flags_cli();
      midi_send_bytes(uint8_t(0xE0 | channel), uint8_t(value & 0x7F), uint8_t(value >> 7 & 0x7F));
      pc::restore_flags(flags);
    }
    if (fm) {
      // bend_range is semitones << 7 | fine, so 0x100 is 2 semitones and the bend is already in
      // 1/4096 semitone; with 0x180 (3 semitones) a bend of 4096 gives 4096 * 384 >> 8 = 6144.
      c.pitch_offset = c.bend_range == 0x100 ? c.pitch_bend : c.pitch_bend * c.bend_range >> 8;
      fm_channel_retune(channel);
    }
  }
  // These two have no controller to send and are copied back whatever their value.
  c.fm_bank = sh.fm_bank;
  c.protect = sh.protect;
}

uint8_t claim_free_channel() {
  uint32_t flags = pc::save_flags_cli();
  int best = -1;
  uint32_t best_age = 0;
  for (int ch = 0; ch < MIDI_CHANNELS; ++ch) {
    // The drum channel is never lent.
    if (midi_channels[ch].claim != CHANNEL_FREE || ch == DRUM_CHANNEL) continue;
    // The MT-32 layout plays on channels 1..8 only.
    if (sound_config.mpu_synth == 1 && (ch < 1 || ch > 8)) continue;
    uint32_t age = uint32_t(ticks_since(int32_t(midi_channels[ch].last_note_on)));
    // The channel idle longest wins; with >= a tie goes to the higher channel number.
    if (best < 0 || age >= best_age) best = ch, best_age = age;
  }
  if (best >= 0) {
    midi_channels[best].claim = CHANNEL_LENT;
    channel_claim(best);
  }
  pc::restore_flags(flags);
  return best < 0 ? NO_CHANNEL : uint8_t(best);
}

void release_claimed_channel(int channel) {
  // The channel is restored while still marked lent, then freed for the next claim.
  channel_restore(channel);
  midi_channels[channel].claim = CHANNEL_FREE;
}

void song_channel_loan(int slot, int song_channel, uint8_t value) {
  uint8_t& map = song_slots[slot].channel_map[song_channel];
  // Values 0..63 end a loan and 64..127 ask for one, as for a MIDI switch controller.
  if (value < 64) {
    end_loan(slot, song_channel);
    return;
  }
  // A channel that borrows already keeps what it has.
  if (song_channel == DRUM_CHANNEL || map) return;
  uint8_t lent = claim_free_channel();
  // Stored as channel + 1 so that 0 keeps meaning the song's own channel: lending channel 0 stores
  // 1.
  if (lent != NO_CHANNEL) map = uint8_t(lent + 1);
}

void release_slot_channels(int slot) {
  for (int ch = 0; ch < MIDI_CHANNELS; ++ch) end_loan(slot, ch);
}

uint16_t play_midi_file(const char* name, uint32_t start_tick) {
  // The earlier file is released even if this load then fails.
  release_song_buffer();
  if (!name) return 0;
  uint32_t stream = 0, length = 0, division = 0, ticks = 0;
  if (!load_midi_file(name, &stream, &length, &division, &ticks)) return 0;
  song_buffer = stream;
  song_buffer_length = length;
  // 0 means loading failed; song_play's own failure result is NO_SONG.
  return song_play(stream, length, start_tick, division);
}

void release_song_buffer() {
  if (!song_buffer) return;
  // A song still playing from the buffer stops first: it would read freed memory.
  for (int i = 0; i < SONG_SLOTS; ++i) {
    uint32_t at = song_slots[i].position;
    // The handle is rebuilt from the slot's current generation so that song_stop's check accepts
    // it.
    if (at >= song_buffer && at < song_buffer + song_buffer_length)
      song_stop(uint16_t(song_slots[i].generation << 8 | i));
  }
  // Unlocked and freed only after every slot reading the buffer has stopped.
  unlock_region(song_buffer, song_buffer_length);
  sound_block_free(song_buffer);
  song_buffer = song_buffer_length = 0;
}

void songs_reset() {
  for (SongSlot& s : song_slots) s = SongSlot{};
  songs_active = 0;
  // Clearing the buffer fields drops any reference to the loaded song without freeing its memory.
  for (MidiChannel& c : midi_channels) c = channel_at_start();
  song_buffer = song_buffer_length = 0;
}

}  // namespace sounddrv
