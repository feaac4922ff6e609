// The event interpreter. Each slot plays its pre-merged stream with one
// pointer, one running status and one tick count; what an event does depends
// on the music device: none, the FM voice manager or an external device, and
// a channel lent out takes the song's events into its shadow copy.
#include "sounddrv/sequencer.h"

#include <initializer_list>

#include "platform/machine/memory.h"
#include "sounddrv/cards/emu8000.h"
#include "sounddrv/cards/mpu401.h"
#include "sounddrv/cards/multisound.h"
#include "sounddrv/cards/ultrasound.h"
#include "sounddrv/digital_engine.h"
#include "sounddrv/fm_voices.h"
#include "sounddrv/midi_file_loader.h"
#include "sounddrv/note_samples.h"
#include "sounddrv/songs.h"
#include "sounddrv/sound_config.h"
#include "sounddrv/timer_service.h"

namespace sounddrv {

namespace {

constexpr uint8_t META = 0xFF, META_END_OF_TRACK = 0x2F, META_TEMPO = 0x51;
constexpr uint8_t SYSEX = 0xF0, SYSEX_CONTINUED = 0xF7;
// A sysex of this length or more does not fit the AWE's message buffer after its leading F0 and is
// dropped.
constexpr uint32_t EMU_SYSEX_LIMIT = 255;

// Besides the standard controllers, 110 to 118 drive the library itself: borrowing, reserving and
// protecting channels, the FM bank, loops and the song's start.
enum Controller : uint8_t {
  CC_BANK = 0, CC_MODULATION = 1, CC_DATA_ENTRY = 6, CC_VOLUME = 7, CC_PAN = 10, CC_EXPRESSION = 11,
  CC_DATA_ENTRY_FINE = 38, CC_SUSTAIN = 64, CC_REVERB = 91, CC_CHORUS = 93, CC_RPN_LOW = 100, CC_RPN_HIGH = 101,
  CC_BORROW = 110, CC_RESERVE = 111, CC_PROTECT = 112, CC_FM_BANK = 114, CC_LOOP_START = 116, CC_LOOP_END = 117,
  CC_POSITION_RESET = 118, CC_RESET = 121, CC_ALL_NOTES_OFF = 123,
};

// A slot's working copy during its turn.
struct Turn {
  int slot;
  uint8_t status;
  uint32_t next_tick;
  // Whether the delta before the event at the position is already in next_tick; kept in the slot
  // so a turn that stops there does not add it twice.
  uint8_t delta_read;
  // While catching up, notes are skipped but controllers and program changes still apply; cleared
  // once the stream reaches the present.
  uint8_t seeking;
  uint32_t position;  // where play goes on after the current event
  bool ended;
};

uint32_t bios_ticks() { return pc::peek32(pc::kBdaTickCount); }

// As in MIDI, a switch controller is on from 64 up.
bool on(uint8_t value) { return value >= 64; }

// Moves a channel only between free and reserved; a channel claimed any other way keeps its claim.
void set_reservation(int channel, uint8_t value) {
  MidiChannel& c = midi_channels[channel];
  if (on(value) && c.claim == CHANNEL_FREE) c.claim = CHANNEL_RESERVED;
  if (!on(value) && c.claim == CHANNEL_RESERVED) c.claim = CHANNEL_FREE;
}

// Loop start, loop end and position reset: the same on every path.
void song_controller(Turn& t, uint8_t controller, uint8_t value) {
  SongSlot& s = song_slots[t.slot];
  uint32_t tick = t.next_tick;
  if (controller == CC_POSITION_RESET) {
    s.start_tick = tick;
  } else if (controller == CC_LOOP_START) {
    // Past the nesting limit a loop start is dropped, so its loop end closes the enclosing loop
    // instead.
    if (s.loop_depth >= SONG_LOOP_DEPTH) return;
    // A count of 0 repeats for as long as loop ends come in on; while seeking the count is 1, so
    // the body plays once. resume is the position after the loop-start event.
    s.loops[s.loop_depth++] = SongLoop{uint8_t(t.seeking ? 1 : value), t.position, tick, t.status};
  } else if (controller == CC_LOOP_END) {
    if (!s.loop_depth) return;
    SongLoop& loop = s.loops[s.loop_depth - 1];
    // A body of no time would repeat without end inside one tick: it closes.
    if (!on(value) || tick == loop.tick || (loop.count && --loop.count == 0)) {
      --s.loop_depth;
      return;
    }
    // Back to the loop start; the ticks run on, so the song's start moves by the body's length.
    s.start_tick += tick - loop.tick;
    // The next pass measures its body from here: a loop from tick 100 ending at 160 moves the
    // start by 60 each time.
    loop.tick = tick;
    // The status is restored so running status after the loop start reads as it did the first
    // time.
    t.position = loop.resume;
    t.status = loop.status;
  }
}

// A lent channel: the song's messages only update its shadow copy, and nothing is sent.
void shadow_message(Turn& t, int channel, uint8_t kind, uint8_t d1, uint8_t d2) {
  ChannelShadow& sh = midi_channels[channel].shadow;
  if (kind == 0xC0) sh.program = d1;
  else if (kind == 0xD0) sh.pressure = d1;
  else if (kind == 0xE0) sh.pitch_bend = int16_t((d2 << 7 | d1) - 8192);
  if (kind != 0xB0) return;
  switch (d1) {
    case CC_BANK: sh.bank = d2; break;
    case CC_MODULATION: sh.modulation = d2; break;
    case CC_VOLUME: sh.volume = d2; break;
    case CC_PAN: sh.pan = d2; break;
    case CC_EXPRESSION: sh.expression = d2; break;
    case CC_SUSTAIN: sh.sustain = on(d2); break;
    case CC_REVERB: sh.reverb = d2; break;
    case CC_CHORUS: sh.chorus = d2; break;
    case CC_PROTECT: sh.protect = on(d2); break;
    case CC_FM_BANK:
      if (d2 < 16) sh.fm_bank = d2;
      break;
    case CC_BORROW: song_channel_loan(t.slot, channel, d2); break;
    case CC_RESERVE: set_reservation(channel, d2); break;
    case CC_LOOP_START:
    case CC_LOOP_END:
    case CC_POSITION_RESET: song_controller(t, d1, d2); break;
    case CC_RESET:
      sh.pitch_bend = 0;
      sh.pressure = 0;
      sh.modulation = 0;
      sh.sustain = 0;
      sh.expression = 127;
      break;
    default: break;
  }
}

// Volume and expression are sent as the channel computes them, not as the song gave them. Borrow,
// reserve and loop controllers go nowhere; a position reset is still sent on.
void external_controller(Turn& t, int song_channel, int out, uint8_t controller, uint8_t value) {
  MidiChannel& c = midi_channels[out];
  uint8_t status = uint8_t(0xB0 | out);
  switch (controller) {
    case CC_BANK: c.bank = value; break;
    case CC_MODULATION: c.modulation = value; break;
    case CC_VOLUME:
      channel_receive_volume(out, value);
      value = c.volume_sent;
      break;
    case CC_PAN: c.pan = value; break;
    case CC_EXPRESSION:
      channel_receive_expression(out, value);
      value = c.expression_sent;
      break;
    case CC_SUSTAIN: c.sustain = on(value); break;
    case CC_REVERB: c.reverb = value; break;
    case CC_CHORUS: c.chorus = value; break;
    case CC_PROTECT: c.protect = on(value); break;
    case CC_FM_BANK:
      if (value < 16) c.fm_bank = value;
      break;
    case CC_BORROW: song_channel_loan(t.slot, song_channel, value); return;
    case CC_RESERVE: set_reservation(out, value); return;
    case CC_LOOP_START:
    case CC_LOOP_END: song_controller(t, controller, value); return;
    case CC_POSITION_RESET: song_controller(t, controller, value); break;
    // The reset goes out, then expression returns to 127 and is sent again in the channel's terms.
    case CC_RESET:
      c.pitch_bend = 0;
      c.pressure = 0;
      c.modulation = 0;
      c.sustain = 0;
      midi_send_bytes(status, controller, value);
      channel_receive_expression(out, 127);
      midi_send_bytes(status, CC_EXPRESSION, c.expression_sent);
      return;
    default: break;
  }
  midi_send_bytes(status, controller, value);
}

// Nothing is sent: the controllers act on the FM voice manager's channel state.
void fm_controller(Turn& t, int song_channel, int out, uint8_t controller, uint8_t value) {
  MidiChannel& c = midi_channels[out];
  switch (controller) {
    case CC_BANK: c.bank = value; break;
    case CC_MODULATION: c.modulation = value; break;
    case CC_DATA_ENTRY:
      // Registered parameter 0 is the bend range, semitones high, cents low: data entry 2 gives
      // 0x100, 12 gives 1536.
      if (c.rpn == 0) c.bend_range = uint16_t(value << 7 | (c.bend_range & 0x7F));
      break;
    case CC_VOLUME: channel_receive_volume(out, value); break;
    case CC_PAN: c.pan = value; break;
    case CC_EXPRESSION:
      channel_receive_expression(out, value);
      fm_channel_levels(out);
      break;
    case CC_DATA_ENTRY_FINE:
      if (c.rpn == 0) c.bend_range = uint16_t((c.bend_range & ~0x7F) | value);
      break;
    case CC_SUSTAIN:
      c.sustain = on(value);
      // Sustain off lets go of the notes it held.
      if (!c.sustain) fm_sustain_release(out);
      break;
    case CC_RPN_LOW: c.rpn = uint16_t((c.rpn & ~0x7F) | value); break;
    case CC_RPN_HIGH: c.rpn = uint16_t(value << 7 | (c.rpn & 0x7F)); break;
    case CC_BORROW: song_channel_loan(t.slot, song_channel, value); break;
    case CC_RESERVE: set_reservation(out, value); break;
    case CC_PROTECT: c.protect = on(value); break;
    case CC_FM_BANK:
      if (value < 16) c.fm_bank = value;
      break;
    case CC_LOOP_START:
    case CC_LOOP_END: song_controller(t, controller, value); break;
    case CC_RESET: fm_channel_reset(out); break;
    case CC_ALL_NOTES_OFF: fm_channel_notes_off(out); break;
    default: break;
  }
}

// A zero velocity is a note off and never a sample; a true answer means a sample voice started, so
// the note is not sent.
bool note_offered_as_sample(int note, int channel, int velocity) {
  if (!velocity || !(sound_config.gus_present || sound_config.awe || wave_opened)) return false;
  return play_note_sample(note, channel, velocity, NO_NOTE_PAN) != NO_VOICE;
}

void channel_message(Turn& t, int channel, uint8_t kind, uint32_t data) {
  uint8_t d1 = pc::peek8(data), d2 = midi_message_length(kind) > 1 ? pc::peek8(data + 1) : 0;
  const SoundDriverConfig& cfg = sound_config;
  // With no music device only the song controllers act, so loops and position resets still steer
  // the song.
  if (cfg.midi_none) {
    if (kind == 0xB0 && (d1 == CC_LOOP_START || d1 == CC_LOOP_END || d1 == CC_POSITION_RESET))
      song_controller(t, d1, d2);
    return;
  }
  // A map entry of 0 is unmapped; otherwise it is the output channel plus one.
  uint8_t map = song_slots[t.slot].channel_map[channel];
  int out = map ? map - 1 : channel;
  if (!map && midi_channels[channel].claim == CHANNEL_LENT) {
    shadow_message(t, channel, kind, d1, d2);
    return;
  }
  MidiChannel& c = midi_channels[out];
  if (kind == 0x90 && d2) c.last_note_on = bios_ticks();
  if (cfg.external_midi_active) {
    switch (kind) {
      case 0x80:
        if (!t.seeking) midi_send_message(kind, uint8_t(out), data);
        return;
      case 0x90:
        // A note-on with zero velocity is still sent, as the device's note off.
        if (t.seeking || note_offered_as_sample(d1, out, d2)) return;
        break;
      case 0xB0: external_controller(t, channel, out, d1, d2); return;
      case 0xC0: c.program = d1; break;
      case 0xD0: c.pressure = d1; break;
      case 0xE0: c.pitch_bend = int16_t((d2 << 7 | d1) - 8192); break;
      default: break;
    }
    midi_send_message(kind, uint8_t(out), data);
    return;
  }
  switch (kind) {
    case 0x80:
      if (!t.seeking) midi_note_off(d1, out);
      break;
    case 0x90:
      if (t.seeking) break;
      if (d2) midi_note_on(d1, out, d2);
      else midi_note_off(d1, out);
      break;
    case 0xB0: fm_controller(t, channel, out, d1, d2); break;
    case 0xC0: c.program = d1; break;
    case 0xE0:
      c.pitch_bend = int16_t((d2 << 7 | d1) - 8192);
      // pitch_offset is in 1/4096 semitone: at a range of 0x100, full bend 8191 is 2 semitones; at
      // 1536, 8191 * 1536 >> 8 = 49146, about 12.
      c.pitch_offset = c.bend_range == 0x100 ? c.pitch_bend : c.pitch_bend * c.bend_range >> 8;
      fm_channel_retune(out);
      break;
    default: break;  // key and channel pressure: nothing on the FM
  }
}

// On the AWE the stream's sysex body lacks its F0, so one is put back in front; continued packets
// pass as they are. Elsewhere F0 goes as a byte of its own, then the body.
void sysex(uint8_t kind, uint32_t body, uint32_t length) {
  const SoundDriverConfig& cfg = sound_config;
  if (cfg.midi_none) return;
  const uint8_t* bytes = pc::linear(body);
  if (cfg.awe) {
    static uint8_t message[EMU_SYSEX_LIMIT + 1];
    if (kind == SYSEX && length < EMU_SYSEX_LIMIT) {
      message[0] = SYSEX;
      for (uint32_t i = 0; i < length; ++i) message[1 + i] = bytes[i];
      emu8000_sysex(message, int(length + 1));
    } else if (kind == SYSEX_CONTINUED && length) {
      emu8000_sysex(bytes, int(length));
    }
    return;
  }
  if (kind == SYSEX) {
    if (cfg.midi_mpu) mpu_send(&kind, 1);
    else if (cfg.msnd_present) msnd_midi_send(&kind, 1);
  }
  if (!length) return;
  if (cfg.midi_mpu) mpu_send(bytes, int(length));
  else if (cfg.msnd_present) msnd_midi_send(bytes, int(length));
}

// Plays the event at the position and steps past it.
void play_event(Turn& t) {
  SongSlot& s = song_slots[t.slot];
  uint32_t at = t.position;
  uint8_t b = pc::peek8(at);
  if (b == META) {
    uint8_t type = pc::peek8(at + 1);
    uint32_t length = 0;
    uint32_t data = stream_read_number(at + 2, &length);
    t.position = data + length;
    // Position 0 marks the slot idle; ended stops the turn before its copy is written back over
    // that.
    if (type == META_END_OF_TRACK) {
      release_slot_channels(t.slot);
      s.position = 0;
      seq_update_active();
      t.ended = true;
    } else if (type == META_TEMPO && length >= 3) {
      // The tempo's three bytes: microseconds per quarter note.
      uint32_t tempo = uint32_t(pc::peek8(data)) << 16 | uint32_t(pc::peek8(data + 1)) << 8 | pc::peek8(data + 2);
      set_sequencer_divisor(sequencer_divisor(tempo, s.division));
    }
    return;
  }
  if (b == SYSEX || b == SYSEX_CONTINUED) {
    uint32_t length = 0;
    uint32_t body = stream_read_number(at + 1, &length);
    t.position = body + length;
    sysex(b, body, length);
    return;
  }
  // Other system bytes take one byte each and are skipped.
  if (b > SYSEX) {
    t.position = at + 1;
    return;
  }
  // A data byte here means running status: the message starts at this byte.
  if (b & 0x80) {
    t.status = b;
    ++at;
  }
  uint8_t kind = t.status & 0xF0;
  // The position is past the message before it plays, so a loop end can replace it.
  t.position = at + uint32_t(midi_message_length(kind));
  channel_message(t, t.status & 0x0F, kind, at);
}

}  // namespace

uint16_t sequencer_divisor(uint32_t tempo, uint32_t division) {
  // A division of 0 has no tempo at all: the slowest the timer goes.
  if (!division) return 0xFFFF;
  // About 1.19 timer counts per microsecond: tempo 500000 at division 96 gives 500000 * 119 / 9600
  // = 6197.
  uint64_t d = uint64_t(tempo) * 119 / (uint64_t(division) * 100);
  if (d > 0xFFFF) return 0xFFFF;
  return d < MIN_SEQUENCER_DIVISOR ? MIN_SEQUENCER_DIVISOR : uint16_t(d);
}

bool songs_running() { return songs_active; }

uint32_t midi_event_interpreter(int slot, uint32_t position) {
  SongSlot& s = song_slots[slot];
  // A position of 0 is a slot that plays nothing.
  if (!position) return 0;
  Turn t{slot, s.status, s.next_tick, s.delta_read, s.seeking, position, false};
  uint32_t now = sequencer_ticks;
  while (true) {
    if (!t.delta_read) {
      uint32_t delta = 0;
      t.position = stream_read_number(t.position, &delta);
      t.next_tick += delta;
      t.delta_read = 1;
    }
    // The signed difference keeps working when the tick count wraps; events due now or earlier
    // play.
    if (int32_t(now - t.next_tick) < 0) {
      if (t.seeking) s.seeking = t.seeking = 0;
      break;
    }
    play_event(t);
    t.delta_read = 0;
    // The slot was cleared by the end of track; its state is not written back.
    if (t.ended) return t.position;
  }
  s.position = t.position;
  s.status = t.status;
  s.next_tick = t.next_tick;
  s.delta_read = t.delta_read;
  return t.position;
}

// Each playing slot takes its turn, then voices left idle are released once for all.
void seq_tick_all() {
  if (!songs_active || !sound_config.sound_running) return;
  for (int slot = 0; slot < SONG_SLOTS; ++slot)
    if (song_slots[slot].position) midi_event_interpreter(slot, song_slots[slot].position);
  if (sound_config.awe) awe_channel_release();
  else fm_release_idle();
}

uint32_t seq_tick_slot(int slot, uint32_t position) {
  uint32_t reached = midi_event_interpreter(slot, position);
  if (sound_config.awe) awe_channel_release();
  else fm_release_idle();
  return reached;
}

}  // namespace sounddrv
