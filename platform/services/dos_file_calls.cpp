// int 21h: files, handles, directories and drives.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/machine/config.h"
#include "platform/machine/host_files.h"
#include "platform/machine/memory.h"
#include "platform/machine/trace.h"
#include "platform/services/dos_internal.h"

namespace pc::dos {
namespace {

// The most free space DOS reports: 65,535 clusters of 32 KiB, so that callers
// multiplying the three numbers as signed 32-bit values stay positive.
constexpr int64_t kMaxFreeBytes = 65535LL * 64 * 512;

uint16_t host_error(int e) {
  switch (e) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR: return kPathNotFound;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case EEXIST: return kAccessDenied;
    default: return kAccessDenied;
  }
}

// Path errors of the handle functions: a drive that does not exist is a path not found.
uint16_t path_error(uint16_t e) { return e == kInvalidDrive ? uint16_t(kPathNotFound) : e; }

void trace_call(const char* what, const std::string& path, const Regs& r) {
  if (tracing(kTraceServices))
    trace_line("dos %s %s -> %s%04X", what, path.c_str(), r.carry() ? "error " : "", r.ax());
}

// A device name opens the device in any folder that exists ("C:\DIR\NUL" tells
// whether C:\DIR is there, as DOS users know).
uint16_t open_device(const Path& p, uint8_t mode, const std::string& name, int* handle) {
  if (p.parts.size() > 1) {
    Path folder = p;
    folder.parts.pop_back();
    folder.device = nullptr;
    HostEntry he;
    if (uint16_t e = check_drive(p.drive, false)) return e;
    if (uint16_t e = locate(folder, he)) return e;
    if (!he.exists || !he.is_dir) return kPathNotFound;
  }
  DosDevice* dev = p.device;
  OpenFile f;
  f.device = dev;
  f.mode = mode;
  f.dos_path = name;
  *handle = new_handle(f);
  return *handle < 0 ? kTooManyOpenFiles : kOk;
}

uint16_t attach_fd(int fd, uint8_t mode, const Path& p, const HostEntry& he, bool written, int* handle) {
  struct stat st;
  fstat(fd, &st);
  OpenFile f;
  f.fd = fd;
  f.mode = mode;
  f.drive = p.drive;
  f.dos_path = p.dos();
  f.host_dev = st.st_dev;
  f.host_ino = st.st_ino;
  f.written = written;
  f.host_folder = he.parent_host;
  *handle = new_handle(f);
  if (*handle < 0) {
    ::close(fd);
    return kTooManyOpenFiles;
  }
  if (written) note_uncommitted(f);
  return kOk;
}

void apply_attributes(const std::string& host, uint8_t attr) {
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return;
  mode_t m = st.st_mode & 07777;
  m = (attr & kAttrReadOnly) ? (m & ~mode_t(0222)) : (m | S_IWUSR);
  chmod(host.c_str(), m);
  set_extra_attributes(host, attr);
}

// Creates (or truncates) a file and opens it for reading and writing.
uint16_t create_file(const std::string& name, uint8_t attr, bool must_be_new, int* handle, bool* existed) {
  Path p;
  if (uint16_t e = parse_path(name, p)) return path_error(e);
  if (p.device) return open_device(p, 2, name, handle);
  if (p.parts.empty()) return kAccessDenied;
  if (uint16_t e = check_drive(p.drive, true)) return e;
  HostEntry he;
  if (uint16_t e = locate(p, he)) return e;
  if (existed) *existed = he.exists;
  // A name the host holds with an entry DOS does not show is not DOS's to
  // make: no file over it (a link out of the drive would become the user's
  // loss) and no twin beside it in DOS's own case.
  if (he.held) return kAccessDenied;
  int fd;
  if (he.exists) {
    if (must_be_new) return kFileExists;
    if (he.is_dir || he.is_other() || (attributes_of(he, p.drive) & kAttrReadOnly)) return kAccessDenied;
    if (uint16_t e = check_sharing(he.st, 0x12)) return e;
    fd = open_regular_file(he.host, O_RDWR | O_TRUNC | O_NOFOLLOW);
  } else {
    fd = open_regular_file(he.host, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW);
  }
  if (fd < 0) return host_error(errno);
  if (attr & (kAttrReadOnly | kAttrHidden | kAttrSystem)) apply_attributes(he.host, attr);
  else state().extra_attributes.erase(he.host);
  return attach_fd(fd, 2, p, he, true, handle);
}

// `host`: where the file lies or would lie on the host, for the trace.
uint16_t open_file(const std::string& name, uint8_t mode, int* handle, std::string* host = nullptr) {
  uint8_t access = mode & 7;
  if (access > 2) return kInvalidAccess;
  Path p;
  if (uint16_t e = parse_path(name, p)) return path_error(e);
  if (p.device) return open_device(p, mode, name, handle);
  if (p.parts.empty()) return kAccessDenied;
  if (uint16_t e = check_drive(p.drive, false)) return e;
  if (access != 0 && state().drives[p.drive].read_only) return kAccessDenied;
  HostEntry he;
  if (uint16_t e = locate(p, he)) return e;
  if (host) *host = he.host;
  if (!he.exists) return kFileNotFound;
  if (he.is_dir || he.is_other()) return kAccessDenied;
  if (access != 0 && (attributes_of(he, p.drive) & kAttrReadOnly)) return kAccessDenied;
  if (uint16_t e = check_sharing(he.st, mode)) return e;
  static const int kFlags[3] = {O_RDONLY, O_WRONLY, O_RDWR};
  int fd = open_regular_file(he.host, kFlags[access] | O_NOFOLLOW);
  if (fd < 0) return host_error(errno);
  return attach_fd(fd, mode, p, he, false, handle);
}

// --- 3Ch, 3Dh, 3Eh, 5Bh, 6Ch ---------------------------------------------------------

void fn_create(Regs& r, bool must_be_new) {
  std::string name = read_string(ds_dx(r));
  int h = -1;
  if (uint16_t e = create_file(name, r.cl(), must_be_new, &h, nullptr)) fail(r, e);
  else r.eax = uint32_t(h);
  trace_call(must_be_new ? "5B create new" : "3C create", name, r);
}

void fn_open(Regs& r) {
  std::string name = read_string(ds_dx(r));
  uint8_t mode = r.al();
  int h = -1;
  std::string host;
  if (uint16_t e = open_file(name, mode, &h, &host)) fail(r, e);
  else r.eax = uint32_t(h);
  if (tracing(kTraceServices))
    trace_line("dos 3D open %s mode %02X -> %s%04X%s%s", name.c_str(), mode, r.carry() ? "error " : "", r.ax(),
               host.empty() ? "" : " host ", host.c_str());
}

void fn_extended_open(Regs& r) {
  std::string name = read_string(ds_si(r));
  uint8_t mode = r.bl(), action = r.dl();
  int h = -1;
  std::string host;
  uint16_t e = open_file(name, mode, &h, &host);
  uint16_t taken = 1;
  if (e == kOk) {
    if (action & 0x02) {  // replace an existing file
      close_handle(uint16_t(h));
      e = create_file(name, r.cl(), false, &h, nullptr);
      taken = 3;
    } else if (!(action & 0x01)) {
      close_handle(uint16_t(h));
      e = kFileExists;
    }
  } else if (e == kFileNotFound && (action & 0x10)) {
    e = create_file(name, r.cl(), true, &h, nullptr);
    taken = 2;
  }
  if (e) {
    fail(r, e);
  } else {
    r.eax = uint32_t(h);
    r.set_cx(taken);
  }
  if (tracing(kTraceServices))
    trace_line("dos 6C extended open %s mode %02X action %02X -> %s%04X%s%s", name.c_str(), mode, action,
               r.carry() ? "error " : "", r.ax(), host.empty() ? "" : " host ", host.c_str());
}

void fn_close(Regs& r) {
  uint16_t h = r.bx();
  if (uint16_t e = close_handle(h)) fail(r, e);
  if (tracing(kTraceServices)) trace_line("dos 3E close %u%s", h, r.carry() ? " -> error" : "");
}

// --- 3Fh, 40h, 42h ---------------------------------------------------------------------

void fn_read(Regs& r) {
  OpenFile* f = file_of_handle(r.bx());
  if (!f) return fail(r, kInvalidHandle);
  if ((f->mode & 7) == 1) return fail(r, kAccessDenied);
  uint32_t n = count_register(r), addr = ds_dx(r);
  if (!in_memory(addr, n)) return fail(r, kAccessDenied);
  uint32_t done = 0;
  if (f->device) {
    done = f->device->read(linear(addr), n);
  } else {
    while (done < n) {
      ssize_t k = ::read(f->fd, linear(addr + done), n - done);
      if (k < 0 && errno == EINTR) continue;
      if (k < 0) return fail(r, kAccessDenied);
      if (k == 0) break;
      done += uint32_t(k);
    }
  }
  r.eax = done;
  if (tracing(kTraceServices) && !f->device) trace_line("dos 3F read %u: %u of %u bytes", r.bx(), done, n);
}

void fn_write(Regs& r) {
  OpenFile* f = file_of_handle(r.bx());
  if (!f) return fail(r, kInvalidHandle);
  if ((f->mode & 7) == 0) return fail(r, kAccessDenied);
  uint32_t n = count_register(r), addr = ds_dx(r);
  if (!in_memory(addr, n)) return fail(r, kAccessDenied);
  if (f->device) {
    r.eax = f->device->write(linear(addr), n);
    return;
  }
  int drive = f->drive;
  if (uint16_t e = check_drive(drive, true)) return fail(r, e);
  f = file_of_handle(r.bx());  // the critical-error handler may have closed it
  if (!f) return fail(r, kInvalidHandle);
  f->written = true;
  if (n == 0) {  // a write of nothing sets the file's length to the position
    off_t pos = lseek(f->fd, 0, SEEK_CUR);
    if (ftruncate(f->fd, pos) != 0) return fail(r, kAccessDenied);
    note_uncommitted(*f);
    r.eax = 0;
    return;
  }
  // A drive given its free space (`:free`) has that much room for new bytes
  // in this run: a write that would grow its files past it is cut short, as
  // on a full disk.
  Drive& room = state().drives[drive];
  uint32_t allowed = n;
  struct stat st {};
  const off_t pos = lseek(f->fd, 0, SEEK_CUR);
  const bool counted = room.free_bytes >= 0 && pos >= 0 && fstat(f->fd, &st) == 0;
  auto growth = [&](uint32_t k) { return std::max<int64_t>(0, int64_t(pos) + k - int64_t(st.st_size)); };
  if (counted && growth(n) > room.free_bytes)
    allowed = uint32_t(std::clamp<int64_t>(n - (growth(n) - room.free_bytes), 0, n));
  uint32_t done = 0;
  while (done < allowed) {
    ssize_t k = ::write(f->fd, linear(addr + done), allowed - done);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;  // a full disk: DOS reports the bytes written
    done += uint32_t(k);
  }
  if (counted) room.free_bytes = std::max<int64_t>(0, room.free_bytes - growth(done));
  r.eax = done;
  note_uncommitted(*f);
  if (tracing(kTraceServices)) trace_line("dos 40 write %u: %u of %u bytes", r.bx(), done, n);
}

void fn_seek(Regs& r) {
  OpenFile* f = file_of_handle(r.bx());
  if (!f) return fail(r, kInvalidHandle);
  if (r.al() > 2) return fail(r, kInvalidFunction);
  int32_t offset = int32_t((uint32_t(r.cx()) << 16) | r.dx());
  int64_t pos = 0;
  if (!f->device) {
    static const int kWhence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
    off_t base = r.al() == 0 ? 0 : lseek(f->fd, 0, kWhence[r.al()]);
    pos = int64_t(base) + offset;
    if (pos < 0 || pos > 0xFFFFFFFFLL) return fail(r, kSeekError);
    lseek(f->fd, off_t(pos), SEEK_SET);
  }
  r.eax = uint32_t(pos);
  r.set_dx(uint16_t(uint32_t(pos) >> 16));
}

// --- 41h, 43h, 56h, 57h ------------------------------------------------------------------

void fn_delete(Regs& r) {
  std::string name = read_string(ds_dx(r));
  Path p;
  HostEntry he;
  uint16_t e = path_error(parse_path(name, p));
  if (!e && (p.device || p.parts.empty())) e = kAccessDenied;
  if (!e) e = check_drive(p.drive, true);
  if (!e) e = locate(p, he);
  if (!e && !he.exists) e = kFileNotFound;
  if (!e && (he.is_dir || (attributes_of(he, p.drive) & kAttrReadOnly))) e = kAccessDenied;
  // The entry goes, as the host's unlink does: a link, never what it leads to.
  if (!e && unlink(he.entry.c_str()) != 0) e = host_error(errno);
  if (e) fail(r, e);
  else state().extra_attributes.erase(he.entry);
  trace_call("41 delete", name, r);
}

void fn_attributes(Regs& r) {
  std::string name = read_string(ds_dx(r));
  if (r.al() > 1) return fail(r, kInvalidFunction);
  bool set = r.al() == 1;
  Path p;
  HostEntry he;
  uint16_t e = path_error(parse_path(name, p));
  if (!e && p.device) e = kFileNotFound;
  if (!e) e = check_drive(p.drive, set);
  if (!e) e = locate(p, he);
  if (!e && p.parts.empty()) e = kFileNotFound;
  // A name held by an entry DOS does not show is refused rather than not
  // found, so a program asking before it makes the name learns it cannot.
  if (!e && !he.exists) e = he.held ? kAccessDenied : kFileNotFound;
  if (!e && set && (r.cx() & (kAttrVolume | kAttrDirectory)) && !he.is_dir) e = kAccessDenied;
  // A link's own entry has no attributes the host keeps, and those of what it
  // leads to are not the link's to change: refused, nothing changes. Read, it
  // shows what it leads to, as an open through it finds.
  if (!e && set && he.is_link()) e = kAccessDenied;
  // Nor has a pipe, a socket or a device node any DOS could give it.
  if (!e && set && he.is_other()) e = kAccessDenied;
  if (e) {
    fail(r, e);
    return trace_call(set ? "4301 set attributes" : "4300 attributes", name, r);
  }
  if (set) {
    apply_attributes(he.host, uint8_t(r.cx() & ~kAttrDirectory));
    r.set_ax(0);
  } else {
    uint8_t a = attributes_of(he, p.drive);
    r.set_cx(a);
    r.set_ax(a);
  }
  if (tracing(kTraceServices))
    trace_line("dos 43%02X %s %s -> %04X", r.al(), set ? "set attributes" : "attributes", name.c_str(), r.cx());
}

void fn_rename(Regs& r) {
  std::string from = read_string(ds_dx(r)), to = read_string(es_di(r));
  Path a, b;
  HostEntry ha, hb;
  uint16_t e = path_error(parse_path(from, a));
  if (!e) e = path_error(parse_path(to, b));
  if (!e && a.drive != b.drive) e = kNotSameDevice;
  if (!e && (a.device || b.device || a.parts.empty() || b.parts.empty())) e = kAccessDenied;
  if (!e) e = check_drive(a.drive, true);
  if (!e) e = locate(a, ha);
  if (!e && !ha.exists) e = kFileNotFound;
  if (!e) e = locate(b, hb);
  if (!e && (hb.exists || hb.held)) e = kAccessDenied;
  // A file moved aside and back (a save that keeps the old copy until the new
  // one is in place) keeps the host name the user gave it: param.cfg stays
  // param.cfg rather than coming back as PARAM.CFG.
  auto& spellings = state().spellings;
  if (!e) {
    auto it = spellings.find(hb.parent_host + '/' + b.parts.back());
    struct stat st;
    if (it != spellings.end() && lstat((hb.parent_host + '/' + it->second).c_str(), &st) != 0)
      hb.entry = hb.parent_host + '/' + it->second;
  }
  // A link is moved as the link; what it leads to stays, with its attributes.
  if (!e && ::rename(ha.entry.c_str(), hb.entry.c_str()) != 0) e = host_error(errno);
  if (e) {
    fail(r, e);
  } else {
    spellings[ha.parent_host + '/' + a.parts.back()] = ha.entry.substr(ha.entry.rfind('/') + 1);
    auto& attrs = state().extra_attributes;
    auto it = attrs.find(ha.entry);
    if (it != attrs.end()) {
      attrs[hb.entry] = it->second;
      attrs.erase(ha.entry);
    }
  }
  if (tracing(kTraceServices))
    trace_line("dos 56 rename %s %s -> %s%04X", from.c_str(), to.c_str(), r.carry() ? "error " : "", r.ax());
}

void fn_file_time(Regs& r) {
  OpenFile* f = file_of_handle(r.bx());
  if (!f) return fail(r, kInvalidHandle);
  if (r.al() > 1) return fail(r, kInvalidFunction);
  if (f->device) {
    if (r.al() == 0) {
      r.set_cx(dos_time_now());
      r.set_dx(dos_date_now());
    }
    return;
  }
  if (r.al() == 0) {
    struct stat st;
    fstat(f->fd, &st);
    uint16_t date, time;
    dos_pack_time(st.st_mtime, &date, &time);
    r.set_cx(time);
    r.set_dx(date);
    return;
  }
  // Setting needs no write access to the file: a handle opened for reading
  // will do, even on a file that was just made read-only.
  if (uint16_t e = check_drive(f->drive, true)) return fail(r, e);
  f = file_of_handle(r.bx());
  if (!f) return fail(r, kInvalidHandle);
  int64_t t = dos_unpack_time(r.dx(), r.cx());
  struct timespec ts[2] = {{t, 0}, {t, 0}};
  if (futimens(f->fd, ts) != 0) return fail(r, kAccessDenied);
  f->written = false;  // the time set stays when the file is closed
  if (tracing(kTraceServices)) trace_line("dos 5701 set time %u %04X %04X", r.bx(), r.dx(), r.cx());
}

// --- 45h, 46h, 44h, 68h -----------------------------------------------------------------

// Commit: what the program wrote reaches the host's disk, the file's folder
// too, so that a new name survives a power cut with its data.
bool host_sync = true;

void fn_commit(Regs& r) {
  OpenFile* f = file_of_handle(r.bx());
  if (!f) return fail(r, kInvalidHandle);
  if (f->device) return;
  if (host_sync) {
    if (fsync(f->fd) != 0) return fail(r, kAccessDenied);
    if (int dir = ::open(f->host_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
      fsync(dir);
      ::close(dir);
    }
  }
  note_committed(*f);
  if (tracing(kTraceServices)) trace_line("dos 68 commit %u", r.bx());
}

void fn_duplicate(Regs& r) {
  OpenFile* f = file_of_handle(r.bx());
  if (!f) return fail(r, kInvalidHandle);
  State& s = state();
  for (int h = 0; h < kMaxHandles; ++h)
    if (s.jft[h] < 0) {
      s.jft[h] = s.jft[r.bx()];
      ++f->refs;
      r.eax = uint32_t(h);
      return;
    }
  fail(r, kTooManyOpenFiles);
}

void fn_force_duplicate(Regs& r) {
  OpenFile* f = file_of_handle(r.bx());
  if (!f || r.cx() >= kMaxHandles) return fail(r, kInvalidHandle);
  if (r.cx() == r.bx()) return;
  State& s = state();
  int target = s.jft[r.bx()];
  if (file_of_handle(r.cx())) close_handle(r.cx());
  s.jft[r.cx()] = target;
  ++s.sft[target].refs;
}

void fn_ioctl(Regs& r) {
  State& s = state();
  switch (r.al()) {
    case 0x00:
    case 0x06:
    case 0x07: {
      OpenFile* f = file_of_handle(r.bx());
      if (!f) return fail(r, kInvalidHandle);
      if (r.al() == 0x00) {
        uint16_t info = f->device ? f->device->info() : uint16_t((f->drive & 0x3F) | (f->written ? 0 : 0x40));
        r.set_dx(info);
        r.set_ax(info);
      } else if (r.al() == 0x06) {
        bool ready = f->device == console_device() ? console_key_waiting() : true;
        r.set_al(ready ? 0xFF : 0x00);
      } else {
        r.set_al(0xFF);
      }
      return;
    }
    case 0x01: return;  // set device information: raw and cooked are the same here
    case 0x08:
    case 0x09: {
      int d = r.bl() ? r.bl() - 1 : s.current_drive;
      if (d < 0 || d >= kDrives || !s.drives[d].exists) return fail(r, kInvalidDrive);
      if (r.al() == 0x08) r.set_ax(d < 2 ? 0 : 1);  // floppies are removable
      else r.set_dx(0);
      return;
    }
    case 0x0E: r.set_al(0); return;  // one letter per drive
    default: fail(r, kInvalidFunction);
  }
}

// --- directories --------------------------------------------------------------------------

void fn_make_directory(Regs& r) {
  std::string name = read_string(ds_dx(r));
  Path p;
  HostEntry he;
  uint16_t e = path_error(parse_path(name, p));
  if (!e && (p.device || p.parts.empty())) e = kAccessDenied;
  if (!e) e = check_drive(p.drive, true);
  if (!e) e = locate(p, he);
  if (!e && (he.exists || he.held)) e = kAccessDenied;
  if (!e && ::mkdir(he.host.c_str(), 0777) != 0) e = host_error(errno);
  if (e) fail(r, e);
  trace_call("39 mkdir", name, r);
}

void fn_remove_directory(Regs& r) {
  std::string name = read_string(ds_dx(r));
  Path p;
  HostEntry he;
  uint16_t e = path_error(parse_path(name, p));
  if (!e && (p.device || p.parts.empty())) e = kAccessDenied;
  if (!e && state().drives[p.drive].cwd == p.dos().substr(3)) e = kRemoveCurrentDirectory;
  if (!e) e = check_drive(p.drive, true);
  if (!e) e = locate(p, he);
  // A link to a folder is no folder of its own: refused as a file's name is,
  // and the folder it leads to stays.
  if (!e && (!he.exists || !he.is_dir || he.is_link())) e = kPathNotFound;
  if (!e && ::rmdir(he.entry.c_str()) != 0) e = kAccessDenied;  // not empty
  if (e) fail(r, e);
  trace_call("3A rmdir", name, r);
}

void fn_change_directory(Regs& r) {
  std::string name = read_string(ds_dx(r));
  Path p;
  HostEntry he;
  uint16_t e = path_error(parse_path(name, p));
  if (!e && p.device) e = kPathNotFound;
  if (!e) e = check_drive(p.drive, false);
  if (!e) e = locate(p, he);
  if (!e && (!he.exists || !he.is_dir)) e = kPathNotFound;
  if (e) {
    fail(r, e);
  } else {
    state().drives[p.drive].cwd = p.dos().substr(3);
  }
  trace_call("3B chdir", name, r);
}

void fn_current_directory(Regs& r) {
  State& s = state();
  int d = r.dl() ? r.dl() - 1 : s.current_drive;
  if (d < 0 || d >= kDrives || !s.drives[d].exists) return fail(r, kInvalidDrive);
  uint32_t addr = ds_si(r);
  if (!in_memory(addr, 64)) return fail(r, kInvalidDrive);
  write_string(addr, s.drives[d].cwd.substr(0, 63));
  r.set_ax(0x0100);
}

// --- drives ----------------------------------------------------------------------------------

void fn_select_drive(Regs& r) {
  State& s = state();
  if (r.dl() < kDrives && s.drives[r.dl()].exists) s.current_drive = r.dl();
  int last = 5;  // LASTDRIVE=E at least
  for (int d = 0; d < kDrives; ++d)
    if (s.drives[d].exists) last = std::max(last, d + 1);
  r.set_al(uint8_t(last));
}

// Three 16-bit numbers whose product is `bytes`: DOS's own form (512-byte
// sectors, a power-of-two cluster) when it fits, else an exact factoring
// (bytes per sector tried from 512 down), else whole 512-byte sectors.
bool factor_free_space(int64_t bytes, int64_t cx, uint16_t* ax, uint16_t* bx) {
  if (bytes % cx) return false;
  int64_t rest = bytes / cx;
  for (int64_t a = std::max<int64_t>(1, (rest + 65534) / 65535); a <= 65535 && a <= rest; ++a)
    if (rest % a == 0 && rest / a <= 65535) {
      *ax = uint16_t(a), *bx = uint16_t(rest / a);
      return true;
    }
  return false;
}

void free_space_numbers(int64_t bytes, uint16_t* ax, uint16_t* bx, uint16_t* cx) {
  bytes = std::clamp<int64_t>(bytes, 0, kMaxFreeBytes);
  *cx = 512;
  if (bytes % 512 == 0) {
    int64_t sectors = bytes / 512;
    for (int spc = 1; spc <= 64; spc *= 2)
      if (sectors % spc == 0 && sectors / spc <= 65535) {
        *ax = uint16_t(spc), *bx = uint16_t(sectors / spc);
        return;
      }
  }
  if (bytes == 0) {
    *ax = 1, *bx = 0;
    return;
  }
  for (int64_t c = 512; c >= 1; c /= 2)
    if (factor_free_space(bytes, c, ax, bx)) {
      *cx = uint16_t(c);
      return;
    }
  for (int64_t c = 3; c <= 65535; c += 2)
    if (factor_free_space(bytes, c, ax, bx)) {
      *cx = uint16_t(c);
      return;
    }
  int64_t sectors = bytes / 512;
  int spc = 1;
  while (sectors / spc > 65535) spc *= 2;
  *ax = uint16_t(spc), *bx = uint16_t(sectors / spc);
}

void fn_free_space(Regs& r) {
  State& s = state();
  int d = r.dl() ? r.dl() - 1 : s.current_drive;
  if (d < 0 || d >= kDrives || !s.drives[d].exists) {
    r.set_ax(0xFFFF);
    return;
  }
  Drive& dr = s.drives[d];
  if (dr.raw_free) {
    r.set_ax(dr.raw_ax), r.set_bx(dr.raw_bx), r.set_cx(dr.raw_cx), r.set_dx(std::max(dr.raw_bx, uint16_t(1)));
    return;
  }
  if (check_drive(d, false)) {
    r.set_ax(0xFFFF);
    return;
  }
  Drive& now = s.drives[d];
  int64_t free = now.free_bytes, total = kMaxFreeBytes;
  struct statvfs v;
  if (config().headless) {
    // Headless runs must not depend on the host's disks: the most DOS reports.
    if (free < 0) free = now.read_only ? 0 : kMaxFreeBytes;
  } else if (statvfs(now.root.c_str(), &v) == 0) {
    total = std::min<int64_t>(int64_t(v.f_blocks) * int64_t(v.f_frsize), kMaxFreeBytes);
    if (free < 0) free = now.read_only ? 0 : int64_t(v.f_bavail) * int64_t(v.f_frsize);
  }
  if (free < 0) free = 0;
  uint16_t ax, bx, cx;
  free_space_numbers(free, &ax, &bx, &cx);
  int64_t total_clusters = total / (int64_t(ax) * cx);
  r.set_ax(ax), r.set_bx(bx), r.set_cx(cx);
  r.set_dx(uint16_t(std::clamp<int64_t>(total_clusters, bx, 65535)));
  if (tracing(kTraceServices)) trace_line("dos 36 free %c: %u x %u x %u", 'A' + d, ax, bx, cx);
}

void fn_set_dta(Regs& r) { state().dta = ds_dx(r); }
void fn_get_dta(Regs& r) { return_es_bx(r, state().dta); }

// The calls that change a disk, for the power-cut test setting (nullptr: not one).
const char* disk_change_of(uint8_t ah, const Regs& r) {
  switch (ah) {
    case 0x39: return "mkdir";
    case 0x3A: return "rmdir";
    case 0x3C: return "create";
    case 0x41: return "delete";
    case 0x56: return "rename";
    case 0x5B: return "create new";
    case 0x68: return "commit";
    case 0x6C: return "extended open";
    case 0x43: return r.al() == 1 ? "set attributes" : nullptr;
    case 0x57: return r.al() == 1 ? "set time" : nullptr;
    case 0x3E: {
      OpenFile* f = file_of_handle(r.bx());
      return f && f->written ? "close" : nullptr;
    }
    case 0x40: {
      OpenFile* f = file_of_handle(r.bx());
      return f && !f->device ? "write" : nullptr;
    }
    default: return nullptr;
  }
}

uint64_t disk_changes = 0;

}  // namespace

void file_function(uint8_t ah, Regs& r) {
  const char* what = disk_change_of(ah, r);
  if (what) {
    ++disk_changes;
    forget_lookups();
    disk_change_call(what);
  }
  // What the call looked up on its way may have changed under it, however it ends.
  struct ForgetAfter {
    bool on;
    ~ForgetAfter() {
      if (on) forget_lookups();
    }
  } forget_after{what != nullptr};
  if (what && failed_call(ah, r)) return;
  switch (ah) {
    case 0x0D: return forget_lookups();  // disk reset: only the kept lookups are cached
    case 0x0E: return fn_select_drive(r);
    case 0x19: r.set_al(uint8_t(state().current_drive)); return;
    case 0x1A: return fn_set_dta(r);
    case 0x2F: return fn_get_dta(r);
    case 0x36: return fn_free_space(r);
    case 0x39: return fn_make_directory(r);
    case 0x3A: return fn_remove_directory(r);
    case 0x3B: return fn_change_directory(r);
    case 0x3C: return fn_create(r, false);
    case 0x3D: return fn_open(r);
    case 0x3E: return fn_close(r);
    case 0x3F: return fn_read(r);
    case 0x40: return fn_write(r);
    case 0x41: return fn_delete(r);
    case 0x42: return fn_seek(r);
    case 0x43: return fn_attributes(r);
    case 0x44: return fn_ioctl(r);
    case 0x45: return fn_duplicate(r);
    case 0x46: return fn_force_duplicate(r);
    case 0x47: return fn_current_directory(r);
    case 0x56: return fn_rename(r);
    case 0x57: return fn_file_time(r);
    case 0x5B: return fn_create(r, true);
    case 0x68: return fn_commit(r);
    case 0x6C: return fn_extended_open(r);
    default: fail(r, kInvalidFunction);
  }
}

}  // namespace pc::dos

namespace pc {
void dos_set_host_sync(bool on) { dos::host_sync = on; }
uint64_t dos_disk_changes() { return dos::disk_changes; }
void dos_note_disk_change() {
  ++dos::disk_changes;
  dos::forget_lookups();
}
}  // namespace pc
