#include "install/archive_reader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "install/archive_files.h"
#include "install/archive_match.h"
#include "install/archive_names.h"
#include "install/crc32.h"
#include "install/installer_state.h"
#include "install/lzh_decoder.h"
#include "install/output_filters.h"
#include "platform/kits/crt.h"
#include "platform/machine/cpu.h"

namespace install {

int32_t archive_error_flag = 0;
int32_t volume_counter = 0;

namespace {

// Result of a step that passed an entry by without extracting it: the run goes on.
constexpr int32_t ENTRY_SKIPPED = 1;

// A request's type: extraction is the one kind this reader queues; a request
// without wildcards is done after its first extracted entry.
constexpr int32_t REQUEST_DONE = 0;
constexpr int32_t REQUEST_EXTRACT = 3;

struct ArchiveRequest {
  std::string pattern;  // upper case
  std::string target;   // upper case, ending in "\" or ":" unless empty
  int32_t type;         // REQUEST_EXTRACT until done
};

struct ReaderState {
  bool open = false;
  std::string name;            // upper case, with ".arq" when it had no extension
  int32_t archive_slot = -1;
  int32_t working_slot = -1;
  bool keep_paths = false;
  bool read_only = false;
  bool text_conversion = false;
  bool name_conversion = true;
  bool work_dir_set = false;
  std::string work_directory;
  std::vector<ArchiveRequest> requests;
  int32_t first_header = 0;    // offset of the first signature
  int32_t companion_counter = 0;
  ArchiveCallback message_routine = nullptr;
  ArchiveCallback overwrite_routine = nullptr;
  int32_t output_filter = OUTPUT_FILTER_NONE;
  bool output_failed = false;  // a write of the current entry fell short
  bool at_end = false;         // the last header read found the end of the file
  uint32_t entry_crc = 0;      // the finished CRC of the entry's stored bytes
};
ReaderState rs;

LzhDecoder decoder;

// Buffers come from the run-time heap; when it is short they shrink by halves.
uint8_t* take_buffer(int32_t want, int32_t* got) {
  for (int32_t size = want; size >= ARCHIVE_MIN_BLOCK; size /= 2) {
    if (void* p = crt::malloc(size_t(size))) {
      *got = size;
      return static_cast<uint8_t*>(p);
    }
  }
  *got = 0;
  return nullptr;
}
void give_buffer(uint8_t* p) {
  if (p) crt::free(p);
}

void copy_name(ArchiveEntryRecord* r, const std::string& s) {
  size_t n = std::min<size_t>(s.size(), ARCHIVE_MAX_PATH);
  std::memcpy(r->name, s.data(), n);
  r->name[n] = 0;
}

// Messages that come with a record of their own (13, 43, 45, 50, 52).
struct SeparateRecord {
  ArchiveEntryRecord r{};
  explicit SeparateRecord(const std::string& name = "") {
    r.archive = r.output = -1;
    copy_name(&r, name);
  }
};

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

// Writes the entry's bytes through the chosen filter. A short write is a
// failure (DOS fails the call after a critical error, whatever the answer).
bool write_output(ArchiveEntryRecord* r, const uint8_t* data, int32_t count) {
  if (count <= 0) return true;
  if (rs.output_failed) return false;
  bool ok;
  if (rs.output_filter == OUTPUT_FILTER_NONE) {
    ok = archive_file_write(r->output, data, count) == count;
  } else {
    int32_t cap = 0;
    uint8_t* tmp = take_buffer(ARCHIVE_COPY_BLOCK * 2, &cap);
    ok = tmp != nullptr;
    for (int32_t done = 0; ok && done < count;) {
      int32_t n = std::min(count - done, cap / 2);
      int32_t m = archive_filter_bytes(rs.output_filter, data + done, n, tmp);
      ok = archive_file_write(r->output, tmp, m) == m;
      done += n;
    }
    give_buffer(tmp);
  }
  if (!ok) rs.output_failed = true;
  return !rs.output_failed;
}

int32_t decoder_read(void* context, uint8_t* buffer, int32_t max) {
  auto* r = static_cast<ArchiveEntryRecord*>(context);
  return archive_file_read(r->archive, buffer, max);
}

bool signature_ok(const uint8_t* b) { return std::memcmp(b, ARCHIVE_SIGNATURE, 4) == 0; }

}  // namespace

void archive_send_message(int32_t value, int32_t code, ArchiveEntryRecord* record) {
  if (rs.message_routine) rs.message_routine(value, code, record);
}

// --- start, stop, callbacks ---------------------------------------------------------------

int archive_critical_error_handler(unsigned device_error, unsigned error_code, uint32_t header) {
  if (!(device_error & 0x8000)) {  // a disk error
    int32_t v = (error_code & 0xFF) == 0 ? 1 : 2;
    archive_error_flag = v;
    critical_error_flag = v;
  }
  return crt::_HARDERR_IGNORE;
}

int32_t archive_start() {
  crc32_make_table();
  crt::_harderr(&archive_critical_error_handler);
  volume_counter = 0;
  rs.companion_counter = 0;
  return 0;
}

int32_t archive_stop() {
  crc32_free_table();
  return 0;
}

int32_t archive_set_callback(ArchiveCallback routine, int32_t id) {
  if (id == ARCHIVE_CALLBACK_MESSAGE) rs.message_routine = routine;
  else if (id == ARCHIVE_CALLBACK_OVERWRITE) rs.overwrite_routine = routine;
  else return ARCHIVE_ERR_BAD_ARGUMENT;
  return 0;
}

int32_t archive_set_work_dir(const char* directory) {
  if (rs.work_dir_set) return ARCHIVE_ERR_ALREADY_SET;
  if (!directory || !*directory) return ARCHIVE_ERR_BAD_ARGUMENT;
  char temp[ARCHIVE_MAX_PATH + 16];
  if (make_temp_name(directory, "CX", temp, int32_t(sizeof temp)) != 0) return ARCHIVE_ERR_BAD_FILE;
  int32_t slot = archive_file_open(FILE_OPEN_WRITE, temp);
  if (slot < 0) return ARCHIVE_ERR_BAD_FILE;
  archive_file_close(slot);
  remove_file(temp);
  rs.work_directory = directory;
  rs.work_dir_set = true;
  return 0;
}

// --- opening --------------------------------------------------------------------------------

int32_t archive_search_signature(int32_t limit, const uint8_t* signature, int32_t slot) {
  int32_t start = archive_file_tell(slot);
  if (start < 0) return ARCHIVE_ERR_BAD_FILE;
  int32_t size = 0;
  uint8_t* buf = take_buffer(ARCHIVE_SEARCH_BLOCK, &size);
  if (!buf) return ARCHIVE_ERR_NO_MEMORY;
  int32_t result = ARCHIVE_ERR_NOT_FOUND;
  int32_t total = 0;
  int matched = 0;
  while (true) {
    int32_t n = archive_file_read(slot, buf, size);
    for (int32_t i = 0; i < n; ++i) {
      if (buf[i] == signature[matched]) {
        if (++matched == 4) {
          result = start + total + i - 3;
          break;
        }
      } else {
        matched = buf[i] == signature[0] ? 1 : 0;
      }
    }
    total += n;
    SeparateRecord sep;
    archive_send_message(0, ARCHIVE_MSG_SEARCH_BLOCK, &sep.r);
    if (result >= 0) break;
    if (sep.r.status == ARCHIVE_STATUS_STOP) {
      result = ARCHIVE_ERR_STOPPED;
      break;
    }
    if (n < size || (limit > 0 && total > limit)) break;
  }
  give_buffer(buf);
  archive_file_seek(ARCHIVE_SEEK_SET, start, slot);
  return result;
}

int32_t archive_find_first_header(const char* name) {
  int32_t slot = archive_file_open(FILE_OPEN_READ, name);
  if (slot < 0) return ARCHIVE_ERR_CANNOT_SEARCH;
  int32_t r = archive_search_signature(ARCHIVE_SEARCH_LIMIT, ARCHIVE_SIGNATURE, slot);
  archive_file_close(slot);
  return r;
}

int32_t archive_open(int32_t flags, char* name) {
  if (!name) return ARCHIVE_ERR_BAD_ARGUMENT;
  if (rs.open) return ARCHIVE_ERR_ALREADY_SET;
  for (char* p = name; *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = char(*p - 'a' + 'A');
  std::string n(name);
  while (!n.empty() && n.back() == ' ') n.pop_back();
  if (n.empty()) return ARCHIVE_ERR_BAD_ARGUMENT;
  if (!has_extension(n.c_str())) n += ".ARQ";
  rs.first_header = 0;
  bool arq = n.size() >= 4 && n.compare(n.size() - 4, 4, ".ARQ") == 0;
  if (!arq) {
    int32_t at = archive_find_first_header(n.c_str());
    if (at < 0 && at != ARCHIVE_ERR_CANNOT_SEARCH) return at;
    rs.first_header = at < 0 ? 0 : at;
  }
  rs.keep_paths = flags & ARCHIVE_OPEN_KEEP_PATHS;
  rs.read_only = flags & ARCHIVE_OPEN_READ_ONLY;
  rs.text_conversion = flags & ARCHIVE_OPEN_TEXT;
  int32_t slot = archive_file_open(rs.read_only ? FILE_OPEN_READ : (FILE_OPEN_READ | FILE_OPEN_APPEND), n.c_str());
  if (slot < 0) {
    rs.keep_paths = rs.read_only = false;
    return ARCHIVE_ERR_BAD_FILE;
  }
  rs.archive_slot = slot;
  rs.working_slot = -1;  // only the write side keeps a working copy
  rs.name = n;
  rs.requests.clear();
  volume_counter = 0;
  if (rs.work_dir_set) {
    SeparateRecord sep(rs.work_directory);
    archive_send_message(0, ARCHIVE_MSG_WORK_DIR, &sep.r);
  }
  rs.open = true;
  archive_send_message(0, ARCHIVE_MSG_OPENED, nullptr);
  return 0;
}

int32_t archive_queue_extract(const char* target, const char* pattern) {
  if (!target || !pattern || !archive_check_pattern(pattern)) return ARCHIVE_ERR_BAD_ARGUMENT;
  if (!rs.open) return ARCHIVE_ERR_NOT_FOUND;
  ArchiveRequest q;
  q.pattern = upper(pattern);
  q.target = upper(target);
  if (!q.target.empty() && q.target.back() != ':' && q.target.back() != '\\') q.target += '\\';
  q.type = REQUEST_EXTRACT;
  rs.requests.push_back(std::move(q));
  return 0;
}

int32_t archive_close() {
  if (rs.archive_slot >= 0) {
    bool empty = archive_file_size(rs.archive_slot) == 0;
    archive_file_close(rs.archive_slot);
    if (empty && !rs.read_only) remove_file(rs.name.c_str());
  }
  if (rs.working_slot >= 0) archive_file_close(rs.working_slot);
  rs.archive_slot = rs.working_slot = -1;
  rs.name.clear();
  rs.work_directory.clear();
  rs.work_dir_set = false;
  rs.requests.clear();
  rs.open = false;
  rs.keep_paths = rs.read_only = false;
  SeparateRecord sep;
  archive_send_message(0, ARCHIVE_MSG_CLOSED, &sep.r);
  return 0;
}

// --- headers ----------------------------------------------------------------------------

int32_t archive_read_entry_header(ArchiveEntryRecord* r) {
  int32_t slot = r->archive;
  if (!archive_slot_open(slot)) return ARCHIVE_ERR_BAD_FILE;
  ArchiveEntryHeader h{};
  int32_t got = archive_file_read(slot, &h, int32_t(sizeof h));
  rs.at_end = got == 0;
  if (got != int32_t(sizeof h) || !signature_ok(h.signature))
    return archive_file_tell(slot) == 0 ? ARCHIVE_ERR_NOT_FOUND : ARCHIVE_ERR_BAD_HEADER;
  r->version_made_by = h.version_made_by;
  r->version_needed = h.version_needed;
  if ((h.version_needed >> 4) > 3 || ((h.version_needed >> 4) == 3 && (h.version_needed & 15) > 1))
    return ARCHIVE_ERR_VERSION;
  int32_t n = h.name_length;
  if (n > ARCHIVE_MAX_NAME) {
    r->name_length = 0;
    return ARCHIVE_ERR_BAD_HEADER;
  }
  r->name_length = n;
  if (archive_file_read(slot, r->name, n) != n) return ARCHIVE_ERR_BAD_HEADER;
  r->name[n] = 0;
  ArchiveHeaderTail t{};
  // A header cut short is damage: its fields would be guesses.
  if (archive_file_read(slot, &t, int32_t(sizeof t)) != int32_t(sizeof t)) return ARCHIVE_ERR_BAD_HEADER;
  r->time = t.time;
  r->mode = int16_t(uint16_t(t.mode));
  r->value1 = t.value1;
  r->value2 = t.value2;
  r->stored_size = t.stored_size;
  r->uncompressed_size = t.uncompressed_size;
  r->crc = t.crc;
  r->method = t.method;
  r->host_type = t.host_type;
  r->flags = t.flags;
  r->spare = t.spare;
  r->extra_length = t.extra_length;
  std::memcpy(r->volume, t.volume, 5);
  if (r->extra_length > 0 && archive_file_seek(ARCHIVE_SEEK_CUR, r->extra_length, slot) < 0) return ARCHIVE_ERR_BAD_HEADER;
  if (rs.name_conversion) archive_convert_name(r->name, r->host_type);
  // A name with a byte 0 inside is cut there; what remains is what the checks see.
  r->name_length = int32_t(std::strlen(r->name));
  if (n == 0) return ARCHIVE_ERR_END;
  return 0;
}

// --- volumes -------------------------------------------------------------------------------

int32_t floppy_disk_present(int32_t drive) {
  auto verify = [drive]() {
    pc::Regs r;
    r.set_ah(0x04);
    r.set_al(1);
    r.set_ch(0);
    r.set_cl(1);
    r.set_dh(0);
    r.set_dl(uint8_t(drive));
    pc::int386(0x13, r);
    return r.ah();
  };
  auto reset = [drive]() {
    pc::Regs r;
    r.set_ah(0x00);
    r.set_dl(uint8_t(drive));
    pc::int386(0x13, r);
  };
  uint8_t status = verify();
  if (status != 0) {
    reset();
    status = verify();
  }
  reset();
  return status == 0 ? 1 : 0;
}

int32_t archive_next_volume(ArchiveEntryRecord* record) {
  std::string name = rs.name;
  int32_t drive = path_drive_number(name.c_str());
  int32_t slot = record->archive;
  archive_file_close(slot);
  reserve_file_slot(slot);
  if (!is_floppy_drive(drive)) {
    release_file_slot(slot);
    return ARCHIVE_ERR_FAILED;
  }
  for (int32_t prompt = 1;; ++prompt) {
    archive_send_message(volume_counter + 2, ARCHIVE_MSG_INSERT_DISK, record);
    if (record->status != 0 || prompt >= ARCHIVE_MAX_PROMPTS) {
      release_file_slot(slot);
      archive_send_message(0, ARCHIVE_MSG_STOPPED, record);
      return ARCHIVE_ERR_STOPPED;
    }
    if (!floppy_disk_present(drive)) continue;
    int32_t fresh = archive_file_open(FILE_OPEN_READ, name.c_str());
    if (fresh < 0) continue;
    int32_t at = archive_search_signature(ARCHIVE_SEARCH_LIMIT, ARCHIVE_SIGNATURE, fresh);
    if (at > 0) archive_file_seek(ARCHIVE_SEEK_SET, at, fresh);
    ArchiveEntryRecord first{};
    first.archive = fresh;
    first.output = -1;
    int32_t rc = archive_read_entry_header(&first);
    if ((rc == 0 || rc == ARCHIVE_ERR_END) && first.volume[0] == uint8_t(volume_counter + 1)) {
      ++volume_counter;
      release_file_slot(slot);
      swap_file_slots(fresh, slot);
      return 0;
    }
    archive_file_close(fresh);
  }
}

// --- skipping -------------------------------------------------------------------------------

int32_t archive_skip_entry(ArchiveEntryRecord* r) {
  if (!(r->flags & ARCHIVE_FLAG_CONTINUED)) {
    return archive_file_seek(ARCHIVE_SEEK_CUR, int32_t(r->stored_size), r->archive) < 0 ? ARCHIVE_ERR_FAILED : 0;
  }
  // A continued entry's parts run to the end of their volumes: pass them by
  // their sizes, never by searching a signature its data may hold by chance.
  uint32_t remaining = r->stored_size;
  while (true) {
    int32_t pos = archive_file_tell(r->archive);
    int32_t size = archive_file_size(r->archive);
    if (pos < 0 || size < 0) return ARCHIVE_ERR_FAILED;
    uint32_t here = size > pos ? uint32_t(size - pos) : 0;
    if (remaining <= here) return archive_file_seek(ARCHIVE_SEEK_CUR, int32_t(remaining), r->archive) < 0 ? ARCHIVE_ERR_FAILED : 0;
    remaining -= here;
    volume_counter = r->volume[0];
    int32_t rc = archive_next_volume(r);
    if (rc != 0) return rc;
    r->volume[0] = uint8_t(volume_counter);
  }
}

// --- copying ---------------------------------------------------------------------------------

int32_t archive_copy_range(int32_t from, int32_t to, int32_t count) {
  if (!archive_slot_open(from) || !archive_slot_open(to)) return ARCHIVE_ERR_BAD_FILE;
  int32_t size = 0;
  uint8_t* buf = take_buffer(ARCHIVE_COPY_BLOCK, &size);
  if (!buf) return ARCHIVE_ERR_NO_MEMORY;
  SeparateRecord sep;
  archive_send_message(0, ARCHIVE_MSG_COPY_PROGRESS, &sep.r);
  int32_t done = 0;
  int32_t result = 0;
  while (done < count) {
    int32_t want = std::min(size, count - done);
    int32_t got = archive_file_read(from, buf, want);
    int32_t put = got > 0 ? archive_file_write(to, buf, got) : 0;
    if (put > 0) done += put;
    archive_send_message(done, ARCHIVE_MSG_COPY_PROGRESS, &sep.r);
    if (sep.r.status == ARCHIVE_STATUS_STOP) {
      result = ARCHIVE_ERR_STOPPED;
      break;
    }
    if (got < want || put < got) break;
  }
  give_buffer(buf);
  if (result == 0 && done < count) result = ARCHIVE_ERR_FAILED;
  return result;
}

int32_t archive_copy_stored(ArchiveEntryRecord* r) {
  int32_t size = 0;
  uint8_t* buf = take_buffer(ARCHIVE_COPY_BLOCK, &size);
  if (!buf) {
    archive_send_message(0, ARCHIVE_ERR_NO_MEMORY, r);
    return ARCHIVE_ERR_NO_MEMORY;
  }
  uint32_t crc = CRC32_START;
  uint32_t done = 0;
  int32_t blocks = 0;
  int32_t result = 0;
  // The stored size is what lies in the archive; for method 1 it is the file.
  const uint32_t total = r->stored_size;
  while (done < total) {
    int32_t want = int32_t(std::min<uint32_t>(uint32_t(size), total - done));
    int32_t got = archive_file_read(r->archive, buf, want);
    if (got > 0) {
      crc = crc32_update(uint32_t(got), buf, crc);
      if (!write_output(r, buf, got)) {
        result = ARCHIVE_ERR_WRITE;
        break;
      }
      done += uint32_t(got);
    }
    if (++blocks % 8 == 0) archive_send_message(int32_t(done), ARCHIVE_MSG_PROGRESS, r);
    if (r->status == ARCHIVE_STATUS_STOP) {
      result = ARCHIVE_ERR_STOPPED;
      break;
    }
    if (got < want) {  // the archive ends early: the CRC check fails the entry
      result = ARCHIVE_ERR_CRC;
      break;
    }
  }
  give_buffer(buf);
  rs.entry_crc = ~crc;
  return result;
}

// --- extracting one entry -----------------------------------------------------------------

namespace {

// Collects a continued entry's parts into one temporary file, opened for reading
// in *slot. 0, ENTRY_SKIPPED, or an error.
int32_t gather_continued_entry(ArchiveEntryRecord* r, int32_t* slot, std::string* temp_name) {
  char temp[ARCHIVE_MAX_PATH + 16];
  std::string dir = rs.work_dir_set ? rs.work_directory : std::string();
  if (dir.empty()) {
    char d[ARCHIVE_MAX_PATH + 1];
    directory_part(r->name, d, int32_t(sizeof d));
    dir = d;
  }
  if (make_temp_name(dir.c_str(), "CX", temp, int32_t(sizeof temp)) != 0) return ARCHIVE_ERR_NO_MEMORY;
  SeparateRecord sep(temp);
  archive_send_message(0, ARCHIVE_MSG_GATHER, &sep.r);
  int32_t t = archive_file_open(FILE_OPEN_CREATE | FILE_OPEN_READ, temp);
  if (t < 0) {
    archive_send_message(0, ARCHIVE_ERR_TEMP_FILE, r);
    return ENTRY_SKIPPED;
  }
  uint32_t remaining = r->stored_size;
  int32_t rc = 0;
  while (remaining > 0) {
    int32_t pos = archive_file_tell(r->archive);
    int32_t size = archive_file_size(r->archive);
    uint32_t here = (pos >= 0 && size > pos) ? uint32_t(size - pos) : 0;
    uint32_t n = std::min(remaining, here);
    if (n > 0) {
      rc = archive_copy_range(r->archive, t, int32_t(n));
      if (rc != 0) break;  // a stop, or a short read or write: the gathering cannot go on
      remaining -= n;
    }
    if (remaining == 0) break;
    rc = archive_next_volume(r);
    if (rc != 0) break;
  }
  if (rc == ARCHIVE_ERR_STOPPED || r->status == ARCHIVE_STATUS_STOP) {
    archive_file_close(t);
    remove_file(temp);
    r->status = ARCHIVE_STATUS_STOP;
    archive_send_message(0, ARCHIVE_MSG_STOPPED, r);
    return ARCHIVE_ERR_STOPPED;
  }
  if (rc != 0 || archive_file_close(t) != 0) {
    archive_file_close(t);
    remove_file(temp);
    return ARCHIVE_ERR_FAILED;
  }
  t = archive_file_open(FILE_OPEN_READ, temp);
  if (t < 0) {
    remove_file(temp);
    return ARCHIVE_ERR_FAILED;
  }
  *slot = t;
  *temp_name = temp;
  return 0;
}

int32_t extract_data(ArchiveEntryRecord* r, uint32_t* crc_out) {
  if (r->method == ARCHIVE_METHOD_STORED) {
    archive_send_message(0, ARCHIVE_MSG_STORED_COPY, r);
    int32_t rc = archive_copy_stored(r);
    *crc_out = rs.entry_crc;
    if (rc == ARCHIVE_ERR_STOPPED || rc == ARCHIVE_ERR_WRITE) return rc;
    return 0;  // a short archive shows as a CRC difference
  }
  if (r->method != ARCHIVE_METHOD_COMPRESSED) {
    // Not ours to decode: the entry is passed by, the rest of the set goes on.
    archive_send_message(0, ARCHIVE_MSG_METHOD_UNSUPPORTED, r);
    return ENTRY_SKIPPED;
  }
  int32_t size = 0;
  uint8_t* window = take_buffer(LZH_WINDOW_SIZE, &size);
  if (!window || size < LZH_WINDOW_SIZE) {
    give_buffer(window);
    archive_send_message(0, ARCHIVE_ERR_NO_MEMORY, r);
    return ARCHIVE_ERR_NO_MEMORY;
  }
  std::memset(window, 0, LZH_WINDOW_SIZE);
  decoder.lzh_decode_start(r->stored_size, CRC32_START, &decoder_read, r);
  uint32_t remaining = r->uncompressed_size;
  int32_t rc = 0;
  while (remaining > 0 && r->status != ARCHIVE_STATUS_STOP) {
    int32_t n = int32_t(std::min<uint32_t>(remaining, LZH_WINDOW_SIZE));
    archive_send_message(int32_t(r->uncompressed_size - remaining), ARCHIVE_MSG_PROGRESS, r);
    decoder.lzh_decode(n, window);
    if (decoder.error) {
      rc = ARCHIVE_ERR_BAD_DATA;
      break;
    }
    if (!write_output(r, window, n)) {
      rc = ARCHIVE_ERR_WRITE;
      break;
    }
    remaining -= uint32_t(n);
  }
  give_buffer(window);
  if (rc == 0 && r->status != ARCHIVE_STATUS_STOP) decoder.lzh_drain_input();
  *crc_out = ~decoder.crc;
  if (rc == 0 && decoder.input_short) *crc_out = ~r->crc;  // cut short: never a match
  if (rc == ARCHIVE_ERR_BAD_DATA) archive_send_message(0, ARCHIVE_ERR_BAD_DATA, r);
  if (rc != 0) return rc;
  return r->status == ARCHIVE_STATUS_STOP ? ARCHIVE_ERR_STOPPED : 0;
}

}  // namespace

int32_t archive_extract_entry(ArchiveEntryRecord* r) {
  if (!archive_slot_open(r->archive) || !archive_slot_open(r->output)) return ARCHIVE_ERR_BAD_FILE;
  int64_t needed = int64_t(r->uncompressed_size);
  if (r->flags & ARCHIVE_FLAG_CONTINUED) needed += int64_t(r->stored_size);
  int32_t drive = path_drive_number(r->name);
  if (int64_t(drive_free_bytes(drive)) < needed) {
    archive_send_message(drive, ARCHIVE_ERR_DISK_FULL, r);
    return ARCHIVE_ERR_DISK_FULL;
  }
  crc32_make_table();
  rs.output_failed = false;

  // A skipped entry leaves the archive after its data, read or not.
  int32_t saved_archive = r->archive;
  std::string gathered;
  if (r->flags & ARCHIVE_FLAG_CONTINUED) {
    int32_t input = -1;
    int32_t rc = gather_continued_entry(r, &input, &gathered);
    if (rc == ENTRY_SKIPPED) {
      int32_t s = archive_skip_entry(r);
      return s != 0 ? s : ENTRY_SKIPPED;
    }
    if (rc != 0) return rc;
    r->archive = input;
  }
  auto restore = [&]() {
    if (!gathered.empty()) {
      archive_file_close(r->archive);
      remove_file(gathered.c_str());
      r->archive = saved_archive;
    }
  };
  auto pass_data = [&]() -> int32_t {
    if (!gathered.empty()) return ENTRY_SKIPPED;  // the parts were read while gathering
    return archive_file_seek(ARCHIVE_SEEK_CUR, int32_t(r->stored_size), r->archive) < 0 ? ARCHIVE_ERR_FAILED : ENTRY_SKIPPED;
  };

  if (r->flags & ARCHIVE_FLAG_ENCIPHERED) {
    archive_send_message(0, ARCHIVE_ERR_ENCIPHERED, r);
    int32_t rc = pass_data();
    restore();
    return rc;
  }
  rs.output_filter = OUTPUT_FILTER_NONE;
  if (rs.text_conversion && (r->flags & ARCHIVE_FLAG_TEXT)) rs.output_filter = archive_choose_output_filter(r);

  uint32_t crc = 0;
  int32_t rc = extract_data(r, &crc);
  rs.output_filter = OUTPUT_FILTER_NONE;
  if (rc == ENTRY_SKIPPED) {
    rc = pass_data();
  } else if (rc == 0 && crc != r->crc && r->status != ARCHIVE_STATUS_STOP) {
    archive_send_message(int32_t(crc), ARCHIVE_ERR_CRC, r);
    rc = ARCHIVE_ERR_CRC;
  }
  if (rc == ARCHIVE_ERR_WRITE) archive_send_message(drive, ARCHIVE_ERR_WRITE, r);
  if (rc == 0) archive_send_message(0, ARCHIVE_MSG_ENTRY_DONE, r);
  restore();
  return rc;
}

// --- running the requests ---------------------------------------------------------------

namespace {

ArchiveRequest* matching_request(const char* entry_name) {
  for (ArchiveRequest& q : rs.requests) {
    if (q.type == REQUEST_DONE) continue;
    const char* pat = q.pattern.c_str();
    if (pat[0] && pat[1] == ':') pat += 2;
    while (*pat == '.' || *pat == '\\') ++pat;
    bool hit = rs.keep_paths ? archive_match_name(file_name_part(entry_name), file_name_part(pat))
                             : archive_match_name(entry_name, file_name_part(pat));
    if (hit) return &q;
  }
  return nullptr;
}

bool has_wildcards(const std::string& p) { return p.find_first_of("*?[+") != std::string::npos; }

// The folders this run has written into: the first time, what an earlier run
// that was killed left there of its own (CXnnnnn.$$$ temporaries and old files
// moved aside) is removed; the entries it stood for are written anew.
std::vector<std::string> folders_cleaned;

void remove_leftover_temporaries(const char* dir) {
  std::string d = dir;
  for (const std::string& done : folders_cleaned)
    if (done == d) return;
  folders_cleaned.push_back(d);
  std::string prefix = d;
  if (!prefix.empty() && prefix.back() != '\\' && prefix.back() != '/' && prefix.back() != ':') prefix += '\\';
  std::vector<std::string> leftovers;
  crt::find_t f;
  for (unsigned rc = crt::_dos_findfirst((prefix + "CX?????.$$$").c_str(), crt::_A_NORMAL, &f); rc == 0;
       rc = crt::_dos_findnext(&f)) {
    std::string name = f.name;
    bool ours = name.size() == 11 && name.compare(7, 4, ".$$$") == 0 &&
                std::all_of(name.begin() + 2, name.begin() + 7, [](char c) { return c >= '0' && c <= '9'; });
    if (ours) leftovers.push_back(prefix + name);
  }
  crt::_dos_findclose(&f);
  for (const std::string& name : leftovers) remove_file(name.c_str());
}

// Puts the finished temporary file in place of the output path. The old file is
// moved aside first and only removed once the new one carries its name.
int32_t replace_output(ArchiveEntryRecord* r, const char* temp) {
  std::string out = r->name;
  std::string aside;
  if (file_exists(out.c_str())) {
    char dir[ARCHIVE_MAX_PATH + 1];
    char name[ARCHIVE_MAX_PATH + 16];
    directory_part(out.c_str(), dir, int32_t(sizeof dir));
    if (make_temp_name(dir, "CX", name, int32_t(sizeof name)) != 0 || rename_file(out.c_str(), name) != 0) {
      archive_send_message(0, ARCHIVE_MSG_RENAME_FAILED, r);
      remove_file(temp);
      return ENTRY_SKIPPED;
    }
    aside = name;
  }
  if (rename_file(temp, out.c_str()) != 0) {
    archive_send_message(0, ARCHIVE_MSG_RENAME_FAILED, r);
    remove_file(temp);
    if (!aside.empty()) rename_file(aside.c_str(), out.c_str());
    return ENTRY_SKIPPED;
  }
  if (!aside.empty()) {
    set_file_mode(aside.c_str(), ARCHIVE_MODE_WRITABLE);
    remove_file(aside.c_str());
  }
  set_file_time(out.c_str(), r->time);
  set_file_mode(out.c_str(), r->mode);
  return 0;
}

// Whether DOS takes the output path and the temporary name beside it: a path
// DOS refuses would fail only after its folders were made.
bool fits_dos_path(const std::string& out) {
  size_t folder = size_t(file_name_part(out.c_str()) - out.c_str());
  return std::max(out.size(), folder + size_t(TEMP_NAME_LENGTH)) <= size_t(DOS_PATH_MAX);
}

// One matched entry: 0 extracted, ENTRY_SKIPPED (its data still to pass), or a
// negative result that ends the run.
int32_t handle_entry(ArchiveEntryRecord* r, const ArchiveRequest& q) {
  std::string out = q.target + (rs.keep_paths ? std::string(r->name) : std::string(file_name_part(r->name)));
  out = upper(out);
  if (!archive_name_is_safe(r->name) || !fits_dos_path(out)) {
    archive_send_message(0, ARCHIVE_ERR_UNSAFE_NAME, r);
    return ENTRY_SKIPPED;
  }
  copy_name(r, out);
  archive_send_message(0, ARCHIVE_MSG_ENTRY_START, r);

  // A folder is never an old file to replace: moving it aside would hide
  // whatever it holds under a temporary name.
  if (directory_exists(r->name)) {
    archive_send_message(0, ARCHIVE_ERR_FOLDER, r);
    return ENTRY_SKIPPED;
  }
  if (file_exists(r->name)) {
    if (file_is_writable(r->name)) {
      if (rs.overwrite_routine && rs.overwrite_routine(0, 0, r) == 0) return ENTRY_SKIPPED;
    } else {
      archive_send_message(0, ARCHIVE_MSG_READ_ONLY_FILE, r);
      if (!file_is_writable(r->name)) {
        archive_send_message(1, ARCHIVE_MSG_READ_ONLY_FILE, r);
        return ENTRY_SKIPPED;
      }
    }
  }
  if (r->flags & ARCHIVE_FLAG_ENCIPHERED) {
    archive_send_message(0, ARCHIVE_MSG_PASSWORD, r);
    archive_send_message(0, ARCHIVE_ERR_ENCIPHERED, r);
    return ENTRY_SKIPPED;
  }

  // The folders made for an entry that is not extracted are taken away again
  // (those that stay empty), so that a failed entry leaves nothing behind.
  std::vector<std::string> made;
  auto unmake = [&made]() {
    for (auto it = made.rbegin(); it != made.rend(); ++it) crt::rmdir(it->c_str());
  };
  make_directories_for_file(r->name, &made);
  char dir[ARCHIVE_MAX_PATH + 1];
  char temp[ARCHIVE_MAX_PATH + 16];
  directory_part(r->name, dir, int32_t(sizeof dir));
  remove_leftover_temporaries(dir);
  // An output that cannot even be created (a protected or full medium, a path
  // DOS refuses) fails the run: nothing of the set could be trusted to be there.
  r->output = make_temp_name(dir, "CX", temp, int32_t(sizeof temp)) == 0 ? archive_file_open(FILE_OPEN_WRITE, temp) : -1;
  if (r->output < 0) {
    r->output = -1;
    archive_send_message(path_drive_number(r->name), ARCHIVE_ERR_WRITE, r);
    unmake();
    return ARCHIVE_ERR_WRITE;
  }

  int32_t rc = archive_extract_entry(r);
  int32_t closed = archive_file_close(r->output);
  r->output = -1;
  if (rc == 0 && closed != 0) {
    archive_send_message(path_drive_number(r->name), ARCHIVE_ERR_WRITE, r);
    rc = ARCHIVE_ERR_WRITE;
  }
  if (rc != 0) {
    remove_file(temp);
    unmake();
    // A skipped entry whose data was consumed is done with; the run goes on.
    return rc == ENTRY_SKIPPED ? 0 : rc;
  }
  // A failed rename is reported and leaves the old file.
  if (replace_output(r, temp) != 0) unmake();
  return 0;
}

}  // namespace

int32_t archive_run() {
  if (!rs.open) return ARCHIVE_ERR_NOT_FOUND;
  if (!archive_slot_open(rs.archive_slot)) return ARCHIVE_ERR_BAD_FILE;
  if (!rs.read_only && rs.working_slot < 0) return ARCHIVE_ERR_TEMP_FILE;
  auto* r = new (std::nothrow) ArchiveEntryRecord{};
  if (!r) return ARCHIVE_ERR_NO_MEMORY;
  folders_cleaned.clear();
  archive_send_message(0, ARCHIVE_MSG_RUN_START, r);
  r->archive = rs.archive_slot;
  r->output = rs.working_slot;
  archive_file_seek(ARCHIVE_SEEK_SET, rs.first_header, r->archive);

  int32_t result = 0;
  bool restarted = false;
  while (true) {
    int32_t rc = archive_read_entry_header(r);
    if (rc == ARCHIVE_ERR_END) break;
    if (rc != 0) {
      // The end of the last volume without an end header is a proper end; a
      // header that is damaged or too new leaves the rest of the set unread.
      if (!(rc == ARCHIVE_ERR_BAD_HEADER && rs.at_end)) {
        archive_send_message(0, rc, r);
        result = ARCHIVE_ERR_FAILED;
      }
      break;
    }

    // A continued entry from a later disk than expected: the first disk is wanted
    // (once; a set that asks again is damaged).
    if ((r->flags & ARCHIVE_FLAG_CONTINUED) && r->volume[0] != uint8_t(volume_counter)) {
      if (restarted) {
        archive_send_message(0, ARCHIVE_ERR_BAD_HEADER, r);
        result = ARCHIVE_ERR_FAILED;
        break;
      }
      restarted = true;
      volume_counter = -1;
      rc = archive_next_volume(r);
      if (rc != 0) {
        result = ARCHIVE_ERR_FAILED;
        break;
      }
      int32_t first = archive_file_seek(ARCHIVE_SEEK_SET, 0, r->archive) < 0
                          ? -1
                          : archive_search_signature(ARCHIVE_SEARCH_LIMIT, ARCHIVE_SIGNATURE, r->archive);
      if (first < 0) {
        result = ARCHIVE_ERR_FAILED;
        break;
      }
      archive_file_seek(ARCHIVE_SEEK_SET, first, r->archive);
      continue;  // the first disk's first header is read as the next entry
    }

    ArchiveRequest* q = matching_request(r->name);
    int32_t done = ENTRY_SKIPPED;
    if (q) done = handle_entry(r, *q);
    if (done < 0) {
      result = ARCHIVE_ERR_FAILED;
      break;
    }
    if (done == ENTRY_SKIPPED) {
      int32_t s = archive_skip_entry(r);
      if (s != 0) {
        // A given-up disk prompt has said so already (message 30).
        if (s != ARCHIVE_ERR_STOPPED) archive_send_message(0, ARCHIVE_ERR_BAD_HEADER, r);
        result = ARCHIVE_ERR_FAILED;
        break;
      }
    }
    if (q && done == 0 && !has_wildcards(q->pattern)) {
      q->type = REQUEST_DONE;
      bool all_done = true;
      for (auto& x : rs.requests)
        if (x.type != REQUEST_DONE) all_done = false;
      if (all_done) break;
    }
    if (r->status != 0) {
      if (r->status != ARCHIVE_STATUS_STOP && r->status != ARCHIVE_STATUS_STOPPED) r->status = ARCHIVE_STATUS_STOPPED;
      break;
    }
  }
  if (result == 0 && (r->status == ARCHIVE_STATUS_STOP || r->status == ARCHIVE_STATUS_STOPPED))
    archive_send_message(0, r->status, r);
  rs.open = false;  // no further requests on this archive; archive_close still releases it
  archive_send_message(0, ARCHIVE_MSG_RUN_END, r);
  delete r;
  return result;
}

// --- drives ----------------------------------------------------------------------------------

int32_t drive_free_bytes(int32_t drive) {
  if (drive < 0) return -1;
  pc::Regs r;
  r.set_ah(0x36);
  r.set_dl(uint8_t(drive + 1));
  pc::int386(0x21, r);
  if (r.ax() == 0xFFFF) return -1;
  int64_t bytes = int64_t(r.ax()) * r.bx() * r.cx();
  return bytes > INT32_MAX ? INT32_MAX : int32_t(bytes);
}

}  // namespace install
