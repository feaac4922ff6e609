// Every file main reads or writes goes through these handle-based wrappers
// (DOS files, no text translation, no sharing restriction). load_packed_file
// reads a whole file and unpacks it in place when it is RNC method-1 packed,
// so any data file may be stored packed or plain.
#pragma once
#include <cstdint>

namespace flight {

// The game directory on drive C: "\vorlan.cd" with save, data and levels.
constexpr char kGameDirectory[] = "\\vorlan.cd";

// file_open modes.
constexpr int FILE_MODE_READ = 0;    // an existing file, for reading
constexpr int FILE_MODE_CREATE = 1;  // created or truncated, then read and write
constexpr int FILE_MODE_UPDATE = 2;  // an existing file, read and write

// file_seek origins.
constexpr int FILE_SEEK_START = 0;
constexpr int FILE_SEEK_CURRENT = 1;
constexpr int FILE_SEEK_END = 2;

int32_t file_open(const char* path, int mode);  // handle, or -1
int32_t file_read(int32_t handle, void* buffer, uint32_t count);         // bytes read, -1 on error
int32_t file_write(int32_t handle, const void* buffer, uint32_t count);  // bytes written, -1 on error
int32_t file_seek(int32_t handle, int32_t offset, int origin);           // new position, -1 on error
int32_t file_length(int32_t handle);  // -1 on error; the position is left where it was
int32_t file_close(int32_t handle);   // 0, or -1
int32_t file_save(const char* path, const void* buffer, uint32_t count);  // bytes written, -1 when not created
int32_t path_access(const char* path);  // 0 when the file or directory exists, else -1

// The header of an RNC method-1 packed block (big-endian numbers).
constexpr uint32_t RNC_HEADER_SIZE = 18;

// The unpacked length of a packed file, the length of a plain one, -1 when it
// cannot be opened.
int32_t file_unpacked_length(const char* path);

// Bytes a buffer needs to load the file with load_packed_file: the file's
// length, or for a packed file the larger of that and the unpacked length
// plus the header's overlap bytes. -1 when it cannot be opened.
int32_t file_load_size(const char* path);

// Reads the whole file into the buffer (buffer_size bytes) and unpacks it in
// place when packed. Returns the unpacked length of a packed file or the
// length of a plain one; -1 when it cannot be opened; -2 on damaged packed
// data or packed data that does not fit ("ERROR decompressing %s"); -3 when
// the file is larger than the buffer ("ERROR: File %s."). Nothing is written
// into the buffer when the sizes do not fit.
int32_t load_packed_file(const char* path, void* buffer, uint32_t buffer_size);

// Unpacks an RNC method-1 block of source_size bytes into the destination
// (destination_size bytes). The source may be the destination itself (in
// place, as the packer's overlap allows); otherwise the two must not overlap.
// Returns the unpacked length; 0 when the source is not an RNC method-1 block;
// -1 on damaged data; -2 when the unpacked data (and, in place, the overlap)
// does not fit the destination. Never reads or writes outside the two buffers.
int32_t rnc_unpack(const void* source, uint32_t source_size, void* destination, uint32_t destination_size);

}  // namespace flight
