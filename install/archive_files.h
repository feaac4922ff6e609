// The archive reader's own file layer: 20 slots of streams opened through the
// C run-time, and the DOS calls it needs for names, attributes, times, drives
// and floppy disks. A slot's index is the handle every reader operation uses.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace install {

constexpr int32_t ARCHIVE_FILE_SLOTS = 20;

// archive_file_seek origins
constexpr int32_t ARCHIVE_SEEK_SET = 0;
constexpr int32_t ARCHIVE_SEEK_CUR = 1;
constexpr int32_t ARCHIVE_SEEK_END = 2;

// archive_file_open flags
constexpr int32_t FILE_OPEN_READ = 0x01;
constexpr int32_t FILE_OPEN_WRITE = 0x02;
constexpr int32_t FILE_OPEN_APPEND = 0x04;
constexpr int32_t FILE_OPEN_CREATE = 0x08;

// A slot, or -14 (no name, no mode for the flags), -3, -17 (all in use), -1 (the open failed).
int32_t archive_file_open(int32_t flags, const char* name);
int32_t archive_file_close(int32_t slot);  // 0, -8 for a slot not open, -1 when the close failed
int32_t archive_file_read(int32_t slot, void* buffer, int32_t count);         // bytes read
int32_t archive_file_write(int32_t slot, const void* buffer, int32_t count);  // bytes written
int32_t archive_file_getc(int32_t slot);   // -1 at the end or for a bad slot
int32_t archive_file_putc(int32_t c, int32_t slot);
int32_t archive_file_tell(int32_t slot);   // -1 for a bad slot
int32_t archive_file_seek(int32_t origin, int32_t offset, int32_t slot);  // the new position, -1 on failure
int32_t archive_file_size(int32_t slot);   // -1 for a bad slot
int32_t archive_file_flush(int32_t slot);  // 0, -1 when buffered data could not be written
bool archive_slot_open(int32_t slot);
const char* archive_file_name(int32_t slot);  // the upper-case name it was opened with, "" for none
// Keeps a slot number from being taken while its file is closed, and gives it back.
int32_t reserve_file_slot(int32_t slot);
int32_t release_file_slot(int32_t slot);
int32_t swap_file_slots(int32_t a, int32_t b);
void archive_close_all_slots();

// Names and paths. make_temp_name: "<directory>\<prefix>NNNNN.$$$", a name that
// does not exist yet, from one counter shared by every call; none once it passes 65534.
extern uint32_t temp_name_counter;
int32_t make_temp_name(const char* directory, const char* prefix, char* out, int32_t out_size);
int32_t file_exists(const char* name);
int32_t file_is_writable(const char* name);
int32_t directory_exists(const char* path);
int32_t remove_file(const char* name);                    // 0 or -1
int32_t rename_file(const char* from, const char* to);    // 0 or -1
// Makes every missing folder above `path`; the ones it made, outermost first,
// go into *made when given.
int32_t make_directories_for_file(const char* path, std::vector<std::string>* made = nullptr);
// The longest path DOS takes (128 bytes with its terminator).
constexpr int32_t DOS_PATH_MAX = 127;
// The length of a temporary name (CXnnnnn.$$$) of make_temp_name.
constexpr int32_t TEMP_NAME_LENGTH = 11;
int32_t path_drive_number(const char* path);              // 0 = A:
int32_t is_floppy_drive(int32_t drive);
int32_t has_extension(const char* name);
const char* file_name_part(const char* path);
void directory_part(const char* path, char* out, int32_t out_size);  // with its trailing "\" or ":"
int32_t set_file_time(const char* path, uint32_t unix_time);
int32_t set_file_mode(const char* path, int32_t mode);
// DOS date and time of a count of seconds since 1970 in this PC's zone (UTC).
void unix_to_dos_time(uint32_t unix_time, uint16_t* date, uint16_t* time);

}  // namespace install
