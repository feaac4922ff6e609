// Handles: the program's handle table over DOS's table of open files, and the
// character devices (CON, NUL, AUX, PRN, and those other parts register).
#include <unistd.h>

#include <algorithm>

#include "platform/machine/trace.h"
#include "platform/services/dos_internal.h"

namespace pc::dos {
namespace {

class ConDevice : public DosDevice {
 public:
  const char* name() const override { return "CON"; }
  uint32_t read(uint8_t* dst, uint32_t n) override { return console_read(dst, n); }
  uint32_t write(const uint8_t* src, uint32_t n) override {
    console_write(src, n);
    return n;
  }
  uint16_t info() const override { return 0x80D3; }  // device, console in and out, special, binary off
};

// NUL, and the serial and printer ports with nothing attached: writes vanish, reads end at once.
class NulDevice : public DosDevice {
 public:
  explicit NulDevice(const char* n, uint16_t info = 0x8084) : name_(n), info_(info) {}
  const char* name() const override { return name_; }
  uint32_t write(const uint8_t* src, uint32_t n) override {
    if (tracing(kTraceServices)) trace_line("dos device %s: %u bytes written", name_, n);
    return n;
  }
  uint16_t info() const override { return info_; }

 private:
  const char* name_;
  uint16_t info_;
};

ConDevice g_con;
NulDevice g_nul("NUL"), g_aux("AUX", 0x80C0), g_prn("PRN", 0xA8C0);
NulDevice g_com1("COM1", 0x80C0), g_com2("COM2", 0x80C0), g_com3("COM3", 0x80C0), g_com4("COM4", 0x80C0);
NulDevice g_lpt1("LPT1", 0xA8C0), g_lpt2("LPT2", 0xA8C0), g_lpt3("LPT3", 0xA8C0);
NulDevice g_clock("CLOCK$", 0x8008);

DosDevice* const kBuiltIn[] = {&g_con,  &g_nul,  &g_aux,  &g_prn,  &g_com1,  &g_com2,
                               &g_com3, &g_com4, &g_lpt1, &g_lpt2, &g_lpt3, &g_clock};

// Devices other parts register; they outlive boots, like the parts that own them.
std::vector<DosDevice*>& registered_devices() {
  static std::vector<DosDevice*> v;
  return v;
}

int new_sft_entry(const OpenFile& f) {
  State& s = state();
  for (size_t i = 0; i < s.sft.size(); ++i)
    if (s.sft[i].refs == 0) {
      s.sft[i] = f;
      s.sft[i].refs = 1;
      return int(i);
    }
  s.sft.push_back(f);
  s.sft.back().refs = 1;
  return int(s.sft.size() - 1);
}

void open_standard_handles() {
  State& s = state();
  OpenFile con;
  con.device = &g_con;
  con.mode = 2;
  con.dos_path = "CON";
  int c = new_sft_entry(con);
  s.sft[c].refs = 3;  // stdin, stdout, stderr share one entry, as DOS sets them up
  s.jft[0] = s.jft[1] = s.jft[2] = c;
  OpenFile aux = con;
  aux.device = &g_aux;
  aux.dos_path = "AUX";
  s.jft[3] = new_sft_entry(aux);
  OpenFile prn = con;
  prn.device = &g_prn;
  prn.mode = 1;
  prn.dos_path = "PRN";
  s.jft[4] = new_sft_entry(prn);
}

}  // namespace

DosDevice* console_device() { return &g_con; }

DosDevice* find_device(const std::string& base_name) {
  std::string n = upper(base_name);
  for (DosDevice* d : registered_devices())
    if (n == d->name()) return d;
  for (DosDevice* d : kBuiltIn)
    if (n == d->name()) return d;
  return nullptr;
}

void close_all_files() {
  State& s = state();
  for (OpenFile& f : s.sft) {
    if (f.refs > 0 && f.fd >= 0) ::close(f.fd);
    f = OpenFile{};
  }
  s.sft.clear();
  s.jft.fill(-1);
}

void handles_reset() {
  close_all_files();
  open_standard_handles();
}

OpenFile* file_of_handle(uint16_t handle) {
  State& s = state();
  if (handle >= kMaxHandles) return nullptr;
  int i = s.jft[handle];
  if (i < 0 || size_t(i) >= s.sft.size() || s.sft[i].refs <= 0) return nullptr;
  return &s.sft[i];
}

int new_handle(const OpenFile& f) {
  State& s = state();
  auto it = std::find(s.jft.begin(), s.jft.end(), -1);
  if (it == s.jft.end()) return -1;
  *it = new_sft_entry(f);
  return int(it - s.jft.begin());
}

uint16_t close_handle(uint16_t handle) {
  State& s = state();
  OpenFile* f = file_of_handle(handle);
  if (!f) return kInvalidHandle;
  s.jft[handle] = -1;
  if (--f->refs > 0) return kOk;
  if (f->fd >= 0) {
    if (f->written) {
      // DOS stamps a file that was written with the time it is closed.
      int64_t t = dos_clock_seconds();
      struct timespec ts[2] = {{t, 0}, {t, 0}};
      futimens(f->fd, ts);
    }
    ::close(f->fd);
  }
  *f = OpenFile{};
  return kOk;
}

uint16_t check_sharing(const struct stat& st, uint8_t mode) {
  // Sharing modes: 0 compatibility (treated as deny none), 1 deny all, 2 deny
  // write, 3 deny read, 4 deny none.
  auto denies = [](uint8_t m, bool write) {
    int share = (m >> 4) & 7;
    if (share == 1) return true;
    if (share == 2) return write;
    if (share == 3) return !write;
    return false;
  };
  auto reads = [](uint8_t m) { return (m & 7) == 0 || (m & 7) == 2; };
  auto writes = [](uint8_t m) { return (m & 7) == 1 || (m & 7) == 2; };
  for (const OpenFile& f : state().sft) {
    if (f.refs <= 0 || f.fd < 0 || f.host_dev != st.st_dev || f.host_ino != st.st_ino) continue;
    if ((reads(mode) && denies(f.mode, false)) || (writes(mode) && denies(f.mode, true)))
      return kSharingViolation;
    if ((reads(f.mode) && denies(mode, false)) || (writes(f.mode) && denies(mode, true)))
      return kSharingViolation;
  }
  return kOk;
}

}  // namespace pc::dos

namespace pc {

void dos_register_device(DosDevice* dev) {
  auto& v = dos::registered_devices();
  if (std::find(v.begin(), v.end(), dev) == v.end()) v.push_back(dev);
}

bool dos_handle_is_file(int handle) {
  const dos::OpenFile* f = handle >= 0 && handle < 0x10000 ? dos::file_of_handle(uint16_t(handle)) : nullptr;
  return f && !f->device && f->fd >= 0;
}

void dos_unregister_device(DosDevice* dev) {
  auto& v = dos::registered_devices();
  v.erase(std::remove(v.begin(), v.end(), dev), v.end());
}

}  // namespace pc
