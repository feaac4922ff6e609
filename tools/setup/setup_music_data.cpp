#include "tools/setup/setup_music_data.h"

#include <algorithm>
#include <iterator>

namespace tools {

namespace {

constexpr uint32_t RECORD_SIZE = 24;
constexpr uint32_t BANK_HEADER_SIZE = 0x28;

void put_operator(std::vector<uint8_t>& r, const FmOperator& op) {
  r.insert(r.end(), {op.character, op.level, op.attack_decay, op.sustain_release, op.wave});
}

// --- our instruments: one two-operator design per General MIDI family -----------------
struct Design {
  FmOperator modulator;
  uint8_t connection;
  FmOperator carrier;
};

// Families of eight programs: piano, chromatic percussion, organ, guitar, bass,
// strings, ensemble, brass, reed, pipe, synth lead, synth pad, synth effects,
// ethnic, percussive, sound effects.
const Design FAMILIES[16] = {
    {{0x01, 0x4F, 0xF1, 0x53, 0}, 0x06, {0x01, 0x00, 0xF2, 0x74, 0}},
    {{0x07, 0x1C, 0xF4, 0x55, 0}, 0x04, {0x01, 0x00, 0xF3, 0x45, 0}},
    {{0x21, 0x0A, 0xF0, 0x07, 0}, 0x01, {0x22, 0x02, 0xF0, 0x07, 0}},
    {{0x01, 0x1A, 0xF3, 0x35, 0}, 0x0A, {0x01, 0x00, 0xF4, 0x55, 0}},
    {{0x00, 0x15, 0xF5, 0x24, 0}, 0x0C, {0x01, 0x00, 0xF4, 0x46, 0}},
    {{0x21, 0x18, 0x73, 0x14, 0}, 0x0E, {0x21, 0x00, 0x64, 0x16, 0}},
    {{0x61, 0x20, 0x63, 0x15, 0}, 0x06, {0x61, 0x00, 0x63, 0x16, 0}},
    {{0x21, 0x16, 0x97, 0x15, 0}, 0x0E, {0x21, 0x00, 0x86, 0x17, 0}},
    {{0x22, 0x1D, 0xA5, 0x16, 0}, 0x08, {0x21, 0x00, 0x96, 0x17, 0}},
    {{0x61, 0x2A, 0x85, 0x17, 0}, 0x0E, {0x21, 0x00, 0x75, 0x17, 0}},
    {{0x21, 0x12, 0xF1, 0x05, 1}, 0x0E, {0x21, 0x00, 0xF1, 0x06, 1}},
    {{0x62, 0x14, 0x42, 0x13, 0}, 0x0C, {0x21, 0x00, 0x42, 0x14, 0}},
    {{0x24, 0x1E, 0x53, 0x23, 0}, 0x04, {0x21, 0x00, 0x64, 0x25, 0}},
    {{0x03, 0x18, 0xF6, 0x56, 0}, 0x08, {0x01, 0x00, 0xF5, 0x66, 0}},
    {{0x05, 0x10, 0xF8, 0x68, 0}, 0x06, {0x01, 0x00, 0xF7, 0x67, 0}},
    {{0x0F, 0x00, 0xF2, 0x33, 0}, 0x0E, {0x01, 0x00, 0xF3, 0x34, 0}},
};

// Drum sounds: the record plays `pitch` whatever note asked for it.
const Design KICK = {{0x00, 0x10, 0xF8, 0x78, 0}, 0x02, {0x00, 0x00, 0xF7, 0x78, 0}};
const Design SNARE = {{0x0F, 0x00, 0xF8, 0x68, 0}, 0x0E, {0x02, 0x00, 0xF7, 0x69, 0}};
const Design CLOSED_HAT = {{0x0F, 0x00, 0xFA, 0x8A, 0}, 0x0E, {0x0C, 0x03, 0xFA, 0xA9, 0}};
const Design OPEN_HAT = {{0x0F, 0x00, 0xF5, 0x56, 0}, 0x0E, {0x0C, 0x03, 0xF5, 0x56, 0}};
const Design TOM = {{0x01, 0x0A, 0xF6, 0x57, 0}, 0x04, {0x01, 0x00, 0xF5, 0x57, 0}};
const Design CYMBAL = {{0x0F, 0x00, 0xF2, 0x24, 0}, 0x0E, {0x0E, 0x02, 0xF2, 0x24, 0}};
const Design WOOD = {{0x04, 0x14, 0xF9, 0x79, 0}, 0x06, {0x01, 0x00, 0xF8, 0x78, 0}};

// The OPL3's four-operator pad (program 88): four operators in series, the
// last the carrier.
const FmOperator PAD4[4] = {{0x21, 0x1E, 0x62, 0x14, 0}, {0x21, 0x24, 0x63, 0x14, 0},
                            {0x22, 0x1C, 0x53, 0x15, 0}, {0x21, 0x00, 0x53, 0x16, 0}};
constexpr uint8_t PAD4_PROGRAM = 88;

constexpr uint8_t FIRST_DRUM = 35, LAST_DRUM = 81;

std::vector<uint8_t> record_of(uint8_t pitch, const Design& d) { return fm_record(pitch, d.modulator, d.connection, d.carrier); }

std::vector<uint8_t> drum_record(int note) {
  switch (note) {
    case 35: return record_of(24, KICK);
    case 36: return record_of(28, KICK);
    case 38: case 40: return record_of(60, SNARE);
    case 37: case 39: return record_of(72, SNARE);
    case 42: case 44: return record_of(96, CLOSED_HAT);
    case 46: return record_of(96, OPEN_HAT);
    case 41: return record_of(38, TOM);
    case 43: return record_of(41, TOM);
    case 45: return record_of(45, TOM);
    case 47: return record_of(48, TOM);
    case 48: return record_of(52, TOM);
    case 50: return record_of(55, TOM);
    case 49: case 51: case 52: case 53: case 55: case 57: case 59: return record_of(90, CYMBAL);
    default: return record_of(uint8_t(note), WOOD);
  }
}

// --- the tune --------------------------------------------------------------------------
constexpr uint16_t DIVISION = 96;
constexpr uint32_t BEAT = DIVISION, BAR = 4 * BEAT;
// A beat of rest before the first note: the notes fall on ticks of their own.
constexpr uint32_t PICKUP = BEAT;
enum Channel { MELODY = 0, BASS = 1, PAD = 2, TOMS = 3, CHOIR = 4, DRUMS = 9 };
enum Drum { KICK_NOTE = 36, SNARE_NOTE = 38, CLAP_NOTE = 39, HAT_NOTE = 42, TOM_NOTE = 45, CRASH_NOTE = 49 };

// The bass's pan lies where an OPL3 plays each note on two voices, the far
// side quieter; the melodic toms (program 117) are played as a sample of the
// effect list, the choir on the OPL3's four-operator pad (an OPL2 leaves it out).
const TunePart PARTS[] = {{MELODY, 73, 110, 64}, {BASS, 33, 100, 32}, {PAD, 48, 76, 116},
                      {TOMS, 117, 100, 64},  {CHOIR, PAD4_PROGRAM, 70, 64}, {DRUMS, 0, 100, 64}};

// Bars of the tune: A (C), B (Am), then C (F) and D (G) looped, then E (C).
struct Bar {
  int melody[4];   // quarter notes, 0 = held from the one before
  int bass[4];
  int pad[3];      // a chord held for the bar
};
const Bar BARS[] = {
    {{76, 79, 84, 79}, {48, 48, 43, 43}, {60, 64, 67}},
    {{81, 79, 76, 74}, {45, 45, 40, 40}, {57, 60, 64}},
    {{77, 81, 84, 0}, {41, 41, 48, 48}, {53, 57, 60}},
    {{83, 81, 79, 74}, {43, 43, 50, 50}, {55, 59, 62}},
};

void add_bar(Tune& t, const Bar& bar, uint32_t at) {
  for (int q = 0; q < 4; ++q) {
    t.notes.push_back({at + q * BEAT, BEAT - 16, BASS, bar.bass[q], q % 2 ? 84 : 104});
    if (!bar.melody[q]) continue;
    int beats = 1;
    while (q + beats < 4 && !bar.melody[q + beats]) ++beats;
    t.notes.push_back({at + q * BEAT, beats * BEAT - 16, MELODY, bar.melody[q], 100});
  }
  for (int n : bar.pad) t.notes.push_back({at, BAR - 16, PAD, n, 70});
  for (int q = 0; q < 4; ++q) {
    t.notes.push_back({at + q * BEAT, BEAT / 2, DRUMS, q % 2 ? SNARE_NOTE : KICK_NOTE, q % 2 ? 96 : 110});
    for (int e = 0; e < 2; ++e) t.notes.push_back({at + q * BEAT + e * BEAT / 2, BEAT / 4, DRUMS, HAT_NOTE, e ? 60 : 80});
  }
}

uint16_t divisor_of(uint32_t tempo, uint32_t division) {
  uint64_t d = uint64_t(tempo) * 119 / (uint64_t(division) * 100);
  return uint16_t(std::min<uint64_t>(d, 0xFFFF));
}

}  // namespace

std::vector<uint8_t> fm_record(uint8_t pitch, const FmOperator& modulator, uint8_t connection,
                               const FmOperator& carrier) {
  std::vector<uint8_t> r = {0, pitch};
  put_operator(r, modulator);
  r.push_back(connection);
  put_operator(r, carrier);
  r.resize(RECORD_SIZE, 0);
  return r;
}

std::vector<uint8_t> fm_record_four(uint8_t pitch, const FmOperator ops[4], uint8_t connection, uint8_t connection2) {
  std::vector<uint8_t> r = {1, pitch};
  put_operator(r, ops[0]);
  r.push_back(connection);
  put_operator(r, ops[1]);
  put_operator(r, ops[2]);
  r.push_back(connection2);
  put_operator(r, ops[3]);
  return r;
}

std::vector<uint8_t> fm_record_empty() {
  std::vector<uint8_t> r(RECORD_SIZE, 0);
  r[0] = 0xFF;
  return r;
}

std::vector<uint8_t> fm_bank_file(const std::vector<std::vector<uint8_t>>& melodic, uint8_t first_drum,
                                  const std::vector<std::vector<uint8_t>>& drums) {
  std::vector<uint8_t> out(BANK_HEADER_SIZE, 0);
  const char title[] = "Vantle! FM instrument bank";
  std::copy(title, title + sizeof title - 1, out.begin());
  out[0x20] = uint8_t(melodic.size());
  out[0x21] = uint8_t(melodic.size() >> 8);
  out[0x22] = uint8_t(drums.size());
  out[0x26] = first_drum;
  for (const auto& r : melodic) out.insert(out.end(), r.begin(), r.end());
  for (const auto& r : drums) out.insert(out.end(), r.begin(), r.end());
  return out;
}

void setup_fm_records(std::vector<std::vector<uint8_t>>* melodic, uint8_t* first_drum,
                      std::vector<std::vector<uint8_t>>* drums) {
  for (int program = 0; program < 128; ++program)
    melodic->push_back(program == PAD4_PROGRAM ? fm_record_four(0, PAD4, 0x06, 0x00) : record_of(0, FAMILIES[program / 8]));
  *first_drum = FIRST_DRUM;
  for (int note = FIRST_DRUM; note <= LAST_DRUM; ++note) drums->push_back(drum_record(note));
}

std::vector<uint8_t> setup_fm_bank() {
  std::vector<std::vector<uint8_t>> melodic, drums;
  uint8_t first = 0;
  setup_fm_records(&melodic, &first, &drums);
  return fm_bank_file(melodic, first, drums);
}

Tune setup_test_tune() {
  Tune t;
  t.division = DIVISION;
  t.parts.assign(std::begin(PARTS), std::end(PARTS));
  // A melodic tom in the pickup, alone, at the sample's own pitch.
  t.notes.push_back({PICKUP / 4, PICKUP / 2, TOMS, 45, 100});
  // The choir over the first two bars.
  t.notes.push_back({PICKUP, BAR - 16, CHOIR, 72, 90});
  t.notes.push_back({PICKUP + BAR, BAR - 16, CHOIR, 69, 90});
  uint32_t at = PICKUP;
  for (int b = 0; b < 4; ++b, at += BAR) add_bar(t, BARS[b], at);
  // The loop: bars C and D twice, at a livelier tempo.
  t.loop_start = PICKUP + 2 * BAR;
  t.loop_end = at;
  t.loop_count = 2;
  t.tempi = {{0, 500000}, {t.loop_start, 400000}};
  // The close: a C chord with the crash, the bass falling an octave.
  t.notes.push_back({at, 3 * BEAT - 16, MELODY, 84, 100});
  t.notes.push_back({at, 2 * BEAT - 16, BASS, 48, 104});
  t.notes.push_back({at + 2 * BEAT, 2 * BEAT - 16, BASS, 36, 104});
  for (int n : {60, 64, 67}) t.notes.push_back({at, BAR - 16, PAD, n, 70});
  t.notes.push_back({at, BAR - 16, CHOIR, 72, 90});
  // The crash, then each drum sample of the effect list on its own.
  t.notes.push_back({at, BEAT, DRUMS, CRASH_NOTE, 110});
  t.notes.push_back({at, BEAT / 2, DRUMS, KICK_NOTE, 110});
  t.notes.push_back({at + BEAT, BEAT / 2, DRUMS, CLAP_NOTE, 100});
  t.notes.push_back({at + BEAT * 7 / 4, BEAT / 4, DRUMS, HAT_NOTE, 90});
  t.notes.push_back({at + 2 * BEAT, BEAT / 2, DRUMS, SNARE_NOTE, 100});
  t.notes.push_back({at + 3 * BEAT, BEAT / 2, DRUMS, TOM_NOTE, 110});
  t.end = at + BAR;
  return t;
}

std::vector<MidiTrack> tune_tracks(const Tune& tune) {
  std::vector<MidiTrack> tracks(1);
  MidiTrack& conductor = tracks[0];
  const char name[] = "Vantle test tune";
  conductor.push_back(smf_meta(0, 0x03, std::vector<uint8_t>(name, name + sizeof name - 1)));
  conductor.push_back(smf_meta(0, 0x58, {4, 2, 24, 8}));
  for (const TuneTempo& tempo : tune.tempi) conductor.push_back(smf_tempo(tempo.tick, tempo.microseconds_per_quarter));
  for (const TunePart& p : tune.parts) {
    MidiTrack track;
    track.push_back(smf_controller(0, p.channel, 121, 0));
    track.push_back(smf_controller(0, p.channel, 7, p.volume));
    track.push_back(smf_controller(0, p.channel, 10, p.pan));
    if (p.channel != DRUMS) track.push_back(smf_program(0, p.channel, p.program));
    if (p.channel == MELODY) track.push_back(smf_controller(tune.loop_start, MELODY, 116, tune.loop_count));
    for (const TuneNote& n : tune.notes) {
      if (n.channel != p.channel) continue;
      track.push_back(smf_note_on(n.tick, n.channel, n.note, n.velocity));
      // Note ends as note-ons of velocity 0, as many files write them.
      track.push_back({n.tick + n.length, {uint8_t(0x90 | n.channel), uint8_t(n.note), 0}});
    }
    // The loop end comes last at its tick: every note of the body has ended.
    if (p.channel == MELODY) track.push_back(smf_controller(tune.loop_end, MELODY, 117, 127));
    tracks.push_back(track);
  }
  for (MidiTrack& track : tracks) track.push_back(smf_meta(tune.end, 0x2F, {}));
  return tracks;
}

std::vector<uint8_t> setup_test_mid() {
  Tune tune = setup_test_tune();
  SmfFileOptions options;
  options.end_of_track = false;  // the tracks carry their own, at the tune's end
  return smf_file(tune.division, tune_tracks(tune), options);
}

std::vector<TuneNote> tune_unrolled(const Tune& tune) {
  std::vector<TuneNote> out;
  uint32_t body = tune.loop_end - tune.loop_start;
  for (const TuneNote& n : tune.notes) {
    if (n.tick < tune.loop_start) {
      out.push_back(n);
    } else if (n.tick < tune.loop_end) {
      for (int k = 0; k < tune.loop_count; ++k) out.push_back({n.tick + uint32_t(k) * body, n.length, n.channel, n.note, n.velocity});
    } else {
      out.push_back({n.tick + uint32_t(tune.loop_count - 1) * body, n.length, n.channel, n.note, n.velocity});
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const TuneNote& a, const TuneNote& b) { return a.tick < b.tick; });
  return out;
}

uint64_t tune_counts_at(const Tune& tune, uint32_t unrolled_tick) {
  // Tempo changes lie outside the loop body or at its start, where a repeat keeps them.
  uint64_t counts = 0;
  uint32_t at = 0;
  uint16_t divisor = divisor_of(500000, tune.division);
  uint32_t body = tune.loop_end - tune.loop_start;
  for (const TuneTempo& tempo : tune.tempi) {
    uint32_t tick = tempo.tick >= tune.loop_end ? tempo.tick + uint32_t(tune.loop_count - 1) * body : tempo.tick;
    if (tick > unrolled_tick) break;
    counts += uint64_t(tick - at) * divisor;
    at = tick;
    divisor = divisor_of(tempo.microseconds_per_quarter, tune.division);
  }
  return counts + uint64_t(unrolled_tick - at) * divisor;
}

}  // namespace tools
