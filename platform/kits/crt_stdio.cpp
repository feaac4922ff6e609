// Streams: buffered reading and writing over DOS handles, with the text-mode
// framing of DOS run-times.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "platform/kits/crt_internal.h"
#include "platform/machine/memory.h"
#include "platform/services/dos.h"

namespace crt {

struct FILE {
  int handle = -1;
  unsigned flags = 0;
  enum Direction { kIdle, kReading, kWriting } dir = kIdle;
  int rpos = 0, rend = 0;  // unread raw bytes buf[rpos, rend)
  int wlen = 0;            // raw bytes waiting to be written
  int ungot = -1;
  // A read-only stream knows where DOS has its handle (hpos; -1: not known).
  // A seek within the bytes it has read keeps those from there on, buf[0,
  // kept), still to be fetched: the next fill asks DOS only for the rest of
  // a buffer, where it would have asked for a whole one.
  long hpos = -1;
  int kept = 0;
  uint32_t filled = 0;  // file_changes() when the buffer was filled
  uint8_t buf[kStreamBuffer];
};

namespace detail {
namespace {

constexpr unsigned kOpen = 0x001, kRead = 0x002, kWrite = 0x004, kText = 0x008, kAppend = 0x010,
                   kEof = 0x020, kError = 0x040, kUnbuffered = 0x080,
                   kPlaced = 0x100;  // read-only, on a disk file: keeps hpos

FILE g_files[kStreams];
uint32_t g_file_changes = 0;
bool g_shortcuts = true;
constexpr const char* kDosHandler = "dos int 21";

void reset_stream(FILE* f) {
  f->handle = -1;
  f->flags = 0;
  f->dir = FILE::kIdle;
  f->rpos = f->rend = f->wlen = 0;
  f->ungot = -1;
  f->hpos = -1;
  f->kept = 0;
  f->filled = 0;
}

bool valid(FILE* f) { return f && f >= g_files && f < g_files + kStreams && (f->flags & kOpen); }

int flush_write(FILE* f) {
  if (f->dir != FILE::kWriting || f->wlen == 0) return 0;
  if (f->flags & kAppend) raw_seek(f->handle, 0, SEEK_END);
  long k = raw_write(f->handle, f->buf, uint32_t(f->wlen));
  bool ok = k == f->wlen;
  f->wlen = 0;
  if (!ok) {
    f->flags |= kError;
    return EOF;
  }
  return 0;
}

// Leaves the read buffer, putting the DOS position back where the program is.
void drop_read_buffer(FILE* f) {
  if (f->dir != FILE::kReading) return;
  long unread = (f->rend - f->rpos) + f->kept + (f->ungot >= 0 ? 1 : 0);
  if (unread) {
    long pos = raw_seek(f->handle, -unread, SEEK_CUR);
    if (f->hpos >= 0) f->hpos = pos;
  }
  f->rpos = f->rend = f->kept = 0;
  f->ungot = -1;
}

// The time and record of a DOS call whose result the stream already has
// (a seek to where it knows the handle is, a read it has the bytes of), as
// if it had been made: programs see the same clock either way. False when
// int 21h does not lead straight to DOS.
bool accounted(uint32_t eax, bool check = true) {
  return g_shortcuts && pc::int386_accounted(0x21, eax, check ? kDosHandler : nullptr);
}
uint32_t seek_ax(int whence) { return 0x4200u | uint32_t(whence); }

// Bytes kept by a seek that a change of the files may have made out of date
// (or a program working on the handle needs the position for): DOS is asked
// to seek back to them, so that they are read again.
void give_back_kept(FILE* f) {
  if (!f->kept) return;
  long pos = raw_seek(f->handle, -f->kept, SEEK_CUR);
  f->hpos = pos;
  f->kept = 0;
}

// How many DOS read calls raw_read makes for `n` bytes when `avail` are left
// in the file.
int read_calls(uint32_t n, uint64_t avail, bool direct) {
  int calls = 0;
  for (uint64_t done = 0; done < n;) {
    uint64_t want = direct ? n - done : std::min<uint64_t>(n - done, kChunk);
    uint64_t got = std::min(want, avail > done ? avail - done : 0);
    ++calls;
    done += got;
    if (got < want) break;
  }
  return calls;
}

bool start_reading(FILE* f) {
  if (!valid(f) || !(f->flags & kRead)) {
    if (valid(f)) f->flags |= kError;
    errno_ = EBADF;
    return false;
  }
  if (f->dir == FILE::kWriting) flush_write(f);
  f->dir = FILE::kReading;
  return true;
}

bool start_writing(FILE* f) {
  if (!valid(f) || !(f->flags & kWrite)) {
    if (valid(f)) f->flags |= kError;
    errno_ = EBADF;
    return false;
  }
  drop_read_buffer(f);
  f->dir = FILE::kWriting;
  return true;
}

int raw_getc(FILE* f) {
  if (f->rpos >= f->rend) {
    if (f->kept && f->filled != g_file_changes) give_back_kept(f);
    int kept = f->kept;
    f->rpos = f->rend = f->kept = 0;
    // A whole buffer kept: the read DOS would have been asked for is accounted.
    long k = kept == kStreamBuffer && accounted(0x3F00, false)
                 ? 0
                 : raw_read(f->handle, f->buf + kept, uint32_t(kStreamBuffer - kept));
    if (k < 0 || kept + k == 0) {
      f->flags |= k < 0 ? kError : kEof;
      if (k < 0) f->hpos = -1;
      return EOF;
    }
    if (f->hpos >= 0) f->hpos += k;
    f->rend = kept + int(k);
    f->filled = g_file_changes;
  }
  return f->buf[f->rpos++];
}

// A large read straight into the caller's memory. Bytes a seek kept come
// first and DOS reads the rest; the read calls DOS would have made for the
// kept bytes too are accounted.
long read_direct(FILE* f, uint8_t* out, uint32_t n) {
  f->rpos = f->rend = 0;  // the buffer, used up, no longer ends where DOS will be
  if (f->kept && f->filled != g_file_changes) give_back_kept(f);
  uint32_t from_kept = std::min<uint32_t>(n, uint32_t(f->kept));
  if (from_kept) {
    std::memcpy(out, f->buf, from_kept);
    f->kept -= int(from_kept);
    std::memmove(f->buf, f->buf + from_kept, size_t(f->kept));
  }
  long k = raw_read(f->handle, out + from_kept, n - from_kept);
  if (k < 0) {
    f->hpos = -1;
    f->kept = 0;
    return -1;
  }
  if (f->hpos >= 0) f->hpos += k;
  if (from_kept) {
    uint64_t avail = uint32_t(k) < n - from_kept ? from_kept + uint64_t(k) : n;
    int owed = read_calls(n, avail, pc::in_arena(out, n)) -
               read_calls(n - from_kept, avail - from_kept, pc::in_arena(out + from_kept, n - from_kept));
    for (; owed > 0; --owed) accounted(0x3F00, false);
  }
  return long(from_kept) + k;
}

// One byte as the program sees it (the stream is reading).
int get_byte(FILE* f) {
  if (f->ungot >= 0) {
    int c = f->ungot;
    f->ungot = -1;
    return c;
  }
  int c = raw_getc(f);
  if (c == EOF || !(f->flags & kText)) return c;
  if (c == '\r') c = raw_getc(f);  // CR is dropped; what follows is data, whatever it is
  if (c == 0x1A) {                  // the end, also right after a CR; it stays for the next read
    --f->rpos;
    f->flags |= kEof;
    return EOF;
  }
  return c;
}

// A seek of a reading stream that knows where DOS has its handle. The
// stream would give DOS back the bytes it has not used (one seek) and then
// seek (another); where the new place is within the bytes it has read,
// neither is made: the bytes from there on are kept for the next fetch.
// Calls left out are accounted, so the clock runs as it would have.
int seek_known(FILE* f, long offset, int whence) {
  int given_back = (f->rend - f->rpos) + (f->ungot >= 0 ? 1 : 0);  // what the stream would give DOS back
  long have = f->rend + f->kept;                                     // buf[0, have) ends at hpos
  long here = f->hpos - (f->rend - f->rpos) - f->kept - (f->ungot >= 0 ? 1 : 0);
  long distance = int32_t(uint32_t(offset));  // DOS takes 32 bits
  long target = whence == SEEK_SET ? distance : here + distance;
  if (whence != SEEK_END && f->filled == g_file_changes && target >= f->hpos - have && target <= f->hpos &&
      accounted(seek_ax(given_back ? SEEK_CUR : whence))) {
    if (given_back) accounted(seek_ax(whence), false);
    long from = target - (f->hpos - have);
    std::memmove(f->buf, f->buf + from, size_t(have - from));
    f->kept = int(have - from);
    f->rpos = f->rend = 0;
    f->ungot = -1;
    f->flags &= ~kEof;
    return 0;
  }
  // DOS seeks. A byte put back is given back as before; other bytes the
  // stream would give back before a seek from the start or the end only
  // cost that seek's time (accounted), and stay kept should the seek fail.
  long pos;
  bool put_back = f->ungot >= 0;
  if (f->kept && !put_back) {
    // DOS has the handle past the kept bytes; the program is where DOS would
    // have had it. (A skip back further than DOS takes is made from the start.)
    if (whence != SEEK_CUR) pos = raw_seek(f->handle, offset, whence);
    else if (distance - f->kept >= INT32_MIN) pos = raw_seek(f->handle, distance - f->kept, SEEK_CUR);
    else pos = raw_seek(f->handle, here + distance, SEEK_SET);
  } else if (given_back && !put_back && whence != SEEK_CUR && accounted(seek_ax(SEEK_CUR))) {
    pos = raw_seek(f->handle, offset, whence);
    if (pos < 0) {
      std::memmove(f->buf, f->buf + f->rpos, size_t(f->rend - f->rpos));
      f->kept = f->rend - f->rpos;
      f->rpos = f->rend = 0;
    }
  } else {
    drop_read_buffer(f);
    pos = raw_seek(f->handle, offset, whence);
  }
  if (pos >= 0) {
    f->hpos = pos;
    f->rpos = f->rend = f->kept = 0;
  }
  f->ungot = -1;
  f->dir = f->kept ? FILE::kReading : FILE::kIdle;
  f->flags &= ~kEof;
  return pos < 0 ? -1 : 0;
}

void put_raw(FILE* f, uint8_t c) {
  f->buf[f->wlen++] = c;
  if (f->wlen == kStreamBuffer) flush_write(f);
}

void put_byte(FILE* f, uint8_t c) {
  if ((f->flags & kText) && c == '\n') put_raw(f, '\r');
  put_raw(f, c);
}

void end_call(FILE* f) {
  if (f->flags & kUnbuffered) flush_write(f);
}

FILE* free_stream() {
  for (int i = 3; i < kStreams; ++i)
    if (!(g_files[i].flags & kOpen)) return &g_files[i];
  return nullptr;
}

struct Mode {
  bool ok = false, read = false, write = false, append = false, create = false, text = true;
};

Mode parse_mode(const char* m) {
  Mode r;
  if (!m || !*m) return r;
  bool plus = std::strchr(m + 1, '+') != nullptr;
  switch (m[0]) {
    case 'r': r.read = true, r.write = plus; break;
    case 'w': r.write = true, r.read = plus, r.create = true; break;
    case 'a': r.write = true, r.read = plus, r.append = true; break;
    default: return r;
  }
  r.text = !(_fmode & O_BINARY);
  if (std::strchr(m + 1, 'b')) r.text = false;
  if (std::strchr(m + 1, 't')) r.text = true;
  r.ok = true;
  return r;
}

// Appending in text mode: a 1Ah at the very end of the file is removed, so that
// what is appended is not hidden behind it.
void strip_final_eof(int handle) {
  long len = raw_seek(handle, 0, SEEK_END);
  if (len <= 0) return;
  uint8_t c = 0;
  raw_seek(handle, len - 1, SEEK_SET);
  if (raw_read(handle, &c, 1) == 1 && c == 0x1A) {
    raw_seek(handle, len - 1, SEEK_SET);
    raw_write(handle, nullptr, 0);
  }
  raw_seek(handle, 0, SEEK_END);
}

int vformat(FILE* f, const char* fmt, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  char small[512];
  int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) return -1;
  if (size_t(n) < sizeof small) return fwrite(small, 1, size_t(n), f) == size_t(n) ? n : -1;
  std::string big(size_t(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), fmt, ap);
  return fwrite(big.data(), 1, size_t(n), f) == size_t(n) ? n : -1;
}

}  // namespace

uint32_t file_changes() { return g_file_changes; }
void note_file_change() { ++g_file_changes; }

void handle_used(int handle) {
  for (FILE& f : g_files)
    if ((f.flags & kOpen) && f.handle == handle && f.hpos >= 0) {
      give_back_kept(&f);
      f.hpos = -1;
    }
}

void set_stream_shortcuts(bool on) { g_shortcuts = on; }

void streams_reset() {
  for (FILE& f : g_files) reset_stream(&f);
  for (int i = 0; i < 3; ++i) {
    g_files[i].handle = i;
    g_files[i].flags = kOpen | kText | (i == 0 ? kRead : kWrite | kUnbuffered);
  }
}

}  // namespace detail

using namespace detail;

FILE* const stdin = &g_files[0];
FILE* const stdout = &g_files[1];
FILE* const stderr = &g_files[2];

FILE* fopen(const char* path, const char* mode) {
  Mode m = parse_mode(mode);
  if (!m.ok) {
    errno_ = EINVAL;
    return nullptr;
  }
  FILE* f = free_stream();
  if (!f) {
    errno_ = EMFILE;
    return nullptr;
  }
  int h;
  if (m.create) {
    h = raw_create(path, 0, false);
  } else if (m.append) {
    h = raw_open(path, 2);
    if (h < 0 && _doserrno == 0x05 && !m.read) h = raw_open(path, 1);
    if (h < 0 && _doserrno == 0x02) h = raw_create(path, 0, false);
  } else {
    h = raw_open(path, m.write ? 2 : 0);
  }
  if (h < 0) return nullptr;
  reset_stream(f);
  f->handle = h;
  f->flags = kOpen | (m.read ? kRead : 0) | (m.write ? kWrite : 0) | (m.text ? kText : 0) |
             (m.append ? kAppend : 0);
  handle_mode(h) = uint8_t(kHandleOpen | (m.text ? kHandleText : 0) | (m.append ? kHandleAppend : 0));
  if (m.append && m.text) strip_final_eof(h);
  else if (m.append) raw_seek(h, 0, SEEK_END);
  if (!m.write && pc::dos_handle_is_file(h)) {  // a device has no place to keep
    f->flags |= kPlaced;
    f->hpos = 0;
  }
  return f;
}

int fclose(FILE* f) {
  if (!valid(f)) {
    errno_ = EBADF;
    return EOF;
  }
  int rc = flush_write(f);
  if (f >= g_files + 3) {  // the standard handles stay open
    if (raw_close(f->handle) < 0) rc = EOF;
    handle_mode(f->handle) = 0;
  }
  reset_stream(f);
  return rc;
}

int fcloseall() {
  int n = 0;
  for (int i = 3; i < kStreams; ++i)
    if (g_files[i].flags & kOpen) {
      fclose(&g_files[i]);
      ++n;
    }
  return n;
}

size_t fread(void* dst, size_t size, size_t n, FILE* f) {
  if (size == 0 || n == 0 || !start_reading(f)) return 0;
  size_t total = size * n, done = 0;
  uint8_t* out = static_cast<uint8_t*>(dst);
  if (f->flags & kText) {
    while (done < total) {
      int c = get_byte(f);
      if (c == EOF) break;
      out[done++] = uint8_t(c);
    }
    return done / size;
  }
  if (f->ungot >= 0 && done < total) {
    out[done++] = uint8_t(f->ungot);
    f->ungot = -1;
  }
  while (done < total) {
    if (f->rpos < f->rend) {
      size_t k = std::min(total - done, size_t(f->rend - f->rpos));
      std::memcpy(out + done, f->buf + f->rpos, k);
      f->rpos += int(k);
      done += k;
      continue;
    }
    if (total - done >= size_t(kStreamBuffer)) {  // large reads go straight to the caller
      long k = read_direct(f, out + done, uint32_t(total - done));
      if (k <= 0) {
        f->flags |= k < 0 ? kError : kEof;
        break;
      }
      done += size_t(k);
      continue;
    }
    if (raw_getc(f) == EOF) break;
    --f->rpos;
  }
  return done / size;
}

size_t fwrite(const void* src, size_t size, size_t n, FILE* f) {
  if (size == 0 || n == 0 || !start_writing(f)) return 0;
  size_t total = size * n;
  const uint8_t* in = static_cast<const uint8_t*>(src);
  if (!(f->flags & kText) && total >= size_t(kStreamBuffer)) {
    if (flush_write(f) == EOF) return 0;
    if (f->flags & kAppend) raw_seek(f->handle, 0, SEEK_END);
    long k = raw_write(f->handle, in, uint32_t(total));
    if (k < long(total)) f->flags |= kError;
    return k < 0 ? 0 : size_t(k) / size;
  }
  for (size_t i = 0; i < total; ++i) put_byte(f, in[i]);
  end_call(f);
  return (f->flags & kError) ? 0 : n;
}

int fseek(FILE* f, long offset, int whence) {
  if (!valid(f) || whence < 0 || whence > 2) {
    errno_ = EINVAL;
    return -1;
  }
  if (f->dir == FILE::kWriting && flush_write(f) == EOF) return -1;
  if (f->dir == FILE::kReading && f->hpos >= 0 && g_shortcuts) return seek_known(f, offset, whence);
  if (f->dir == FILE::kReading) drop_read_buffer(f);
  f->dir = FILE::kIdle;
  f->flags &= ~kEof;
  long pos = raw_seek(f->handle, offset, whence);
  if (f->flags & kPlaced) f->hpos = pos;
  return pos < 0 ? -1 : 0;
}

long ftell(FILE* f) {
  if (!valid(f)) {
    errno_ = EBADF;
    return -1;
  }
  if (f->dir == FILE::kWriting && flush_write(f) == EOF) return -1;
  long pos = f->hpos >= 0 && accounted(seek_ax(SEEK_CUR)) ? f->hpos : raw_seek(f->handle, 0, SEEK_CUR);
  if (pos < 0) return -1;
  if (f->dir == FILE::kReading) pos -= (f->rend - f->rpos) + f->kept + (f->ungot >= 0 ? 1 : 0);
  return pos;
}

void rewind(FILE* f) {
  if (fseek(f, 0, SEEK_SET) == 0) f->flags &= ~kError;
}

int fgetc(FILE* f) {
  if (!start_reading(f)) return EOF;
  return get_byte(f);
}
int getc(FILE* f) { return fgetc(f); }
int getchar() { return fgetc(stdin); }

int ungetc(int c, FILE* f) {
  if (c == EOF || !start_reading(f) || f->ungot >= 0) return EOF;
  f->ungot = c & 0xFF;
  f->flags &= ~kEof;
  return f->ungot;
}

char* fgets(char* buf, int n, FILE* f) {
  if (n <= 0 || !start_reading(f)) return nullptr;
  int i = 0;
  while (i < n - 1) {
    int c = get_byte(f);
    if (c == EOF) break;
    buf[i++] = char(c);
    if (c == '\n') break;
  }
  if (i == 0) return nullptr;
  buf[i] = 0;
  return buf;
}

char* gets(char* buf) {
  if (!start_reading(stdin)) return nullptr;
  int i = 0, c;
  while ((c = get_byte(stdin)) != EOF && c != '\n') buf[i++] = char(c);
  if (c == EOF && i == 0) return nullptr;
  buf[i] = 0;
  return buf;
}

int fputc(int c, FILE* f) {
  if (!start_writing(f)) return EOF;
  put_byte(f, uint8_t(c));
  end_call(f);
  return (f->flags & kError) ? EOF : (c & 0xFF);
}
int putc(int c, FILE* f) { return fputc(c, f); }
int putchar(int c) { return fputc(c, stdout); }

int fputs(const char* s, FILE* f) {
  size_t n = std::strlen(s);
  if (n == 0) return start_writing(f) ? 0 : EOF;
  return fwrite(s, 1, n, f) == n ? 0 : EOF;
}

int puts(const char* s) {
  if (fputs(s, stdout) == EOF) return EOF;
  return fputc('\n', stdout) == EOF ? EOF : 0;
}

int feof(FILE* f) { return valid(f) && (f->flags & kEof) ? 1 : 0; }
int ferror(FILE* f) { return valid(f) && (f->flags & kError) ? 1 : 0; }
void clearerr(FILE* f) {
  if (valid(f)) f->flags &= ~(kEof | kError);
}

int fflush(FILE* f) {
  if (!f) return flushall() < 0 ? EOF : 0;
  if (!valid(f)) return EOF;
  if (f->dir == FILE::kWriting) return flush_write(f);
  return 0;
}

int flushall() {
  int n = 0;
  for (FILE& f : g_files)
    if (f.flags & kOpen) {
      fflush(&f);
      ++n;
    }
  return n;
}

int fileno(FILE* f) { return valid(f) ? f->handle : -1; }

int setvbuf(FILE* f, char*, int mode, size_t) {
  if (!valid(f)) return -1;
  fflush(f);
  if (mode == _IONBF) f->flags |= kUnbuffered;
  else f->flags &= ~kUnbuffered;
  return 0;
}

void setbuf(FILE* f, char* buf) { setvbuf(f, buf, buf ? _IOFBF : _IONBF, kStreamBuffer); }

int vfprintf(FILE* f, const char* fmt, va_list ap) { return vformat(f, fmt, ap); }

int fprintf(FILE* f, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = vformat(f, fmt, ap);
  va_end(ap);
  return n;
}

int vprintf(const char* fmt, va_list ap) { return vformat(stdout, fmt, ap); }

int printf(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = vformat(stdout, fmt, ap);
  va_end(ap);
  return n;
}

}  // namespace crt
