// Reader of the install-set archive format (MINIMAL.VNT, FULL.VNT): opening
// an archive, queueing extract requests, running them over every entry with
// temporary output files, following continued entries over floppy volumes,
// and reporting through the host's message routine.
//
// Use: archive_start once; per archive archive_set_work_dir (optional),
// archive_open, archive_queue_extract, archive_run, archive_close; archive_stop
// at the end. Every operation returns 0 or a negative ARCHIVE_ERR_ code.
#pragma once
#include <cstdint>

#include "platform/machine/types.h"

namespace install {

// --- error codes ---------------------------------------------------------------------
constexpr int32_t ARCHIVE_ERR_FAILED = -1;        // the entry or run failed
constexpr int32_t ARCHIVE_ERR_NO_MEMORY = -3;
constexpr int32_t ARCHIVE_ERR_CANNOT_SEARCH = -4;  // the archive cannot be opened for the signature search
constexpr int32_t ARCHIVE_ERR_NOT_FOUND = -5;     // no archive open, no signature, no header at offset 0
constexpr int32_t ARCHIVE_ERR_BAD_HEADER = -6;
constexpr int32_t ARCHIVE_ERR_CRC = -7;
constexpr int32_t ARCHIVE_ERR_BAD_FILE = -8;      // bad slot, a file cannot be opened, work directory not writable
constexpr int32_t ARCHIVE_ERR_VERSION = -9;       // the entry needs a version above 3.1
constexpr int32_t ARCHIVE_ERR_END = -10;          // end header reached
constexpr int32_t ARCHIVE_ERR_ALREADY_SET = -11;
constexpr int32_t ARCHIVE_ERR_FOLDER = -12;       // a folder has the output path's name (skipped)
constexpr int32_t ARCHIVE_ERR_UNSAFE_NAME = -13;  // a stored name that would leave the target (skipped)
constexpr int32_t ARCHIVE_ERR_BAD_ARGUMENT = -14;
constexpr int32_t ARCHIVE_ERR_TEMP_FILE = -15;    // no temporary file for a continued entry
constexpr int32_t ARCHIVE_ERR_WRITE = -16;        // writing the output failed (full or protected medium)
constexpr int32_t ARCHIVE_ERR_NO_SLOT = -17;
// -18 to -28 and -31: codes this reader never gives, though a message text
// stands ready for each.
constexpr int32_t ARCHIVE_ERR_UNUSED_FIRST = -18;
constexpr int32_t ARCHIVE_ERR_UNUSED_LAST = -28;
constexpr int32_t ARCHIVE_ERR_ENCIPHERED = -29;
constexpr int32_t ARCHIVE_ERR_STOPPED = -30;
constexpr int32_t ARCHIVE_ERR_UNUSED_31 = -31;
constexpr int32_t ARCHIVE_ERR_BAD_DATA = -32;     // compressed data with damaged code tables
constexpr int32_t ARCHIVE_ERR_DISK_FULL = -33;

// --- message codes (value, code, record) -------------------------------------------------
constexpr int32_t ARCHIVE_MSG_PROGRESS = 3;       // value: bytes of the entry done
constexpr int32_t ARCHIVE_MSG_STORED_COPY = 5;
constexpr int32_t ARCHIVE_MSG_ENTRY_DONE = 7;
constexpr int32_t ARCHIVE_MSG_METHOD_UNSUPPORTED = 8;
constexpr int32_t ARCHIVE_MSG_WORK_DIR = 13;
constexpr int32_t ARCHIVE_MSG_LINE_ENDS = 14;
constexpr int32_t ARCHIVE_MSG_EBCDIC = 16;
constexpr int32_t ARCHIVE_MSG_STOPPED = 30;
constexpr int32_t ARCHIVE_MSG_STOPPED_OTHER = 31;
constexpr int32_t ARCHIVE_MSG_INSERT_DISK = 40;   // value: number of the disk to insert (1 = first)
constexpr int32_t ARCHIVE_MSG_PASSWORD = 42;
constexpr int32_t ARCHIVE_MSG_COPY_PROGRESS = 43;
constexpr int32_t ARCHIVE_MSG_ENTRY_START = 44;   // the record's name is the output path
constexpr int32_t ARCHIVE_MSG_GATHER = 45;
constexpr int32_t ARCHIVE_MSG_RUN_START = 46;
constexpr int32_t ARCHIVE_MSG_RUN_END = 47;
constexpr int32_t ARCHIVE_MSG_READ_ONLY_FILE = 48;  // value 0, then 1 when it stays read-only
constexpr int32_t ARCHIVE_MSG_RENAME_FAILED = 49;
constexpr int32_t ARCHIVE_MSG_SEARCH_BLOCK = 50;
constexpr int32_t ARCHIVE_MSG_OPENED = 51;
constexpr int32_t ARCHIVE_MSG_CLOSED = 52;

constexpr int16_t ARCHIVE_STATUS_STOP = 30;       // written by the host to stop the run
constexpr int16_t ARCHIVE_STATUS_STOPPED = 31;

constexpr int32_t ARCHIVE_CALLBACK_MESSAGE = 100;
constexpr int32_t ARCHIVE_CALLBACK_OVERWRITE = 101;

// archive_open flags
constexpr int32_t ARCHIVE_OPEN_KEEP_PATHS = 0x01;
constexpr int32_t ARCHIVE_OPEN_KEPT = 0x02;
constexpr int32_t ARCHIVE_OPEN_TEXT = 0x08;
constexpr int32_t ARCHIVE_OPEN_READ_ONLY = 0x10;

// Entry header flags and methods.
constexpr uint8_t ARCHIVE_FLAG_TEXT = 0x01;
constexpr uint8_t ARCHIVE_FLAG_ENCIPHERED = 0x04;
constexpr uint8_t ARCHIVE_FLAG_CONTINUED = 0x08;
constexpr uint8_t ARCHIVE_METHOD_STORED = 1;
constexpr uint8_t ARCHIVE_METHOD_COMPRESSED = 2;
constexpr uint16_t ARCHIVE_MODE_WRITABLE = 0x0080;

constexpr int32_t ARCHIVE_MAX_NAME = 254;         // stored name length
constexpr int32_t ARCHIVE_MAX_PATH = 268;         // output path
constexpr int32_t ARCHIVE_SEARCH_LIMIT = 200000;
constexpr int32_t ARCHIVE_SEARCH_BLOCK = 6144;
constexpr int32_t ARCHIVE_COPY_BLOCK = 4096;
constexpr int32_t ARCHIVE_MIN_BLOCK = 512;
constexpr int32_t ARCHIVE_MAX_PROMPTS = 10;

// The fixed part of an entry header as it lies in the archive: 8 bytes, the
// name, then ArchiveHeaderTail, then the extra data.
struct ArchiveEntryHeader {
  uint8_t signature[4];      // 0x67 0x57 0x04 0x01
  uint8_t version_made_by;   // high nibble major, low nibble minor
  uint8_t version_needed;
  pc::U16 name_length;       // 0 = end header
};
static_assert(sizeof(ArchiveEntryHeader) == 8);

struct ArchiveHeaderTail {
  pc::U32 time;              // seconds since 1970, UTC on both sides
  pc::U16 mode;              // 0x0080 set: writable
  pc::U16 value1;
  pc::U16 value2;
  pc::U32 stored_size;
  pc::U32 uncompressed_size;
  pc::U32 crc;               // CRC-32 of the stored bytes
  uint8_t method;
  uint8_t host_type;
  uint8_t flags;
  uint8_t spare;
  uint8_t volume[5];         // [0]: the volume that holds this header (0 = first disk)
  pc::U16 extra_length;
};
static_assert(sizeof(ArchiveHeaderTail) == 33);

constexpr uint8_t ARCHIVE_SIGNATURE[4] = {0x67, 0x57, 0x04, 0x01};

// The entry in memory, handed to every message.
struct ArchiveEntryRecord {
  int32_t unused;
  int32_t archive;           // archive file slot
  int32_t output;            // output file slot, -1 none
  int32_t version_made_by;
  int32_t version_needed;
  int32_t name_length;
  uint32_t time;
  int16_t mode;
  uint16_t value1;
  uint16_t value2;
  uint32_t stored_size;
  uint32_t uncompressed_size;
  uint32_t crc;
  int32_t method;
  int32_t host_type;
  int32_t flags;
  int32_t spare;
  int32_t extra_length;
  uint8_t volume[5];
  int16_t status;            // 0; 30 stop requested by the host; 31 stopped otherwise
  char name[ARCHIVE_MAX_PATH + 1];  // the stored name, then the output path
};

// Message routine (id 100): its result is not used. Overwrite routine (id 101):
// called as (0, 0, record); non-zero replaces an existing writable file.
using ArchiveCallback = int32_t (*)(int32_t value, int32_t code, ArchiveEntryRecord* record);
using ArchiveMessageCallback = ArchiveCallback;
using OverwriteQueryCallback = ArchiveCallback;

// Set by the reader's critical-error policy (1 write-protected, 2 another disk error).
extern int32_t archive_error_flag;
extern int32_t volume_counter;

int32_t archive_start();
int32_t archive_stop();
// The reader's own int 24h policy: notes a disk error in archive_error_flag and
// critical_error_flag and always answers ignore.
int archive_critical_error_handler(unsigned device_error, unsigned error_code, uint32_t header);
int32_t archive_set_callback(ArchiveCallback routine, int32_t id);
int32_t archive_set_work_dir(const char* directory);
// Upper-cases `name` in place, as the caller's text.
int32_t archive_open(int32_t flags, char* name);
int32_t archive_queue_extract(const char* target, const char* pattern);
int32_t archive_run();
int32_t archive_close();
// Free bytes of a drive (0 = A:), or -1.
int32_t drive_free_bytes(int32_t drive);

// Inner steps, public for the installer's tests and our own.
void archive_send_message(int32_t value, int32_t code, ArchiveEntryRecord* record);
int32_t archive_search_signature(int32_t limit, const uint8_t* signature, int32_t slot);
int32_t archive_find_first_header(const char* name);
int32_t archive_read_entry_header(ArchiveEntryRecord* record);
int32_t archive_skip_entry(ArchiveEntryRecord* record);
// 0 extracted, 1 passed by (not written; the run goes on), or an error.
int32_t archive_extract_entry(ArchiveEntryRecord* record);
int32_t archive_copy_stored(ArchiveEntryRecord* record);
int32_t archive_copy_range(int32_t from, int32_t to, int32_t count);
int32_t archive_next_volume(ArchiveEntryRecord* record);
int32_t floppy_disk_present(int32_t drive);

}  // namespace install
