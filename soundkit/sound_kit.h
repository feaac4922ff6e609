// The sound kit main plays through: a timer service with events at any rate,
// MIDI drivers with songs, digital drivers with 32 voices chosen by the
// caller, hardware detection, and error texts. It is built over the sound
// driver library (sounddrv/), which mixes the voices into the card's DMA ring
// and sequences the songs on the FM chip or the MPU-401.
//
// Every operation answers KIT_OK (0) or an error code whose text
// kit_error_text gives. Records the caller fills are laid out byte by byte;
// their formats and the drivers' ids are written down in docs/sound_kit.md.
#pragma once
#include <cstdint>

#include "platform/machine/types.h"

namespace soundkit {

// --- errors -------------------------------------------------------------------------
enum KitError : uint16_t {
  KIT_OK = 0,
  KIT_ERR_NOT_STARTED,       // the system the call needs has not been started
  KIT_ERR_ALREADY_STARTED,   // a second start of a system or driver
  KIT_ERR_NO_SLOT,           // every timer event, song or driver slot is taken
  KIT_ERR_BAD_HANDLE,        // a handle the kit did not give, or gave back
  KIT_ERR_BAD_RATE,          // a timer rate outside 1..4000 Hz
  KIT_ERR_NO_DRIVER,         // a driver id or type the kit has no driver for
  KIT_ERR_NOT_FOUND,         // detection found no hardware for the driver
  KIT_ERR_NO_ANSWER,         // the hardware at the given port did not answer
  KIT_ERR_NO_MEMORY,         // DOS memory or a lock for the card's buffer was refused
  KIT_ERR_BAD_BANK,          // instrument data the driver does not accept
  KIT_ERR_BAD_SONG,          // song data that is not a sound Standard MIDI File
  KIT_ERR_SONG_TOO_LARGE,    // a song whose events do not fit the song room
  KIT_ERR_BAD_SAMPLE,        // a sample record the driver cannot play
  KIT_ERR_NO_VOICE,          // the voice asked for is playing, or none is free
  KIT_ERR_COUNT
};
const char* kit_error_text(uint16_t code);

// --- records -------------------------------------------------------------------------
#pragma pack(push, 1)
// Port, IRQ and DMA channel of a device: what detection reports and what a
// driver start takes (a MIDI driver reads only the port).
struct KitHardware {
  pc::U16 port;
  pc::U16 irq;
  pc::U16 dma;
  pc::U16 reserved;
};
static_assert(sizeof(KitHardware) == 8);

// What detection's find fills for a driver id.
struct KitDetectResult {
  pc::U16 driver_id;
  pc::U16 dsp_version;  // major << 8 | minor
  char name[28];        // of the card found, NUL-terminated
};
static_assert(sizeof(KitDetectResult) == 32);

// The record a digital driver start takes: the caller sets the sample rate;
// the start fills in the rest.
struct DigitalDriverRecord {
  pc::U32 ring_bytes;       // +0  the DMA ring's size
  pc::U16 channels;         // +4  1 mono, 2 stereo output
  pc::U16 bits;             // +6  8 or 16
  pc::U32 reserved0[2];     // +8
  pc::U32 sample_rate;      // +16 frames a second, set by the caller
  pc::FarPtr service;       // +20 the routine the caller's timer event must call
  pc::U16 voices;           // +26 voices the driver offers (32)
  pc::U32 reserved1[1];     // +28
};
static_assert(sizeof(DigitalDriverRecord) == 32);

// The record a sample start takes. One record may serve every start: a field
// is read only when the start needs it or its flag says it was written.
struct SampleStartRecord {
  pc::U32 address;          // +0  the sample (linear)
  pc::U16 selector;         // +4  its data selector (the flat one)
  pc::U16 reserved0;        // +6
  pc::U32 length;           // +8  bytes played
  pc::U16 repeat_count;     // +12 read only with SAMPLE_REPEAT: 0xFFFF for ever, n plays n times
  pc::U16 sample_kind;      // +14 SAMPLE_KIND_U8 (the initial 2) or SAMPLE_KIND_S8
  pc::U16 volume;           // +16 0..0x7FFF
  pc::U16 voice;            // +18 read only with SAMPLE_VOICE: 0..31
  pc::U32 reserved1[2];     // +20
  pc::U16 flags;            // +28
  pc::U16 reserved2[10];    // +30
  pc::U16 pan;              // +50 read only with SAMPLE_PAN: 0 left, 0x7FFF centre, 0xFFFF right
  pc::U16 reserved3[6];     // +52
};
static_assert(sizeof(SampleStartRecord) == 64);

// The record a song is prepared from: the Standard MIDI File in memory; its
// length comes from its own chunks.
struct SongStartRecord {
  pc::U32 address;    // +0  the file (linear)
  pc::U16 selector;   // +4
  pc::U16 reserved0;  // +6
  pc::U32 reserved1;  // +8  0
  pc::U16 reserved2;  // +12 0
  pc::U16 reserved3;  // +14
};
static_assert(sizeof(SongStartRecord) == 16);
#pragma pack(pop)

// SampleStartRecord flags.
constexpr uint16_t SAMPLE_VOICE = 0x0100;   // the voice at +18 is the caller's choice
constexpr uint16_t SAMPLE_PAN = 0x0200;     // the pan at +50 was written (else centred)
constexpr uint16_t SAMPLE_REPEAT = 0x4000;  // the repeat count at +12 was written (else once)
// Sample kinds (+14).
constexpr uint16_t SAMPLE_KIND_S8 = 1;  // signed 8-bit mono
constexpr uint16_t SAMPLE_KIND_U8 = 2;  // unsigned 8-bit mono, silence at 0x80
constexpr uint16_t REPEAT_FOR_EVER = 0xFFFF;

constexpr uint16_t NO_SAMPLE_HANDLE = 0xFFFF;
constexpr int KIT_VOICES = 32;

// Digital driver ids (the Sound Blaster family; the kit's driver plays in
// stereo wherever the card's DSP can).
constexpr uint16_t DIGI_SBLASTER = 0xE000;
constexpr uint16_t DIGI_SBPRO = 0xE001;
constexpr uint16_t DIGI_SB16_8 = 0xE016;
constexpr uint16_t DIGI_SB16 = 0xE017;
// MIDI driver types.
constexpr uint16_t MIDI_GENERAL = 0xA001;  // General MIDI on an MPU-401
constexpr uint16_t MIDI_FM = 0xA002;       // the OPL2 or OPL3 FM chip
constexpr uint16_t MIDI_ROLAND = 0xA004;   // a Roland module on an MPU-401
constexpr uint16_t MIDI_AWE32 = 0xA008;    // not driven by this kit

// --- timer service ---------------------------------------------------------------------
// Takes INT 8 and the PIT's channel 0; `flags` is kept for the caller's form (0xFF00).
uint16_t timer_system_start(uint16_t flags);
// Gives both back; every event goes.
uint16_t timer_system_stop();
bool timer_system_running();
// A routine called at `rate_hz` from the kit's timer interrupt, until removed
// (it may remove itself from inside its own call).
uint16_t timer_event_add(uint32_t rate_hz, pc::FarPtr routine, uint32_t* handle);
uint16_t timer_event_remove(uint32_t handle);
// The rate of a registered event, 0 for none.
uint32_t timer_event_rate(uint32_t handle);

// --- hardware detection --------------------------------------------------------------------
uint16_t detect_start(const char* driver_directory);
// Looks for the hardware of a digital driver id; KIT_ERR_NOT_FOUND when there is none.
uint16_t detect_find(uint16_t driver_id, KitDetectResult* result);
// The port, IRQ and DMA channel of the hardware the last find found.
uint16_t detect_settings(KitHardware* settings);
uint16_t detect_stop();

// --- digital drivers --------------------------------------------------------------------------
uint16_t digital_system_start(const char* driver_directory, uint16_t flags);
uint16_t digital_system_stop();
// Needs the timer system: the driver's service routine is left in the record.
uint16_t digital_driver_start(uint16_t driver_id, const KitHardware* settings, DigitalDriverRecord* record,
                              uint32_t* handle);
uint16_t digital_driver_release(uint32_t handle, uint16_t stop_output, uint16_t free_memory);
// The id a running driver was started with, 0 for none.
uint16_t digital_driver_id(uint32_t handle);
uint16_t digital_master_volume(uint32_t handle, uint16_t volume);  // 0..0x7FFF
// A voice number, or NO_SAMPLE_HANDLE (the error in *error when given).
uint16_t sample_start(uint32_t handle, const SampleStartRecord* record, uint16_t* error = nullptr);
// Nonzero when the voice is free: nothing of its sample is left to be heard.
uint16_t voice_done(uint32_t handle, uint16_t voice);
uint16_t voice_stop(uint32_t handle, uint16_t voice);
uint16_t voice_volume(uint32_t handle, uint16_t voice, uint16_t volume);
uint16_t voices_playing(uint32_t handle);

// --- MIDI drivers and songs ----------------------------------------------------------------------
uint16_t midi_system_start(const char* driver_directory, uint16_t flags);
uint16_t midi_system_stop();
// The hardware record's port: the MPU-401's (0xA001, 0xA004) or the FM chip's (0xA002).
uint16_t midi_driver_start(uint16_t type, const KitHardware* hardware, uint32_t* handle);
uint16_t midi_driver_release(uint32_t handle, uint16_t reset);
// All notes off and every channel's controllers back to their defaults.
uint16_t midi_driver_reset(uint32_t handle);
// An FM instrument bank in the sound library's bank format; the FM driver
// takes its melodic records, its drum records or both (one bank of each
// makes the set). The image stays with the caller.
uint16_t midi_instruments(uint32_t handle, uint32_t image, uint16_t flags);
// Three bytes of one channel message, as the sequencer would play them.
uint16_t midi_send(uint32_t handle, const uint8_t bytes[3]);
// Channel-volume messages scaled by the master volume (0, as the program
// sets it) or sent as they come (1).
constexpr uint16_t MIDI_OPTION_VOLUME_AS_IS = 1;
uint16_t midi_set_volume_option(uint32_t handle, uint16_t option);

// `channel_map` is 16 double words: 255 keeps a channel where it is.
uint16_t song_prepare(uint32_t driver, const SongStartRecord* record, const uint32_t channel_map[16],
                      uint32_t* song);
uint16_t song_start(uint32_t song);
uint16_t song_stop(uint32_t song);
uint16_t song_release(uint32_t song);
// Nonzero once a started song has played to its end.
uint16_t song_finished(uint32_t song);
// Back to its first event, stopped, ready for song_start.
uint16_t song_rewind(uint32_t song);

// The kit as at program start (tests boot the PC again in one process).
void sound_kit_reset();

}  // namespace soundkit
