// The command line: options into the two central records, which are
// allocated here.
#include <cstring>

#include "flight/core/debug_overlay.h"
#include "flight/core/joystick.h"
#include "flight/core/memory_pool.h"
#include "flight/core/world.h"
#include "flight/frontend/network_session.h"
#include "flight/frontend/vfx1_headset.h"
#include "flight/render/mouse_pointer.h"
#include "flight/render/video.h"
#include "flight/shell/game_shell.h"
#include "flight/shell/input_handlers.h"
#include "platform/kits/crt.h"

namespace flight {

namespace {

// The parser's word and argument buffers hold 32 bytes; longer ones are cut.
constexpr int kWordSize = 32;

// Copies at most 31 characters and always ends with a terminator.
void copy_word(char* to, const char* from) {
  int n = 0;
  while (n < kWordSize - 1 && from[n]) {
    to[n] = from[n];
    ++n;
  }
  to[n] = 0;
}

// Compares ASCII letters without regard to case. The words match only when both end together, so
// anojoy does not match anojoy4.
bool same_word(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = *a >= 'A' && *a <= 'Z' ? char(*a - 'A' + 'a') : *a;
    char y = *b >= 'A' && *b <= 'Z' ? char(*b - 'A' + 'a') : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

// A decimal integer as the run-time reads one: what cannot be read is 0.
int32_t read_number(const char* s) {
  while (*s == ' ' || *s == '\t') ++s;
  bool negative = *s == '-';
  if (*s == '-' || *s == '+') ++s;
  int32_t v = 0;
  // Accumulates in unsigned arithmetic so that overflow wraps. Reading stops at the first
  // character that is not a digit, so 12ab reads as 12.
  for (; *s >= '0' && *s <= '9'; ++s) v = int32_t(uint32_t(v) * 10u + uint32_t(*s - '0'));
  return negative ? -v : v;
}

// Exits on failure, so callers never receive null.
void* take_record(uint32_t size) {
  void* p = heap_alloc(size);
  if (!p) {
    crt::printf("ERROR : NOT ENOUGH MEMORY.\n");
    crt::exit(1);
  }
  return p;
}

}  // namespace

int parse_options(uint16_t argc, char** argv) {
  int32_t detail = 1, players = 2, demo = 0, cheat = 0, level = 0, movie = 0, roll = 0;
  char session[kWordSize];
  // The session word defaults to VORLAN unless the session option replaces it.
  copy_word(session, "VORLAN");
  bool digijoy = false, anojoy = false, anojoy4 = false, vfx = false, help = false, debug = false;
  bool network = false, custom = false, timing = false, cheat_given = false, level_given = false;

  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // Every option starts with - or /. The error message gives the argument's position.
    if (arg[0] != '-' && arg[0] != '/') {
      crt::printf("ERROR : Incorrect command : %d\n", i);
      return -1;
    }
    char word[kWordSize], value[kWordSize];
    copy_word(word, arg + 1);
    // The next word is copied even for options that take no value; the last option gets an empty
    // string.
    copy_word(value, i + 1 < argc ? argv[i + 1] : "");
    // An option with an argument takes the next word whatever it looks like.
    bool takes_value = true;
    if (same_word(word, "digijoy")) {
      digijoy = true, takes_value = false;
    } else if (same_word(word, "anojoy")) {
      anojoy = true, takes_value = false;
    } else if (same_word(word, "anojoy4")) {
      anojoy4 = true, takes_value = false;
    } else if (same_word(word, "vfx")) {
      vfx = true, takes_value = false;
    } else if (same_word(word, "help")) {
      help = true, takes_value = false;
    } else if (same_word(word, "debug")) {
      debug = true, takes_value = false;
    } else if (same_word(word, "network")) {
      network = true, takes_value = false;
    } else if (same_word(word, "custom")) {
      custom = true, takes_value = false;
    } else if (same_word(word, "setsound")) {
      takes_value = false;
    } else if (same_word(word, "demo")) {
      demo = read_number(value);
    } else if (same_word(word, "detail")) {
      detail = read_number(value);
    } else if (same_word(word, "cheat")) {
      cheat = read_number(value), cheat_given = true;
    } else if (same_word(word, "name")) {
    } else if (same_word(word, "level")) {
      level = read_number(value), level_given = true;
    } else if (same_word(word, "movie")) {
      movie = read_number(value);
    } else if (same_word(word, "roll")) {
      roll = read_number(value);
    } else if (same_word(word, "time")) {
      timing = true, takes_value = false;
    } else if (same_word(word, "players")) {
      players = read_number(value);
    } else if (same_word(word, "session")) {
      copy_word(session, value);
    } else {
      crt::printf("ERROR : Incorrect command : %d\n", i);
      return -1;
    }
    // Steps past the value word so it is not read as an option.
    if (takes_value) ++i;
  }

  if (network) net_init();
  bool headset = false;
  // The headset counts only when it was requested and vfx1_init succeeded.
  if (vfx && vfx1_init()) {
    input_devices |= kInputHeadset;
    crt::printf("VFX\n");
    headset = true;
  }
  if (digijoy) joystick_calibrate_center(nullptr);
  if (anojoy) joystick_calibrate(nullptr, nullptr, nullptr, kInputAnalogJoystick);
  if (anojoy4) joystick_calibrate(nullptr, nullptr, nullptr, kInputAnalogJoystick4);
  // The calibrations set the device byte whole; the headset stays chosen.
  if (headset) input_devices |= kInputHeadset;
  display_info_buffer = static_cast<uint8_t*>(heap_alloc_low(256));
  world = static_cast<WorldState*>(take_record(sizeof(WorldState)));
  game_state = static_cast<GameState*>(take_record(sizeof(GameState)));

  // All eleven switches start allowed. init_memory may later clear entry 10.
  for (int k = 0; k < 11; ++k) world->switch_allowed[k] = 1;
  detect_processor();
  // Reflections and sky start with the value of game_state->pentium that detect_processor leaves.
  world->reflections = game_state->pentium;
  world->sky = game_state->pentium;
  world->shadows = 1;
  world->hud_radar = 1;
  world->hud_icons = 1;
  world->view_size = 40;
  // Every loop over the players runs to this count; the records hold eight.
  world->player_count = uint16_t(players < 0 ? 0 : players > 8 ? 8 : players);
  // The whole 32-byte buffer is copied, including the bytes after the terminator.
  std::memcpy(game_state->session_word, session, kWordSize);
  game_state->entry_text[0] = 0;
  if (headset) world->headset_present = 1;
  // Detail 0 turns reflections, sky and shadows off.
  if (detail == 0) {
    world->reflections = 0;
    world->sky = 0;
    world->shadows = 0;
    world->view_size = 40;
  }

  int result = 0;
  // Demo n from 1 to 5 sets bit n of flags1, so demo 3 sets 0x08. Any nonzero demo also starts
  // directly.
  if (demo >= 1 && demo <= 5) game_state->flags1 |= uint8_t(1u << demo);
  if (demo != 0) game_state->flags1 |= kFlags1DirectStart;
  if (timing) game_state->flags0 |= kFlags0TimingRun;
  if (custom) game_state->flags1 |= kFlags1DirectStart;
  if (help) result = -1;
  if (cheat_given) world->players[0].cheat_value = cheat;
  if (level_given) game_state->level = int16_t(level);
  if (movie != 0) game_state->recording_number = int16_t(movie);
  // A roll overrides any movie by zeroing the recording number.
  if (roll != 0) {
    game_state->recording_number = 0;
    game_state->roll_number = int16_t(roll);
    game_state->flags0 |= kFlags0Roll;
    game_state->flags1 |= kFlags1DirectStart;
  }
  if (debug) game_state->flags0 |= kFlags0Debug;
  // With help requested, the screen mode is left unset and -1 is returned.
  if (result != -1) screen_mode_flags = kScreenMode320;
  return result;
}

}  // namespace flight
