// DOS's int 21h: the dispatcher, the small functions (vectors, version,
// clock, memory), power-on, and the drive settings the host changes at run time.
#include "platform/services/dos.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/machine/clock.h"
#include "platform/machine/config.h"
#include "platform/machine/memory.h"
#include "platform/machine/trace.h"
#include "platform/services/dos_internal.h"
#include "platform/services/dpmi.h"

namespace pc::dos {
namespace {

// The date the PC's clock shows at power-on in headless runs: 1995-10-01 12:00:00.
constexpr int64_t kHeadlessBootSeconds = 812548800;

// InDOS counts the DOS calls in progress (an interrupt handler may look at it
// through the address 34h gives).
class InDos {
 public:
  // Raises the InDOS byte for the length of one dos_int21 call and lowers it on every way out,
  // early returns included; the byte wraps as a uint8_t.
  InDos() { poke8(data_linear(kInDosOffset), uint8_t(peek8(data_linear(kInDosOffset)) + 1)); }
  ~InDos() { poke8(data_linear(kInDosOffset), uint8_t(peek8(data_linear(kInDosOffset)) - 1)); }
};

// --- 25h, 35h -----------------------------------------------------------------------------

void fn_set_vector(Regs& r) {
  // A real-mode caller gives DS:DX as a segment:offset for the real vector table; a protected-mode
  // caller gives DS:EDX as a selector:offset.
  if (real_mode_call_active()) {
    RealPtr p;
    p.segment = r.ds;
    p.offset = r.dx();
    set_real_vector(r.al(), p);
  } else {
    set_vector(r.al(), FarPtr(r.ds, r.edx));
  }
}

void fn_get_vector(Regs& r) {
  // The vector comes back in ES:BX or ES:EBX, matching the caller's mode.
  if (real_mode_call_active()) {
    RealPtr p = get_real_vector(r.al());
    r.es = p.segment;
    r.set_bx(p.offset);
  } else {
    FarPtr p = get_vector(r.al());
    r.es = p.selector;
    r.ebx = p.offset;
  }
}

// --- 30h, 33h, 34h, 54h, 2Eh, 59h ---------------------------------------------------------

void fn_version(Regs& r) {
  bool flags = r.al() == 1;  // AL 1 asks for the version flags instead of the maker
  r.set_al(5);  // MS-DOS 5.00
  r.set_ah(0);
  // With AL 1, BH carries the version flags, here 0; otherwise BH is FFh.
  r.set_bh(flags ? 0x00 : 0xFF);
  r.set_bl(0);
  r.set_cx(0);
}

void fn_break_flag(Regs& r) {
  State& s = state();
  switch (r.al()) {
    case 0x00: r.set_dl(s.break_check); return;
    // Any nonzero DL turns break checking on; the flag is stored as 0 or 1.
    case 0x01: s.break_check = r.dl() ? 1 : 0; return;
    case 0x05: r.set_dl(3); return;  // booted from C:
    // BX 0005h means 5.00, with revision and flags 0 in DX.
    case 0x06: r.set_bx(0x0005), r.set_dx(0); return;
    // An unknown subfunction gets AL FFh, and carry stays clear.
    default: r.set_al(0xFF);
  }
}

void fn_extended_error(Regs& r) {
  // Reports the code the last failing call left in last_error (copied at the end of dos_int21).
  // Class, action and locus are chosen from that code.
  uint16_t e = state().last_error;
  r.set_ax(e);
  r.set_bh(e == kWriteProtected || e == kNotReady ? 0x0B : e == kAccessDenied ? 0x03 : 0x08);  // class
  r.set_bl(e == kWriteProtected || e == kNotReady ? 0x04 : 0x03);                                // action
  r.set_ch(0x02);                                                                                 // locus: block device
}

// --- 2Ah-2Dh ------------------------------------------------------------------------------------

std::tm broken_down(int64_t seconds) {
  // The clock holds local time in seconds as if it were UTC (see boot_seconds), so gmtime_r breaks
  // it down without a zone shift.
  time_t t = time_t(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return tm;
}

void fn_get_date(Regs& r) {
  std::tm tm = broken_down(dos_clock_seconds());
  r.set_cx(uint16_t(tm.tm_year + 1900));
  r.set_dh(uint8_t(tm.tm_mon + 1));
  r.set_dl(uint8_t(tm.tm_mday));
  r.set_al(uint8_t(tm.tm_wday));
}

void fn_get_time(Regs& r) {
  std::tm tm = broken_down(dos_clock_seconds());
  r.set_ch(uint8_t(tm.tm_hour));
  r.set_cl(uint8_t(tm.tm_min));
  r.set_dh(uint8_t(tm.tm_sec));
  // Hundredths come from the fraction of a second in the tick counter, not from the stored
  // seconds.
  r.set_dl(uint8_t(dos_clock_hundredths()));
}

void fn_set_date(Regs& r) {
  std::tm tm = broken_down(dos_clock_seconds());
  // A year outside 1980-2099, or a month or day out of range, gives AL FFh and leaves the clock
  // unchanged.
  if (r.cx() < 1980 || r.cx() > 2099 || r.dh() < 1 || r.dh() > 12 || r.dl() < 1 || r.dl() > 31) {
    r.set_al(0xFF);
    return;
  }
  tm.tm_year = r.cx() - 1900;
  tm.tm_mon = r.dh() - 1;
  tm.tm_mday = r.dl();
  // clock_offset moves by the difference between the requested and the current time, so the clock
  // runs on from the new value. Example: setting the date one day ahead adds 86400.
  state().clock_offset += int64_t(timegm(&tm)) - dos_clock_seconds();
  r.set_al(0);
}

void fn_set_time(Regs& r) {
  std::tm tm = broken_down(dos_clock_seconds());
  // DL (hundredths) is range-checked but not kept; whole seconds are the finest step the offset
  // holds.
  if (r.ch() > 23 || r.cl() > 59 || r.dh() > 59 || r.dl() > 99) {
    r.set_al(0xFF);
    return;
  }
  tm.tm_hour = r.ch();
  tm.tm_min = r.cl();
  tm.tm_sec = r.dh();
  state().clock_offset += int64_t(timegm(&tm)) - dos_clock_seconds();
  r.set_al(0);
}

// --- 48h-4Ah ----------------------------------------------------------------------------------

void fn_allocate(Regs& r) {
  uint16_t largest = 0;
  // On failure, dos_alloc fills in the largest free block in paragraphs, which goes back in BX
  // with the error.
  uint16_t seg = dos_alloc(r.bx(), &largest);
  if (!seg) {
    fail(r, kNoMemory);
    r.set_bx(largest);
    return;
  }
  // On success AX is the new segment, and carry stays clear as dos_int21 left it.
  r.set_ax(seg);
}

void fn_free(Regs& r) {
  if (!dos_free(r.es)) fail(r, kBadBlock);
}

void fn_resize(Regs& r) {
  uint16_t largest = 0;
  // ES holds the block's segment and BX its new size; on failure BX gets the largest size
  // possible.
  if (!dos_resize(r.es, r.bx(), &largest)) {
    fail(r, kNoMemory);
    r.set_bx(largest);
  }
}

void dos_int21(Regs& r) {
  InDos in_dos;
  uint8_t ah = r.ah();
  // Carry is cleared first so that handlers set it only on failure. After the switch, a set carry
  // copies AX into last_error for 59h.
  r.set_carry(false);
  switch (ah) {
    case 0x00:
    case 0x31:
    case 0x4B:
    case 0x4C:
    case 0x4D:
    case 0x51:
    // Calls are grouped by area and handed, with AH, to each area's handler.
    case 0x62: process_function(ah, r); break;
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x06:
    case 0x07:
    case 0x08:
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C: console_function(ah, r); break;
    case 0x0D:
    case 0x0E:
    case 0x19:
    case 0x1A:
    case 0x2F:
    case 0x36:
    case 0x39:
    case 0x3A:
    case 0x3B:
    case 0x3C:
    case 0x3D:
    case 0x3E:
    case 0x3F:
    case 0x40:
    case 0x41:
    case 0x42:
    case 0x43:
    case 0x44:
    case 0x45:
    case 0x46:
    case 0x47:
    case 0x56:
    case 0x57:
    case 0x5B:
    case 0x68:
    case 0x6C: file_function(ah, r); break;
    case 0x4E:
    case 0x4F: find_function(ah, r); break;
    case 0x25: fn_set_vector(r); break;
    case 0x35: fn_get_vector(r); break;
    case 0x2A: fn_get_date(r); break;
    case 0x2B: fn_set_date(r); break;
    case 0x2C: fn_get_time(r); break;
    case 0x2D: fn_set_time(r); break;
    // Only bit 0 of AL is kept as the verify flag; 54h reads it back.
    case 0x2E: state().verify = r.al() & 1; break;
    case 0x54: r.set_al(state().verify); break;
    case 0x30: fn_version(r); break;
    case 0x33: fn_break_flag(r); break;
    // Returns the InDOS byte's address as segment:offset or flat selector:offset, depending on the
    // caller's mode.
    case 0x34: return_es_bx(r, data_linear(kInDosOffset)); break;
    case 0x48: fn_allocate(r); break;
    case 0x49: fn_free(r); break;
    case 0x4A: fn_resize(r); break;
    case 0x59: fn_extended_error(r); break;
    default:
      if (tracing(kTraceServices)) trace_line("dos %02X unsupported (AX=%04X)", ah, r.ax());
      fail(r, kInvalidFunction);
  }
  if (r.carry()) state().last_error = r.ax();
}

// --- power-on -------------------------------------------------------------------------------

std::string real_folder(const std::string& dir) {
  // Resolves a host path to its absolute form. It gives "" for an empty name, a path that does not
  // resolve, or a path that is not a directory; an empty root is how a drive without a medium is
  // recorded.
  if (dir.empty()) return "";
  char buf[PATH_MAX];
  if (!::realpath(dir.c_str(), buf)) return "";
  struct stat st;
  if (stat(buf, &st) != 0 || !S_ISDIR(st.st_mode)) return "";
  return buf;
}

void mount_drives() {
  State& s = state();
  for (const auto& [letter, setting] : config().drives) {
    int i = drive_of_letter(letter);
    // Letters that drive_of_letter does not map are skipped.
    if (i < 0) continue;
    Drive& d = s.drives[i];
    d.exists = true;
    d.root = real_folder(setting.host_dir);
    // A named folder that cannot be used still mounts the drive, without a medium, and prints a
    // warning on stderr.
    if (!setting.host_dir.empty() && d.root.empty())
      std::fprintf(stderr, "pc: drive %c: %s is not a folder; the drive has no medium\n", letter,
                   setting.host_dir.c_str());
    d.read_only = setting.read_only;
    d.write_protected = setting.write_protected;
    d.free_bytes = setting.free_bytes;
    d.lookups_kept = setting.only_this_pc;
  }
}

// The current drive and directory: config().cwd ("X:\PATH"), as far as DOS can
// reach it; without one, C: (or the first drive) at its root.
void set_start_directory() {
  State& s = state();
  const std::string& cwd = config().cwd;
  // The drive comes from cwd's letter if that drive exists. Otherwise C: is used if it exists,
  // else the lowest existing drive, else C: regardless.
  int drive = cwd.size() >= 2 && cwd[1] == ':' ? drive_of_letter(cwd[0]) : -1;
  if (drive < 0 || !s.drives[drive].exists) {
    drive = s.drives[2].exists ? 2 : -1;
    for (int i = 0; drive < 0 && i < kDrives; ++i)
      if (s.drives[i].exists) drive = i;
    if (drive < 0) drive = 2;
  }
  s.current_drive = drive;
  // Only a path longer than "X:\" on the chosen drive is walked. With a fallback drive or a bare
  // root, the drive's cwd stays as mounted.
  if (cwd.size() <= 3 || drive_of_letter(cwd[0]) != drive) return;
  std::string prefix = cwd.substr(0, 2), reached;
  size_t i = 3;
  while (i < cwd.size()) {
    // Both backslash and slash end a component. Each pass adds one component to prefix and checks
    // that it is a reachable directory.
    size_t j = cwd.find_first_of("\\/", i);
    if (j == std::string::npos) j = cwd.size();
    prefix += '\\';
    prefix.append(cwd, i, j - i);
    Path p;
    HostEntry e;
    if (parse_path(prefix, p) || p.device || locate(p, e) || !e.exists || !e.is_dir) {
      std::fprintf(stderr, "pc: DOS cannot reach the current directory %s; it starts in %c:\\%s\n", cwd.c_str(),
                   'A' + drive, reached.c_str());
      break;
    }
    // The drive's cwd is updated after each component that succeeds, so on failure it stays at the
    // deepest folder reached; substr(3) drops the drive, colon and backslash.
    reached = p.dos().substr(3);
    s.drives[drive].cwd = reached;
    i = j + 1;
  }
}

// Returns nullptr for an unknown letter or an unmounted drive, which makes the host setters below
// return false.
Drive* drive_setting(char letter) {
  int i = drive_of_letter(letter);
  if (i < 0 || !state().drives[i].exists) return nullptr;
  return &state().drives[i];
}

}  // namespace

State& state() {
  // One State for the whole program, made on first use; dos_install resets it in place.
  static State s;
  return s;
}

// The DOS data block lies at data_segment:offset. Example: segment 1234h with offset 10h gives
// 12350h.
uint32_t data_linear(uint32_t offset) { return (uint32_t(state().data_segment) << 4) + offset; }

uint32_t ds_dx(const Regs& r) { return service_linear(r.ds, r.edx); }
uint32_t ds_si(const Regs& r) { return service_linear(r.ds, r.esi); }
uint32_t es_di(const Regs& r) { return service_linear(r.es, r.edi); }
uint32_t es_bx(const Regs& r) { return service_linear(r.es, r.ebx); }

bool in_memory(uint32_t addr, uint64_t len) {
  // An address counts as memory up to the larger of the memory size and the end of the loaded
  // image. The sum is taken in 64 bits so addr + len cannot wrap.
  uint64_t top = std::max<uint64_t>(memory_size(), image_end());
  return uint64_t(addr) + len <= top;
}

std::string read_string(uint32_t addr, size_t max) {
  std::string s;
  // Stops at a NUL, after max characters, or at the first address outside memory; the result holds
  // no NUL.
  for (size_t i = 0; i < max && in_memory(addr + uint32_t(i), 1); ++i) {
    char c = char(peek8(addr + uint32_t(i)));
    if (!c) break;
    s += c;
  }
  return s;
}

void write_string(uint32_t addr, const std::string& s) {
  // Writes s.size() + 1 bytes, including the terminating 0, so the caller must leave room for it.
  for (size_t i = 0; i < s.size(); ++i) poke8(addr + uint32_t(i), uint8_t(s[i]));
  poke8(addr + uint32_t(s.size()), 0);
}

// Real-mode callers pass a 16-bit count in CX, protected-mode callers a 32-bit count in ECX.
uint32_t count_register(const Regs& r) { return real_mode_call_active() ? r.cx() : r.ecx; }

void return_es_bx(Regs& r, uint32_t linear) {
  if (real_mode_call_active()) {
    // Example: linear 12345h becomes ES 1234h and BX 0005h, and ES*16 + BX rebuilds it.
    r.es = uint16_t(linear >> 4);
    r.set_bx(uint16_t(linear & 0xF));
  } else {
    // In protected mode, the flat selector is paired with the linear address as the offset.
    r.es = kFlatDataSelector;
    r.ebx = linear;
  }
}

uint16_t dos_time_now() {
  uint16_t d, t;
  // Both helpers pack the current clock and keep one half of the result.
  dos_pack_time(dos_clock_seconds(), &d, &t);
  return t;
}

uint16_t dos_date_now() {
  uint16_t d, t;
  dos_pack_time(dos_clock_seconds(), &d, &t);
  return d;
}

}  // namespace pc::dos

namespace pc {

void dos_install() {
  dos::close_all_files();
  dos::folder_locks_reset();
  dos::State& s = dos::state();
  // Open files and folder locks are released before State is replaced by a default one.
  s = dos::State{};
  s.jft.fill(-1);
  // The data block is allocated from DOS memory and zeroed; the device header and the default DTA
  // are then placed in it.
  s.data_segment = dos_alloc(dos::kDataParagraphs);
  std::memset(linear(dos::data_linear(0)), 0, dos::kDataParagraphs * 16u);
  // The device header int 24h points at: a block device with one unit.
  poke32(dos::data_linear(dos::kDeviceHeaderOffset), 0xFFFFFFFFu);
  poke16(dos::data_linear(dos::kDeviceHeaderOffset + 4), 0x0000);
  poke8(dos::data_linear(dos::kDeviceHeaderOffset + 10), 1);
  s.dta = dos::data_linear(dos::kDefaultDtaOffset);
  if (config().headless) {
    s.boot_seconds = dos::kHeadlessBootSeconds;
  } else {
    time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    // tm_gmtoff shifts UTC to local time, so later gmtime_r breakdowns give the local wall-clock
    // time.
    s.boot_seconds = int64_t(t) + tm.tm_gmtoff;  // local time, kept as DOS keeps it
  }
  // Drives must be mounted before set_start_directory walks paths on them.
  dos::mount_drives();
  dos::set_start_directory();
  dos::handles_reset();
  dos::power_cut_reset();
  dos_set_host_sync(true);
  dos::console_reset();
  dos::critical_reset();
  set_vector(0x21, register_handler(dos::dos_int21, "dos int 21"));
  for (uint8_t v : {0x20, 0x21, 0x22, 0x23, 0x24}) set_real_vector_stand_in(v);
  dos::process_reset();
}

void dos_shutdown() {
  dos::close_all_files();
  dos::folder_locks_reset();
  dos::power_cut_reset();
}

bool dos_change_medium(char letter, const std::string& host_dir_or_empty) {
  int i = dos::drive_of_letter(letter);
  if (i < 0) return false;
  // An empty name takes the medium out. A name that is not a folder returns false and leaves the
  // drive as it was.
  std::string root = dos::real_folder(host_dir_or_empty);
  if (!host_dir_or_empty.empty() && root.empty()) return false;
  dos::Drive& d = dos::state().drives[i];
  d.exists = true;
  d.root = root;
  // The current directory goes back to the root of the new medium.
  d.cwd.clear();
  // The flag is set on removal too. The next int 13h verify that finds a medium reports 06h once.
  d.changed = true;
  if (tracing(kTraceHost)) trace_line("dos drive %c: %s", char('A' + i), root.empty() ? "no medium" : "new medium");
  return true;
}

bool dos_set_write_protect(char letter, bool on) {
  dos::Drive* d = dos::drive_setting(letter);
  if (!d) return false;
  d->write_protected = on;
  if (tracing(kTraceHost)) trace_line("dos drive %c: write protection %s", letter, on ? "on" : "off");
  return true;
}

bool dos_set_read_only(char letter, bool on) {
  dos::Drive* d = dos::drive_setting(letter);
  if (!d) return false;
  d->read_only = on;
  return true;
}

bool dos_set_free_bytes(char letter, int64_t bytes) {
  dos::Drive* d = dos::drive_setting(letter);
  if (!d) return false;
  d->free_bytes = bytes;
  // A byte count replaces any raw free-space triple set earlier.
  d->raw_free = false;
  return true;
}

bool dos_set_free_space_raw(char letter, uint16_t ax, uint16_t bx, uint16_t cx) {
  dos::Drive* d = dos::drive_setting(letter);
  if (!d) return false;
  // Switches the drive to raw mode and keeps the AX, BX and CX values; dos_set_free_bytes turns
  // raw mode off again.
  d->raw_free = true;
  d->raw_ax = ax, d->raw_bx = bx, d->raw_cx = cx;
  return true;
}

bool dos_set_volume_label(char letter, const std::string& label) {
  dos::Drive* d = dos::drive_setting(letter);
  if (!d) return false;
  // At most 11 characters, upper-cased.
  d->label = dos::upper(label.substr(0, 11));
  return true;
}

int64_t dos_clock_seconds() {
  const dos::State& s = dos::state();
  // Boot time, plus the offset that date and time sets add, plus whole seconds elapsed (now() /
  // kPitHz).
  return s.boot_seconds + s.clock_offset + now() / kPitHz;
}

// Example: with now() % kPitHz at half of kPitHz, the result is 50.
int dos_clock_hundredths() { return int((now() % kPitHz) * 100 / kPitHz); }

void dos_pack_time(int64_t seconds, uint16_t* date, uint16_t* time) {
  std::tm tm = dos::broken_down(seconds);
  int year = tm.tm_year + 1900;
  // Packed dates hold 1980 plus 7 bits of years, so times outside 1980-2107 are clamped to the
  // ends of that range.
  if (year < 1980) {
    *date = (1 << 5) | 1;  // 1980-01-01 00:00
    *time = 0;
    return;
  }
  if (year > 2107) {
    *date = uint16_t((127 << 9) | (12 << 5) | 31);
    *time = uint16_t((23 << 11) | (59 << 5) | 29);
    return;
  }
  *date = uint16_t(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  *time = uint16_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

int64_t dos_unpack_time(uint16_t date, uint16_t time) {
  std::tm tm{};
  tm.tm_year = 80 + (date >> 9);
  // A month or day field of 0 is raised to 1, so a zero date decodes as the first day of 1980.
  // Seconds come back doubled from the 2-second field.
  tm.tm_mon = std::max(1, (date >> 5) & 15) - 1;
  tm.tm_mday = std::max(1, date & 31);
  tm.tm_hour = time >> 11;
  tm.tm_min = (time >> 5) & 63;
  tm.tm_sec = (time & 31) * 2;
  return int64_t(timegm(&tm));
}

}  // namespace pc
