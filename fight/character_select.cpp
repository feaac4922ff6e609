// Character selection for two players and for the one-player ladder, and the
// loading of a ladder opponent.
#include "fight/character_data.h"
#include "fight/fight_engine.h"
#include "fight/game_flow.h"
#include "fight/sound_glue.h"
#include "platform/kits/crt.h"
#include "platform/kits/gfx_kit.h"

namespace kelvar {

namespace {

// Faces on pages 11..18 and the name calls in sample slots 1..8.
void load_faces_and_calls() {
  // Each of the eight characters gets its face on page 10+i (pages 11..18, which free_faces
  // releases) and its name call in sample slot i.
  char file[14];
  character_count = 8;
  for (int i = 1; i <= 8; ++i) {
    gfx_alloc_page(10 + i);
    gfx_set_page(10 + i);
    character_file(file, i, ".FAC");
    gfx_show_pcx(file);
    character_file(file, i, ".WAV");
    load_sample_slot(i, file);
  }
}

void free_faces() {
  for (int i = 11; i <= 18; ++i) gfx_free_page(i);
}

void show_face(int n, int x, int y) { gfx_transfer(0, 80, 0, 100, x, y, 10 + n, 0); }

// Wraps the choice around the eight characters: 0 becomes 8 and 9 becomes 1, so moving up from
// character 1 lands on 8.
int wrap(int n) { return n < 1 ? 8 : n > 8 ? 1 : n; }

void load_voices(int n, int first_slot) {
  char file[14], extension[5] = ".VS1";
  for (int k = 1; k <= 7; ++k) {
    // The fourth character of ".VS1" becomes the digit k, giving ".VS1" to ".VS7" in slots
    // first_slot to first_slot+6: 1..7 for player 1, 11..17 for player 2.
    extension[3] = char('0' + k);
    character_file(file, n, extension);
    load_sample_slot(first_slot + k - 1, file);
  }
}

// The arena of player 2's character, its music, and the composition page.
void load_arena_and_music(int n) {
  char file[14];
  // The arena halves go to pages 2 and 6, which update_camera later copies into the composition
  // page 3.
  gfx_set_page(2);
  character_file(file, n, ".BK2");
  gfx_show_pcx(file);
  gfx_set_page(6);
  character_file(file, n, ".BK1");
  gfx_show_pcx(file);
  stop_music_module();
  character_file(file, n, ".MOD");
  play_music(file);
  gfx_set_page(0);
  gfx_locate(0, 0);
  gfx_copy_page(2, 3);
  gfx_set_page(0);
}

}  // namespace

void select_characters_two_player() {
  char file[14];
  gfx_set_page(0);
  fighters[1].data_page = 1;
  fighters[2].data_page = 4;
  gfx_show_gif("MAINMENU.GIF");
  load_faces_and_calls();
  // Both players start on character 2.
  int one = 2, two = 2;
  bool one_chosen = false, two_chosen = false;
  while (!one_chosen || !two_chosen) {
    show_face(two, 43, 150);
    show_face(one, 194, 150);
    // One key is read per pass and offered to both players, so each player's keys take effect only
    // until that player has chosen; the faces are redrawn before each key.
    int key = crt::getch();
    if (!one_chosen) {
      if (key == 72) one = wrap(one - 1);
      else if (key == 80) one = wrap(one + 1);
      else if (key == 13 || key == 46 || key == 47) {
        one_chosen = true;
        // The name call is played from slot 1..8 now, before load_voices puts the chosen
        // characters' voices into slots 1..7.
        play_sample_slot(one);
      }
    }
    if (!two_chosen) {
      if (key == 116) two = wrap(two - 1);
      else if (key == 118) two = wrap(two + 1);
      else if (key == 32 || key == 122 || key == 120) {
        two_chosen = true;
        play_sample_slot(two);
      }
    }
  }
  // The face pages are released once both have chosen, before the sprite sets are loaded.
  free_faces();
  gfx_set_page(0);
  free_sprite_set(1);
  free_sprite_set(2);
  character_file(file, one, ".SPR");
  loadsprites(file, 1);
  character_file(file, two, ".SPR");
  loadsprites(file, 2);
  gfx_set_page(1);
  character_file(file, one, ".CHR");
  gfx_show_pcx(file);
  // Page 4 is allocated before player 2's table is drawn into it; data_page 4 above points the
  // engine at it.
  gfx_alloc_conventional_page(4);
  gfx_set_page(4);
  character_file(file, two, ".CHR");
  gfx_show_pcx(file);
  load_voices(one, 1);
  load_voices(two, 11);
  // The arena and music follow player 2's character.
  load_arena_and_music(two);
}

void select_character_one_player() {
  char file[14];
  gfx_set_page(0);
  gfx_show_gif("MAINMEN2.GIF");
  load_faces_and_calls();
  int one = 2;
  while (true) {
    show_face(one, 117, 151);
    int key = crt::getch();
    if (key == 72) one = wrap(one - 1);
    else if (key == 80) one = wrap(one + 1);
    else if (key == 13 || key == 46 || key == 47) {
      play_sample_slot(one);
      break;
    }
  }
  free_faces();
  gfx_set_page(0);
  free_sprite_set(1);
  character_file(file, one, ".SPR");
  loadsprites(file, 1);
  load_voices(one, 1);
  gfx_set_page(1);
  character_file(file, one, ".CHR");
  gfx_show_pcx(file);
}

void load_opponent(int32_t n) {
  char file[14];
  gfx_set_page(0);
  character_file(file, n, ".TIM");
  gfx_show_pcx(file);
  free_sprite_set(2);
  character_file(file, n, ".SPR");
  loadsprites(file, 2);
  // Player 2's table is read from page 4, drawn into just below.
  fighters[2].data_page = 4;
  gfx_set_page(4);
  character_file(file, n, ".CHR");
  gfx_show_pcx(file);
  load_voices(n, 11);
  load_arena_and_music(n);
}

}  // namespace kelvar
