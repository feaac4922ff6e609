// setup's music test files of our own: test.mid (a short tune with a tempo
// change, a drum track and a loop) and an FM instrument bank with melodic and
// drum records of our own design. The tune's description is also what the
// tests expect to hear.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/formats/midi_writer.h"

namespace tools {

// --- FM instrument records and banks -------------------------------------------------
// One operator's registers 0x20, 0x40, 0x60, 0x80 and 0xE0.
struct FmOperator {
  uint8_t character;        // AM, vibrato, sustain, key scaling, multiple
  uint8_t level;            // key scale level, total level (attenuation)
  uint8_t attack_decay;
  uint8_t sustain_release;
  uint8_t wave;
};

// A two-operator record: `pitch` is the transpose (melodic) or the note played
// (drum); `connection` is register 0xC0's feedback and connection.
std::vector<uint8_t> fm_record(uint8_t pitch, const FmOperator& modulator, uint8_t connection,
                               const FmOperator& carrier);
// A four-operator record (OPL3): operators 1 and 2 with `connection`, 3 and 4
// with `connection2`.
std::vector<uint8_t> fm_record_four(uint8_t pitch, const FmOperator ops[4], uint8_t connection, uint8_t connection2);
// An empty record (byte 0 = 0xFF).
std::vector<uint8_t> fm_record_empty();
// A bank file: header, the melodic records (program p is record p), the drum
// records (note first_drum + k is record k).
std::vector<uint8_t> fm_bank_file(const std::vector<std::vector<uint8_t>>& melodic, uint8_t first_drum,
                                  const std::vector<std::vector<uint8_t>>& drums);

// Our General MIDI bank: 128 programs (one design per family of eight) and the
// drum notes 35 to 81.
std::vector<uint8_t> setup_fm_bank();
// Its records: the melodic ones by program, the drum ones from note *first_drum.
void setup_fm_records(std::vector<std::vector<uint8_t>>* melodic, uint8_t* first_drum,
                      std::vector<std::vector<uint8_t>>* drums);

// --- the tune -------------------------------------------------------------------------
struct TuneNote {
  uint32_t tick;  // note start
  uint32_t length;
  int channel, note, velocity;
};
// A channel's part: its program, volume (controller 7) and pan (controller 10).
struct TunePart {
  int channel, program, volume, pan;
};
struct TuneTempo {
  uint32_t tick;
  uint32_t microseconds_per_quarter;
};
struct Tune {
  uint16_t division;
  std::vector<TunePart> parts;
  std::vector<TuneTempo> tempi;
  std::vector<TuneNote> notes;
  uint32_t loop_start, loop_end;  // ticks of controllers 116 and 117 (channel 0)
  int loop_count;                  // controller 116's value: the body plays this often
  uint32_t end;                    // tick of the end of the tracks
};
Tune setup_test_tune();
// The file's tracks: a conductor track (name, time signature, tempi) and one
// track per channel with its controls, notes and the loop controllers.
std::vector<MidiTrack> tune_tracks(const Tune& tune);
std::vector<uint8_t> setup_test_mid();
// The note starts as they sound, the loop body repeated: tick on the
// unrolled timeline, channel, note.
std::vector<TuneNote> tune_unrolled(const Tune& tune);
// Timer counts of the sequencer (1,193,182 a second) from the song's start to
// an unrolled tick, with the tempo's divisor worked out as the sequencer does.
uint64_t tune_counts_at(const Tune& tune, uint32_t unrolled_tick);

}  // namespace tools
