// Reading a Standard MIDI File whole and merging its tracks. At each tick the
// merge makes three passes over the tracks' due events: everything that is not
// a note start first, then the melodic note starts, then the drum note starts,
// so that programs and controllers are in place before the notes that need them.
#include "sounddrv/midi_file_loader.h"

#include <cstring>
#include <initializer_list>

#include "platform/kits/crt.h"
#include "platform/machine/memory.h"
#include "sounddrv/songs.h"
#include "sounddrv/sound_blocks.h"

namespace sounddrv {

namespace {

constexpr uint32_t CHUNK_HEADER = 8;
constexpr uint32_t SMF_HEADER_FIELDS = 6;  // format, track count, division
constexpr uint32_t MAX_NUMBER = 0x0FFFFFFF;  // what four bytes of seven bits hold
constexpr uint8_t META = 0xFF, META_END_OF_TRACK = 0x2F, META_TEMPO = 0x51;
constexpr uint8_t SYSEX = 0xF0, SYSEX_CONTINUED = 0xF7;
constexpr int NO_STATUS = -1;

enum Pass { NOT_NOTE_STARTS = 1, MELODIC_NOTE_STARTS = 2, DRUM_NOTE_STARTS = 3 };

struct Track {
  uint32_t data;    // block (linear), 0 for an empty chunk
  uint32_t length;
  uint32_t pos;     // offset of the next event
  uint32_t next_tick;
  uint8_t status;
  bool ended;       // its end-of-track event was met; bytes after it are ignored
  bool has_bytes() const { return !ended && pos < length; }
};

struct Loader {
  Track tracks[SMF_MAX_TRACKS];
  int count = 0;
  uint32_t header = 0;
  bool borrowed = false;  // the tracks lie in the caller's image: nothing to free
  uint32_t out = 0, out_size = 0, out_pos = 0;
  uint32_t tick = 0, last_tick = 0;
  int last_status = NO_STATUS;
  bool damaged = false;

  uint8_t at(const Track& t, uint32_t offset) const { return pc::peek8(t.data + offset); }

  void put(uint8_t b) {
    if (out_pos >= out_size) {
      damaged = true;
      return;
    }
    pc::poke8(out + out_pos++, b);
  }
  void put_number(uint32_t v) {
    uint8_t bytes[4];
    int n = 0;
    do {
      bytes[n++] = uint8_t(v & 0x7F);
      v >>= 7;
    } while (v && n < 4);
    while (n > 1) put(uint8_t(bytes[--n] | 0x80));
    put(bytes[0]);
  }
  // The delta of an event written at the current tick.
  void put_delta() {
    uint32_t delta = tick - last_tick;
    if (delta > MAX_NUMBER) damaged = true;
    put_number(delta);
    last_tick = tick;
  }
  void put_bytes(const Track& t, uint32_t from, uint32_t to) {
    for (uint32_t i = from; i < to; ++i) put(at(t, i));
  }

  // A variable-length number inside the track; false when it runs past the
  // track's end or over four bytes.
  bool read_number(const Track& t, uint32_t* pos, uint32_t* value) const {
    uint32_t v = 0;
    for (int n = 0; n < 4; ++n) {
      if (*pos >= t.length) return false;
      uint8_t b = at(t, (*pos)++);
      v = v << 7 | (b & 0x7F);
      if (!(b & 0x80)) {
        *value = v;
        return true;
      }
    }
    return false;
  }
  bool fits(const Track& t, uint32_t pos, uint32_t n) const { return n <= t.length && pos <= t.length - n; }

  // One pass over the events of `t` due at the current tick, from a copy of its
  // state; the last pass keeps the state it reaches.
  void walk(Track& t, Pass pass) {
    Track c = t;
    while (!damaged && c.has_bytes() && c.next_tick <= tick) {
      uint32_t start = c.pos;
      uint8_t b = at(c, c.pos);
      if (b == META) {
        uint32_t pos = c.pos + 2, length = 0;
        if (!fits(c, c.pos, 2) || !read_number(c, &pos, &length) || !fits(c, pos, length)) {
          damaged = true;
          break;
        }
        uint8_t type = at(c, c.pos + 1);
        c.pos = pos + length;
        if (type == META_END_OF_TRACK) {
          c.ended = true;
          break;
        }
        if (type == META_TEMPO && pass == NOT_NOTE_STARTS) {
          put_delta();
          put_bytes(c, start, c.pos);
          last_status = NO_STATUS;
        }
      } else if (b == SYSEX || b == SYSEX_CONTINUED) {
        uint32_t pos = c.pos + 1, length = 0;
        if (!read_number(c, &pos, &length) || !fits(c, pos, length)) {
          damaged = true;
          break;
        }
        c.pos = pos + length;
        if (pass == NOT_NOTE_STARTS) {
          put_delta();
          put_bytes(c, start, c.pos);
          last_status = NO_STATUS;
        }
      } else if (b > SYSEX) {
        // System common bytes: a song position carries two data bytes, a song select one.
        uint32_t skip = b == 0xF2 ? 2 : b == 0xF3 ? 1 : 0;
        if (!fits(c, c.pos, 1 + skip)) {
          damaged = true;
          break;
        }
        c.pos += 1 + skip;
      } else {
        if (b & 0x80) c.status = at(c, c.pos++);
        uint8_t kind = c.status & 0xF0, channel = c.status & 0x0F;
        uint32_t n = uint32_t(midi_message_length(kind));
        if (!fits(c, c.pos, n)) {
          damaged = true;
          break;
        }
        for (uint32_t i = 0; i < n; ++i)
          if (at(c, c.pos + i) & 0x80) damaged = true;
        bool note_start = kind == 0x90 && at(c, c.pos + 1) != 0;
        bool wanted = pass == NOT_NOTE_STARTS ? !note_start
                      : pass == MELODIC_NOTE_STARTS ? note_start && channel != DRUM_CHANNEL
                                                   : note_start && channel == DRUM_CHANNEL;
        if (wanted) {
          put_delta();
          if (c.status != last_status) put(c.status);
          last_status = c.status;
          put_bytes(c, c.pos, c.pos + n);
        }
        c.pos += n;
      }
      // A track may end without its end-of-track event.
      if (c.pos >= c.length) break;
      uint32_t delta = 0;
      if (!read_number(c, &c.pos, &delta)) {
        damaged = true;
        break;
      }
      c.next_tick += delta;
    }
    if (pass == DRUM_NOTE_STARTS) t = c;
  }

  void merge() {
    while (!damaged) {
      bool any = false;
      uint32_t next = 0;
      for (int i = 0; i < count; ++i) {
        if (!tracks[i].has_bytes()) continue;
        if (!any || tracks[i].next_tick < next) next = tracks[i].next_tick;
        any = true;
      }
      if (!any) break;
      tick = next;
      for (Pass pass : {NOT_NOTE_STARTS, MELODIC_NOTE_STARTS, DRUM_NOTE_STARTS})
        for (int i = 0; i < count && !damaged; ++i)
          if (tracks[i].has_bytes()) walk(tracks[i], pass);
    }
    for (uint8_t b : SONG_STREAM_END) put(b);
  }

  void release_inputs() {
    if (!borrowed) {
      for (int i = 0; i < count; ++i) sound_block_free(tracks[i].data);
      sound_block_free(header);
    }
    count = 0;
    header = 0;
  }
};

uint32_t big_endian(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | p[i];
  return v;
}

// A chunk header: its tag and length; false on a short read or another tag.
bool read_chunk_header(int handle, const char* tag, uint32_t* length) {
  uint8_t head[CHUNK_HEADER];
  if (crt::read(handle, head, CHUNK_HEADER) != int(CHUNK_HEADER)) return false;
  if (std::memcmp(head, tag, 4) != 0) return false;
  *length = big_endian(head + 4, 4);
  return true;
}

// A block of `length` bytes read from the file (0 with nothing taken on failure).
bool read_block(int handle, uint32_t length, uint32_t* block) {
  *block = 0;
  if (length == 0) return true;
  uint32_t b = sound_block_alloc(length);
  if (!b) return false;
  if (crt::read(handle, pc::linear(b), length) != int(length)) {
    sound_block_free(b);
    return false;
  }
  *block = b;
  return true;
}

Loader loader;

bool read_file(int handle, Loader& l, uint32_t* division) {
  uint32_t header_length = 0;
  if (!read_chunk_header(handle, "MThd", &header_length) || header_length < SMF_HEADER_FIELDS) return false;
  long file_length = crt::filelength(handle);
  if (file_length <= 0 || uint64_t(file_length) * 2 > 0xFFFFFFFFu) return false;
  l.out_size = uint32_t(file_length) * 2;
  l.out = sound_block_alloc(l.out_size);
  if (!l.out || !read_block(handle, header_length, &l.header)) return false;
  uint8_t fields[SMF_HEADER_FIELDS];
  for (uint32_t i = 0; i < SMF_HEADER_FIELDS; ++i) fields[i] = pc::peek8(l.header + i);
  uint32_t tracks = big_endian(fields + 2, 2);
  *division = big_endian(fields + 4, 2);
  if (tracks > uint32_t(SMF_MAX_TRACKS)) return false;
  for (uint32_t i = 0; i < tracks; ++i) {
    Track& t = l.tracks[l.count];
    t = Track{};
    if (!read_chunk_header(handle, "MTrk", &t.length) || !read_block(handle, t.length, &t.data)) return false;
    ++l.count;
    t.status = 0x90;
    if (t.length && !l.read_number(t, &t.pos, &t.next_tick)) return false;
  }
  return true;
}

// The chunks of an image in memory, checked against its length: the tracks
// point into the image.
bool read_image(uint32_t image, uint32_t length, Loader& l, uint32_t* division) {
  uint32_t at = 0;
  auto chunk = [&](const char* tag, uint32_t* size) {
    if (length - at < CHUNK_HEADER) return false;
    uint8_t head[CHUNK_HEADER];
    for (uint32_t i = 0; i < CHUNK_HEADER; ++i) head[i] = pc::peek8(image + at + i);
    if (std::memcmp(head, tag, 4) != 0) return false;
    *size = big_endian(head + 4, 4);
    at += CHUNK_HEADER;
    return *size <= length - at;
  };
  uint32_t header_length = 0;
  if (!chunk("MThd", &header_length) || header_length < SMF_HEADER_FIELDS) return false;
  uint8_t fields[SMF_HEADER_FIELDS];
  for (uint32_t i = 0; i < SMF_HEADER_FIELDS; ++i) fields[i] = pc::peek8(image + at + i);
  at += header_length;
  uint32_t tracks = big_endian(fields + 2, 2);
  *division = big_endian(fields + 4, 2);
  if (tracks > uint32_t(SMF_MAX_TRACKS)) return false;
  for (uint32_t i = 0; i < tracks; ++i) {
    Track& t = l.tracks[l.count];
    t = Track{};
    if (!chunk("MTrk", &t.length)) return false;
    t.data = t.length ? image + at : 0;
    at += t.length;
    ++l.count;
    t.status = 0x90;
    if (t.length && !l.read_number(t, &t.pos, &t.next_tick)) return false;
  }
  return true;
}

}  // namespace

uint32_t smf_image_length(uint32_t image, uint32_t limit) {
  uint32_t at = 0, tracks = 0;
  for (uint32_t n = 0;; ++n) {
    if (limit - at < CHUNK_HEADER) return 0;
    uint8_t head[CHUNK_HEADER];
    for (uint32_t i = 0; i < CHUNK_HEADER; ++i) head[i] = pc::peek8(image + at + i);
    if (std::memcmp(head, n ? "MTrk" : "MThd", 4) != 0) return 0;
    uint32_t size = big_endian(head + 4, 4);
    if (size > limit - at - CHUNK_HEADER) return 0;
    if (n == 0) {
      if (size < SMF_HEADER_FIELDS) return 0;
      tracks = uint32_t(pc::peek8(image + at + CHUNK_HEADER + 2)) << 8 | pc::peek8(image + at + CHUNK_HEADER + 3);
    }
    at += CHUNK_HEADER + size;
    if (n == tracks) return at;
  }
}

uint32_t smf_merge_image(uint32_t image, uint32_t length, uint32_t out, uint32_t out_size, uint32_t* division,
                         uint32_t* song_ticks) {
  Loader& l = loader;
  l = Loader{};
  l.borrowed = true;
  l.out = out;
  l.out_size = out_size;
  uint32_t file_division = 0;
  bool read = read_image(image, length, l, &file_division);
  if (read) l.merge();
  l.release_inputs();
  if (!read || l.damaged) return 0;
  *division = file_division;
  *song_ticks = l.last_tick;
  return l.out_pos;
}

uint32_t stream_read_number(uint32_t at, uint32_t* value) {
  uint32_t v = 0;
  for (int n = 0; n < 4; ++n) {
    uint8_t b = pc::peek8(at++);
    v = v << 7 | (b & 0x7F);
    if (!(b & 0x80)) break;
  }
  *value = v;
  return at;
}

uint32_t smf_load(const char* file_name, uint32_t* division, uint32_t* stream_length, uint32_t* song_ticks) {
  // Read-only: the file may lie on a CD, and nothing is written to it.
  int handle = crt::open(file_name, crt::O_RDONLY | crt::O_BINARY);
  if (handle < 0) return 0;
  Loader& l = loader;
  l = Loader{};
  uint32_t file_division = 0;
  bool read = read_file(handle, l, &file_division);
  crt::close(handle);
  if (read) l.merge();
  l.release_inputs();
  uint32_t stream = 0;
  if (read && !l.damaged) stream = sound_block_realloc(l.out, l.out_pos);
  if (!stream) {
    sound_block_free(l.out);
    return 0;
  }
  *division = file_division;
  *stream_length = l.out_pos;
  *song_ticks = l.last_tick;
  return stream;
}

}  // namespace sounddrv
