#include "flight/frontend/network_session.h"

#include <cstdio>
#include <cstring>

#include "flight/core/input_state.h"
#include "flight/core/memory_pool.h"
#include "flight/frontend/network_lobby.h"
#include "flight/render/video.h"
#include "platform/kits/crt.h"
#include "platform/machine/cpu.h"
#include "platform/machine/memory.h"
#include "platform/services/dpmi.h"

namespace flight {

namespace {

#pragma pack(push, 1)
struct Ncb {
  pc::U8 command;
  pc::U8 ret_code;
  pc::U8 lsn;
  pc::U8 num;
  pc::U16 buffer_off;
  pc::U16 buffer_seg;
  pc::U16 length;
  char call_name[16];
  char name[16];
  pc::U8 rto;
  pc::U8 sto;
  pc::U32 post;
  pc::U8 lana;
  pc::U8 cmd_cplt;
  pc::U8 reserved[14];
};
#pragma pack(pop)
static_assert(sizeof(Ncb) == 64);

constexpr uint8_t kNoWait = 0x80;
constexpr uint8_t kCmdProbe = 0x7F, kCmdAddName = 0xB0, kCmdDeleteName = 0xB1, kCmdCall = 0x90,
                  kCmdListen = 0x91, kCmdHangUp = 0x92, kCmdSend = 0x94, kCmdReceive = 0x95, kCmdCancel = 0x35;
constexpr uint8_t kPending = 0xFF;
constexpr uint8_t kInvalidCommand = 0x03;
constexpr int kDuplicateName = -13;
constexpr int kDpmiFailed = -99;
constexpr uint16_t kPiece = 2048;
constexpr uint32_t kBlockBytes = 66;
constexpr int kMaxPlayers = 8;
constexpr uint8_t kEscape = 1;
// The lobby's cancel button, in 640 x 480 units.
constexpr int kCancelLeft = 568, kCancelRight = 606, kCancelTop = 96, kCancelBottom = 134;
// The largest record array exchanged: eight player records.
constexpr uint32_t kMaxTransfer = 8 * 2049;

pc::Static<RealModeRegisters> real_call;
Ncb* general_ncb = nullptr;
Ncb* player_ncbs[kMaxPlayers] = {};
uint8_t* send_buffer = nullptr;
uint8_t* receive_buffer = nullptr;
uint8_t* spare_buffers[kMaxPlayers] = {};
// Pieces land here first: the destination changes only when every piece came
// with the length expected.
uint8_t staging[kMaxTransfer];

uint16_t segment_of(const void* p) { return uint16_t(pc::linear_of(p) >> 4); }

void pad_name(char* field, const char* name) {
  std::memset(field, ' ', 15);
  size_t n = std::strlen(name);
  std::memcpy(field, name, n < 15 ? n : 15);
  field[15] = 0;
}

// The word keeps at most 14 characters, so the digit always fits.
void player_name(char* out, int i) {
  size_t n = strnlen(net_session_word, 14);
  std::memcpy(out, net_session_word, n);
  out[n] = char('0' + (i & 7));
  out[n + 1] = 0;
}

bool pending(const Ncb* b) { return b->cmd_cplt == kPending; }

void wait_for(const Ncb* b) {
  while (pending(b)) pc::idle();
}

void free_all() {
  auto release = [](auto*& p) {
    if (p) heap_free(p);
    p = nullptr;
  };
  release(general_ncb);
  release(send_buffer);
  release(receive_buffer);
  for (int i = 0; i < kMaxPlayers; ++i) {
    release(player_ncbs[i]);
    release(spare_buffers[i]);
  }
}

}  // namespace

uint8_t net_initialised = 0;
uint8_t net_joined = 0;
int16_t own_index = -1;
int16_t net_player_count = 0;
int16_t master_index = 0;
int16_t net_abort = 0;
uint8_t link_state[8] = {};
char net_session_word[16] = "TESTER";

int net_issue_ncb(Ncb* b) {
  b->cmd_cplt = 0;
  RealModeRegisters* rm = real_call.get();
  std::memset(static_cast<void*>(rm), 0, sizeof *rm);
  uint16_t seg = segment_of(b);
  rm->es = seg;
  rm->ds = seg;
  rm->ebx = 0u;
  rm->eax = 0x0100u;
  return real_mode_interrupt(0x5C, rm) ? 0 : -1;
}

int net_present() {
  pc::Regs r;
  r.set_ax(0x0200);
  r.set_bl(0x5C);
  pc::int386(0x31, r);
  if (r.cx() == 0 && r.dx() == 0) return -1;
  if (!general_ncb) return -1;
  std::memset(static_cast<void*>(general_ncb), 0, sizeof(Ncb));
  general_ncb->command = kCmdProbe;
  if (net_issue_ncb(general_ncb) != 0) return -1;
  return general_ncb->ret_code == kInvalidCommand ? 0 : -1;
}

int net_init() {
  if (net_initialised || general_ncb) return 1;
  crt::system("netbios");
  bool ok = (general_ncb = static_cast<Ncb*>(heap_alloc_low(kBlockBytes))) != nullptr;
  ok = ok && net_present() == 0;
  ok = ok && (send_buffer = static_cast<uint8_t*>(heap_alloc_low(kPiece))) != nullptr;
  ok = ok && (receive_buffer = static_cast<uint8_t*>(heap_alloc_low(kPiece))) != nullptr;
  for (int i = 0; ok && i < kMaxPlayers; ++i) {
    ok = (spare_buffers[i] = static_cast<uint8_t*>(heap_alloc_low(kPiece))) != nullptr;
    ok = ok && (player_ncbs[i] = static_cast<Ncb*>(heap_alloc_low(kBlockBytes))) != nullptr;
    if (ok) std::memset(static_cast<void*>(player_ncbs[i]), 0, sizeof(Ncb));
  }
  if (!ok) {
    free_all();
    net_initialised = 0;
    return -1;
  }
  net_initialised = 1;
  return 1;
}

void net_shutdown() {
  if (!net_initialised) return;
  free_all();
  net_initialised = 0;
  net_joined = 0;
  own_index = -1;
}

void net_poll_abort() {
  bool cancel_click = left_button_clicked && click_x >= kCancelLeft && click_x <= kCancelRight &&
                      click_y >= kCancelTop && click_y <= kCancelBottom;
  if (last_scan_code == kEscape || cancel_click) {
    net_abort = 1;
    last_scan_code = 0;
    left_button_clicked = 0;
    fade_palette(nullptr, 16, 0);
  } else {
    left_button_clicked = 0;
  }
}

namespace {

int net_add_name(Ncb* b, const char* name, int row) {
  pad_name(b->name, name);
  b->command = kCmdAddName;
  if (net_issue_ncb(b) != 0) return kDpmiFailed;
  while (pending(b)) {
    lobby_set_row_status(row);
    net_poll_abort();
    pc::idle();
  }
  if (b->cmd_cplt == 0) lobby_set_row_connected(row);
  else lobby_set_row_free(row);
  return -int(b->cmd_cplt);
}

int net_delete_name(Ncb* b, const char* name) {
  pad_name(b->name, name);
  b->command = kCmdDeleteName;
  if (net_issue_ncb(b) != 0) return kDpmiFailed;
  wait_for(b);
  return -int(b->cmd_cplt);
}

int net_listen(int i) {
  Ncb* b = player_ncbs[i];
  if (pending(b)) return -int(kPending);
  char name[16];
  player_name(name, i);
  b->command = kCmdListen;
  pad_name(b->call_name, name);
  b->rto = 0;
  b->sto = 0;
  if (net_issue_ncb(b) != 0) return kDpmiFailed;
  return -int(b->cmd_cplt);
}

int net_cancel(int i) {
  Ncb* b = player_ncbs[i];
  if (!pending(b)) return 0;
  general_ncb->command = kCmdCancel;
  general_ncb->buffer_off = 0;
  general_ncb->buffer_seg = segment_of(b);
  if (net_issue_ncb(general_ncb) != 0) return kDpmiFailed;
  while (pending(general_ncb) || pending(b)) pc::idle();
  return -int(general_ncb->cmd_cplt);
}

int net_hang_up(Ncb* b) {
  b->command = kCmdHangUp;
  if (net_issue_ncb(b) != 0) return kDpmiFailed;
  wait_for(b);
  b->lsn = 0;
  return -int(b->cmd_cplt);
}

int net_call(int i) {
  Ncb* own = player_ncbs[own_index];
  Ncb* theirs = player_ncbs[i];
  char name[16];
  player_name(name, i);
  own->command = kCmdCall;
  pad_name(own->call_name, name);
  own->rto = 0;
  own->sto = 0;
  if (net_issue_ncb(own) != 0) return kDpmiFailed;
  while (pending(own) && pending(theirs)) {
    lobby_set_row_status(i);
    net_poll_abort();
    pc::idle();
    if (net_abort == 1) {
      net_cancel(own_index);
      return -1;
    }
  }
  // The NetBIOS below keeps one session between two names, so at most one of
  // the two completes with a session.
  if (!pending(theirs) && theirs->cmd_cplt == 0) {
    if (pending(own)) {
      general_ncb->command = kCmdCancel;
      general_ncb->buffer_seg = segment_of(own);
      general_ncb->buffer_off = 0;
      if (net_issue_ncb(general_ncb) == 0)
        while (pending(general_ncb) || pending(own)) pc::idle();
    }
  } else if (own->cmd_cplt == 0) {
    net_cancel(i);
    std::memcpy(theirs->call_name, own->call_name, 16);
    theirs->lsn = own->lsn;
    theirs->cmd_cplt = own->cmd_cplt;
  }
  lobby_set_row_connected(i);
  return -int(theirs->cmd_cplt);
}

int net_send(Ncb* b, const uint8_t* data, uint16_t n) {
  if (n > kPiece) n = kPiece;
  if (n) std::memcpy(send_buffer, data, n);
  b->command = kCmdSend;
  b->length = n;
  b->buffer_off = 0;
  b->buffer_seg = segment_of(send_buffer);
  if (net_issue_ncb(b) != 0) return kDpmiFailed;
  wait_for(b);
  return -int(b->cmd_cplt);
}

// Receives one piece into the receive buffer; the length, or -(code).
int net_receive(Ncb* b) {
  b->command = kCmdReceive;
  b->length = kPiece;
  b->buffer_off = 0;
  b->buffer_seg = segment_of(receive_buffer);
  if (net_issue_ncb(b) != 0) return kDpmiFailed;
  wait_for(b);
  if (b->cmd_cplt != 0) return -int(b->cmd_cplt);
  return b->length;
}

int net_send_block(Ncb* b, const uint8_t* data, uint32_t n) {
  int pieces = net_piece_count(n);
  int result = 0;
  for (int k = 0; k < pieces; ++k) {
    result = net_send(b, data + uint32_t(k) * kPiece, net_piece_length(n, k));
    if (result != 0) return result;
  }
  return result;
}

int net_receive_block(Ncb* b, uint8_t* dest, uint32_t n) {
  if (n > kMaxTransfer) return -1;
  int pieces = net_piece_count(n);
  for (int k = 0; k < pieces; ++k) {
    int got = net_receive(b);
    if (got < 0) return got;
    if (got != net_piece_length(n, k)) return got;  // refused: nothing is written
    std::memcpy(staging + uint32_t(k) * kPiece, receive_buffer, uint32_t(got));
  }
  std::memcpy(dest, staging, n);
  return int(n);
}

// A link that failed is dropped (its block keeps only the fresh listen), and
// the master is the lowest index still linked.
void link_failed(int j) {
  Ncb* b = player_ncbs[j];
  if (b->lsn != 0 && !pending(b)) net_hang_up(b);
  link_state[j] = 0;
  net_listen(j);
  master_index = own_index;
  for (int i = 0; i < net_player_count; ++i)
    if (link_state[i] != 0) {
      master_index = int16_t(i);
      break;
    }
}

void net_send_to(int j, const uint8_t* data, uint32_t n) {
  if (link_state[j] != 1) return;
  if (net_send_block(player_ncbs[j], data, n) != 0) link_failed(j);
}

void net_receive_from(int j, uint8_t* dest, uint32_t n) {
  if (link_state[j] != 1) return;
  if (net_receive_block(player_ncbs[j], dest, n) != int(n)) link_failed(j);
}

}  // namespace

int net_piece_count(uint32_t size) { return int(size / kPiece) + 1; }
uint16_t net_piece_length(uint32_t size, int piece) {
  return uint32_t(piece) < size / kPiece ? kPiece : uint16_t(size % kPiece);
}

void net_update_links() {
  for (int i = 0; i < kMaxPlayers; ++i) {
    if (i == own_index) link_state[i] = 2;
    else link_state[i] = player_ncbs[i] && player_ncbs[i]->lsn != 0 && player_ncbs[i]->cmd_cplt == 0 ? 1 : 0;
  }
}

int net_join_session(const char* session_word, int count) {
  if (!net_initialised) return -1;
  if (net_joined) return own_index;
  if (count > kMaxPlayers) count = kMaxPlayers;
  net_abort = 0;
  net_player_count = int16_t(count);
  std::snprintf(net_session_word, sizeof net_session_word, "%.14s", session_word);
  std::memset(link_state, 0, sizeof link_state);
  own_index = -1;
  for (int i = 0; i < kMaxPlayers; ++i) std::memset(static_cast<void*>(player_ncbs[i]), 0, sizeof(Ncb));
  // Only the session's own places: a machine beyond the count joins nothing.
  char name[16];
  for (int i = 0; i < count && own_index < 0 && net_abort == 0;) {
    player_name(name, i);
    int r = net_add_name(player_ncbs[i], name, i);
    if (r == 0) {
      own_index = int16_t(i);
    } else if (r == kDuplicateName) {
      net_delete_name(player_ncbs[i], name);
    } else {
      ++i;
    }
  }
  if (own_index < 0) return -1;
  Ncb* own = player_ncbs[own_index];
  player_name(name, own_index);
  if (net_abort) {
    net_delete_name(own, name);
    own_index = -1;
    return -1;
  }
  for (int j = 0; j < kMaxPlayers; ++j) {
    if (j == own_index) continue;
    std::memcpy(player_ncbs[j]->name, own->name, 16);
    player_ncbs[j]->num = own->num;
  }
  for (int j = 0; j < count; ++j)
    if (j != own_index) net_listen(j);
  for (int j = 0; j < count && !net_abort; ++j)
    if (j != own_index && pending(player_ncbs[j])) net_call(j);
  for (;;) {
    net_poll_abort();
    int connected = 0;
    for (int j = 0; j < count; ++j) {
      if (j == own_index) {
        ++connected;
      } else if (!pending(player_ncbs[j]) && player_ncbs[j]->cmd_cplt == 0) {
        ++connected;
        lobby_set_row_connected(j);
      } else {
        lobby_set_row_status(j);
      }
    }
    if (net_abort) {
      for (int j = 0; j < count; ++j)
        if (j != own_index && !pending(player_ncbs[j]) && player_ncbs[j]->cmd_cplt == 0 && player_ncbs[j]->lsn)
          net_hang_up(player_ncbs[j]);
      net_delete_name(own, name);
      for (int j = 0; j < count; ++j)
        if (j != own_index) net_cancel(j);
      own_index = -1;
      return -1;
    }
    if (connected >= count) break;
    pc::idle();
  }
  net_update_links();
  master_index = 0;
  net_joined = 1;
  return own_index;
}

void net_exchange_turn(void* records, uint16_t size) {
  if (!net_initialised || !net_joined) return;
  auto* base = static_cast<uint8_t*>(records);
  uint32_t all = uint32_t(net_player_count) * size;
  if (own_index == master_index) {
    for (int j = 0; j < net_player_count; ++j)
      if (j != own_index) net_receive_from(j, base + uint32_t(j) * size, size);
    for (int j = 0; j < net_player_count; ++j)
      if (j != own_index) net_send_to(j, base, all);
  } else {
    int master = master_index;
    net_send_to(master, base + uint32_t(own_index) * size, size);
    net_receive_from(master, base, all);
  }
}

void net_player_left(int i) {
  if (!net_initialised || !net_joined) return;
  if (i == own_index) {
    for (int j = 0; j < net_player_count; ++j) {
      if (j == own_index) continue;
      net_cancel(j);
      if (player_ncbs[j]->lsn) net_hang_up(player_ncbs[j]);
    }
    char name[16];
    player_name(name, own_index);
    net_delete_name(player_ncbs[own_index], name);
    net_joined = 0;
  } else if (i >= 0 && i < kMaxPlayers) {
    net_cancel(i);
    if (player_ncbs[i]->lsn) net_hang_up(player_ncbs[i]);
  }
  net_update_links();
  master_index = own_index;
  for (int j = 0; j < net_player_count; ++j)
    if (link_state[j] != 0) {
      master_index = int16_t(j);
      break;
    }
}

}  // namespace flight
