// Shared by the run-time's sources: DOS calls and the transfer buffers in the
// PC's memory that carry names and data to DOS.
#pragma once
#include <cstdint>
#include <string>

#include "platform/kits/crt.h"
#include "platform/machine/cpu.h"

namespace crt::detail {

constexpr uint32_t kChunk = 4096;
constexpr int kMaxHandles = 64;

// One set of transfer buffers per nesting level (a critical-error handler may
// use the run-time while an outer call's buffers are in use).
class Transfer {
 public:
  Transfer();
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  uint32_t name(int slot, const char* s);  // an ASCIIZ copy (slot 0 or 1), its linear address
  uint32_t data() const;                    // kChunk bytes
  uint32_t block() const;                   // 256 bytes

 private:
  int level_;
};

pc::Regs dos(pc::Regs r);  // int 21h
// Sets _doserrno and errno_ from a failed call; returns -1.
int failed(uint16_t dos_error);
int errno_of(uint16_t dos_error);

// Raw handle I/O between host memory and DOS: bytes done, or -1 (errno set).
long raw_read(int handle, void* dst, uint32_t n);
long raw_write(int handle, const void* src, uint32_t n);
long raw_seek(int handle, long offset, int whence);  // the new position, or -1
int raw_open(const char* path, uint8_t mode);         // DOS 3Dh: the handle or -1
int raw_create(const char* path, uint8_t attributes, bool must_be_new);
int raw_close(int handle);

// Per-handle modes of the run-time.
constexpr uint8_t kHandleText = 0x01, kHandleAppend = 0x02, kHandleOpen = 0x04;
uint8_t& handle_mode(int handle);

// Files may have changed since a count was taken (a write, a create, a
// program run): a stream's buffer read before then may be out of date.
uint32_t file_changes();
void note_file_change();
// The program works on `handle` below the streams (read, write, seek it):
// a stream on it gives DOS back the position the stream's seeks left, and
// forgets where DOS has the handle.
void handle_used(int handle);
// Off: every seek and ftell of a stream goes to DOS (for tests that compare).
void set_stream_shortcuts(bool on);

void streams_reset();
void misc_reset();

}  // namespace crt::detail
