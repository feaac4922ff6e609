// Fuzz target of the save-slot files: the input is slot 1's file on drive C:
// beside a whole game in slot 2. The menu reads the six names and loads slot
// 1; a file shows a name when its header reads, and one that is no whole game
// of ours changes nothing when loaded.
#include <cstring>
#include <filesystem>

#include "flight/core/tests/world_fixture.h"
#include "flight/core/world.h"
#include "flight/frontend/save_slots.h"
#include "platform/tests/fuzz_target.h"

namespace flight::save_slots_fuzz {
namespace {

// Builds the whole game that fills the second slot; the check is computed last, over the fields
// set before it, so any field changed afterwards needs its check recomputed, as seeds() does.
SaveSlotFile sample_slot() {
  SaveSlotFile s{};
  s.version = kSaveSlotVersion;
  std::strcpy(s.name, "Morgana");
  s.level = 2;
  s.learned_spells[3] = 1;
  s.learned_spells[7] = 1;
  std::strcpy(s.entry_text, "Morgana of the Hills");
  std::strcpy(s.entry_name, "Morgana");
  s.check = save_slot_check(s);
  return s;
}

// Copies the struct's raw bytes, all sizeof bytes of it, as the file is put on disk.
pc::fuzz::Bytes bytes_of(const SaveSlotFile& s) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&s);
  return pc::fuzz::Bytes(b, b + sizeof s);
}

std::string one_input(const uint8_t* data, size_t size) {
  // Made once for every input; power_on() resets the machine before each run.
  static pc::fuzz::DiskWorld disk("main");
  disk.power_on();
  use_test_world();
  std::filesystem::create_directories(std::filesystem::path(disk.folder()) / "VORLAN.CD" / "SAVE");
  // The input becomes the first slot's file, whatever its length, even empty; the sample game
  // fills the second.
  disk.put("VORLAN.CD/SAVE/VORLAN00.GAM", data, size);
  disk.put("VORLAN.CD/SAVE/VORLAN01.GAM", bytes_of(sample_slot()));
  std::string problem;
  std::string failure = pc::fuzz::run_loader([&] {
    // A marker level: a refused load must leave it at 9, and a level outside 0..50 after a load
    // counts as a problem.
    game_state->level = 9;
    read_save_slot_names();
    for (const auto& name : save_slot_names)
      if (!std::memchr(name, 0, sizeof name)) problem = "a slot name without its end";
    if (std::strcmp(save_slot_names[1], "Morgana") != 0) problem = "the whole slot beside it lost its name";
    // Slots are numbered from 1 here but names from 0: slot 1 is save_slot_names[0], and "--" is
    // the name of a slot that shows none.
    const bool shown = slot_holds_name(1);
    if (shown != (std::strcmp(save_slot_names[0], "--") != 0)) problem = "a name shown for a slot that holds none";
    for (const uint8_t* c = reinterpret_cast<const uint8_t*>(save_slot_names[0]); *c; ++c)
      if (*c < 32) problem = "a slot name with a byte that is no text";
    const int loaded = slot_load_check(1);
    if (loaded && !shown) problem = "a slot loaded that showed no name";
    if (!loaded && game_state->level != 9) problem = "a refused slot changed the level";
    if (loaded && (game_state->level < 0 || game_state->level > 50)) problem = "a level outside the game";
    if (!std::memchr(game_state->entry_text, 0, sizeof game_state->entry_text) ||
        !std::memchr(game_state->entry_name, 0, sizeof game_state->entry_name))
      problem = "a name without its end";
  });
  // A platform failure reported by run_loader is returned in place of the target's own problem.
  return failure.empty() ? problem : failure;
}

std::vector<pc::fuzz::Bytes> seeds() {
  // The whole game with an empty name, its check recomputed so that only the name differs.
  SaveSlotFile no_name = sample_slot();
  no_name.name[0] = 0;
  no_name.check = save_slot_check(no_name);
  pc::fuzz::Bytes header(24, 0);
  header[0] = 4;
  std::memcpy(header.data() + 4, "Old game", 8);
  return {bytes_of(sample_slot()), bytes_of(no_name), header, {4, 0, 0, 0}, {}};
}

}  // namespace
extern const pc::fuzz::Target kSaveSlotsTarget = {"main_save_slots", one_input, seeds, 150};
}  // namespace flight::save_slots_fuzz

PC_FUZZER_ENTRY(flight::save_slots_fuzz::kSaveSlotsTarget)
