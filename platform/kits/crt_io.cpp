// The run-time's handle level (io.h), files and directories, and the dos.h
// calls: thin layers over int 21h.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/kits/crt_internal.h"
#include "platform/machine/memory.h"

namespace crt {

// The default text or binary mode for opens that name neither O_TEXT nor O_BINARY. text_mode_of
// reads it when a handle is opened, and crt_reset sets it back to O_TEXT.
int _fmode = O_TEXT;
// The raw DOS error code of the last call that went through failed(). sopen and fopen test it
// after a failed open to decide whether to create the file instead.
int _doserrno = 0;
int errno_ = 0;

namespace detail {
namespace {

// The number of Transfer scopes that can be live at once. The constructor stops the program when
// one more is taken.
constexpr int kLevels = 4;
constexpr uint32_t kNameSize = 260;

// Each nesting level has its own buffers: two name slots (rename needs both), a kChunk data buffer
// and a 256-byte block. DOS reaches them by the linear addresses that Transfer hands out.
struct TransferArea {
  char names[kLevels][2][kNameSize];
  uint8_t data[kLevels][kChunk];
  uint8_t blocks[kLevels][256];
};
pc::Static<TransferArea> g_area;
// The number of live Transfer objects. The next one takes this value as its level.
int g_level = 0;

// The kHandle* bits for each DOS handle, indexed by handle number. Handles at or above kMaxHandles
// have no entry here.
uint8_t g_modes[kMaxHandles];

}  // namespace

Transfer::Transfer() : level_(g_level) {
  // Taken only when it is there: a constructor that throws runs no destructor.
  if (level_ >= kLevels) pc::stop(pc::exit_code::kPlatformError, "run-time calls nested too deeply");
  ++g_level;
}
// The level is freed by counting down. This only works while Transfer objects are scoped locals
// that end in the reverse order they began.
Transfer::~Transfer() { --g_level; }

// A name longer than kNameSize - 1 bytes is cut short, and a null pointer gives an empty string.
// For example, a 300-character path keeps its first 259 characters, with the NUL at index 259.
uint32_t Transfer::name(int slot, const char* s) {
  char* dst = g_area->names[level_][slot];
  size_t n = s ? std::min<size_t>(std::strlen(s), kNameSize - 1) : 0;
  if (n) std::memcpy(dst, s, n);
  dst[n] = 0;
  return pc::linear_of(dst);
}
uint32_t Transfer::data() const { return pc::linear_of(g_area->data[level_]); }
uint32_t Transfer::block() const { return pc::linear_of(g_area->blocks[level_]); }

// Takes the registers by value and returns them as int386 left them. Callers test carry for
// failure and take the DOS error code from AX.
pc::Regs dos(pc::Regs r) {
  pc::int386(0x21, r);
  return r;
}

// Maps a DOS error code to an errno value. Any code not listed here becomes EACCES.
int errno_of(uint16_t e) {
  switch (e) {
    case 0x02:
    case 0x03:
    case 0x0F:
    case 0x12: return ENOENT;
    case 0x04: return EMFILE;
    case 0x06: return EBADF;
    case 0x08: return ENOMEM;
    case 0x50: return EEXIST;
    case 0x01:
    case 0x0C: return EINVAL;
    default: return EACCES;
  }
}

// Returns -1 so that a caller can end with `return failed(r.ax())`.
int failed(uint16_t e) {
  _doserrno = e;
  errno_ = errno_of(e);
  return -1;
}

// An out-of-range handle gets a shared dummy byte, zeroed on each such call. Reads of it give 0,
// and anything stored in it is lost at the next out-of-range call.
uint8_t& handle_mode(int handle) {
  static uint8_t none;
  if (handle < 0 || handle >= kMaxHandles) return none = 0;
  return g_modes[handle];
}

// When the destination lies in the arena, DOS reads straight into it in one call. Otherwise the
// bytes pass through the kChunk data buffer; for example, 10000 bytes take reads of 4096, 4096 and
// 1808. A short count ends the loop.
long raw_read(int handle, void* dst, uint32_t n) {
  uint8_t* out = static_cast<uint8_t*>(dst);
  uint32_t done = 0;
  Transfer t;
  while (done < n) {
    bool direct = pc::in_arena(out + done, n - done);
    uint32_t want = direct ? n - done : std::min(n - done, kChunk);
    pc::Regs r;
    r.set_ah(0x3F);
    r.set_bx(uint16_t(handle));
    r.ecx = want;
    r.edx = direct ? pc::linear_of(out + done) : t.data();
    r = dos(r);
    // An error after some bytes have arrived returns the count so far, and errno is left
    // untouched. Only a failure with nothing read gives -1.
    if (r.carry()) return done ? long(done) : failed(r.ax());
    if (!direct) std::memcpy(out + done, pc::linear(t.data()), r.eax);
    done += r.eax;
    if (r.eax < want) break;
  }
  return long(done);
}

// The change count goes up before anything is written, so a stream's read buffer filled earlier is
// seen as possibly out of date.
long raw_write(int handle, const void* src, uint32_t n) {
  note_file_change();
  const uint8_t* in = static_cast<const uint8_t*>(src);
  Transfer t;
  // A zero-byte write still goes to DOS. sopen (for O_TRUNC) and chsize use it to set the file's
  // end at the handle's current position.
  if (n == 0) {
    pc::Regs r;
    r.set_ah(0x40);
    r.set_bx(uint16_t(handle));
    r.ecx = 0;
    r.edx = t.data();
    r = dos(r);
    return r.carry() ? failed(r.ax()) : 0;
  }
  uint32_t done = 0;
  while (done < n) {
    bool direct = pc::in_arena(in + done, n - done);
    uint32_t want = direct ? n - done : std::min(n - done, kChunk);
    if (!direct) std::memcpy(pc::linear(t.data()), in + done, want);
    pc::Regs r;
    r.set_ah(0x40);
    r.set_bx(uint16_t(handle));
    r.ecx = want;
    r.edx = direct ? pc::linear_of(in + done) : t.data();
    r = dos(r);
    if (r.carry()) return done ? long(done) : failed(r.ax());
    done += r.eax;
    if (r.eax < want) break;  // the disk is full
  }
  return long(done);
}

// The 32-bit offset is split into CX:DX, with negative offsets sent as two's complement; for
// example, -5 gives CX 0xFFFF and DX 0xFFFB. The new position comes back in DX:AX.
long raw_seek(int handle, long offset, int whence) {
  pc::Regs r;
  r.set_ah(0x42);
  r.set_al(uint8_t(whence));
  r.set_bx(uint16_t(handle));
  r.set_cx(uint16_t(uint32_t(offset) >> 16));
  r.set_dx(uint16_t(offset));
  r = dos(r);
  if (r.carry()) return failed(r.ax());
  return long((uint32_t(r.dx()) << 16) | r.ax());
}

// The low byte of AX is the mode as the caller built it: access in the low bits, share bits above
// them (see sopen).
int raw_open(const char* path, uint8_t mode) {
  Transfer t;
  pc::Regs r;
  r.set_ax(uint16_t(0x3D00 | mode));
  r.edx = t.name(0, path);
  r = dos(r);
  return r.carry() ? failed(r.ax()) : int(r.ax());
}

int raw_create(const char* path, uint8_t attributes, bool must_be_new) {
  note_file_change();
  Transfer t;
  pc::Regs r;
  // 5Bh fails if the file already exists, while 3Ch makes it afresh or truncates it.
  r.set_ah(must_be_new ? 0x5B : 0x3C);
  r.set_cx(attributes);
  r.edx = t.name(0, path);
  r = dos(r);
  return r.carry() ? failed(r.ax()) : int(r.ax());
}

int raw_close(int handle) {
  pc::Regs r;
  r.set_ah(0x3E);
  r.set_bx(uint16_t(handle));
  r = dos(r);
  return r.carry() ? failed(r.ax()) : 0;
}

namespace {

// The path goes in slot 0 at EDX, and an optional second name goes in slot 1 at EDI (rename uses
// this). Returns the DOS error code or 0 without setting errno; callers wrap it in result() or
// failed(). `out` receives the registers even on failure.
uint16_t path_call(uint16_t ax, const char* path, uint16_t cx = 0, const char* second = nullptr,
                   pc::Regs* out = nullptr) {
  Transfer t;
  pc::Regs r;
  r.set_ax(ax);
  r.set_cx(cx);
  r.edx = t.name(0, path);
  if (second) r.edi = t.name(1, second);
  r = dos(r);
  if (out) *out = r;
  return r.carry() ? r.ax() : 0;
}

int result(uint16_t e) { return e ? failed(e) : 0; }

// Text-mode reading of a handle: CR dropped and the next byte taken as it is,
// 1Ah the end (left in the file for the next read to see).
long read_text(int handle, uint8_t* out, uint32_t n) {
  // Reads n raw bytes into a scratch buffer, then compacts them into out. The output is never
  // longer than what was read, so out needs only n bytes. An error or end of file (k <= 0) passes
  // straight through.
  std::vector<uint8_t> raw(n);
  long k = raw_read(handle, raw.data(), n);
  if (k <= 0) return k;
  uint32_t o = 0;
  for (long i = 0; i < k; ++i) {
    uint8_t c = raw[size_t(i)];
    if (c == 0x1A) {
      // Seeks back over every unconsumed byte from the 1Ah onward. For example, with k = 10 and
      // 1Ah at i = 6, the seek is -4.
      raw_seek(handle, -(k - i), SEEK_CUR);
      break;
    }
    if (c == '\r') {
      uint8_t d;
      // A CR as the last byte fetched makes this read one more byte from the handle, so the pair
      // is not split across calls. If that byte cannot be had, the CR is dropped and the loop
      // ends.
      if (i + 1 < k) {
        d = raw[size_t(++i)];
      } else if (raw_read(handle, &d, 1) != 1) {
        break;
      } else {
        // Counting the extra byte in k keeps the seek below right. For example, with k = 8 and CR
        // at i = 7, k and i become 9 and 8; a 1Ah there seeks back by 1.
        ++k, ++i;  // the byte fetched counts as read
      }
      if (d == 0x1A) {
        raw_seek(handle, -(k - i), SEEK_CUR);
        break;
      }
      // The byte after a CR is stored whatever it is. For example, CR CR LF yields CR LF.
      out[o++] = d;
      continue;
    }
    out[o++] = c;
  }
  return long(o);
}

long write_text(int handle, const uint8_t* in, uint32_t n) {
  std::vector<uint8_t> buf;
  // The reservation is only a guess. The vector grows if more than one byte in eight is an LF.
  buf.reserve(n + n / 8 + 1);
  for (uint32_t i = 0; i < n; ++i) {
    if (in[i] == '\n') buf.push_back('\r');
    buf.push_back(in[i]);
  }
  long k = raw_write(handle, buf.data(), uint32_t(buf.size()));
  // A full write reports n source bytes, not the longer expanded count.
  if (k < 0 || size_t(k) == buf.size()) return k < 0 ? k : long(n);
  // A short write: count the source bytes that made it.
  long src = 0;
  // Every buffer byte is counted except a CR that the code added before an LF. If a write stops
  // between such a CR and its LF, neither is counted. For example, "a\nb" becomes "a\r\nb";
  // writing 2 bytes gives 1.
  for (long i = 0; i < k; ++i)
    if (buf[size_t(i)] != '\r' || i + 1 >= long(buf.size()) || buf[size_t(i) + 1] != '\n') ++src;
  return src;
}

// An explicit O_BINARY wins over O_TEXT. With neither flag, _fmode decides; creat passes 0, so
// _fmode always decides for it.
bool text_mode_of(int oflag) {
  if (oflag & O_BINARY) return false;
  if (oflag & O_TEXT) return true;
  return !(_fmode & O_BINARY);
}

}  // namespace
}  // namespace detail

using namespace detail;

// --- handles ----------------------------------------------------------------------------

int sopen(const char* path, int oflag, int shflag, int pmode) {
  uint8_t access = uint8_t(oflag & 3);
  // Builds the 3Dh mode byte: the access bits from the low 2 bits of oflag, and the share bits
  // 0x70 from shflag.
  uint8_t mode = uint8_t(access | (shflag & 0x70));
  int h;
  if ((oflag & O_CREAT) && (oflag & O_EXCL)) {
    // The attribute is 1 when pmode lacks kIWRITE, else 0.
    h = raw_create(path, (pmode & kIWRITE) ? 0 : 1, true);
  } else {
    h = raw_open(path, mode);
    // The file is created only when the open failed with DOS error 0x02; other failures are
    // returned as they are. After a successful open, O_TRUNC is applied by a zero-byte write at
    // the start of the file.
    if (h < 0 && (oflag & O_CREAT) && _doserrno == 0x02) h = raw_create(path, (pmode & kIWRITE) ? 0 : 1, false);
    else if (h >= 0 && (oflag & O_TRUNC)) raw_write(h, nullptr, 0);
  }
  if (h < 0) return -1;
  // Records the handle's modes, which read and write consult on every call.
  handle_mode(h) = uint8_t(kHandleOpen | (text_mode_of(oflag) ? kHandleText : 0) |
                           ((oflag & O_APPEND) ? kHandleAppend : 0));
  return h;
}

int open(const char* path, int oflag, int pmode) { return sopen(path, oflag, SH_COMPAT, pmode); }

int creat(const char* path, int pmode) {
  // Never in append mode. Text mode follows _fmode.
  int h = raw_create(path, (pmode & kIWRITE) ? 0 : 1, false);
  if (h >= 0) handle_mode(h) = uint8_t(kHandleOpen | (text_mode_of(0) ? kHandleText : 0));
  return h;
}

int close(int handle) {
  // Streams on this handle give back their kept bytes while the handle is still open. The modes
  // are cleared only if DOS closes the handle.
  handle_used(handle);
  int rc = raw_close(handle);
  if (rc == 0) handle_mode(handle) = 0;
  return rc;
}

int read(int handle, void* buf, unsigned n) {
  // Any stream reading this handle forgets where DOS has it before DOS moves it.
  handle_used(handle);
  if (handle_mode(handle) & kHandleText) return int(read_text(handle, static_cast<uint8_t*>(buf), n));
  return int(raw_read(handle, buf, n));
}

int write(int handle, const void* buf, unsigned n) {
  handle_used(handle);
  // Seeks to the end before every write, so each write lands at the current end even if the file
  // grew through another handle.
  if (handle_mode(handle) & kHandleAppend) raw_seek(handle, 0, SEEK_END);
  if (handle_mode(handle) & kHandleText) return int(write_text(handle, static_cast<const uint8_t*>(buf), n));
  return int(raw_write(handle, buf, n));
}

long lseek(int handle, long offset, int whence) {
  handle_used(handle);
  return raw_seek(handle, offset, whence);
}
long tell(int handle) {
  handle_used(handle);
  return raw_seek(handle, 0, SEEK_CUR);
}

long filelength(int handle) {
  // The position is saved and restored, so the handle ends where it began. The restoring seek is
  // not checked.
  long here = raw_seek(handle, 0, SEEK_CUR);
  if (here < 0) return -1;
  long end = raw_seek(handle, 0, SEEK_END);
  raw_seek(handle, here, SEEK_SET);
  return end;
}

// Returns 1 at or past the end, 0 before it, and -1 when the position cannot be read.
int eof(int handle) {
  handle_used(handle);
  long here = raw_seek(handle, 0, SEEK_CUR);
  if (here < 0) return -1;
  long len = filelength(handle);
  return here >= len ? 1 : 0;
}

int setmode(int handle, int mode) {
  uint8_t& m = handle_mode(handle);
  // handle_mode gives the dummy byte for a bad handle, so the range test is needed here. Returns
  // the previous mode. A mode with neither flag changes nothing.
  if (handle < 0 || handle >= kMaxHandles || !(m & kHandleOpen)) {
    errno_ = EBADF;
    return -1;
  }
  int old = (m & kHandleText) ? O_TEXT : O_BINARY;
  if (mode & O_BINARY) m &= uint8_t(~kHandleText);
  else if (mode & O_TEXT) m |= kHandleText;
  return old;
}

int isatty(int handle) {
  pc::Regs r;
  r.set_ax(0x4400);
  r.set_bx(uint16_t(handle));
  r = dos(r);
  // Returns 1 only when the IOCTL succeeds and DX has bit 0x80, which DOS sets for a device.
  return !r.carry() && (r.dx() & 0x80) ? 1 : 0;
}

int chsize(int handle, long size) {
  handle_used(handle);
  long here = raw_seek(handle, 0, SEEK_CUR);
  // The zero-byte write at `size` moves the file's end there, growing or cutting the file. The
  // program goes back to its old place, but no further than the new end; for example, from 1000
  // with size 600 it goes to 600.
  if (here < 0 || raw_seek(handle, size, SEEK_SET) < 0) return -1;
  long rc = raw_write(handle, nullptr, 0);
  raw_seek(handle, std::min(here, size), SEEK_SET);
  return rc < 0 ? -1 : 0;
}

int _commit(int handle) {
  pc::Regs r;
  r.set_ah(0x68);
  r.set_bx(uint16_t(handle));
  r = dos(r);
  return r.carry() ? failed(r.ax()) : 0;
}

int dup(int handle) {
  handle_used(handle);
  pc::Regs r;
  r.set_ah(0x45);
  r.set_bx(uint16_t(handle));
  r = dos(r);
  if (r.carry()) return failed(r.ax());
  // The modes are copied, so text and append settings carry over to the new handle.
  handle_mode(r.ax()) = handle_mode(handle);
  return r.ax();
}

int dup2(int handle, int target) {
  handle_used(handle);
  // The target handle is about to be reassigned, so streams on it must forget their position as
  // well.
  handle_used(target);
  pc::Regs r;
  r.set_ah(0x46);
  r.set_bx(uint16_t(handle));
  r.set_cx(uint16_t(target));
  r = dos(r);
  if (r.carry()) return failed(r.ax());
  handle_mode(target) = handle_mode(handle);
  return 0;
}

// --- files and directories ---------------------------------------------------------------

int access(const char* path, int mode) {
  pc::Regs r;
  // Only a request to write (mode & 2) can fail past existence. It fails with DOS code 0x05, which
  // errno_of turns into EACCES.
  if (uint16_t e = path_call(0x4300, path, 0, nullptr, &r)) return failed(e);
  if ((mode & 2) && (r.cx() & _A_RDONLY)) return failed(0x05);
  return 0;
}

int chmod(const char* path, int pmode) {
  pc::Regs r;
  if (uint16_t e = path_call(0x4300, path, 0, nullptr, &r)) return failed(e);
  // _A_SUBDIR and _A_VOLID are cleared before the attributes are set back. Only the read-only bit
  // follows pmode.
  uint16_t attr = uint16_t(r.cx() & ~(_A_SUBDIR | _A_VOLID));
  attr = (pmode & kIWRITE) ? uint16_t(attr & ~_A_RDONLY) : uint16_t(attr | _A_RDONLY);
  return result(path_call(0x4301, path, attr));
}

int unlink(const char* path) { return result(path_call(0x4100, path)); }
int remove(const char* path) { return unlink(path); }
// The target goes in the second name slot, at EDI.
int rename(const char* from, const char* to) { return result(path_call(0x5600, from, 0, to)); }
int mkdir(const char* path) { return result(path_call(0x3900, path)); }
int rmdir(const char* path) { return result(path_call(0x3A00, path)); }
int chdir(const char* path) { return result(path_call(0x3B00, path)); }

int _getdrive() {
  pc::Regs r;
  r.set_ah(0x19);
  // DOS numbers drives from 0; this run-time numbers them from 1.
  return dos(r).al() + 1;
}

int _chdrive(int drive) {
  pc::Regs r;
  r.set_ah(0x0E);
  r.set_dl(uint8_t(drive - 1));
  dos(r);
  // 0Eh reports no failure, so success is judged by reading the current drive back.
  return _getdrive() == drive ? 0 : -1;
}

char* getcwd(char* buf, size_t size) {
  Transfer t;
  pc::Regs r;
  r.set_ah(0x47);
  // DL 0 asks for the current drive. DOS writes the path without a drive or leading backslash, and
  // the "X:\" prefix is built here from _getdrive.
  r.set_dl(0);
  r.esi = t.data();
  r = dos(r);
  if (r.carry()) {
    failed(r.ax());
    return nullptr;
  }
  std::string path = std::string(1, char('A' + _getdrive() - 1)) + ":\\" +
                     reinterpret_cast<const char*>(pc::linear(t.data()));
  if (!buf) {
    // With no buffer given, one is taken from malloc, at least as large as the path needs; for
    // example, "C:\GAMES" with size 0 gets 9 bytes. The caller frees it.
    size = std::max(size, path.size() + 1);
    buf = static_cast<char*>(malloc(size));
    if (!buf) return nullptr;
  }
  // A caller's buffer that is too small is left untouched, and errno_ becomes ERANGE.
  if (path.size() + 1 > size) {
    errno_ = ERANGE;
    return nullptr;
  }
  std::memcpy(buf, path.c_str(), path.size() + 1);
  return buf;
}

// --- dos.h ------------------------------------------------------------------------------------

namespace {

// Find-first/next through a DTA in the PC's memory: the caller's record when
// it lies there, else a transfer record copied back and forth.
unsigned find_call(uint8_t ah, const char* path, unsigned attributes, find_t* f) {
  // DOS keeps the search state in the DTA, so the DTA is set before every call. The record passed
  // in must hold what the previous find left there. It is copied both ways, even when the call
  // fails.
  Transfer t;
  bool direct = pc::in_arena(f, sizeof(find_t));
  uint32_t dta = direct ? pc::linear_of(f) : t.block();
  if (!direct) std::memcpy(pc::linear(dta), f, sizeof(find_t));
  pc::Regs r;
  r.set_ah(0x1A);
  r.edx = dta;
  dos(r);
  uint16_t e = 0;
  if (ah == 0x4E) {
    // path_call takes its own Transfer at the next level, so its name slot never overlaps this
    // call's block.
    e = path_call(0x4E00, path, uint16_t(attributes));
  } else {
    pc::Regs n;
    n.set_ah(0x4F);
    n = dos(n);
    e = n.carry() ? n.ax() : 0;
  }
  if (!direct) std::memcpy(f, pc::linear(dta), sizeof(find_t));
  if (e) failed(e);
  return e;
}

}  // namespace

unsigned _dos_findfirst(const char* path, unsigned attributes, find_t* f) {
  return find_call(0x4E, path, attributes, f);
}
unsigned _dos_findnext(find_t* f) { return find_call(0x4F, nullptr, 0, f); }
// All search state lives in the caller's record, so there is nothing to release.
unsigned _dos_findclose(find_t*) { return 0; }

unsigned _dos_getftime(int handle, unsigned* date, unsigned* time) {
  pc::Regs r;
  r.set_ax(0x5700);
  r.set_bx(uint16_t(handle));
  r = dos(r);
  if (r.carry()) {
    failed(r.ax());
    // Returns the DOS error code; the outputs are left untouched.
    return r.ax();
  }
  *date = r.dx();
  *time = r.cx();
  return 0;
}

unsigned _dos_setftime(int handle, unsigned date, unsigned time) {
  pc::Regs r;
  r.set_ax(0x5701);
  r.set_bx(uint16_t(handle));
  r.set_cx(uint16_t(time));
  r.set_dx(uint16_t(date));
  r = dos(r);
  if (r.carry()) failed(r.ax());
  return r.carry() ? r.ax() : 0;
}

unsigned _dos_getfileattr(const char* path, unsigned* attributes) {
  pc::Regs r;
  uint16_t e = path_call(0x4300, path, 0, nullptr, &r);
  if (e) failed(e);
  else *attributes = r.cx();
  return e;
}

unsigned _dos_setfileattr(const char* path, unsigned attributes) {
  uint16_t e = path_call(0x4301, path, uint16_t(attributes));
  if (e) failed(e);
  return e;
}

unsigned _dos_getdiskfree(unsigned drive, diskfree_t* d) {
  pc::Regs r;
  r.set_ah(0x36);
  r.set_dl(uint8_t(drive));
  r = dos(r);
  // An AX of 0xFFFF is reported as error 0x0F. The drive is passed to DOS as given, while
  // _dos_setdrive subtracts 1.
  if (r.ax() == 0xFFFF) {
    failed(0x0F);
    return 0x0F;
  }
  d->sectors_per_cluster = r.ax();
  d->avail_clusters = r.bx();
  d->bytes_per_sector = r.cx();
  d->total_clusters = r.dx();
  return 0;
}

void _dos_getdrive(unsigned* drive) { *drive = unsigned(_getdrive()); }

void _dos_setdrive(unsigned drive, unsigned* total) {
  pc::Regs r;
  r.set_ah(0x0E);
  r.set_dl(uint8_t(drive - 1));
  r = dos(r);
  // total gets AL as 0Eh leaves it.
  if (total) *total = r.al();
}

unsigned _dos_open(const char* path, unsigned mode, int* handle) {
  int h = raw_open(path, uint8_t(mode));
  if (h < 0) return unsigned(_doserrno);
  // The _dos_ opens record only kHandleOpen: binary, never append, whatever _fmode says. Failures
  // return the DOS code, not -1.
  handle_mode(h) = kHandleOpen;
  *handle = h;
  return 0;
}

unsigned _dos_creat(const char* path, unsigned attributes, int* handle) {
  int h = raw_create(path, uint8_t(attributes), false);
  if (h < 0) return unsigned(_doserrno);
  handle_mode(h) = kHandleOpen;
  *handle = h;
  return 0;
}

unsigned _dos_creatnew(const char* path, unsigned attributes, int* handle) {
  int h = raw_create(path, uint8_t(attributes), true);
  if (h < 0) return unsigned(_doserrno);
  handle_mode(h) = kHandleOpen;
  *handle = h;
  return 0;
}

unsigned _dos_close(int handle) {
  handle_used(handle);
  if (raw_close(handle) < 0) return unsigned(_doserrno);
  handle_mode(handle) = 0;
  return 0;
}

unsigned _dos_read(int handle, void* buf, unsigned n, unsigned* done) {
  handle_used(handle);
  // Raw bytes, with no text-mode translation even on a text handle.
  long k = raw_read(handle, buf, n);
  if (k < 0) return unsigned(_doserrno);
  *done = unsigned(k);
  return 0;
}

unsigned _dos_write(int handle, const void* buf, unsigned n, unsigned* done) {
  handle_used(handle);
  long k = raw_write(handle, buf, n);
  if (k < 0) return unsigned(_doserrno);
  *done = unsigned(k);
  return 0;
}

}  // namespace crt
