// The program's process: its PSP and environment block, termination, and the
// programs it may start.
//
// Programs started by programs are a fixed table; no text a program or a user
// supplies ever reaches a host command:
//   the command shell (COMMAND.COM) with "/C netbios": brings up the built-in
//     NetBIOS (netbios.h), code 1 when it is off or cannot start (also
//     NETBIOS.EXE started directly);
//   the command shell with "/C type FILE": prints FILE, which must lie on a
//     mapped drive, up to its first 1Ah and at most 64 KiB, to the console;
//   the command shell with any other command: "Bad command or file name", code 1;
//   the command shell with no "/C": an interactive shell that exits at once;
//   every other program, "setup.exe" among them: not found (error 2).
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/machine/config.h"
#include "platform/machine/host_files.h"
#include "platform/machine/memory.h"
#include "platform/machine/trace.h"
#include "platform/services/dos_internal.h"
#include "platform/services/dpmi.h"
#include "platform/services/netbios.h"

namespace pc::dos {
namespace {

struct Psp {
  U8 int20[2];
  U16 top_segment;
  U8 reserved1;
  U8 call5[5];
  U32 int22, int23, int24;
  U16 parent;
  U8 handles[20];
  U16 environment;
  U32 stack;
  U16 handle_count;
  U32 handle_table;
  U32 previous;
  U8 reserved2[20];
  U8 int21_retf[3];
  U8 reserved3[9];
  U8 fcb1[16];
  U8 fcb2[20];
  U8 tail_length;
  char tail[127];
};
static_assert(sizeof(Psp) == 256);

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

std::string file_part(const std::string& path) {
  size_t i = path.find_last_of("\\/:");
  return upper(i == std::string::npos ? path : path.substr(i + 1));
}

void say(const std::string& s) { console_write(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

// What TYPE shows of a file: a text for the screen is never this long, and a
// file of gigabytes (without an end-of-file mark) stops here.
constexpr size_t kMostTyped = 64 << 10;

int type_file(const std::string& name) {
  Path p;
  HostEntry e;
  uint16_t err = parse_path(name, p);
  if (!err && p.device) err = kFileNotFound;
  if (!err) err = check_drive(p.drive, false);
  if (!err) err = locate(p, e);
  // A hidden entry (a pipe, a device) is not found, as DOS's TYPE finds no hidden file.
  if (!err && (!e.exists || e.is_dir || e.is_other())) err = kFileNotFound;
  std::string text;
  if (!err && !read_regular_file_head(e.host, text, kMostTyped)) err = kFileNotFound;
  if (tracing(kTraceServices)) trace_line("dos type %s%s%s", name.c_str(), e.host.empty() ? "" : " host ", e.host.c_str());
  if (err) {
    say("File not found - " + upper(name) + "\r\n");
    return 0;
  }
  size_t eof = text.find('\x1A');
  if (eof != std::string::npos) text.resize(eof);
  say(text);
  return 0;
}

// The built-in NetBIOS comes up; its error goes to the user once, as the
// driver's own message would.
int start_netbios() {
  std::string error;
  if (netbios_start(error)) return 0;
  std::fprintf(stderr, "pc: %s\n", error.c_str());
  return 1;
}

bool is_netbios(const std::string& word) {
  std::string n = file_part(word);
  return n == "NETBIOS" || n == "NETBIOS.EXE" || n == "NETBIOS.COM";
}

int shell_command(const std::string& cmd) {
  size_t sp = cmd.find_first_of(" \t");
  std::string word = upper(cmd.substr(0, sp));
  std::string rest = sp == std::string::npos ? "" : trim(cmd.substr(sp));
  if (is_netbios(word)) return start_netbios();
  if (word == "TYPE") {
    if (rest.empty()) {
      say("Required parameter missing\r\n");
      return 0;
    }
    return type_file(rest);
  }
  say("Bad command or file name\r\n");
  return 1;
}

// --- the PSP and the environment ----------------------------------------------------

void free_process_blocks() {
  State& s = state();
  if (s.environment) dos_free(s.environment);
  if (s.psp) dos_free(s.psp);
  s.environment = s.psp = 0;
}

uint16_t build_environment(const std::vector<std::string>& env, const std::string& program) {
  std::string block;
  bool comspec = false;
  for (const std::string& e : env) {
    if (e.empty() || e.find('=') == std::string::npos) continue;
    if (upper(e.substr(0, 8)) == "COMSPEC=") comspec = true;
    block += e;
    block += '\0';
  }
  if (!comspec) block += std::string("COMSPEC=C:\\COMMAND.COM") + '\0';
  if (block.empty()) block += '\0';
  block += '\0';
  block += '\x01';
  block += '\0';
  block += program;
  block += '\0';
  if (block.size() > 32768) block.resize(32768);
  uint16_t seg = dos_alloc(uint16_t((block.size() + 15) / 16));
  if (!seg) return 0;
  for (size_t i = 0; i < block.size(); ++i) poke8((uint32_t(seg) << 4) + uint32_t(i), uint8_t(block[i]));
  return seg;
}

uint16_t build_psp(uint16_t environment, const std::vector<std::string>& args) {
  uint16_t seg = dos_alloc(16);
  if (!seg) return 0;
  auto* p = at<Psp>(uint32_t(seg) << 4);
  std::memset(p, 0, sizeof(Psp));
  p->int20[0] = 0xCD;
  p->int20[1] = 0x20;
  p->top_segment = uint16_t(0xA000);
  p->environment = environment;
  for (int i = 0; i < 20; ++i) p->handles[i] = i < 5 ? uint8_t(i) : 0xFF;
  p->handle_count = uint16_t(20);
  p->handle_table = (uint32_t(seg) << 16) | 0x18;
  p->int21_retf[0] = 0xCD;
  p->int21_retf[1] = 0x21;
  p->int21_retf[2] = 0xCB;
  std::memset(p->fcb1, ' ', 12);
  p->fcb1[0] = 0;
  std::memset(p->fcb2, ' ', 12);
  p->fcb2[0] = 0;
  std::string tail;
  for (const std::string& a : args) tail += " " + a;
  if (tail.size() > 126) tail.resize(126);
  p->tail_length = uint8_t(tail.size());
  std::memcpy(p->tail, tail.data(), tail.size());
  p->tail[tail.size()] = '\r';
  return seg;
}

// --- the functions ------------------------------------------------------------------------

[[noreturn]] void terminate(uint8_t code) {
  if (tracing(kTraceServices)) trace_line("dos terminate %u", code);
  close_all_files();
  stop(code);
}

void terminate_int20() { terminate(0); }
void terminate_address() {}
void default_control_c() {
  close_all_files();
  stop(0, "Ctrl-C");
}

// The command tail of an exec parameter block: in protected mode (DOS/4GW's
// layout) +0 environment selector, +2 tail offset (32 bits), +6 tail selector;
// in real mode +0 environment segment, +2 tail offset, +4 tail segment.
std::string exec_tail(uint32_t block) {
  if (!block || !in_memory(block, 8)) return "";
  uint32_t t = real_mode_call_active()
                   ? (uint32_t(peek16(block + 4)) << 4) + peek16(block + 2)
                   : peek32(block + 2);
  if (!t || !in_memory(t, 1)) return "";
  uint8_t n = peek8(t);
  std::string s;
  for (uint32_t i = 0; i < n && i < 127 && in_memory(t + 1 + i, 1); ++i) {
    char c = char(peek8(t + 1 + i));
    if (c == '\r') break;
    s += c;
  }
  return s;
}

void fn_exec(Regs& r) {
  if (r.al() != 0x00) return fail(r, kInvalidFunction);
  std::string program = read_string(ds_dx(r));
  std::string tail = exec_tail(es_bx(r));
  uint16_t err = 0;
  int rc = dos_exec(program, tail, &err);
  if (rc < 0) return fail(r, err);
  state().last_child_code = rc;
  r.set_ax(0);
}

}  // namespace

void process_reset() {
  State& s = state();
  s.psp = s.environment = 0;  // the memory was cleared at boot
  s.last_child_code = 0;
  const Config& c = config();
  std::string name = upper(c.program.empty() ? "PROGRAM" : c.program) + ".EXE";
  const Drive& d = s.drives[s.current_drive];
  std::string path = std::string(1, char('A' + s.current_drive)) + ":\\" + (d.cwd.empty() ? "" : d.cwd + "\\") + name;
  dos_start_program(path, c.args, c.env);
  set_vector(0x20, register_handler(terminate_int20, "dos int 20"));
  set_vector(0x22, register_handler(terminate_address, "dos int 22"));
  set_vector(0x23, register_handler(default_control_c, "dos int 23"));
}

void process_function(uint8_t ah, Regs& r) {
  switch (ah) {
    case 0x00: terminate(0);
    case 0x31:
    case 0x4C: terminate(r.al());
    case 0x4B: return fn_exec(r);
    case 0x4D: r.set_ax(uint16_t(state().last_child_code & 0xFF)); return;
    case 0x51:
    case 0x62: r.set_bx(state().psp); return;
    default: fail(r, kInvalidFunction);
  }
}

}  // namespace pc::dos

namespace pc {

void dos_start_program(const std::string& exe_dos_path, const std::vector<std::string>& args,
                       const std::vector<std::string>& env) {
  dos::State& s = dos::state();
  dos::free_process_blocks();
  s.program_path = dos::upper(exe_dos_path);
  s.environment = dos::build_environment(env, s.program_path);
  s.psp = dos::build_psp(s.environment, args);
  s.dta = s.psp ? (uint32_t(s.psp) << 4) + 0x80 : dos::data_linear(dos::kDefaultDtaOffset);
  if (tracing(kTraceServices)) trace_line("dos start %s", s.program_path.c_str());
}

uint16_t dos_psp_segment() { return dos::state().psp; }
uint16_t dos_environment_segment() { return dos::state().environment; }
int dos_last_child_code() { return dos::state().last_child_code; }

int dos_exec(const std::string& program, const std::string& tail, uint16_t* dos_error) {
  std::string name = dos::file_part(program);
  int rc;
  if (name == "COMMAND.COM" || name == "COMMAND") {
    std::string t = dos::trim(tail);
    if (t.size() >= 2 && t[0] == '/' && (t[1] == 'C' || t[1] == 'c')) rc = dos::shell_command(dos::trim(t.substr(2)));
    else rc = 0;
  } else if (dos::is_netbios(name)) {
    rc = dos::start_netbios();
  } else {
    rc = -1;
    if (dos_error) *dos_error = dos::kFileNotFound;
    // The program sees only "file not found" and may end without a word, so the
    // user hears once why.
    if (dos::state().missing_programs_told.insert(name).second)
      std::fprintf(stderr, "pc: the program asked DOS to run %s, which this PC does not have; the call fails\n",
                   dos::upper(program).c_str());
  }
  if (tracing(kTraceServices)) trace_line("dos exec %s \"%s\" -> %d", program.c_str(), tail.c_str(), rc);
  return rc;
}

}  // namespace pc
