// Entry, start-up, the level loop and shutdown.
#include <cstring>

#include "flight/core/data_files.h"
#include "flight/core/debug_overlay.h"
#include "flight/core/level_setup.h"
#include "flight/core/memory_pool.h"
#include "flight/core/player_wizard.h"
#include "flight/core/recordings.h"
#include "flight/core/world.h"
#include "flight/core/world_queries.h"
#include "flight/frontend/front_end.h"
#include "flight/frontend/music.h"
#include "flight/frontend/network_session.h"
#include "flight/frontend/sound_banks.h"
#include "flight/frontend/sound_effects.h"
#include "flight/render/mouse_pointer.h"
#include "flight/render/sprite_tables.h"
#include "flight/render/texture_cache.h"
#include "flight/render/video.h"
#include "flight/shell/data_file_tables.h"
#include "flight/shell/game_shell.h"
#include "flight/shell/input_handlers.h"
#include "flight/shell/layer_links.h"
#include "flight/shell/memory_setup.h"
#include "platform/kits/crt.h"

namespace flight {


namespace {

// Printed line by line after shutdown. It has 19 entries, as the array bound requires.
const char* const kClosingText[19] = {
    "",
    "Thank you for flying Vorlan.",
    "",
    "This is a demonstration edition of the game: a few of its",
    "levels, spells and creatures, to show how the full game plays.",
    "",
    "The full game takes you over fifty landscapes, from the green",
    "valleys of the first castles to the burning plains of the last,",
    "with every spell of the wizards' books and a host of creatures",
    "to befriend or to fight.",
    "",
    "Up to eight players fly together over a network, each with a",
    "castle of their own to build, defend and fill with mana.",
    "",
    "Ask for the full game where you found this one.",
    "",
    "Settings and saved games are kept in C:\\VORLAN.CD.",
    "",
    "Fly safely.",
};

}  // namespace

// The results are ignored, so a missing drive or a failed mkdir does not stop start-up.
// copy_data_pair later returns 1 and copies nothing when its target directory is missing.
int main_program(int argc, char** argv) {
  make_game_directory('C', kGameDirectory, "save");
  make_game_directory('C', kGameDirectory, "data");
  make_game_directory('C', kGameDirectory, "levels");
  game_run(argc, argv);
  return 0;
}

// The sprite tables can be relocated only once both the main and the resolution table are loaded.
// The same order runs again after each front-end session.
void load_data_tables() {
  load_data_file_table(main_data_files);
  load_data_file_table(screen_mode_flags == kScreenMode320 ? low_res_data_files : high_res_data_files);
  relocate_sprite_tables();
  load_search_rings();
}

void load_all_data() {
  print_banner();
  progress_message("Load all data files");
  load_data_tables();
  progress_message("Initialise Colour Lookup");
  if (const uint8_t* palette = game_palette->get()) {
    // Builds a 4096-entry table indexed r*256 + g*16 + b with 16 levels per component. Each level
    // is matched at the middle of its band of four on the 0 to 63 scale; for example, level 5
    // looks up 23. The table is skipped if the palette is not loaded.
    for (int r = 0; r < 16; ++r)
      for (int g = 0; g < 16; ++g)
        for (int b = 0; b < 16; ++b)
          colour_lookup[r * 256 + g * 16 + b] = find_nearest_colour(palette, r * 4 + 3, g * 4 + 3, b * 4 + 3);
  }
  game_state->palette_state = 1;
  select_font(0);
}

void free_game_data() {
  tmap_cache_shutdown();
  stop_input_and_screen();
  free_data_file_table(main_data_files);
  print_banner();
}

int game_run(int argc, char** argv) {
  link_layers();
  // Returns before any data is loaded or any device is started.
  if (parse_options(uint16_t(argc), argv) == -1) {
    net_shutdown();  // "help" may have started the network layer
    return -1;
  }
  // A snapshot save cut short by a crash is settled before anything reads one.
  recover_snapshots();
  load_all_data();
  game_state->palette_state = 0;
  setup_hard_disk_copies();
  tmap_init_animation_sizes();
  init_memory();
  start_input_and_screen();
  bool direct = game_state->flags1 & kFlags1DirectStart;
  // A direct start turns off sound and music and skips the front end. It loads only the ftext
  // table and splits its text into text_lines, bounded by that row's loaded length.
  if (direct) {
    sound_available = sound_enabled = music_available = music_enabled = 0;
    load_data_file_table(ftext_data_files);
    char* text = reinterpret_cast<char*>(text_data->get());
    split_lines(text, text ? text + ftext_data_files[0].length : nullptr, text_lines, kTextLines);
  } else {
    front_end_init();
  }

  local_player().exit_request = 0;
  // Each pass runs the front end (unless the start is direct) and then one level, with its
  // restarts. A won level raises game_state->level for the next pass.
  while (local_player().exit_request == 0) {
    fade_palette(nullptr, 16, 0);
    if (!(game_state->flags1 & kFlags1DirectStart)) {
      // The front end runs in 320 x 200 only.
      suspend_stereo_mode();
      bool back_to_640 = false;
      // The front end runs in 320 x 200 only. If the game was in 640 mode, back_to_640 records a
      // switch back, which happens after the front end except in playback.
      if (screen_mode_flags == kScreenMode640) {
        toggle_resolution();
        back_to_640 = true;
      }
      // The heap is shrunk and allocations carry tag 2 during the front end. Afterwards the heap
      // grows again and tag 3 is used.
      shrink_heap();
      set_alloc_tag(2);
      sound_enabled = sound_available;
      music_enabled = music_available;
      front_end_reload = 1;
      front_end_start_game = 0;
      while (!front_end_start_game) front_end_frame();
      skip_missing_levels();
      fade_palette(nullptr, 16, 0);
      set_pointer_image(pointer_sprite_table());
      if (local_player().exit_request == 0) show_title_screen();
      // The data tables are loaded again after the front end. The sample and music banks it used
      // are freed, and only bank 0 of each is loaded for the level.
      load_data_tables();
      free_data_file_table(sample_bank_files);
      free_data_file_table(music_bank_files);
      grow_heap();
      if (local_player().exit_request == 0) {
        sound_load_sample_bank(0);
        music_load_bank(0);
      }
      if (!(game_state->flags0 & kFlags0Playback)) {
        suspend_stereo_mode();
        if (back_to_640) toggle_resolution();
        resume_stereo_mode();
      }
      set_alloc_tag(3);
    }
    if (local_player().exit_request == 0) {
      // The level number seeds the music choice. Each pass of the inner loop steps the seed and
      // plays track 1, 2 or 3 (seed % 3 + 1).
      uint16_t seed = uint16_t(game_state->level);
      load_level();
      level_observer();
      // In 320 mode the stereo buffer is allocated only if it does not exist yet.
      if (screen_mode_flags == kScreenMode320 && !stereo_buffer)
        stereo_buffer = static_cast<uint8_t*>(heap_alloc(64000));
      while (local_player().exit_request == 0) {
        if (music_available && music_enabled && music_track_count >= 1) {
          seed = seed_step16(seed);
          world->level_music_track = seed % 3 + 1;
          music_play_track(world->level_music_track);
        }
        set_pointer_position(320, screen_mode_flags == kScreenMode320 ? 200 : 240);
        run_frame_loop();
        sound_stop_all_samples();
        music_stop();
        fade_palette(nullptr, 16, 0);
        PlayerRecord& local = local_player();
        // When (status & 6) equals kStatusRestart, the level is reloaded and the loop runs again
        // without leaving for the front end. A won level is counted and the level number raised;
        // any other end sets kStatusEnd. Each of these last two cases breaks out to the outer
        // loop.
        if ((local.status & 6) == kStatusRestart) {
          reload_level();
          local.status = kStatusRestart;
          continue;
        }
        if (local.status & kStatusWon) {
          local.status = kStatusWon;
          compute_level_statistics();
          game_state->level += 1;
        } else {
          local.status = kStatusEnd;
        }
        break;
      }
    }
    fade_palette(nullptr, 16, 0);
  }

  // free_game_data stops input and screen, which restores the video mode, so the closing text
  // prints to the text screen.
  sound_shutdown();
  fade_palette(nullptr, 16, 0);
  free_game_data();
  net_shutdown();
  for (const char* line : kClosingText) crt::printf("%s\n", line);
  return 0;
}

}  // namespace flight
