// Writer of Standard MIDI Files: tracks of events at absolute ticks, written
// as MThd and MTrk chunks with delta times. Host-side; the sample tune and
// the tests' fixtures use it.
#pragma once
#include <cstdint>
#include <vector>

namespace tools {

struct MidiEvent {
  uint32_t tick;
  std::vector<uint8_t> bytes;  // as the track stores them: status (or none), data
};
using MidiTrack = std::vector<MidiEvent>;

// A variable-length number: 7 bits a byte, most significant first.
std::vector<uint8_t> smf_number(uint32_t value);

// Events of a track by name.
MidiEvent smf_note_on(uint32_t tick, int channel, int note, int velocity);
MidiEvent smf_note_off(uint32_t tick, int channel, int note);
MidiEvent smf_controller(uint32_t tick, int channel, int controller, int value);
MidiEvent smf_program(uint32_t tick, int channel, int program);
MidiEvent smf_tempo(uint32_t tick, uint32_t microseconds_per_quarter);
MidiEvent smf_meta(uint32_t tick, uint8_t type, const std::vector<uint8_t>& data);

struct SmfFileOptions {
  uint16_t format = 1;
  bool end_of_track = true;     // each track ends with its end-of-track event
  bool running_status = true;   // a status byte equal to the last one is left out
};

// The file; the events of each track are written in tick order (stable).
std::vector<uint8_t> smf_file(uint16_t division, const std::vector<MidiTrack>& tracks,
                               const SmfFileOptions& options = {});

}  // namespace tools
