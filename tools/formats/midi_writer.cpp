/*
 * Builds Standard MIDI File bytes. Helpers make single events with big-endian fields, and smf_file
 * writes the MThd header, then for each track a copy sorted by tick whose events become delta
 * times plus their bytes, with running status and an end-of-track event as the options choose.
 */
#include "tools/formats/midi_writer.h"

#include <algorithm>

namespace tools {

namespace {

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

void append(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

// Groups of 7 bits from the lowest up, each later one put in front with the top bit set: 200
// becomes 0x81 0x48, and 0 one byte 0x00.
std::vector<uint8_t> smf_number(uint32_t value) {
  std::vector<uint8_t> v = {uint8_t(value & 0x7F)};
  while (value >>= 7) v.insert(v.begin(), uint8_t(0x80 | (value & 0x7F)));
  return v;
}

MidiEvent smf_note_on(uint32_t tick, int channel, int note, int velocity) {
  return {tick, {uint8_t(0x90 | channel), uint8_t(note), uint8_t(velocity)}};
}

MidiEvent smf_note_off(uint32_t tick, int channel, int note) {
  return {tick, {uint8_t(0x80 | channel), uint8_t(note), 64}};
}

MidiEvent smf_controller(uint32_t tick, int channel, int controller, int value) {
  return {tick, {uint8_t(0xB0 | channel), uint8_t(controller), uint8_t(value)}};
}

MidiEvent smf_program(uint32_t tick, int channel, int program) {
  return {tick, {uint8_t(0xC0 | channel), uint8_t(program)}};
}

MidiEvent smf_tempo(uint32_t tick, uint32_t microseconds_per_quarter) {
  // Three bytes, most significant first; bits above 24 are dropped.
  uint32_t t = microseconds_per_quarter;
  return smf_meta(tick, 0x51, {uint8_t(t >> 16), uint8_t(t >> 8), uint8_t(t)});
}

MidiEvent smf_meta(uint32_t tick, uint8_t type, const std::vector<uint8_t>& data) {
  MidiEvent e{tick, {0xFF, type}};
  append(e.bytes, smf_number(uint32_t(data.size())));
  append(e.bytes, data);
  return e;
}

std::vector<uint8_t> smf_file(uint16_t division, const std::vector<MidiTrack>& tracks,
                               const SmfFileOptions& options) {
  std::vector<uint8_t> out = {'M', 'T', 'h', 'd'};
  put32(out, 6);
  put16(out, options.format);
  put16(out, uint16_t(tracks.size()));
  put16(out, division);
  for (MidiTrack track : tracks) {
    std::stable_sort(track.begin(), track.end(), [](const MidiEvent& a, const MidiEvent& b) { return a.tick < b.tick; });
    std::vector<uint8_t> body;
    uint32_t last_tick = 0;
    int last_status = -1;
    for (const MidiEvent& e : track) {
      // The track is sorted, so the delta never goes below zero.
      append(body, smf_number(e.tick - last_tick));
      last_tick = e.tick;
      size_t from = 0;
      uint8_t first = e.bytes.empty() ? 0 : e.bytes[0];
      // A repeated channel status (0x80-0xEF) may be left out, while meta and system events (0xF0
      // and up) reset it; an event starting with a data byte, or with no bytes, leaves it as it
      // was.
      if (first >= 0x80 && first < 0xF0) {
        if (options.running_status && first == last_status) from = 1;
        last_status = first;
      } else if (first >= 0xF0) {
        last_status = -1;
      }
      body.insert(body.end(), e.bytes.begin() + long(from), e.bytes.end());
    }
    // Delta 0, so it comes at the last event's tick.
    if (options.end_of_track) append(body, {0x00, 0xFF, 0x2F, 0x00});
    append(out, {'M', 'T', 'r', 'k'});
    put32(out, uint32_t(body.size()));
    append(out, body);
  }
  return out;
}

}  // namespace tools
