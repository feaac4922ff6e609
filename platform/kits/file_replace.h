// Replacing a file so that a kill or a power cut at any moment leaves either its
// old or its new content in force. DOS cannot rename over an existing file, so:
//
//   1. the new content is written whole beside the file, as its fresh copy, and
//      committed (DOS 68h), so it is on the disk before anything is moved;
//   2. the file is moved aside, to its old copy;
//   3. the fresh copy takes the file's name;
//   4. the old copy is deleted.
//
// The fresh copy of NAME.EXT is NAME.$XT and the old one NAME.~XT (the
// extension's first letter replaced; a name without one gets ".$" and ".~"), so
// two files replaced in one folder must differ in more than that letter.
//
// recover_file, called at a program's start before it reads the file, settles
// what an interrupted replacement left: the file itself wins when it is there;
// without it a fresh copy beside an old one was committed before the old was
// moved and takes the name; an old copy alone goes back; a fresh copy alone
// may be cut short and is deleted. A folder in the file's place leaves its
// copies as they are until it goes, and so does anything else that does not
// open as a file (a host's named pipe, socket or device node).
//
// One program at a time works on the files of a folder: every call here holds
// the folder (dos_lock_folder_of) from its first look at the copies to its
// last rename. A second copy of a program in the same folder waits a bounded
// time for it; then its save fails, as one that cannot write does, and its
// recovery leaves the copies for a later start.
//
// Files that belong together (a saved game and the name it is listed under,
// the two halves of a snapshot) are replaced as one unit by replace_files:
//
//   1. every file is checked to take its new content (not a folder, not
//      read-only): what is known to stop the unit stops it here;
//   2. every new content is written whole as its file's fresh copy and
//      committed;
//   3. the unit's commit record is written and committed: the plain names of
//      its files (all in one folder), one a line, and a closing line. From
//      here on the unit is new;
//   4. every file still waiting for its new content is checked again to take
//      it; each is moved aside to its old copy, then each fresh copy takes its
//      name, then the old copies are deleted;
//   5. the record is deleted.
//
// The record of a unit is its first file's name with "!" for the extension's
// first letter (NAME.!XT). recover_files, called before any of the files is
// read, finishes steps 4 and 5 when the record is whole and otherwise deletes
// the fresh copies, so a restart finds every file of the unit old or every
// file new. When a file cannot take its new content (made read-only, or a
// folder put in its place, after the commit), step 4 puts back what it had
// moved and keeps the record: the unit reads old until a later start
// finishes it, never half new. When a file's new content is gone after the
// commit (the file deleted or moved away once it took its name), the unit
// cannot be finished: while every old content is at hand every file goes
// back to its old copy and the record goes; once old copies were being
// deleted the unit is finished and that file stays away. Only a file holds
// a content: a folder put in place of a file that had taken its new content
// loses it as a deletion would, and the other files settle so too, but while
// the folder (or pipe) stands the file's old copy is neither put back nor
// deleted, and the record waits unless nothing is left to settle. Its list may name more
// files than one unit (a names file shared by several saves): the record
// says which of them were replaced together. A record counts only when it
// lists plain DOS names (no drive, no folder, no "..") of files of its own
// folder, each there or as one of its copies; any other commits nothing and
// renames nothing.
// recover_file on one file of a unit finishes a committed unit whose record
// lies in that file's folder, so reading one file first loses nothing, and
// replace_file does so before it writes a fresh copy of its own, so a unit's
// record never puts a copy it did not commit in place.
#pragma once
#include <cstddef>
#include <string>
#include <type_traits>

#include "platform/kits/crt.h"

namespace pc {

// Writes the whole new content to `f`; false when it could not.
using FileWriter = bool (*)(crt::FILE* f, void* context);

// `mode` is the fopen mode of the new file ("wb", or "w"/"wt" for text). False,
// with the file as it was, when it is read-only or no file (a folder, a pipe),
// when the new content could not be written whole, when it could not be put
// in place, or when another program kept the folder busy.
bool replace_file(const char* name, const char* mode, FileWriter write, void* context);
bool replace_file(const char* name, const char* mode, const void* data, size_t size);

template <class F>
bool replace_file_with(const char* name, const char* mode, F&& write) {
  using Fn = std::remove_reference_t<F>;
  return replace_file(
      name, mode, [](crt::FILE* f, void* c) -> bool { return (*static_cast<Fn*>(c))(f); },
      const_cast<void*>(static_cast<const void*>(&write)));
}

void recover_file(const char* name);

struct FileContent {
  const char* name;
  const char* mode;
  FileWriter write;
  void* context;
};

// False, with every file as it was, when one of them cannot take its new
// content (a folder, a pipe or a read-only file in its place), a new content
// could not be written whole, the files lie in more than one folder, or
// another program kept the folder busy. True once
// the unit is committed: a file that could not take its new content then gets
// it from the next recovery.
bool replace_files(const FileContent* files, int count);
// `names[0]` is the first file of every unit the list covers.
void recover_files(const char* const* names, int count);

// The names of the fresh and the old copy of `name`.
std::string fresh_copy_name(const char* name);
std::string old_copy_name(const char* name);
std::string commit_record_name(const char* name);

}  // namespace pc
