// Shared state and helpers of the DOS sources (not for programs or the host).
#pragma once
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/machine/cpu.h"
#include "platform/services/dos.h"

namespace pc::dos {

// DOS error codes (AX with carry set).
enum Error : uint16_t {
  kOk = 0,
  kInvalidFunction = 0x01,
  kFileNotFound = 0x02,
  kPathNotFound = 0x03,
  kTooManyOpenFiles = 0x04,
  kAccessDenied = 0x05,
  kInvalidHandle = 0x06,
  kMemoryDamaged = 0x07,
  kNoMemory = 0x08,
  kBadBlock = 0x09,
  kBadEnvironment = 0x0A,
  kBadFormat = 0x0B,
  kInvalidAccess = 0x0C,
  kInvalidDrive = 0x0F,
  kRemoveCurrentDirectory = 0x10,
  kNotSameDevice = 0x11,
  kNoMoreFiles = 0x12,
  kWriteProtected = 0x13,
  kNotReady = 0x15,
  kSeekError = 0x19,
  kSharingViolation = 0x20,
  kFileExists = 0x50,
  kFailOnInt24 = 0x53,
};

// Attribute bits of directory entries.
constexpr uint8_t kAttrReadOnly = 0x01, kAttrHidden = 0x02, kAttrSystem = 0x04, kAttrVolume = 0x08,
                  kAttrDirectory = 0x10, kAttrArchive = 0x20;

constexpr int kDrives = 26;
constexpr int kMaxHandles = 64;  // as if the program had enlarged its handle table
constexpr int kMaxPath = 128;    // a DOS path with its drive and terminator

struct Drive {
  bool exists = false;
  std::string root;  // the host folder, canonical; "" = no medium
  bool read_only = false;
  bool write_protected = false;
  int64_t free_bytes = -1;
  bool raw_free = false;
  uint16_t raw_ax = 0, raw_bx = 0, raw_cx = 0;
  std::string cwd;        // upper case, without drive and leading "\": "GAMES\VORLAN"
  bool changed = false;   // the disk change line (int 13h)
  bool lookups_kept = false;  // only this PC changes the folder: see locate()
  std::string label;
  bool has_medium() const { return !root.empty(); }
};

// One open file or device: a system file table entry, shared by duplicated handles.
struct OpenFile {
  int refs = 0;
  int fd = -1;                // host file, -1 for a device
  DosDevice* device = nullptr;
  uint8_t mode = 0;           // the open mode byte: access in bits 0-2, sharing in bits 4-6
  int drive = -1;
  std::string dos_path;       // "C:\DIR\FILE.EXT"
  dev_t host_dev = 0;
  ino_t host_ino = 0;
  bool written = false;       // stamped with the DOS clock when closed
  std::string host_folder;    // the folder that holds it, for a commit
};

struct HostEntry {
  bool exists = false;
  bool is_dir = false;
  std::string host;         // the entry's real host path (or where a new one would go)
  std::string entry;        // the entry itself in its folder: a link, not what it leads to
  std::string parent_host;  // the folder that holds it (real path)
  struct stat st {};
  // Not there for DOS, yet the host folder holds the name, in some case, with
  // an entry DOS does not show (a link out of the drive, a dangling one):
  // the name is not DOS's to make, so nothing is made over it or beside it.
  bool held = false;
  // A link inside the drive: the entry leads elsewhere, so only calls that
  // act on the entry itself (rename, delete) may change it.
  bool is_link() const { return entry != host; }
  // Neither a file nor a folder (a named pipe, a socket, a device node): DOS
  // shows it as a hidden system file it may not open, and nothing opens it.
  bool is_other() const { return exists && !is_dir && !S_ISREG(st.st_mode); }
};

struct State {
  std::array<Drive, kDrives> drives;
  int current_drive = 2;
  std::vector<OpenFile> sft;
  std::array<int, kMaxHandles> jft{};  // handle -> sft index, -1 free
  uint32_t dta = 0;
  uint16_t data_segment = 0;  // DOS's own data: InDOS, the error mode byte, a device header
  uint16_t psp = 0, environment = 0;
  std::string program_path;
  int last_child_code = 0;
  uint8_t verify = 0;
  uint8_t break_check = 0;
  int64_t clock_offset = 0;   // seconds added by 2Bh/2Dh
  int64_t boot_seconds = 0;
  std::map<std::string, uint8_t> extra_attributes;  // hidden/system/archive of host paths, this session
  // The host spelling of each name a rename moved away, by its folder's host
  // path and its DOS name: a rename that gives the name back spells it so.
  std::map<std::string, std::string> spellings;
  uint16_t last_error = 0;
  std::set<std::string> missing_programs_told;  // programs asked for that this PC does not have
  // What locate() found on drives whose lookups are kept, by drive and path,
  // since DOS last changed a disk.
  std::map<std::string, std::pair<uint16_t, HostEntry>> lookups;
};

State& state();

// Offsets in DOS's data segment.
constexpr uint32_t kErrorModeOffset = 0;   // the critical-error flag, just before InDOS as DOS keeps it
constexpr uint32_t kInDosOffset = 1;
constexpr uint32_t kDeviceHeaderOffset = 16;
constexpr uint32_t kDefaultDtaOffset = 48;
constexpr uint16_t kDataParagraphs = 12;
uint32_t data_linear(uint32_t offset);

// --- registers ----------------------------------------------------------------------
inline void fail(Regs& r, uint16_t code) {
  r.set_ax(code);
  r.set_carry(true);
}
// Pointers of the current call (flat, or segment:offset inside DPMI 0300h).
uint32_t ds_dx(const Regs& r);
uint32_t ds_si(const Regs& r);
uint32_t es_di(const Regs& r);
uint32_t es_bx(const Regs& r);
// An ASCIIZ string of at most `max` bytes at a linear address.
std::string read_string(uint32_t addr, size_t max = kMaxPath);
void write_string(uint32_t addr, const std::string& s);  // with its terminator
bool in_memory(uint32_t addr, uint64_t len);
// Byte counts of 3Fh/40h: ECX in protected mode, CX during a real-mode call.
uint32_t count_register(const Regs& r);
// Returns a linear address to the caller: ES:BX (real mode) or ES:EBX (flat).
void return_es_bx(Regs& r, uint32_t linear);

// --- paths (dos_files.cpp) ------------------------------------------------------------
struct Path {
  int drive = 0;
  std::vector<std::string> parts;  // canonical upper-case 8.3 names; the last may hold wildcards
  DosDevice* device = nullptr;     // the last part names a device
  std::string dos() const;         // "C:\DIR\FILE.EXT"
};
// Parses a DOS path against the current drive and directory: both separators,
// ".", "..", names truncated to 8.3 as DOS 5 does. Errors: kPathNotFound,
// kFileNotFound (a bad last name), kInvalidDrive.
uint16_t parse_path(const std::string& text, Path& out, bool wildcards_in_last = false);

// Where a path lies on the host. The walk never leaves the drive's folder: every
// step is matched among the entries of the folder above it, and an entry whose
// real location lies outside the drive's folder (a symbolic link) is not seen.
// The folder above the last part must exist (else kPathNotFound).
uint16_t locate(const Path& p, HostEntry& out);
// Whatever DOS changes on a disk: the lookups kept so far may no longer hold.
void forget_lookups();
// Visible entries of a host folder (DOS name -> host name), DOS names sorted.
std::vector<std::pair<std::string, std::string>> list_folder(const std::string& host_folder, const std::string& root);

// The DOS 8.3 name of a host name ("" when DOS could not show it).
std::string dos_name_of(const std::string& host_name);
// The 11-character blank-padded form of a name or pattern, "*" filled with "?".
std::string fcb_form(const std::string& name);
bool fcb_match(const std::string& pattern11, const std::string& name11);
uint8_t attributes_of(const HostEntry& e, int drive);
void set_extra_attributes(const std::string& host, uint8_t attr);

// Drive checks before an operation: 0 to go on, or the error to return (after a
// critical error that was not retried). `write` names an operation that changes the medium.
uint16_t check_drive(int drive, bool write);
int drive_of_letter(char letter);  // 0 = A, -1 when not a letter

// --- handles (dos_handles.cpp) -----------------------------------------------------------
void handles_reset();
OpenFile* file_of_handle(uint16_t handle);
int new_handle(const OpenFile& f);  // -1 when the table is full
uint16_t close_handle(uint16_t handle);
DosDevice* find_device(const std::string& base_name);
DosDevice* console_device();
// Sharing rules (SHARE loaded): kSharingViolation or 0.
uint16_t check_sharing(const struct stat& st, uint8_t mode);
void close_all_files();

// --- the power-cut and failed-call test settings (dos_power_cut.cpp) ---------------------------
// Counts a call that changes a disk; at the configured one the power fails and
// the program stops (Stop with exit_code::kPowerCut).
void disk_change_call(const char* what);
// A file written since its last commit, and a commit of it.
void note_uncommitted(const OpenFile& f);
void note_committed(const OpenFile& f);
void power_cut_reset();
// The failed-call test setting: true when this call is the one that fails
// (its error is set in `r` and nothing else is done but freeing a closed handle).
bool failed_call(uint8_t ah, Regs& r);

// --- the folder locks of the crash-safe replace (dos_folder_lock.cpp) ---------------------
void folder_locks_reset();

// --- console (dos_console.cpp) ------------------------------------------------------------
void console_reset();
void console_write(const uint8_t* p, size_t n);
void console_put(uint8_t c);
// Reads one character: waits (idle) unless `wait` is false (then -1 when none).
// Extended keys give 0 and then the scan code.
int console_get(bool wait);
bool console_key_waiting();
uint32_t console_read(uint8_t* dst, uint32_t n);  // cooked handle read (stdin)
void console_function(uint8_t ah, Regs& r);      // 01h-0Ch

// --- critical errors (dos_critical.cpp) ----------------------------------------------------
enum Answer : uint8_t { kIgnore = 0, kRetry = 1, kAbort = 2, kFail = 3 };
// Raises int 24h for a disk error on `drive` with DOS's error code (0 = write
// protect, 2 = not ready) and returns the handler's answer.
Answer critical_error(int drive, bool write, uint8_t code);
void critical_reset();

// --- the process (dos_process.cpp) ---------------------------------------------------------
void process_reset();
void process_function(uint8_t ah, Regs& r);  // 00h, 31h, 4Bh-4Dh, 62h, 26h, 55h

// --- int 21h groups ----------------------------------------------------------------------------
void file_function(uint8_t ah, Regs& r);  // dos_file_calls.cpp
void find_function(uint8_t ah, Regs& r);  // dos_find.cpp
uint16_t dos_time_now();
uint16_t dos_date_now();

std::string upper(std::string s);

}  // namespace pc::dos
