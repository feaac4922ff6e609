// The Standard MIDI File loader: all tracks of a file merged into one song
// stream that the sequencer plays with one pointer and one running status.
#pragma once
#include <cstdint>

namespace sounddrv {

// The track tables' size: a file with more tracks is not loaded.
constexpr int SMF_MAX_TRACKS = 258;
// Every stream ends with these bytes: delta 0 and the end-of-track event.
constexpr uint8_t SONG_STREAM_END[4] = {0x00, 0xFF, 0x2F, 0x00};

// The stream (a block of the library's pool, a linear address) with its length
// in bytes, the file's division and the tick of its last event; 0 when the file
// cannot be read or is damaged (then every block taken is given back).
uint32_t smf_load(const char* file_name, uint32_t* division, uint32_t* stream_length, uint32_t* song_ticks);

// The length of a Standard MIDI File held in memory at `image`, from its
// chunk headers (the header chunk and as many track chunks as it names), or 0
// when they are not there or run past `limit` bytes.
uint32_t smf_image_length(uint32_t image, uint32_t limit);
// The file at `image` (`length` bytes) merged into a song stream written at
// `out`, at most `out_size` bytes: the stream's length, the division and the
// tick of the last event; 0 when the file is damaged or the stream does not fit.
uint32_t smf_merge_image(uint32_t image, uint32_t length, uint32_t out, uint32_t out_size, uint32_t* division,
                         uint32_t* song_ticks);

// A variable-length number of at most four bytes from the stream at `at`; the
// address after it.
uint32_t stream_read_number(uint32_t at, uint32_t* value);

}  // namespace sounddrv
