// The MIDI drivers: General MIDI and Roland modules on an MPU-401, and the FM
// chip with instrument banks in the sound library's format, through the
// library's music devices; songs from Standard MIDI Files in memory, merged
// into a room of the kit's own and played by the library's sequencer.
//
// On the FM chip the library adds a channel's volume to a note's velocity, so
// a volume of 0 would not silence it; the kit's FM driver plays controller 7
// as the library's expression, which scales a note's whole level.
#include <array>
#include <cstring>

#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/machine/ports.h"
#include "platform/services/dpmi.h"
#include "soundkit/kit_internal.h"
#include "soundkit/sound_kit.h"
#include "sounddrv/cards/mpu401.h"
#include "sounddrv/config_reader.h"
#include "sounddrv/dma_ring.h"
#include "sounddrv/fm_voices.h"
#include "sounddrv/midi_file_loader.h"
#include "sounddrv/opl_registers.h"
#include "sounddrv/songs.h"
#include "sounddrv/sound_config.h"

namespace soundkit {

namespace {

// Only one driver runs at a time, so its handle is always this value, and valid() compares against
// it.
constexpr uint32_t DRIVER_HANDLE = 1;
// Song handles are slot index plus one, so 1 or 2; each slot has its own room of SONG_ROOM bytes.
constexpr int SONGS = 2;
constexpr uint32_t SONG_ROOM = 65536;
constexpr uint8_t CC_VOLUME = 7, CC_EXPRESSION = 11, CC_SUSTAIN = 64, CC_ALL_NOTES_OFF = 123;

// The FM driver's instrument set: melodic records from one bank, drum
// records from another (or both from one), as one bank of the library's format.
constexpr uint32_t BANK_RECORDS = 128;
// The melodic and drum halves are kept apart so a later image can replace one half alone; bank is
// rebuilt from both on every midi_instruments call.
struct FmSet {
  uint8_t melodic[BANK_RECORDS][sounddrv::FM_RECORD_SIZE];
  uint8_t drums[BANK_RECORDS][sounddrv::FM_RECORD_SIZE];
  // What the library plays from: header, melodic records, drum records.
  uint8_t bank[sounddrv::FM_BANK_HEADER_SIZE + 2 * BANK_RECORDS * sounddrv::FM_RECORD_SIZE];
};
pc::Static<FmSet> fm_set;
// Counts of the halves now held; an image with no drums keeps the earlier drums and their first
// note, and likewise for melodic records.
uint16_t fm_melodic = 0, fm_drums = 0, fm_first_drum = 0;

using SongRoom = std::array<uint8_t, SONG_ROOM>;
pc::Static<SongRoom> song_room_0, song_room_1;
// Maps a slot index to its room's linear address: 0 gives room 0, anything else room 1.
uint32_t song_room(int i) { return i ? song_room_1.addr() : song_room_0.addr(); }

// used marks a prepared slot; started marks a song handed to song_play, and library holds a real
// handle only while started is true.
struct Song {
  bool used, started;
  uint16_t library;  // the library's song handle
  uint32_t length, division;
};
Song songs[SONGS];

bool system_started = false;
bool driver_running = false;
uint16_t driver_type = 0;
uint16_t volume_option = 0;
// Tracks the lock state so lock_rooms locks or unlocks each region once, however often it is
// called.
bool rooms_locked = false;

// True only while a driver runs and it is the FM type; module drivers take the other paths.
bool fm() { return driver_running && driver_type == MIDI_FM; }
bool valid(uint32_t handle) { return driver_running && handle == DRIVER_HANDLE; }

// Rooms and the instrument set are read by the sequencer at interrupt time.
void lock_rooms(bool lock) {
  if (lock == rooms_locked) return;
  // Both calls take the same arguments, so one pointer serves the rooms and the instrument set
  // alike.
  int (*call)(uint32_t, uint32_t) = lock ? sounddrv::lock_region : sounddrv::unlock_region;
  call(song_room_0.addr(), SONG_ROOM);
  call(song_room_1.addr(), SONG_ROOM);
  call(fm_set.addr(), sizeof(FmSet));
  rooms_locked = lock;
}

// Controller 7 of every channel message in a song stream becomes
// controller 11 (the FM driver's channel volume, above).
void volume_as_expression(uint32_t stream, uint32_t length) {
  // at is an offset from stream; every read is checked against end, so a damaged stream stops the
  // walk early instead of reading past it.
  uint32_t at = 0, end = stream + length;
  // Running status starts as note-on, so a data byte before any status is read as a two-byte note
  // message.
  uint8_t status = 0x90;
  // Reads a variable-length number of at most 4 bytes, 7 bits each, high bit meaning more follows:
  // 0x81 0x00 gives 128; false on a fourth continued byte or at end.
  auto number = [&](uint32_t* v) {
    *v = 0;
    for (int n = 0; n < 4 && stream + at < end; ++n) {
      uint8_t b = pc::peek8(stream + at++);
      *v = *v << 7 | (b & 0x7F);
      if (!(b & 0x80)) return true;
    }
    return false;
  };
  while (stream + at < end) {
    uint32_t delta = 0, size = 0;
    // Each event starts with its delta time; a bad delta, or nothing after it, ends the walk.
    if (!number(&delta) || stream + at >= end) return;
    uint8_t b = pc::peek8(stream + at);
    // Meta event: 0xFF, type, length, data; the whole event is skipped, and end of track (0x2F)
    // stops the walk.
    if (b == 0xFF) {
      if (stream + at + 2 > end) return;
      uint8_t type = pc::peek8(stream + at + 1);
      at += 2;
      if (!number(&size)) return;
      at += size;
      if (type == 0x2F) return;
    } else if (b == 0xF0 || b == 0xF7) {
      ++at;
      if (!number(&size)) return;
      at += size;
    } else if (b > 0xF0) {
      ++at;
    } else {
      // A status byte becomes the running status; a data byte here reuses the last one and is the
      // message's first data byte.
      if (b & 0x80) {
        status = b;
        ++at;
      }
      uint8_t kind = status & 0xF0;
      uint32_t n = uint32_t(sounddrv::midi_message_length(kind));
      // A message cut off by the end stops the walk unchanged.
      if (stream + at + n > end) return;
      // Only the controller number changes; the value byte stays, so playback sends controller 11
      // with the volume's value.
      if (kind == 0xB0 && pc::peek8(stream + at) == CC_VOLUME) pc::poke8(stream + at, CC_EXPRESSION);
      at += n;
    }
  }
}

// One channel message on the FM chip, as the sequencer plays it.
void fm_message(uint8_t status, uint8_t d1, uint8_t d2) {
  // The low nibble is the channel, the high nibble the message kind.
  int ch = status & 0x0F;
  sounddrv::MidiChannel& c = sounddrv::midi_channels[ch];
  switch (status & 0xF0) {
    case 0x80: sounddrv::midi_note_off(d1, ch); break;
    case 0x90:
      // A note-on with velocity 0 is a note-off, as MIDI defines it.
      if (d2) sounddrv::midi_note_on(d1, ch, d2);
      else sounddrv::midi_note_off(d1, ch);
      break;
    case 0xB0:
      // Both controllers set the library's expression, then fm_channel_levels runs for that
      // channel.
      if (d1 == CC_VOLUME || d1 == CC_EXPRESSION) {
        sounddrv::channel_receive_expression(ch, d2);
        sounddrv::fm_channel_levels(ch);
      } else if (d1 == CC_SUSTAIN) {
        // Sustain is on at 64 and above; turning it off calls fm_sustain_release for the channel.
        c.sustain = d2 >= 64;
        if (!c.sustain) sounddrv::fm_sustain_release(ch);
      } else if (d1 == CC_ALL_NOTES_OFF) {
        sounddrv::fm_channel_notes_off(ch);
      }
      break;
    // A program change is only stored in the channel.
    case 0xC0: c.program = d1; break;
    case 0xE0:
      // 14-bit bend, d2 the high 7 bits, centered on 8192: d1 0 and d2 0x40 give 0; both 0x7F give
      // 8191; both 0 give -8192.
      c.pitch_bend = int16_t((d2 << 7 | d1) - 8192);
      // bend_range is scaled by 256, so 0x100 passes the bend through; 0x200 turns 8191 into
      // 8191*512>>8 = 16382.
      c.pitch_offset = c.bend_range == 0x100 ? c.pitch_bend : c.pitch_bend * c.bend_range >> 8;
      sounddrv::fm_channel_retune(ch);
      break;
    // Aftertouch and channel pressure are ignored.
    default: break;
  }
}

void stop_library_song(Song& s) {
  if (!s.started) return;
  // song_stop is called only while the library still reports a position; all notes go off in both
  // cases.
  if (sounddrv::song_position(s.library) != sounddrv::NO_POSITION) sounddrv::song_stop(s.library);
  sounddrv::midi_all_notes_off();
  s.started = false;
}

Song* song_of(uint32_t handle) {
  // Handle 0, a handle past SONGS, or a free slot gives nullptr.
  if (handle < 1 || handle > uint32_t(SONGS) || !songs[handle - 1].used) return nullptr;
  return &songs[handle - 1];
}

// A bank image the FM driver takes: its counts within the set's room and
// every record within the PC's memory and of a kind the chip plays.
bool bank_acceptable(uint32_t image, uint16_t* melodic, uint16_t* drums, uint16_t* first_drum) {
  using namespace sounddrv;
  // The header must lie in memory before its counts are read.
  if (!in_memory(image, FM_BANK_HEADER_SIZE)) return false;
  *melodic = pc::peek16(image + FM_BANK_MELODIC_COUNT);
  *drums = pc::peek8(image + FM_BANK_DRUM_COUNT);
  *first_drum = pc::peek8(image + FM_BANK_FIRST_DRUM);
  // Each count must fit the 128 records of its half, and the image must hold at least one record.
  if (*melodic > BANK_RECORDS || *drums > BANK_RECORDS || *melodic + *drums == 0) return false;
  // Drums cover notes first_drum to first_drum+drums-1: first 35 with 47 drums ends at 81; first
  // 100 with 47 is rejected.
  if (*drums && *first_drum + *drums > BANK_RECORDS) return false;
  uint32_t records = uint32_t(*melodic + *drums);
  if (!in_memory(image, FM_BANK_HEADER_SIZE + records * FM_RECORD_SIZE)) return false;
  // Records follow the header, melodic then drums; each record's first byte is its kind.
  for (uint32_t i = 0; i < records; ++i) {
    uint8_t kind = pc::peek8(image + FM_BANK_HEADER_SIZE + i * FM_RECORD_SIZE);
    if (kind != 0 && kind != 1 && kind != FM_RECORD_EMPTY) return false;
  }
  return true;
}

}  // namespace

// Both arguments are ignored; starting only sets the flag and locks the rooms and instrument set.
uint16_t midi_system_start(const char*, uint16_t) {
  if (system_started) return KIT_ERR_ALREADY_STARTED;
  system_started = true;
  lock_rooms(true);
  return KIT_OK;
}

uint16_t midi_system_stop() {
  if (!system_started) return KIT_ERR_NOT_STARTED;
  // Releasing the running driver with reset 1 first stops and frees every song and sends all notes
  // off.
  if (driver_running) midi_driver_release(DRIVER_HANDLE, 1);
  lock_rooms(false);
  system_started = false;
  return KIT_OK;
}

uint16_t midi_driver_start(uint16_t type, const KitHardware* hardware, uint32_t* handle) {
  if (!system_started) return KIT_ERR_NOT_STARTED;
  if (driver_running) return KIT_ERR_ALREADY_STARTED;
  // The type is checked before the hardware pointer, so an unknown type reports no driver even
  // with a null pointer.
  if (type != MIDI_GENERAL && type != MIDI_ROLAND && type != MIDI_FM) return KIT_ERR_NO_DRIVER;
  if (!hardware) return KIT_ERR_BAD_HANDLE;
  sounddrv::SoundDriverConfig& c = sounddrv::sound_config;
  // Every config field the drivers use is set on each start, so the last driver's devices and
  // options do not carry over.
  c.awe_given = 1;
  c.awe = 0;
  c.gus_present = c.msnd_present = 0;
  c.midi_mpu = c.midi_fm = c.midi_opl3 = 0;
  c.volume_by_cc7 = 0;
  c.audiotrix_mixer = 0;
  c.fm_speed = 256;
  uint16_t port = hardware->port;
  if (type == MIDI_FM) {
    c.midi_fm = 1;
    c.opl_port = port;
    // An OPL3 leaves the status's bits 1 and 2 clear where an OPL2 sets them.
    c.midi_opl3 = (pc::inp(port) & 0x06) == 0 ? 1 : 0;
  } else {
    c.midi_mpu = 1;
    c.mpu_port = port;
  }
  c.midi_none = 0;
  // On failure the device flags are cleared and driver_running stays false, so a start can be
  // tried again.
  if (!sounddrv::music_devices_open("")) {
    c.midi_mpu = c.midi_fm = c.midi_opl3 = 0;
    c.midi_none = 1;
    return KIT_ERR_NO_ANSWER;
  }
  sounddrv::midi_reset_channels();
  c.sound_running = 1;
  driver_running = true;
  driver_type = type;
  volume_option = 0;
  // The instrument set is cleared so a new FM driver starts without the last driver's bank.
  fm_melodic = fm_drums = fm_first_drum = 0;
  std::memset(fm_set.get(), 0, sizeof(FmSet));
  // The handle pointer is optional.
  if (handle) *handle = DRIVER_HANDLE;
  return KIT_OK;
}

uint16_t midi_driver_release(uint32_t handle, uint16_t reset) {
  if (!valid(handle)) return KIT_ERR_BAD_HANDLE;
  // Songs are stopped and freed before the devices are shut down.
  for (Song& s : songs) {
    stop_library_song(s);
    s = Song{};
  }
  sounddrv::SoundDriverConfig& c = sounddrv::sound_config;
  if (reset) sounddrv::midi_all_notes_off();
  if (c.midi_opl3) {
    sounddrv::opl_write_reg(0x04, 0x00, 1);
    sounddrv::opl_write_reg(0x05, 0x00, 1);
  }
  // 0xFF is the MPU-401 reset command.
  if (c.midi_mpu) sounddrv::mpu_command(0xFF);
  sounddrv::fm_banks_free();
  c.midi_mpu = c.midi_fm = c.midi_opl3 = 0;
  c.midi_none = 1;
  c.external_midi_active = 0;
  c.sound_running = 0;
  // system_started stays true, so a new driver can start without restarting the system.
  driver_running = false;
  return KIT_OK;
}

uint16_t midi_driver_reset(uint32_t handle) {
  if (!valid(handle)) return KIT_ERR_BAD_HANDLE;
  // Interrupts are off so the sequencer cannot play between the notes-off and the channel reset.
  uint32_t flags = pc::save_flags_cli();
  sounddrv::midi_all_notes_off();
  sounddrv::midi_reset_channels();
  pc::restore_flags(flags);
  return KIT_OK;
}

// The third argument is ignored.
uint16_t midi_instruments(uint32_t handle, uint32_t image, uint16_t) {
  if (!valid(handle)) return KIT_ERR_BAD_HANDLE;
  // For a module any image is accepted unchecked.
  if (!fm()) return KIT_OK;  // a module has its own sounds
  uint16_t melodic = 0, drums = 0, first = 0;
  if (!bank_acceptable(image, &melodic, &drums, &first)) return KIT_ERR_BAD_BANK;
  FmSet& set = *fm_set;
  uint32_t records = image + sounddrv::FM_BANK_HEADER_SIZE;
  // A zero count leaves the earlier half in place.
  if (melodic) {
    std::memcpy(set.melodic, pc::linear(records), melodic * sounddrv::FM_RECORD_SIZE);
    fm_melodic = melodic;
  }
  if (drums) {
    // Drum records follow the melodic ones in the image.
    std::memcpy(set.drums, pc::linear(records + melodic * sounddrv::FM_RECORD_SIZE), drums * sounddrv::FM_RECORD_SIZE);
    fm_drums = drums;
    fm_first_drum = first;
  }
  // The set as one bank: header, the melodic records, the drum records right behind.
  uint32_t size = sounddrv::FM_RECORD_SIZE;
  std::memset(set.bank, 0, sizeof set.bank);
  // The melodic count is stored low byte first: 300 would be 0x2C then 0x01.
  set.bank[sounddrv::FM_BANK_MELODIC_COUNT] = uint8_t(fm_melodic);
  set.bank[sounddrv::FM_BANK_MELODIC_COUNT + 1] = uint8_t(fm_melodic >> 8);
  set.bank[sounddrv::FM_BANK_DRUM_COUNT] = uint8_t(fm_drums);
  set.bank[sounddrv::FM_BANK_FIRST_DRUM] = uint8_t(fm_first_drum);
  uint8_t* at = set.bank + sounddrv::FM_BANK_HEADER_SIZE;
  std::memcpy(at, set.melodic, fm_melodic * size);
  std::memcpy(at + fm_melodic * size, set.drums, fm_drums * size);
  // Interrupts are off while the library takes the bank, since the sequencer reads it at interrupt
  // time.
  uint32_t flags = pc::save_flags_cli();
  int taken = sounddrv::fm_bank_use_image(pc::linear_of(set.bank),
                                          sounddrv::FM_BANK_HEADER_SIZE + (fm_melodic + fm_drums) * size, 0);
  pc::restore_flags(flags);
  return taken ? KIT_OK : KIT_ERR_BAD_BANK;
}

uint16_t midi_send(uint32_t handle, const uint8_t bytes[3]) {
  if (!valid(handle)) return KIT_ERR_BAD_HANDLE;
  // Data bytes are cut to 7 bits; the status must be a channel status, 0x80 to 0xEF.
  uint8_t status = bytes[0], d1 = bytes[1] & 0x7F, d2 = bytes[2] & 0x7F;
  if (!(status & 0x80) || status >= 0xF0) return KIT_ERR_BAD_SONG;
  uint32_t flags = pc::save_flags_cli();
  if (fm()) {
    fm_message(status, d1, d2);
  } else if ((status & 0xF0) == 0xB0 && d1 == CC_VOLUME) {
    // For a module, controller 7 goes through the library's channel volume, and the value sent is
    // the channel's volume_sent, not d2.
    sounddrv::channel_receive_volume(status & 0x0F, d2);
    sounddrv::midi_send_bytes(status, d1, sounddrv::midi_channels[status & 0x0F].volume_sent);
  } else {
    sounddrv::midi_send_bytes(status, d1, d2);
  }
  pc::restore_flags(flags);
  return KIT_OK;
}

uint16_t midi_set_volume_option(uint32_t handle, uint16_t option) {
  if (!valid(handle)) return KIT_ERR_BAD_HANDLE;
  volume_option = option;
  return KIT_OK;
}

// The third argument is ignored.
uint16_t song_prepare(uint32_t driver, const SongStartRecord* record, const uint32_t*, uint32_t* song) {
  if (!valid(driver)) return KIT_ERR_BAD_HANDLE;
  int slot = -1;
  // Takes the first free slot.
  for (int i = 0; i < SONGS && slot < 0; ++i)
    if (!songs[i].used) slot = i;
  if (slot < 0) return KIT_ERR_NO_SLOT;
  uint32_t address = record->address;
  // Only the first byte is checked here; the loader gets the rest of memory as its bound.
  if (!in_memory(address, 1)) return KIT_ERR_BAD_SONG;
  uint32_t length = sounddrv::smf_image_length(address, pc::memory_size() - address);
  if (!length) return KIT_ERR_BAD_SONG;
  uint32_t division = 0, ticks = 0;
  uint32_t merged = sounddrv::smf_merge_image(address, length, song_room(slot), SONG_ROOM, &division, &ticks);
  // A merge takes at most twice the file: a smaller file that fails is damaged.
  if (!merged) return length > SONG_ROOM / 2 ? KIT_ERR_SONG_TOO_LARGE : KIT_ERR_BAD_SONG;
  // Only for FM, for the reason given at the top: songs play controller 7 as expression.
  if (fm()) volume_as_expression(song_room(slot), merged);
  // The library handle stays NO_SONG until song_start.
  songs[slot] = Song{true, false, sounddrv::NO_SONG, merged, division};
  if (song) *song = uint32_t(slot + 1);
  return KIT_OK;
}

uint16_t song_start(uint32_t handle) {
  Song* s = song_of(handle);
  // song_of checks only the slot, so the driver is checked here.
  if (!s || !driver_running) return KIT_ERR_BAD_HANDLE;
  if (s->started) return KIT_ERR_ALREADY_STARTED;
  int slot = int(s - songs);
  uint16_t library = sounddrv::song_play(song_room(slot), s->length, 0, s->division);
  // The library has no room for another song.
  if (library == sounddrv::NO_SONG) return KIT_ERR_NO_SLOT;
  s->library = library;
  s->started = true;
  return KIT_OK;
}

uint16_t song_stop(uint32_t handle) {
  Song* s = song_of(handle);
  if (!s) return KIT_ERR_BAD_HANDLE;
  stop_library_song(*s);
  return KIT_OK;
}

uint16_t song_release(uint32_t handle) {
  Song* s = song_of(handle);
  if (!s) return KIT_ERR_BAD_HANDLE;
  stop_library_song(*s);
  *s = Song{};
  return KIT_OK;
}

// An unknown handle reports finished; a prepared song never started reports 0.
uint16_t song_finished(uint32_t handle) {
  Song* s = song_of(handle);
  if (!s) return 1;
  return s->started && sounddrv::song_position(s->library) == sounddrv::NO_POSITION ? 1 : 0;
}

uint16_t song_rewind(uint32_t handle) {
  Song* s = song_of(handle);
  if (!s) return KIT_ERR_BAD_HANDLE;
  // Rewinding only stops the song; the next song_start hands the whole room to song_play again.
  stop_library_song(*s);
  return KIT_OK;
}

// Clears variables only: no lock is undone, no device released, and the instrument set's contents
// stay.
void midi_reset() {
  for (Song& s : songs) s = Song{};
  system_started = driver_running = false;
  driver_type = volume_option = 0;
  fm_melodic = fm_drums = fm_first_drum = 0;
  rooms_locked = false;
}

}  // namespace soundkit
