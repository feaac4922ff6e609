// The compiler's C run-time, as the programs use it, over the PC's DOS.
//
// Everything a program does with files, the console, the environment and the
// heap goes through here, and from here through int 21h (each call a DOS call
// with its time cost), so what a program does is what DOS sees.
//
// Streams (FILE) are buffered (4 KiB) and know text and binary mode as DOS run-
// times do: in text mode a written LF becomes CR LF; on reading, a CR is
// dropped and the byte after it taken as data whatever it is (CR CR gives one
// CR, CR LF gives LF), and 1Ah ends the data, also right after a CR (the 1Ah
// stays in the file: a later read sees the end again). Text is the default
// (_fmode), "b" asks for binary, "t" for text.
//
// Names are the ones programs expect (crt::fopen, crt::malloc, ...). Pointers
// the heap hands out are host pointers into the PC's memory (pc::linear of a
// block in extended memory), so pc::linear_of gives their linear address.
// Functions not listed (sprintf, strcpy, memcpy, ...) are the standard ones.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "platform/machine/types.h"

namespace crt {

// --- streams ---------------------------------------------------------------------
struct FILE;
extern FILE* const stdin;
extern FILE* const stdout;
extern FILE* const stderr;
constexpr int kStreams = 32;       // FOPEN_MAX, the standard streams included
constexpr int kStreamBuffer = 4096;
// EOF and SEEK_SET/SEEK_CUR/SEEK_END are <cstdio>'s, with the same values.

FILE* fopen(const char* path, const char* mode);
int fclose(FILE* f);
int fcloseall();  // every stream but the standard ones; the number closed
size_t fread(void* dst, size_t size, size_t n, FILE* f);
size_t fwrite(const void* src, size_t size, size_t n, FILE* f);
int fseek(FILE* f, long offset, int whence);
long ftell(FILE* f);
void rewind(FILE* f);
int fgetc(FILE* f);
int getc(FILE* f);
int getchar();
int ungetc(int c, FILE* f);
char* fgets(char* buf, int n, FILE* f);
char* gets(char* buf);  // reads stdin up to a newline, which is not kept
int fputc(int c, FILE* f);
int putc(int c, FILE* f);
int putchar(int c);
int fputs(const char* s, FILE* f);
int puts(const char* s);
int feof(FILE* f);
int ferror(FILE* f);
void clearerr(FILE* f);
int fflush(FILE* f);  // nullptr: every stream
int flushall();
int fileno(FILE* f);
// mode: <cstdio>'s _IOFBF, _IOLBF (treated as full) or _IONBF; the buffer argument is not used.
int setvbuf(FILE* f, char* buf, int mode, size_t size);
void setbuf(FILE* f, char* buf);
int fprintf(FILE* f, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int vfprintf(FILE* f, const char* fmt, va_list ap);
int printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int vprintf(const char* fmt, va_list ap);

// --- handles (io.h) -------------------------------------------------------------------
// The compiler's values; a file with <fcntl.h> included cannot use these names.
inline constexpr int O_RDONLY = 0x0000, O_WRONLY = 0x0001, O_RDWR = 0x0002, O_APPEND = 0x0010,
                     O_CREAT = 0x0020, O_TRUNC = 0x0040, O_NOINHERIT = 0x0080, O_TEXT = 0x0100,
                     O_BINARY = 0x0200, O_EXCL = 0x0400;
inline constexpr int SH_COMPAT = 0x00, SH_DENYRW = 0x10, SH_DENYWR = 0x20, SH_DENYRD = 0x30, SH_DENYNO = 0x40;
// Permission bits of open/creat/chmod (the POSIX S_IREAD and S_IWRITE values).
inline constexpr int kIREAD = 0x0100, kIWRITE = 0x0080;
extern int _fmode;  // O_TEXT (the default) or O_BINARY: the mode when none is asked for

int open(const char* path, int oflag, int pmode = kIREAD | kIWRITE);
int sopen(const char* path, int oflag, int shflag, int pmode = kIREAD | kIWRITE);
int creat(const char* path, int pmode);
int close(int handle);
int read(int handle, void* buf, unsigned n);    // translated in text mode
int write(int handle, const void* buf, unsigned n);
long lseek(int handle, long offset, int whence);
long tell(int handle);
long filelength(int handle);
int eof(int handle);
int setmode(int handle, int mode);  // O_TEXT or O_BINARY; the previous mode, or -1
int isatty(int handle);
int chsize(int handle, long size);
int _commit(int handle);  // DOS 68h: what was written reaches the disk; 0 or -1
int dup(int handle);
int dup2(int handle, int target);

// --- files and directories ---------------------------------------------------------------
int access(const char* path, int mode);  // 0 exists, 2 writable (not read-only), 4 readable, 6 both
int chmod(const char* path, int pmode);  // read-only unless kIWRITE
int unlink(const char* path);
int remove(const char* path);
int rename(const char* from, const char* to);
int mkdir(const char* path);
int rmdir(const char* path);
int chdir(const char* path);                // the path's drive keeps it; the current drive stays
char* getcwd(char* buf, size_t size);       // "C:\DIR"; nullptr buf: allocated from the heap
int _getdrive();                            // 1 = A:
int _chdrive(int drive);                    // 0, or -1 when the drive is not there

// --- DOS calls (dos.h); each returns 0 or the DOS error code ----------------------------
struct find_t {
  char reserved[21];
  uint8_t attrib;
  pc::U16 wr_time;
  pc::U16 wr_date;
  pc::U32 size;
  char name[13];
};
static_assert(sizeof(find_t) == 43);
inline constexpr unsigned _A_NORMAL = 0x00, _A_RDONLY = 0x01, _A_HIDDEN = 0x02, _A_SYSTEM = 0x04,
                          _A_VOLID = 0x08, _A_SUBDIR = 0x10, _A_ARCH = 0x20;
struct diskfree_t {
  unsigned total_clusters, avail_clusters, sectors_per_cluster, bytes_per_sector;
};
unsigned _dos_findfirst(const char* path, unsigned attributes, find_t* f);
unsigned _dos_findnext(find_t* f);
unsigned _dos_findclose(find_t* f);
unsigned _dos_getftime(int handle, unsigned* date, unsigned* time);
unsigned _dos_setftime(int handle, unsigned date, unsigned time);
unsigned _dos_getfileattr(const char* path, unsigned* attributes);
unsigned _dos_setfileattr(const char* path, unsigned attributes);
unsigned _dos_getdiskfree(unsigned drive, diskfree_t* d);  // drive 0 = current, 1 = A:
void _dos_getdrive(unsigned* drive);
void _dos_setdrive(unsigned drive, unsigned* total);
unsigned _dos_open(const char* path, unsigned mode, int* handle);
unsigned _dos_creat(const char* path, unsigned attributes, int* handle);
unsigned _dos_creatnew(const char* path, unsigned attributes, int* handle);
unsigned _dos_close(int handle);
unsigned _dos_read(int handle, void* buf, unsigned n, unsigned* done);
unsigned _dos_write(int handle, const void* buf, unsigned n, unsigned* done);

// The critical-error handler (int 24h): deverror = AX (bit 15 clear: a disk
// error, low byte the drive, bit 8 a write), errcode = DI (low byte: 0 write
// protect, 2 not ready, ...), devhdr = the device header's linear address.
// It returns one of the answers below.
inline constexpr int _HARDERR_IGNORE = 0, _HARDERR_RETRY = 1, _HARDERR_ABORT = 2, _HARDERR_FAIL = 3;
using HardErrorHandler = int (*)(unsigned deverror, unsigned errcode, uint32_t devhdr);
void _harderr(HardErrorHandler handler);

// --- the heap: the run-time heap in extended memory ----------------------------------------
void* malloc(size_t size);
void* calloc(size_t n, size_t size);
void* realloc(void* p, size_t size);
void free(void* p);
void* _expand(void* p, size_t size);  // resizes in place or fails (nullptr), never moves
size_t _msize(void* p);
size_t _memavl();  // free bytes in all
size_t _memmax();  // the largest block that can be had

// --- the rest ---------------------------------------------------------------------------------
inline constexpr int kRandMax = 0x7FFF;  // RAND_MAX of this run-time
int rand();       // next = next * 1103515245 + 12345; (next >> 16) & 0x7FFF
void srand(unsigned seed);

using time_t = int32_t;  // seconds since 1970 of the PC's local time (its zone is UTC)
time_t time(time_t* t);
std::tm* localtime(const time_t* t);
std::tm* gmtime(const time_t* t);
time_t mktime(std::tm* tm);
inline constexpr long kClocksPerSec = 100;
long clock();  // hundredths of a second since the program started

char* getenv(const char* name);  // from the DOS environment block; exact name first, then any case

inline constexpr int P_WAIT = 0;
// Through DOS exec (4Bh) and its table; the exit code, or -1.
int system(const char* command);  // nullptr: 1 (a shell is there)
int spawnl(int mode, const char* path, const char* arg0, ...);  // ends with nullptr
int spawnv(int mode, const char* path, const char* const* argv);

int kbhit();
int getch();   // DOS 07h: no echo; 0 then the scan code for extended keys
int getche();  // DOS 01h
int ungetch(int c);

[[noreturn]] void exit(int code);  // atexit functions, streams flushed and closed, DOS 4Ch
// <dos.h>'s interrupt vectors, through DOS 35h and 25h.
pc::FarPtr _dos_getvect(unsigned vector);
void _dos_setvect(unsigned vector, pc::FarPtr handler);
int atexit(void (*fn)());
extern int _doserrno;  // the DOS error code of the last failed call
extern int errno_;     // <cerrno>'s value of the last failure (ENOENT, EACCES, EMFILE, EEXIST, EBADF, EINVAL)

// --- the platform -------------------------------------------------------------------------------
// At power-on (boot.cpp): streams back to the three standard ones, seed 1,
// no atexit functions, no critical-error handler of the run-time.
void crt_reset();

}  // namespace crt
