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
constexpr uint8_t kNameDeletedCode = 0x17;
constexpr uint8_t kNameConflictCode = 0x19;  // the own name went to another machine
constexpr int kDuplicateName = -13;
constexpr int kDpmiFailed = -99;
constexpr uint16_t kPiece = 2048;
constexpr uint32_t kBlockBytes = 66;
constexpr int kMaxPlayers = 8;
// Time-outs of the exchange's sends and receives, in half seconds. A peer
// silent for 10 s is dropped as a failed link; the master may itself wait
// that long for one, so the others give the master longer.
constexpr uint8_t kPeerTimeout = 20;
constexpr uint8_t kMasterTimeout = 30;
// Game ticks (120 a second) a wait lasts before the screen names whom it
// waits for, between two showings of that, between two calls to a player
// not yet connected, and before the lobby says an add waits for the server.
constexpr uint32_t kWaitNoticeTicks = 60, kWaitRedrawTicks = 30, kCallAgainTicks = 120, kNameWaitTicks = 240;
// The master passes on whom it waits for sooner, so that the players' waits,
// which began about when its own did, name the right one from their first
// showing.
constexpr uint32_t kTellTicks = 30;
// The lobby's cancel button, in 640 x 480 units.
constexpr int kCancelLeft = 568, kCancelRight = 606, kCancelTop = 96, kCancelBottom = 134;
// The largest record array exchanged: eight player records.
constexpr uint32_t kMaxTransfer = 8 * 2049;
// While the master waits for a player it tells the players whose records are
// in whom it waits for, so that their screens name that player and not the
// master: "WT" and the index, before the turn's array on the same session.
// A turn whose array begins with a piece of that length has no notices.
constexpr uint16_t kNoticeLength = 3;
constexpr uint8_t kNoticeMark[2] = {'W', 'T'};

pc::Static<RealModeRegisters> real_call;
Ncb* general_ncb = nullptr;
Ncb* player_ncbs[kMaxPlayers] = {};
uint8_t* send_buffer = nullptr;
uint8_t* receive_buffer = nullptr;
uint8_t* spare_buffers[kMaxPlayers] = {};
// Pieces land here first: the destination changes only when every piece came
// with the length expected. The master gathers each player's record at that
// player's place.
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

// Escape or Shift+Q while the exchange waits: the player leaves the game. The
// key is left for the frame's input, which then acts on it as usual.
bool player_leaves() {
  if (last_scan_code == scan::kEscape) return true;
  return last_scan_code == scan::kQ && (key_down[scan::kLeftShift] || key_down[scan::kRightShift]);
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

void (*network_wait_observer)(int player) = [](int) {};
uint8_t net_initialised = 0;
uint8_t net_joined = 0;
int16_t own_index = -1;
int16_t net_player_count = 0;
int16_t master_index = 0;
int16_t net_abort = 0;
int16_t net_name_lost = -1;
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
  if (last_scan_code == scan::kEscape || cancel_click) {
    net_abort = 1;
    last_scan_code = 0;
    left_button_clicked = 0;
    fade_palette(nullptr, 16, 0);
  } else {
    left_button_clicked = 0;
  }
}

namespace {

// Blocks the general block serves one at a time, waiting for each.
int general_command(uint8_t command, const char* name, uint8_t lsn) {
  std::memset(static_cast<void*>(general_ncb), 0, sizeof(Ncb));
  general_ncb->command = command;
  if (name) pad_name(general_ncb->name, name);
  general_ncb->lsn = lsn;
  if (net_issue_ncb(general_ncb) != 0) return kDpmiFailed;
  wait_for(general_ncb);
  return -int(general_ncb->cmd_cplt);
}

// The abort flag ends this wait too: the name is given up while the server
// is still asked, which ends the add at once.
// A name server that answers at once takes a few ticks; one that asks the
// name's holder first (a WACK) or does not answer, seconds: the lobby says
// so after two.
int net_add_name(Ncb* b, const char* name, int row) {
  pad_name(b->name, name);
  b->command = kCmdAddName;
  if (net_issue_ncb(b) != 0) return kDpmiFailed;
  const uint32_t start = tick_count;
  bool told = false;
  while (pending(b)) {
    lobby_set_row_status(row);
    if (!told && tick_count - start >= kNameWaitTicks) {
      lobby_show_name_wait(row);
      told = true;
    }
    net_poll_abort();
    if (net_abort) {
      if (told) lobby_show_name_wait(-1);
      general_command(kCmdDeleteName, name, 0);
      wait_for(b);
      if (b->cmd_cplt == 0) general_command(kCmdDeleteName, name, 0);  // registered meanwhile
      lobby_set_row_free(row);
      return -int(kNameDeletedCode);
    }
    pc::idle();
  }
  if (told) lobby_show_name_wait(-1);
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

int cancel_block(Ncb* b) {
  general_ncb->command = kCmdCancel;
  general_ncb->buffer_off = 0;
  general_ncb->buffer_seg = segment_of(b);
  if (net_issue_ncb(general_ncb) != 0) return kDpmiFailed;
  while (pending(general_ncb) || pending(b)) pc::idle();
  return -int(general_ncb->cmd_cplt);
}

int net_cancel(int i) {
  Ncb* b = player_ncbs[i];
  if (!pending(b)) return 0;
  return cancel_block(b);
}

int net_hang_up(Ncb* b) {
  b->command = kCmdHangUp;
  if (net_issue_ncb(b) != 0) return kDpmiFailed;
  wait_for(b);
  b->lsn = 0;
  return -int(b->cmd_cplt);
}

// Ends whatever player i's block is doing and the session it holds: a send
// or receive under way ends with its session (it cannot be cancelled), a
// listen or call is cancelled.
void end_link(int i) {
  Ncb* b = player_ncbs[i];
  if (pending(b)) {
    uint8_t command = b->command & uint8_t(~kNoWait);
    if (b->lsn != 0 && (command == (kCmdSend & 0x7F) || command == (kCmdReceive & 0x7F)))
      general_command(kCmdHangUp, nullptr, b->lsn);
    else
      cancel_block(b);
    wait_for(b);
  }
  if (b->lsn) net_hang_up(b);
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
    if (pending(own)) cancel_block(own);
  } else if (own->cmd_cplt == 0) {
    net_cancel(i);
    std::memcpy(theirs->call_name, own->call_name, 16);
    theirs->lsn = own->lsn;
    theirs->cmd_cplt = own->cmd_cplt;
  }
  if (!pending(theirs) && theirs->cmd_cplt == 0) lobby_set_row_connected(i);
  return -int(theirs->cmd_cplt);
}

// Issues a send of n bytes (at most a piece) from `buffer`, no wait.
int issue_send(Ncb* b, uint8_t* buffer, const uint8_t* data, uint16_t n, uint8_t timeout) {
  if (n > kPiece) n = kPiece;
  if (n) std::memcpy(buffer, data, n);
  b->command = kCmdSend;
  b->length = n;
  b->buffer_off = 0;
  b->buffer_seg = segment_of(buffer);
  b->rto = 0;
  b->sto = timeout;
  return net_issue_ncb(b) != 0 ? kDpmiFailed : 0;
}

// Issues a receive of one piece into `buffer`, no wait.
int issue_receive(Ncb* b, uint8_t* buffer, uint8_t timeout) {
  b->command = kCmdReceive;
  b->length = kPiece;
  b->buffer_off = 0;
  b->buffer_seg = segment_of(buffer);
  b->rto = timeout;
  b->sto = 0;
  return net_issue_ncb(b) != 0 ? kDpmiFailed : 0;
}

bool user_left = false;
// Whom the master said this turn it waits for; -1 when it said nothing.
int master_awaits = -1;
// On the master: which awaited players each player was told of this turn
// (bit i: player i).
uint8_t told[kMaxPlayers] = {};

bool notices_fit(uint32_t all) { return net_piece_length(all, 0) != kNoticeLength; }

// The master tells player j that it waits for `awaited`, at once; a send
// that fails ends the session, which the exchange then finds. A player whose
// connection is full keeps the send for up to its time-out, so Escape and
// Shift+Q are answered meanwhile (false): the send cannot be cancelled, so
// the session with j ends, which ends the send with it.
bool send_notice(int j, int awaited) {
  const uint8_t notice[kNoticeLength] = {kNoticeMark[0], kNoticeMark[1], uint8_t(awaited)};
  std::memset(static_cast<void*>(general_ncb), 0, sizeof(Ncb));
  general_ncb->lsn = player_ncbs[j]->lsn;
  if (issue_send(general_ncb, send_buffer, notice, kNoticeLength, kPeerTimeout) != 0) return true;
  while (pending(general_ncb)) {
    pc::idle();
    if (player_leaves()) {
      net_hang_up(player_ncbs[j]);
      wait_for(general_ncb);
      return false;
    }
  }
  return true;
}

// Tells the players of `players` whose pieces are in, once a turn each;
// false when the player leaves meanwhile.
bool tell_waiting(const int* players, int n, int awaited) {
  for (int k = 0; k < n; ++k) {
    const int j = players[k];
    if (j == awaited || pending(player_ncbs[j]) || (told[j] >> awaited & 1)) continue;
    told[j] = uint8_t(told[j] | 1 << awaited);
    if (!send_notice(j, awaited)) return false;
  }
  return true;
}

// The piece just received is the master's notice: whom it waits for.
bool take_notice(int got, uint32_t all) {
  if (got != kNoticeLength || !notices_fit(all)) return false;
  if (receive_buffer[0] != kNoticeMark[0] || receive_buffer[1] != kNoticeMark[1]) return false;
  const int awaited = receive_buffer[2];
  if (awaited >= net_player_count || awaited == own_index || awaited == master_index) return false;
  master_awaits = awaited;
  return true;
}

// Waits for the blocks of `players` to complete. Escape or Shift+Q ends the
// wait (false): the player leaves. A wait that lasts since `start` names the
// player it is for or, when that is the master, the one the master said it
// waits for; the master (`tell`) passes on whom it waits for to the players
// whose records are in.
bool wait_for_players(const int* players, int n, uint32_t start, bool tell = false) {
  uint32_t shown = start;
  for (;;) {
    int awaited = -1;
    for (int k = 0; k < n && awaited < 0; ++k)
      if (pending(player_ncbs[players[k]])) awaited = players[k];
    if (awaited < 0) return true;
    pc::idle();
    if (player_leaves() || (tell && tick_count - start >= kTellTicks && !tell_waiting(players, n, awaited))) {
      user_left = true;
      network_wait_observer(-1);
      return false;
    }
    if (tick_count - start >= kWaitNoticeTicks && tick_count - shown >= kWaitRedrawTicks) {
      shown = tick_count;
      const int named = awaited == master_index && master_awaits >= 0 ? master_awaits : awaited;
      network_wait_notice(named);
      network_wait_observer(named);
    }
  }
}

int net_send(Ncb* b, const uint8_t* data, uint16_t n, int player, uint8_t timeout) {
  int r = issue_send(b, send_buffer, data, n, timeout);
  if (r != 0) return r;
  if (!wait_for_players(&player, 1, tick_count)) return -1;
  return -int(b->cmd_cplt);
}

// Receives one piece into the receive buffer; the length, or -(code).
int net_receive(Ncb* b, int player, uint8_t timeout, uint32_t since) {
  int r = issue_receive(b, receive_buffer, timeout);
  if (r != 0) return r;
  if (!wait_for_players(&player, 1, since)) return -1;
  if (b->cmd_cplt != 0) return -int(b->cmd_cplt);
  return b->length;
}

int net_send_block(Ncb* b, const uint8_t* data, uint32_t n, int player, uint8_t timeout) {
  int pieces = net_piece_count(n);
  int result = 0;
  for (int k = 0; k < pieces; ++k) {
    result = net_send(b, data + uint32_t(k) * kPiece, net_piece_length(n, k), player, timeout);
    if (result != 0) return result;
  }
  return result;
}

// `notices`: the master's array, which its notices may come before.
int net_receive_block(Ncb* b, uint8_t* dest, uint32_t n, int player, uint8_t timeout, bool notices = false) {
  if (n > kMaxTransfer) return -1;
  int pieces = net_piece_count(n);
  const uint32_t start = tick_count;
  int heard = 0;
  for (int k = 0; k < pieces; ++k) {
    int got = net_receive(b, player, timeout, start);
    if (got < 0) return got;
    if (notices && k == 0 && heard < kMaxPlayers && take_notice(got, n)) {
      ++heard, --k;
      continue;
    }
    if (got != net_piece_length(n, k)) return got;  // refused: nothing is written
    std::memcpy(staging + uint32_t(k) * kPiece, receive_buffer, uint32_t(got));
  }
  std::memcpy(dest, staging, n);
  return int(n);
}

void choose_master() {
  master_index = own_index;
  for (int i = 0; i < net_player_count; ++i)
    if (link_state[i] != 0) {
      master_index = int16_t(i);
      break;
    }
}

// A link that failed is dropped (its block keeps only the fresh listen), and
// the master is the lowest index still linked.
void link_failed(int j) {
  Ncb* b = player_ncbs[j];
  if (b->lsn != 0 && !pending(b)) net_hang_up(b);
  link_state[j] = 0;
  net_listen(j);
  choose_master();
}

// The other players this machine is linked to, in index order.
int linked_players(int* out) {
  int n = 0;
  for (int j = 0; j < net_player_count; ++j)
    if (j != own_index && link_state[j] == 1) out[n++] = j;
  return n;
}

// The master's half of a turn. Every other player's record is received at
// once, each into its own buffer, so that the master waits at most one
// time-out however many are silent; then the whole array goes to each of
// them, again all at once (a master that stops between two of these sends
// would leave its players with different turns).
bool master_turn(uint8_t* base, uint16_t size) {
  int players[kMaxPlayers];
  int n = linked_players(players);
  bool failed[kMaxPlayers] = {};
  const int pieces = net_piece_count(size);
  const uint32_t all = uint32_t(net_player_count) * size;
  std::memset(told, 0, sizeof told);
  for (int k = 0; k < pieces; ++k) {
    int waiting[kMaxPlayers] = {}, w = 0;
    for (int m = 0; m < n; ++m)
      if (!failed[players[m]]) {
        if (issue_receive(player_ncbs[players[m]], spare_buffers[players[m]], kPeerTimeout) != 0)
          failed[players[m]] = true;
        else
          waiting[w++] = players[m];
      }
    if (!wait_for_players(waiting, w, tick_count, notices_fit(all))) return false;
    for (int m = 0; m < w; ++m) {
      const int j = waiting[m];
      const Ncb* b = player_ncbs[j];
      const uint16_t expected = net_piece_length(size, k);
      if (b->cmd_cplt != 0 || b->length != expected) failed[j] = true;  // nothing of it is kept
      else std::memcpy(staging + uint32_t(j) * size + uint32_t(k) * kPiece, spare_buffers[j], expected);
    }
  }
  for (int m = 0; m < n; ++m)
    if (!failed[players[m]])
      std::memcpy(base + uint32_t(players[m]) * size, staging + uint32_t(players[m]) * size, size);
  for (int k = 0; k < net_piece_count(all); ++k) {
    int waiting[kMaxPlayers] = {}, w = 0;
    const uint16_t length = net_piece_length(all, k);
    for (int m = 0; m < n; ++m)
      if (!failed[players[m]]) {
        const int j = players[m];
        if (issue_send(player_ncbs[j], spare_buffers[j], base + uint32_t(k) * kPiece, length, kPeerTimeout) != 0)
          failed[j] = true;
        else
          waiting[w++] = j;
      }
    if (!wait_for_players(waiting, w, tick_count)) return false;
    for (int m = 0; m < w; ++m)
      if (player_ncbs[waiting[m]]->cmd_cplt != 0) failed[waiting[m]] = true;
  }
  for (int m = 0; m < n; ++m)
    if (failed[players[m]]) link_failed(players[m]);
  return true;
}

// Every other machine's half: its own record to the master, the array back.
// 0 done, 1 the link with the master failed, -1 the player left.
int player_turn(uint8_t* base, uint16_t size) {
  const int master = master_index;
  if (link_state[master] != 1) return 1;
  Ncb* b = player_ncbs[master];
  master_awaits = -1;
  int sent = net_send_block(b, base + uint32_t(own_index) * size, size, master, kPeerTimeout);
  if (user_left) return -1;
  if (sent != 0) return 1;
  const uint32_t all = uint32_t(net_player_count) * size;
  int got = net_receive_block(b, base, all, master, kMasterTimeout, true);
  master_awaits = -1;
  if (user_left) return -1;
  return got == int(all) ? 0 : 1;
}

// --- a new master ------------------------------------------------------------
//
// A master that stops between two of its sends leaves some players with the
// turn's array and the others without it; all of them lose the master and go
// on with the next one, the lowest index still linked. The array goes out in
// index order, so that one has it whenever any other does. Before anything
// else the new master tells every other player how many exchanges it has
// completed since the join, and gives the array of the last: a player one
// exchange behind takes that array as the one it was waiting for, a player
// level with it plays the exchange again with the new master.

uint32_t exchanges_done = 0;      // since the join
uint16_t last_record_size = 0;    // of the last exchange completed, and its array
uint8_t last_array[kMaxTransfer];
uint8_t recovery_array[kMaxTransfer];
constexpr uint16_t kRecoveryHeader = 8;  // exchanges done (4 bytes), record size (2), 2 spare

void exchange_completed(const uint8_t* base, uint16_t size) {
  last_record_size = size;
  std::memcpy(last_array, base, uint32_t(net_player_count) * size);
  ++exchanges_done;
}

void send_recovery() {
  uint8_t header[kRecoveryHeader] = {};
  for (int k = 0; k < 4; ++k) header[k] = uint8_t(exchanges_done >> (8 * k));
  header[4] = uint8_t(last_record_size), header[5] = uint8_t(last_record_size >> 8);
  int players[kMaxPlayers];
  const int n = linked_players(players);
  for (int m = 0; m < n; ++m) {
    Ncb* b = player_ncbs[players[m]];
    if (net_send_block(b, header, kRecoveryHeader, players[m], kPeerTimeout) != 0 ||
        net_send_block(b, last_array, uint32_t(net_player_count) * last_record_size, players[m], kPeerTimeout) != 0) {
      if (user_left) return;
      link_failed(players[m]);
    }
  }
}

// What the new master says. 0: it is one exchange ahead and `base` now holds
// that exchange's array; 2: it is level with this machine; 1: the link failed
// or the two cannot agree; -1: the player left.
int take_recovery(int master, uint8_t* base, uint16_t size) {
  Ncb* b = player_ncbs[master];
  uint8_t header[kRecoveryHeader];
  if (net_receive_block(b, header, kRecoveryHeader, master, kMasterTimeout) != kRecoveryHeader) return user_left ? -1 : 1;
  const uint32_t done = uint32_t(header[0]) | uint32_t(header[1]) << 8 | uint32_t(header[2]) << 16 |
                        uint32_t(header[3]) << 24;
  const uint16_t record = uint16_t(header[4] | header[5] << 8);
  const uint32_t all = uint32_t(net_player_count) * record;
  if (all > kMaxTransfer || net_receive_block(b, recovery_array, all, master, kMasterTimeout) != int(all))
    return user_left ? -1 : 1;
  if (done == exchanges_done) return 2;
  if (done != exchanges_done + 1 || record != size) return 1;
  std::memcpy(base, recovery_array, all);
  return 0;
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
  net_name_lost = -1;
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
  uint32_t called_at[kMaxPlayers] = {};
  for (int j = 0; j < count && !net_abort; ++j)
    if (j != own_index && pending(player_ncbs[j])) {
      net_call(j);
      called_at[j] = tick_count;
    }
  for (;;) {
    net_poll_abort();
    int connected = 0;
    bool name_lost = false;
    for (int j = 0; j < count; ++j) {
      Ncb* b = player_ncbs[j];
      if (j == own_index) {
        ++connected;
      } else if (!pending(b) && b->cmd_cplt == kNameConflictCode) {
        // The name server gave the own name to another machine: nobody can
        // reach this one under it any more.
        name_lost = true;
      } else if (!pending(b) && b->cmd_cplt == 0) {
        ++connected;
        lobby_set_row_connected(j);
      } else {
        lobby_set_row_status(j);
        // A listen that ended without a session is posted again, and a
        // player not yet reached is called again now and then: a refused
        // call (a busy or flooded machine) is tried while the user waits.
        if (!pending(b) && b->cmd_cplt != 0) net_listen(j);
        if (!net_abort && pending(b) && tick_count - called_at[j] >= kCallAgainTicks) {
          net_call(j);
          called_at[j] = tick_count;
        }
      }
    }
    if (net_abort || name_lost) {
      for (int j = 0; j < count; ++j)
        if (j != own_index && !pending(player_ncbs[j]) && player_ncbs[j]->cmd_cplt == 0 && player_ncbs[j]->lsn)
          net_hang_up(player_ncbs[j]);
      net_delete_name(own, name);
      for (int j = 0; j < count; ++j)
        if (j != own_index) net_cancel(j);
      if (name_lost) net_name_lost = own_index;
      own_index = -1;
      return -1;
    }
    if (connected >= count) break;
    pc::idle();
  }
  net_update_links();
  master_index = 0;
  exchanges_done = 0;
  last_record_size = 0;
  net_joined = 1;
  return own_index;
}

// A turn whose master is lost is played again with the next master, so that
// every machine that lost it takes the same records from the same one.
void net_exchange_turn(void* records, uint16_t size) {
  if (!net_initialised || !net_joined) return;
  auto* base = static_cast<uint8_t*>(records);
  user_left = false;
  bool master_lost = false;
  for (int tries = 0; tries < kMaxPlayers; ++tries) {
    if (own_index == master_index) {
      if (master_lost) send_recovery();
      if (user_left || !master_turn(base, size)) break;
      exchange_completed(base, size);
      return;
    }
    const int master = master_index;
    int r = master_lost ? take_recovery(master, base, size) : 2;
    if (r == 2) r = player_turn(base, size);
    if (r == 0) {
      exchange_completed(base, size);
      return;
    }
    if (r < 0) break;
    link_failed(master);
    master_lost = true;
  }
  if (user_left) net_player_left(own_index);
}

void net_player_left(int i) {
  if (!net_initialised || !net_joined) return;
  if (i == own_index) {
    for (int j = 0; j < net_player_count; ++j)
      if (j != own_index) end_link(j);
    char name[16];
    player_name(name, own_index);
    net_delete_name(player_ncbs[own_index], name);
    net_joined = 0;
  } else if (i >= 0 && i < kMaxPlayers) {
    end_link(i);
  }
  net_update_links();
  choose_master();
}

}  // namespace flight
