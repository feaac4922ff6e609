// main with a log of what its recording holds, for the determinism tests:
// after every frame whose packets went into a recording or came out of one,
// one line with the world's hash and the local wizard's position.
//
//   main_hashlog --hash-log FILE [--cast-log FILE] [--creature-log FILE] [--castle-log FILE]
//                [--scenery-log FILE] [--thing-log FILE] [--sound-log FILE] [--level-log FILE]
//                [--players-log FILE] [--wait-log FILE [--escape-at-wait N]]
//                [--world NAME] [--replay [--snapshot-at K M]] [main's host options and command line]
//
// --cast-log writes, for the same frames, what the local wizard did with its
// spells: "<frame> take <model>" when it took a spell, "<frame> cast <model>"
// when one of its spells was armed, "<frame> missile <model>" for each new
// missile of its owner (not the segments of a lightning bolt).
//
// --creature-log writes, for the same frames, "<frame> <slot> model <m> state
// <s>" for each creature that appeared or changed its state, and "<frame>
// <slot> gone" for one that left its slot.
//
// --castle-log writes, for the same frames, one line on the castles of the
// castle world (hand_built_worlds.h).
//
// --scenery-log writes, for the same frames, "<frame> <slot> class <c> model
// <m> state <s>" for each scenery thing or level trigger that appeared or
// changed its state, and "<frame> <slot> gone" for one that left its slot.
//
// --thing-log writes, for the same frames, what became of every thing:
// "<frame> <slot> new <class> <model> <state> <x> <y> <z> <owner>" for a thing
// that appeared in the slot, "<frame> <slot> state <s>" when its state
// changed, "<frame> <slot> gone" when it left the slot, "<frame> <slot>
// moves" the first time a creature moved, "<frame> <slot> mana <mana>
// <owning wizard>" when the mana or the owning wizard of a mana ball, a grave
// or a building changed, "<frame> <slot> phase <p>" when a building's
// occupants changed and "<frame> <slot> jump <x> <y>" when a wizard moved
// more than 4096 in one turn.
//
// --sound-log writes, for every request of a sound effect the world makes
// (whether a recording runs or not), "<seconds> <id> <thing> <owner>
// <player> <volume> <pan>": the virtual time, the effect id, the thing that
// sounded (0 none) and its owner, the player, and the volume and pan its
// request slot then holds (0 0 when the request was not taken).
//
// --level-log writes, at every level start, "level <n> player <p>": the level
// loaded and the local player's index.
//
// --players-log writes, in a network game, after every frame what became of
// every player's wizard, " | " between players: "<x> <y> <z> <heading>
// <hand>", hand being 1 once the wizard has used a spell hand, else 0 (a
// player without a wizard is "-").
//
// --wait-log writes, in a network game, "<turn> waiting for <p>" each time
// the exchange shows that it waits for player p, and "<turn> left" when the
// player gave up waiting; <turn> counts the network turns logged before.
// --escape-at-wait N holds Escape down from the Nth "waiting for" on, as a
// person reading the notice would, until the player has left: a wait's
// length in virtual time depends on the host's load, a script's keys do not.
//
// --world places the hand-built world NAME (hand_built_worlds.h, or "level"
// for none: the level as it was loaded) over the
// level once it is loaded, before its first frame, so that the recording's
// snapshot holds it. A world that needs the players' wizards is placed after
// the first frame instead (which joins them), and the recording starts with
// the next, so that its snapshot holds the world before anything in it moved;
// a replay places nothing there, its snapshot holding the world.
//
// --replay plays the recording main's -movie option names back from the
// second frame on (the first joins the players, as a level start does) and
// ends the program when the playback ends, as the attract cycle of the menu
// will. --snapshot-at K M also saves, after the Kth frame played back, the
// world and the map as snapshot M and the packets still to come as recording
// M, and then rebuilds the free stacks and empties the recyclable stack as a
// load of that snapshot does, so that a replay of recording M goes on exactly
// like this one.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "flight/core/file_layer.h"
#include "flight/core/recordings.h"
#include "flight/core/sound_requests.h"
#include "flight/core/world.h"
#include "flight/frontend/network_session.h"
#include "flight/frontend/sound_effects.h"
#include "flight/shell/game_shell.h"
#include "platform/devices/keyboard.h"
#include "platform/host/run.h"
#include "platform/machine/clock.h"
#include "tests/main_hashlog/hand_built_worlds.h"
#include "tests/support/replay_log.h"

namespace {

std::FILE* log_file = nullptr;
std::FILE* cast_file = nullptr;
std::FILE* creature_file = nullptr;
std::FILE* castle_file = nullptr;
std::FILE* scenery_file = nullptr;
std::FILE* thing_file = nullptr;
std::FILE* sound_file = nullptr;
std::FILE* level_file = nullptr;
std::FILE* players_file = nullptr;
std::FILE* wait_file = nullptr;
long escape_at_wait = 0;
long network_turns = 0;
void (*level_builder)() = nullptr;
void (*play_sound)(int32_t, int32_t, int32_t) = nullptr;
bool replay = false;
bool replay_started = false;
long snapshot_frame = -1;
int snapshot_number = 0;
long frames_played = 0;

bool recording_open() {
  return (flight::game_state->flags0 & (flight::kFlags0Recording | flight::kFlags0Playback)) != 0 &&
         flight::game_state->recording_handle != 0;
}

// The packets of recording `handle` from its current position on, as
// recording n; the position is left where it was.
void copy_rest_of_recording(int32_t handle, int n) {
  int32_t at = flight::file_seek(handle, 0, flight::FILE_SEEK_CURRENT);
  int32_t length = flight::file_length(handle);
  if (at < 0 || length < at) return;
  std::vector<uint8_t> rest(size_t(length - at));
  if (!rest.empty()) flight::file_read(handle, rest.data(), uint32_t(rest.size()));
  flight::file_seek(handle, at, flight::FILE_SEEK_START);
  char path[32];
  flight::movie_path(path, sizeof path, "mvi", n);
  flight::file_save(path, rest.data(), uint32_t(rest.size()));
}

// What the local wizard's spells and missiles were after the frame before.
struct SpellWatch {
  uint16_t carrier = 0;
  int16_t countdown = 0;
  uint32_t missile_seed = 0;  // seed of the missile in the slot, 0 none
};
SpellWatch watched[flight::kThingSlots];
long frames_logged = 0;

void log_casts() {
  const flight::Thing* w = flight::local_wizard();
  uint16_t wizard = flight::thing_index(w);
  for (int i = 1; i < flight::kThingSlots; ++i) {
    const flight::Thing* t = flight::thing_at(i);
    SpellWatch& seen = watched[i];
    if (t->thing_class == 12 && wizard != 0 && t->linked_thing == wizard && t->state == 3 * t->model) {
      if (seen.carrier != wizard) std::fprintf(cast_file, "%ld take %d\n", frames_logged, int(t->model));
      if (t->countdown > seen.countdown) std::fprintf(cast_file, "%ld cast %d\n", frames_logged, int(t->model));
      seen.carrier = wizard;
      seen.countdown = t->countdown;
    } else {
      seen.carrier = 0;
      seen.countdown = 0;
    }
    // The segments a lightning bolt draws itself with are no missiles fired.
    bool mine = t->thing_class == 9 && t->state != 14 && wizard != 0 && t->owner == w->owner;
    if (mine && seen.missile_seed != t->thing_seed)
      std::fprintf(cast_file, "%ld missile %d\n", frames_logged, int(t->model));
    seen.missile_seed = mine ? uint32_t(t->thing_seed) : 0;
  }
}

struct HandBuiltWorld {
  const char* name;
  void (*build)();
  bool after_join;  // placed after the first frame, when the wizards are there
};
const HandBuiltWorld kWorlds[] = {
    {"creatures", hand_built::creatures, false},
    {"castles", hand_built::castles, true},
    {"scenery", hand_built::scenery, false},
    {"events", hand_built::events, true},
    {"village", hand_built::village, true},
    {"winner", hand_built::winner, true},
    {"level", [] {}, true},  // nothing placed: the level as it loads, recorded once joined
};

void (*world_builder)() = nullptr;
void (*first_frame_builder)() = nullptr;

// What each slot's creature was after the frame before: state + 1, 0 none.
int creature_seen[flight::kThingSlots];

void log_creatures() {
  for (int i = 1; i < flight::kThingSlots; ++i) {
    const flight::Thing* t = flight::thing_at(i);
    int now = t->thing_class == 5 ? int(t->state) + 1 : 0;
    if (now == creature_seen[i]) continue;
    if (now == 0) std::fprintf(creature_file, "%ld %d gone\n", frames_logged, i);
    else std::fprintf(creature_file, "%ld %d model %d state %d\n", frames_logged, i, int(t->model), now - 1);
    creature_seen[i] = now;
  }
}

// What each slot's scenery or trigger was after the frame before: class,
// model and state, 0 none.
int scenery_seen[flight::kThingSlots];

void log_scenery() {
  for (int i = 1; i < flight::kThingSlots; ++i) {
    const flight::Thing* t = flight::thing_at(i);
    bool watched = t->thing_class == 2 || t->thing_class == 11;
    int now = watched ? 1 << 24 | t->thing_class << 16 | t->model << 8 | uint8_t(t->state) : 0;
    if (now == scenery_seen[i]) continue;
    if (now == 0) std::fprintf(scenery_file, "%ld %d gone\n", frames_logged, i);
    else std::fprintf(scenery_file, "%ld %d class %d model %d state %d\n", frames_logged, i, int(t->thing_class),
                      int(t->model), int(t->state));
    scenery_seen[i] = now;
  }
}

// What each slot held after the frame before.
struct ThingSeen {
  int thing_class = 0, model = 0, state = 0, age = 0, phase = 0;
  bool marked = false, moved = false;
  int32_t mana = 0;
  uint16_t mana_owner = 0;
  flight::Position pos{};
};
ThingSeen things_seen[flight::kThingSlots];

void log_things() {
  std::FILE* f = thing_file;
  for (int i = 1; i < flight::kThingSlots; ++i) {
    const flight::Thing* t = flight::thing_at(i);
    ThingSeen& seen = things_seen[i];
    if (t->thing_class == 0) {
      if (seen.thing_class != 0) std::fprintf(f, "%ld %d gone\n", frames_logged, i);
      seen = ThingSeen{};
      continue;
    }
    // A marked thing is deleted at the start of the next turn, and a thing
    // that lives on ages by one a turn or not at all: anything else in the
    // slot is a new thing.
    int age = t->tick_phase;
    bool same = seen.thing_class == t->thing_class && seen.model == t->model && !seen.marked &&
                (age == seen.age || age == ((seen.age + 1) & 0xFF));
    bool ball = t->thing_class == 10 && (t->model == 39 || t->model == 40 || t->model == 45);
    bool building = t->thing_class == 10 && t->model == 45;
    if (!same) {
      if (seen.thing_class != 0) std::fprintf(f, "%ld %d gone\n", frames_logged, i);
      std::fprintf(f, "%ld %d new %d %d %d %d %d %d %d\n", frames_logged, i, int(t->thing_class), int(t->model),
                   int(t->state), int(uint16_t(t->pos.x)), int(uint16_t(t->pos.y)), int(t->pos.z), int(t->owner));
      seen = ThingSeen{};
      seen.thing_class = t->thing_class;
      seen.model = t->model;
      seen.state = t->state;
      seen.pos = t->pos;
      seen.mana = t->mana;
      seen.mana_owner = t->owning_wizard;
      seen.phase = t->counter;
    } else {
      if (seen.state != t->state) std::fprintf(f, "%ld %d state %d\n", frames_logged, i, int(t->state));
      int dx = int16_t(uint16_t(t->pos.x) - uint16_t(seen.pos.x)), dy = int16_t(uint16_t(t->pos.y) - uint16_t(seen.pos.y));
      if (t->thing_class == 5 && !seen.moved && (dx != 0 || dy != 0)) {
        std::fprintf(f, "%ld %d moves\n", frames_logged, i);
        seen.moved = true;
      }
      if (t->thing_class == 3 && (std::abs(dx) > 4096 || std::abs(dy) > 4096))
        std::fprintf(f, "%ld %d jump %d %d\n", frames_logged, i, int(uint16_t(t->pos.x)), int(uint16_t(t->pos.y)));
    }
    if (ball && (seen.mana != t->mana || seen.mana_owner != t->owning_wizard || !same))
      std::fprintf(f, "%ld %d mana %d %d\n", frames_logged, i, int(t->mana), int(t->owning_wizard));
    if (building && seen.phase != t->counter) std::fprintf(f, "%ld %d phase %d\n", frames_logged, i, int(t->counter));
    seen.state = t->state;
    seen.age = age;
    seen.marked = (t->flags & flight::kThingDeleteMark) != 0;
    seen.mana = t->mana;
    seen.mana_owner = t->owning_wizard;
    seen.phase = t->counter;
    seen.pos = t->pos;
  }
}

void log_players() {
  const int players = flight::world->player_count < 8 ? int(flight::world->player_count) : 8;
  for (int i = 0; i < players; ++i) {
    const flight::Thing* w = flight::player_wizard(flight::world->players[i]);
    if (i > 0) std::fputs(" | ", players_file);
    if (w == flight::null_thing()) std::fputs("-", players_file);
    else
      std::fprintf(players_file, "%u %u %d %u %d", unsigned(uint16_t(w->pos.x)), unsigned(uint16_t(w->pos.y)),
                   int(w->pos.z), unsigned(uint16_t(w->heading) & 2047), (w->flags & 0x300) ? 1 : 0);
  }
  std::fputc('\n', players_file);
  std::fflush(players_file);
}

void take_snapshot() {
  flight::save_snapshot_pair(snapshot_number);
  copy_rest_of_recording(flight::game_state->recording_handle, snapshot_number);
  flight::rebuild_free_things();
  flight::world->recycle_top = -1;
}

void play_sound_logged(int32_t thing, int32_t player, int32_t id) {
  play_sound(thing, player, id);
  const flight::SoundRequestSlot* slot = id >= 0 && id < flight::kSoundRequestSlots ? &flight::sound_request_slots[id] : nullptr;
  bool taken = slot && slot->mode != 0;
  int owner = thing > 0 && thing < flight::kThingSlots ? int(flight::thing_at(thing)->owner) : -1;
  std::fprintf(sound_file, "%.4f %d %d %d %d %d %d\n", double(pc::now()) / double(pc::kPitHz), int(id), int(thing),
               owner, int(player), taken ? int(slot->volume) : 0, taken ? int(slot->pan) : 0);
}

void after_frame() {
  // The game's own routine is in place once the layers are linked.
  if (sound_file && flight::sound_requests.play_sound_at != play_sound_logged) {
    play_sound = flight::sound_requests.play_sound_at;
    flight::sound_requests.play_sound_at = play_sound_logged;
  }
  if (first_frame_builder && !replay) {
    first_frame_builder();
    flight::game_state->flags0 |= flight::kFlags0Recording;  // as Alt+R would
  }
  first_frame_builder = nullptr;
  // A network game: the hash every machine must share, after every turn.
  if (flight::game_state->flags0 & flight::kFlags0NetworkGame) {
    std::fprintf(log_file, "%016" PRIx64 "\n", flight::world_hash());
    std::fflush(log_file);
    if (players_file) log_players();
    ++network_turns;
  }
  if (recording_open()) {
    std::fputs(testing_support::replay_log_line().c_str(), log_file);
    if (cast_file) log_casts();
    if (creature_file) log_creatures();
    if (castle_file) hand_built::log_castles(castle_file, frames_logged);
    if (scenery_file) log_scenery();
    if (thing_file) log_things();
    ++frames_logged;
    if (flight::game_state->flags0 & flight::kFlags0Playback) {
      ++frames_played;
      if (frames_played == snapshot_frame) take_snapshot();
    }
  }
  if (!replay) return;
  if (!replay_started) {
    replay_started = true;
    flight::game_state->flags0 |= flight::kFlags0Playback;
  } else if (!(flight::game_state->flags0 & flight::kFlags0Playback)) {
    flight::local_player().exit_request = 1;
  }
}

void level_loaded() {
  if (level_file) {
    std::fprintf(level_file, "level %d player %d\n", int(flight::game_state->level), int(flight::world->local_player));
    std::fflush(level_file);
  }
  if (level_builder) level_builder();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || std::strcmp(argv[1], "--hash-log") != 0) {
    std::fprintf(stderr,
                 "usage: main_hashlog --hash-log FILE [--cast-log FILE] [--creature-log FILE] [--castle-log FILE] "
                 "[--scenery-log FILE] [--thing-log FILE] [--sound-log FILE] [--level-log FILE] [--players-log FILE] [--wait-log FILE [--escape-at-wait N]] "
                 "[--world NAME] [--replay [--snapshot-at K M]] [main's arguments]\n");
    return 2;
  }
  log_file = std::fopen(argv[2], "w");
  if (!log_file) {
    std::perror(argv[2]);
    return 2;
  }
  int i = 3;
  const struct {
    const char* option;
    std::FILE** file;
  } logs[] = {{"--cast-log", &cast_file},
               {"--creature-log", &creature_file},
               {"--castle-log", &castle_file},
               {"--scenery-log", &scenery_file},
               {"--thing-log", &thing_file},
               {"--sound-log", &sound_file},
               {"--level-log", &level_file},
               {"--players-log", &players_file},
               {"--wait-log", &wait_file}};
  for (; i + 1 < argc; i += 2) {
    std::FILE** f = nullptr;
    for (const auto& l : logs)
      if (std::strcmp(argv[i], l.option) == 0) f = l.file;
    if (f) {
      *f = std::fopen(argv[i + 1], "w");
      if (!*f) {
        std::perror(argv[i + 1]);
        return 2;
      }
    } else if (std::strcmp(argv[i], "--escape-at-wait") == 0) {
      escape_at_wait = std::atol(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--world") == 0) {
      for (const HandBuiltWorld& w : kWorlds)
        if (std::strcmp(argv[i + 1], w.name) == 0) (w.after_join ? first_frame_builder : world_builder) = w.build;
      if (!world_builder && !first_frame_builder) {
        std::fprintf(stderr, "main_hashlog: no hand-built world %s\n", argv[i + 1]);
        return 2;
      }
    } else {
      break;
    }
  }
  if (i < argc && std::strcmp(argv[i], "--replay") == 0) {
    replay = true;
    ++i;
    if (i + 2 < argc && std::strcmp(argv[i], "--snapshot-at") == 0) {
      snapshot_frame = std::atol(argv[i + 1]);
      snapshot_number = std::atoi(argv[i + 2]);
      i += 3;
    }
  }
  std::vector<char*> rest = {argv[0]};
  for (; i < argc; ++i) rest.push_back(argv[i]);
  rest.push_back(nullptr);
  flight::frame_observer = after_frame;
  if (wait_file)
    flight::network_wait_observer = [](int player) {
      static long notices = 0;
      constexpr pc::PcKey kEscape{0x01, false};
      if (player < 0) std::fprintf(wait_file, "%ld left\n", network_turns);
      else std::fprintf(wait_file, "%ld waiting for %d\n", network_turns, player);
      std::fflush(wait_file);
      if (escape_at_wait > 0 && player >= 0 && ++notices == escape_at_wait) pc::keyboard().key_event(kEscape, true);
      if (escape_at_wait > 0 && player < 0 && notices >= escape_at_wait) pc::keyboard().key_event(kEscape, false);
    };
  level_builder = world_builder;
  if (world_builder || level_file) flight::level_observer = level_loaded;
  int code = pc::run_program("main", int(rest.size() - 1), rest.data(), flight::main_program);
  std::fclose(log_file);
  if (cast_file) std::fclose(cast_file);
  if (creature_file) std::fclose(creature_file);
  if (castle_file) std::fclose(castle_file);
  if (scenery_file) std::fclose(scenery_file);
  if (thing_file) std::fclose(thing_file);
  if (sound_file) std::fclose(sound_file);
  if (level_file) std::fclose(level_file);
  if (players_file) std::fclose(players_file);
  if (wait_file) std::fclose(wait_file);
  return code;
}
