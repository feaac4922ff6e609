// DOS on the virtual PC (int 21h, with int 20h, 23h and 24h): files on host
// folders mapped as drives, the console on the BIOS, the program's PSP and
// environment, DOS memory, and programs started by programs as a fixed table.
//
// What the host calls before and during a run is here; the int 21h functions
// themselves are reached through pc::int386(0x21, regs) like on the real PC.
// Pointers in registers are flat 32-bit linear addresses (DS:EDX with DS the
// flat selector), or segment:offset during a DPMI simulated real-mode call.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

// At power-on (boot.cpp): the drives of config(), the current drive and
// directory (config().cwd, already resolved by the host), the standard handles,
// a default PSP and environment, and the vectors 20h-24h.
void dos_install();
// Closes every host file DOS holds open.
void dos_shutdown();

// --- before the program runs ------------------------------------------------
// The program's DOS path ("C:\\VORLAN\\MAIN.EXE"), its command-line words and
// its environment strings ("NAME=VALUE"). Builds the environment block (the
// strings, then the program path as DOS appends it) and the PSP with the
// command tail at 80h. COMSPEC=C:\COMMAND.COM is added when missing.
void dos_start_program(const std::string& exe_dos_path, const std::vector<std::string>& args,
                       const std::vector<std::string>& env);
uint16_t dos_psp_segment();
uint16_t dos_environment_segment();

// --- events of the script and of tests --------------------------------------
// Puts a medium (a host folder) into a drive, or takes it out (empty): the
// drive's current directory goes back to the root and the disk change line is
// set for int 13h. The drive letter is created when it was not mapped. False
// (nothing changed) when the folder is not a folder.
bool dos_change_medium(char letter, const std::string& host_dir_or_empty);
// Write protection of a drive now (":wp"): writes raise a critical error.
bool dos_set_write_protect(char letter, bool on);
// ":ro": a read-only medium (access denied, no critical error).
bool dos_set_read_only(char letter, bool on);
// Free space 36h reports: bytes (exact when they factor into DOS's three 16-bit
// numbers, else whole 512-byte sectors; clamped to 2,147,450,880), or -1 for
// the host's own free space, clamped (headless: 2,147,450,880, so that runs do
// not depend on the host's disks; a read-only medium: 0).
bool dos_set_free_bytes(char letter, int64_t bytes);
// Raw answer of 36h for tests: AX sectors per cluster, BX free clusters, CX bytes per sector.
bool dos_set_free_space_raw(char letter, uint16_t ax, uint16_t bx, uint16_t cx);
// The volume label that find-first with attribute 08h returns ("" = none).
bool dos_set_volume_label(char letter, const std::string& label);
// Whether a commit (68h) also asks the host to put the file on its disk
// (default on, at every power-on). Fuzz targets, which throw their files away,
// turn it off; the power-cut model still counts the commit.
void dos_set_host_sync(bool on);
// How many calls that can change a disk (those the power-cut setting counts)
// DOS has taken since the host started; never reset. A caller that put files on
// a drive knows them unchanged while this stays where it was.
uint64_t dos_disk_changes();
// Counts a change the platform makes on a drive outside those calls.
void dos_note_disk_change();
// The host folder a drive maps to ("" when none or no medium).
std::string dos_drive_folder(char letter);
// The host path a DOS path names, "" when it cannot be reached (for tests and the host).
std::string dos_host_path(const std::string& dos_path);

// --- one program at a time on a folder's saved files ------------------------------
// The crash-safe replace (platform/kits/file_replace.h) holds the folder of
// the files it works on for the whole of a save or a start-up recovery: an
// exclusive advisory lock of the host on the folder, which the kernel drops
// when the process ends however it ends. While another process holds it,
// this one waits up to config().lock_wait_ms of host time, saying so on
// stderr, and is then refused (at once when the host asked the run to stop).
// Taken again by this PC it only counts. A token, or -1 when refused; a name
// DOS cannot reach, or a host that keeps no such locks, gives a token that
// holds nothing.
int dos_lock_folder_of(const std::string& dos_name);
void dos_unlock_folder(int token);

// --- the console ----------------------------------------------------------------
// Character 07h written to the console counts as a beep and is traced; the hook
// (the PC speaker, when the sound side fits one) sounds it.
uint64_t dos_bel_count();
void dos_set_bel_hook(void (*hook)());
// Console output (stdout, stderr, 02h, 06h, 09h) also goes to the host's stdout
// (default on, at every power-on, with no capture); tests may turn that off and
// capture it instead.
void dos_set_host_stdout(bool on);
// At the end of a run: the text screen the program ended on (nullptr in a
// graphics mode). Lines the program wrote straight to video memory reach the
// terminal in place of the blank lines it printed after them.
void dos_finish_console(const std::string* screen);
void dos_capture_console(bool on);     // starts (and clears) or stops the capture
std::string dos_captured_console();

// --- devices ------------------------------------------------------------------------
// A character device opened by name in any directory and with any extension
// (like NUL or CON). The sound side registers "MVPROAS" when a PAS is fitted.
class DosDevice {
 public:
  virtual ~DosDevice() = default;
  virtual const char* name() const = 0;  // upper case, at most 8 characters
  virtual uint32_t read(uint8_t* dst, uint32_t n) { return 0; }
  virtual uint32_t write(const uint8_t* src, uint32_t n) { return n; }
  // The device information word of IOCTL 4400h (bit 7 set: a device).
  virtual uint16_t info() const { return 0x8080; }
};
void dos_register_device(DosDevice* dev);
// Whether `handle` is open on a disk file (not a device): what IOCTL 4400h
// would say, asked by the run-time without a call of the program's.
bool dos_handle_is_file(int handle);
void dos_unregister_device(DosDevice* dev);

// --- programs started by programs (4Bh) -------------------------------------------
// The fixed table, for the shell "/C" command text or a program path with its
// command tail: the return code, or -1 with the DOS error in *dos_error.
int dos_exec(const std::string& program, const std::string& tail, uint16_t* dos_error);
// Exit code of the last program started (4Dh).
int dos_last_child_code();

// --- the DOS clock ---------------------------------------------------------------------
// Seconds since 1970-01-01 of the PC's local date and time (DOS keeps local
// time; this PC's zone is UTC): in headless runs a fixed date at boot
// (1995-10-01 12:00:00), otherwise the host's local time at boot, then virtual time.
int64_t dos_clock_seconds();
// Hundredths of a second within the current second.
int dos_clock_hundredths();
// DOS packed date and time <-> those seconds (2-second resolution, 1980-2107).
void dos_pack_time(int64_t seconds, uint16_t* date, uint16_t* time);
int64_t dos_unpack_time(uint16_t date, uint16_t time);

}  // namespace pc
