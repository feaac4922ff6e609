/*
 * Wraps the C runtime's handle calls so that every open is binary with no sharing restriction and
 * every failure comes back as -1. Create mode makes or truncates the file with creat, closes that
 * handle and reopens the path read-write, so every mode hands back an sopen handle. file_length
 * and file_save are built from the other wrappers.
 */
#include "flight/core/file_layer.h"

#include <cstdio>

#include "platform/kits/crt.h"

namespace flight {

int32_t file_open(const char* path, int mode) {
  int h = -1;
  switch (mode) {
    case FILE_MODE_READ:
      h = crt::sopen(path, crt::O_RDONLY | crt::O_BINARY, crt::SH_DENYNO);
      break;
    case FILE_MODE_CREATE: {
      int c = crt::creat(path, crt::kIREAD | crt::kIWRITE);
      if (c < 0) return -1;
      crt::setmode(c, crt::O_BINARY);
      crt::close(c);
      h = crt::sopen(path, crt::O_RDWR | crt::O_BINARY, crt::SH_DENYNO);
      break;
    }
    case FILE_MODE_UPDATE:
      h = crt::sopen(path, crt::O_RDWR | crt::O_BINARY, crt::SH_DENYNO);
      break;
    default:
      return -1;
  }
  return h < 0 ? -1 : h;
}

int32_t file_read(int32_t handle, void* buffer, uint32_t count) {
  // Counts above the largest int32 are refused, because the byte count comes back as a signed
  // 32-bit result.
  if (count > 0x7FFFFFFFu) return -1;
  return crt::read(handle, buffer, count);
}

int32_t file_write(int32_t handle, const void* buffer, uint32_t count) {
  if (count > 0x7FFFFFFFu) return -1;
  return crt::write(handle, buffer, count);
}

int32_t file_seek(int32_t handle, int32_t offset, int origin) {
  int whence = origin == FILE_SEEK_END ? SEEK_END : origin == FILE_SEEK_CURRENT ? SEEK_CUR : SEEK_SET;
  long pos = crt::lseek(handle, offset, whence);
  return pos < 0 ? -1 : int32_t(pos);
}

int32_t file_length(int32_t handle) {
  // Measured by seeking to the end and back. If the end seek fails, the position is still restored
  // and -1 is returned.
  int32_t here = file_seek(handle, 0, FILE_SEEK_CURRENT);
  if (here < 0) return -1;
  int32_t end = file_seek(handle, 0, FILE_SEEK_END);
  file_seek(handle, here, FILE_SEEK_START);
  return end;
}

int32_t file_close(int32_t handle) { return crt::close(handle) == 0 ? 0 : -1; }

int32_t file_save(const char* path, const void* buffer, uint32_t count) {
  int32_t h = file_open(path, FILE_MODE_CREATE);
  if (h < 0) return -1;
  int32_t written = file_write(h, buffer, count);
  // The handle is closed whatever the write returned; a short write shows as a result below count.
  file_close(h);
  return written;
}

int32_t path_access(const char* path) { return crt::access(path, 0) == 0 ? 0 : -1; }

}  // namespace flight
