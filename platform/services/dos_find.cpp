// int 21h 4Eh/4Fh: find first and next, through the disk transfer area.
//
// The DTA record as DOS lays it out (43 bytes); the 21 reserved bytes hold the
// search: drive, pattern, attribute, and where the search stands. Entries come
// in DOS-name order (a host folder has no directory order of its own).
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/machine/memory.h"
#include "platform/machine/trace.h"
#include "platform/services/dos_internal.h"

namespace pc::dos {
namespace {

// The record is read and written in place at the DTA address, so the search state lives in the
// program's memory: its first 21 bytes (1+11+1+4+4) are the reserved part that find next reads
// back, and the result fields follow.
struct FindRecord {
  U8 drive;           // 1 = A:
  char pattern[11];   // blank-padded, "?" for any character
  U8 search_attr;
  U32 search_id;      // the search in the table below
  U32 next;           // index of the next entry to return
  U8 attr;
  U16 time;
  U16 date;
  U32 size;
  char name[13];
};
// The program sees these bytes at fixed offsets, so any padding or reordering here would shift
// attr, time, date, size and name for it.
static_assert(sizeof(FindRecord) == 43);

struct Found {
  std::string name;  // "NAME.EXT"
  uint8_t attr;
  uint16_t time, date;
  uint32_t size;
};

// Results of each find first, keyed by the id kept in the DTA; ids only grow, so the map's first
// entry is always the oldest search.
struct Searches {
  std::map<uint32_t, std::vector<Found>> table;
  uint32_t next_id = 1;
};
Searches& searches() {
  static Searches s;
  return s;
}
constexpr size_t kKeptSearches = 64;  // DOS never says a search is over: the oldest are forgotten

// A directory, hidden or system entry is returned only when the search attribute has that bit too;
// plain, read-only and archive entries always pass. Example: attr 12h against search 10h fails on
// the hidden bit.
bool wanted(uint8_t attr, uint8_t search) {
  if ((attr & kAttrDirectory) && !(search & kAttrDirectory)) return false;
  if ((attr & kAttrHidden) && !(search & kAttrHidden)) return false;
  if ((attr & kAttrSystem) && !(search & kAttrSystem)) return false;
  return true;
}

Found entry_of(const std::string& dos_name, const HostEntry& e, int drive) {
  Found f;
  f.name = dos_name;
  f.attr = attributes_of(e, drive);
  dos_pack_time(e.st.st_mtime, &f.date, &f.time);
  // Only regular files report a size, capped to 32 bits: a 5 GiB host file shows FFFFFFFFh.
  f.size = S_ISREG(e.st.st_mode) ? uint32_t(std::min<int64_t>(e.st.st_size, 0xFFFFFFFFLL)) : 0;
  return f;
}

std::vector<Found> search_folder(const Path& p, const HostEntry& folder, const std::string& pattern11,
                                 uint8_t search_attr) {
  std::vector<Found> out;
  const Drive& d = state().drives[p.drive];
  // With the volume bit set, only the label is returned, whatever other bits or pattern were asked
  // for.
  if (search_attr & kAttrVolume) {  // the label alone
    if (!d.label.empty()) {
      Found f{d.label.substr(0, 11), kAttrVolume, dos_time_now(), dos_date_now(), 0};
      out.push_back(f);
    }
    return out;
  }
  // The last part is the pattern, so more than one part means the folder is a subdirectory; the
  // root gets no dot entries.
  if (p.parts.size() > 1 && (search_attr & kAttrDirectory)) {  // "." and ".." of a subdirectory
    for (const char* dots : {".", ".."}) {
      std::string form = std::string(dots) + std::string(11 - std::strlen(dots), ' ');
      if (!fcb_match(pattern11, form)) continue;
      Found f = entry_of(dots, folder, p.drive);
      f.attr = kAttrDirectory;
      out.push_back(f);
    }
  }
  for (auto& [dos_name, host_name] : list_folder(folder.host, d.root)) {
    if (!fcb_match(pattern11, fcb_form(dos_name))) continue;
    HostEntry e;
    e.host = folder.host + "/" + host_name;
    // Entries that cannot be stat'ed, such as ones gone since the listing, are skipped.
    if (stat(e.host.c_str(), &e.st) != 0) continue;
    e.exists = true;
    e.is_dir = S_ISDIR(e.st.st_mode);
    Found f = entry_of(dos_name, e, p.drive);
    if (wanted(f.attr, search_attr)) out.push_back(f);
  }
  return out;
}

void fill(FindRecord* rec, const Found& f) {
  rec->attr = f.attr;
  rec->time = f.time;
  rec->date = f.date;
  rec->size = f.size;
  std::memset(rec->name, 0, sizeof rec->name);
  // At most 12 bytes land in the zeroed 13, so the name always keeps its terminator.
  std::memcpy(rec->name, f.name.data(), std::min<size_t>(f.name.size(), 12));
}

FindRecord* dta_record() {
  uint32_t a = state().dta;
  return in_memory(a, sizeof(FindRecord)) ? at<FindRecord>(a) : nullptr;
}

void fn_find_first(Regs& r) {
  std::string spec = read_string(ds_dx(r));
  uint8_t search_attr = r.cl();
  FindRecord* rec = dta_record();
  if (!rec) return fail(r, kNoMoreFiles);
  Path p;
  uint16_t e = parse_path(spec, p, true);
  // Both an invalid drive and a path with no last part report path not found.
  if (e == kInvalidDrive) e = kPathNotFound;
  if (!e && p.parts.empty()) e = kPathNotFound;
  if (!e) e = check_drive(p.drive, false);
  HostEntry folder;
  std::string pattern11;
  if (!e) {
    pattern11 = fcb_form(p.parts.back());
    Path parent = p;
    parent.parts.pop_back();
    // The device is cleared so that a pattern naming a device still looks up its folder.
    parent.device = nullptr;
    e = locate(parent, folder);
    if (!e && (!folder.exists || !folder.is_dir)) e = kPathNotFound;
  }
  if (e) {
    fail(r, e);
  } else {
    Searches& s = searches();
    uint32_t id = s.next_id++;
    s.table[id] = search_folder(p, folder, pattern11, search_attr);
    while (s.table.size() > kKeptSearches) s.table.erase(s.table.begin());
    rec->drive = uint8_t(p.drive + 1);
    std::memcpy(rec->pattern, pattern11.data(), 11);
    rec->search_attr = search_attr;
    rec->search_id = id;
    // The reserved bytes are set before the empty check, so a search that found nothing still
    // leaves a consistent record.
    rec->next = 0u;
    const auto& found = s.table[id];
    if (found.empty()) {
      fail(r, kNoMoreFiles);
    } else {
      fill(rec, found[0]);
      // Entry 0 has just been returned, so find next starts at 1.
      rec->next = 1u;
      r.set_ax(0);
    }
  }
  if (tracing(kTraceServices))
    trace_line("dos 4E find %s attr %02X -> %s", spec.c_str(), search_attr,
               r.carry() ? "none" : std::string(rec->name).c_str());
}

void fn_find_next(Regs& r) {
  FindRecord* rec = dta_record();
  if (!rec) return fail(r, kNoMoreFiles);
  Searches& s = searches();
  auto it = s.table.find(rec->search_id);
  uint32_t i = rec->next;
  // An unknown id and an exhausted list both end with no more files; nothing changes, so later
  // calls answer the same.
  if (it == s.table.end() || i >= it->second.size()) return fail(r, kNoMoreFiles);
  fill(rec, it->second[i]);
  rec->next = i + 1;
  r.set_ax(0);
}

}  // namespace

void find_function(uint8_t ah, Regs& r) {
  // Any other AH is taken as find next.
  if (ah == 0x4E) fn_find_first(r);
  else fn_find_next(r);
}

}  // namespace pc::dos
