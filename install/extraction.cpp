// Extracting one install set into the target, with the progress window and
// the archive reader's messages shown to the user.
#include <cstdio>
#include <cstring>
#include <string>

#include "install/installer.h"
#include "platform/kits/crt.h"
#include "textui/language_texts.h"
#include "textui/text_window.h"

namespace install {

using textui::language_text;

int32_t install_set_incomplete = 0;

namespace {

// The set being extracted: a damaged or too new header is the set's fault,
// and the entry it would have named was never read.
const char* current_set_name = "";

void show_composed(const char* prefix, const char* rest) {
  char text[COMPOSED_TEXT_SIZE];
  std::string s = std::string(prefix) + (rest ? rest : "");
  textui::copy_text(text, sizeof text, s.c_str());
  textui::message_box(text);
}

// Error codes shown with their archive message text. A folder in the way,
// an unsafe name, a failed write and damaged data are this reader's own; an
// enciphered entry and a full target drive say so too, since either leaves
// the set incomplete.
bool shows_archive_text(int32_t code) {
  switch (code) {
    case ARCHIVE_ERR_NO_MEMORY:
    case ARCHIVE_ERR_CRC:
    case ARCHIVE_ERR_FOLDER:
    case ARCHIVE_ERR_UNSAFE_NAME:
    case ARCHIVE_ERR_TEMP_FILE:
    case ARCHIVE_ERR_WRITE:
    case ARCHIVE_ERR_ENCIPHERED:
    case ARCHIVE_ERR_UNUSED_31:
    case ARCHIVE_ERR_BAD_DATA:
    case ARCHIVE_ERR_DISK_FULL:
      return true;
    default:
      return code <= ARCHIVE_ERR_UNUSED_FIRST && code >= ARCHIVE_ERR_UNUSED_LAST;
  }
}

// An archive message text, followed by the entry or set it concerns when there is one.
void show_for(const char* text, const char* name) {
  if (name && name[0]) show_composed((std::string(text ? text : "") + ": ").c_str(), name);
  else textui::message_box(text ? text : "");
}

void show_for_entry(const char* text, const ArchiveEntryRecord* record) {
  show_for(text, record ? record->name : nullptr);
}

// Codes after which the set cannot have been installed whole although the run
// may still end with 0: an entry passed by, or the run stopped between entries.
bool leaves_set_incomplete(int32_t value, int32_t code) {
  switch (code) {
    case ARCHIVE_MSG_METHOD_UNSUPPORTED:
    case ARCHIVE_MSG_STOPPED:
    case ARCHIVE_MSG_STOPPED_OTHER:
    case ARCHIVE_MSG_RENAME_FAILED:
    case ARCHIVE_ERR_FOLDER:
    case ARCHIVE_ERR_UNSAFE_NAME:
    case ARCHIVE_ERR_TEMP_FILE:
    case ARCHIVE_ERR_ENCIPHERED:
      return true;
    case ARCHIVE_MSG_READ_ONLY_FILE:
      return value == 1;
    default:
      return false;
  }
}

}  // namespace

void open_progress_window() {
  textui::progress_window = int16_t(textui::open_centred_window(68, 5, language_text(11)));
  textui::clear_progress();  // the bar blanked, colours (1, 7), presented
}

int32_t overwrite_always(int32_t, int32_t, ArchiveEntryRecord*) { return 1; }

int32_t archive_message_handler(int32_t value, int32_t code, ArchiveEntryRecord* record) {
  if (leaves_set_incomplete(value, code)) install_set_incomplete = 1;
  switch (code) {
    case ARCHIVE_MSG_PROGRESS:
      if (critical_error_flag != 0) {
        if (record) record->status = ARCHIVE_STATUS_STOP;
      } else if (record) {
        textui::advance_progress(value, record->uncompressed_size);
      }
      break;
    case ARCHIVE_MSG_ENTRY_DONE:
      // An empty entry has a total of 0: the bar shows full.
      if (record) textui::advance_progress(record->uncompressed_size, record->uncompressed_size);
      break;
    case ARCHIVE_MSG_METHOD_UNSUPPORTED:
      show_composed(language_text(80), record ? record->name : "");
      break;
    case ARCHIVE_MSG_STOPPED:
    case ARCHIVE_MSG_STOPPED_OTHER:
      textui::message_box(language_text(81));
      break;
    case ARCHIVE_MSG_INSERT_DISK: {
      char number[16];
      std::snprintf(number, sizeof number, "%i", int(value));
      char text[COMPOSED_TEXT_SIZE];
      std::string s = std::string(language_text(82)) + number + language_text(83);
      textui::copy_text(text, sizeof text, s.c_str());
      if (textui::prompt_key(text) == 27 && record) record->status = ARCHIVE_STATUS_STOP;
      break;
    }
    case ARCHIVE_MSG_ENTRY_START:
      if (textui::progress_window != -1 && record) {
        textui::clear_progress();
        textui::window_clear_row(textui::progress_window, 0, 2);
        textui::window_put_centred(textui::progress_window, 2, record->name);
        textui::present_screen();
      }
      break;
    case ARCHIVE_MSG_READ_ONLY_FILE:
      if (value == 1) show_composed(language_text(79), record ? record->name : "");
      break;
    case ARCHIVE_MSG_RENAME_FAILED:
      show_for_entry(archive_message_texts[-ARCHIVE_ERR_WRITE], record);
      break;
    case ARCHIVE_ERR_BAD_HEADER:
    case ARCHIVE_ERR_VERSION:
      show_for(archive_message_texts[-code], current_set_name);
      break;
    default:
      // A failed write after an Esc in the critical-error box needs no word:
      // the user asked for the stop.
      if (code == ARCHIVE_ERR_WRITE && critical_error_flag == CRITICAL_ESCAPE) break;
      if (shows_archive_text(code)) show_for_entry(archive_message_texts[-code], record);
      break;
  }
  if (record && crt::kbhit()) {
    int key = crt::getch();
    if (key == 0) crt::getch();
    if (key == 27) record->status = ARCHIVE_STATUS_STOP;
  }
  return 0;
}

int install_set(const char* set_name, char* target) {
  critical_error_flag = 0;
  install_set_incomplete = 0;
  if (!target || !*target) {
    textui::message_box(language_text(1));
    return 0;
  }
  size_t length = std::strlen(target);
  if (target[length - 1] != '\\' && length + 1 < size_t(TARGET_DIRECTORY_SIZE)) {
    target[length] = '\\';
    target[length + 1] = 0;
  }

  crt::_getdrive();
  char cwd[SAVED_DIRECTORY_SIZE + 3];
  if (!crt::getcwd(cwd, sizeof cwd) || critical_error_flag != 0) return 0;

  crt::FILE* set = crt::fopen(set_name, "rb");
  if (!set) return 0;
  crt::fclose(set);

  std::string directory = std::string(target).substr(target[1] == ':' ? 2 : 0);
  int drive = target[1] == ':' ? target[0] - 0x40 : crt::_getdrive();

  if (archive_set_work_dir(target) != 0) return 0;
  char name[TARGET_DIRECTORY_SIZE];
  textui::copy_text(name, sizeof name, set_name);
  if (archive_open(ARCHIVE_OPEN_KEEP_PATHS | ARCHIVE_OPEN_READ_ONLY, name) != 0) {
    textui::close_progress_box();
    // Releases the work directory, so that another attempt can set it.
    archive_close();
    return 0;
  }
  archive_queue_extract(target, "*.*");
  current_set_name = set_name;
  int result = archive_run() == 0 ? 1 : 0;
  current_set_name = "";
  if (result && install_set_incomplete) result = 0;
  if (!result) textui::close_progress_box();
  archive_close();

  critical_error_flag = 0;
  if (!result) return 0;
  crt::_chdrive(drive);
  if (crt::_getdrive() != drive) textui::message_box(language_text(2));
  std::string dir = directory;
  if (dir.size() > 1 && dir.back() == '\\') dir.pop_back();
  crt::chdir(dir.c_str());
  if (critical_error_flag != 0) {
    critical_error_flag = 0;
    return 0;
  }
  return 1;
}

}  // namespace install
