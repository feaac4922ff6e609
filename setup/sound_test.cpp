// The sound test: the library restarted from the current configuration, then
// the MIDI and WAV test files played until a key.
#include "platform/kits/crt.h"
#include "setup/settings_files.h"
#include "setup/setup_flow.h"
#include "sounddrv/config_reader.h"
#include "sounddrv/digital_engine.h"
#include "sounddrv/dma_ring.h"
#include "sounddrv/effect_list.h"
#include "sounddrv/output_levels.h"
#include "sounddrv/songs.h"
#include "sounddrv/sound_blocks.h"
#include "textui/keyboard_handlers.h"
#include "textui/language_texts.h"
#include "textui/text_window.h"

namespace setup {

using textui::language_text;

// Gives each of the sixteen channels the same volume scale; the sound test passes 16.
void set_all_channel_volumes(int scale) {
  for (int channel = 0; channel < 16; ++channel) sounddrv::set_channel_volume(channel, scale);
}

// Restarts the sound library from the configuration being edited, then offers the MIDI and WAV
// tests until a choice other than those two ends the menu.
void sound_test_menu() {
  // The file has to be written before the close, because the reopen reads the configuration from
  // temp.cfg.
  write_config_text("temp.cfg");
  sounddrv::sound_close(SOUND_DIRECTORY);
  // On a failed open the test returns with the library left closed, since the old instance was
  // already shut down.
  if (!sounddrv::sound_open_from_config("temp.cfg", "")) {
    textui::message_box(language_text(164));
    return;
  }
  // A missing effect list costs only a message; the tests still run.
  if (!sounddrv::load_effect_list(effect_list_path, SOUND_DIRECTORY)) textui::message_box(language_text(165));
  sounddrv::gus_reload_used_patches();
  set_all_channel_volumes(16);
  for (int channel = 0; channel < 3; ++channel) sounddrv::mixer_set_level(channel, 127);
  // The menu is reset and refilled with texts 166 to 168 on every pass, so it is rebuilt after
  // each test has drawn its window.
  while (true) {
    textui::reset_menu(SOUND_TEST_MENU);
    for (int i = 0; i < 3; ++i) textui::set_menu_item(SOUND_TEST_MENU, i, language_text(166 + i));
    // Choice 0 plays the MIDI file and 1 the WAV file; any other result leaves the loop and the
    // function.
    int choice = textui::run_menu(SOUND_TEST_MENU, language_text(169), -1);
    if (choice == 0) play_test_midi("test.mid");
    else if (choice == 1) play_test_wave("test.wav");
    else return;
  }
}

// Loads the file, shows a window, plays the song until a key, then stops all sound before the
// stream's memory is unlocked and freed.
void play_test_midi(const char* file_name) {
  uint32_t stream = 0, length = 0, division = 0, song_ticks = 0;
  if (!sounddrv::load_midi_file(file_name, &stream, &length, &division, &song_ticks)) {
    textui::message_box(language_text(160));
    return;
  }
  int window = textui::open_centred_window(78, 5, language_text(161));
  textui::window_put_centred(window, 0, language_text(162));
  textui::window_put_centred(window, 2, language_text(163));
  textui::present_screen();
  // The handle returned here is what song_stop needs later.
  uint16_t song = sounddrv::song_play(stream, length, 0, division);
  textui::wait_key();
  textui::close_window(window);
  // The song stops first: a note it started while all notes go off would sound on.
  sounddrv::song_stop(song);
  sounddrv::midi_all_notes_off();
  sounddrv::stop_all_voices();
  // The stream is released only once the song and every voice have been stopped.
  sounddrv::unlock_region(stream, length);
  sounddrv::sound_block_free(stream);
}

// Follows the same path as play_test_midi with a single voice: load, show a window, play until a
// key, stop, unlock, free.
void play_test_wave(const char* file_name) {
  uint32_t sample = 0, length = 0, rate = 0, channels = 0, bits = 0;
  if (!sounddrv::load_wave(file_name, &sample, &length, &rate, &channels, &bits)) {
    textui::message_box(language_text(156));
    return;
  }
  int window = textui::open_centred_window(78, 5, language_text(157));
  textui::window_put_centred(window, 0, language_text(158));
  textui::window_put_centred(window, 2, language_text(91));
  textui::present_screen();
  // The channel count and bit depth reported by load_wave are passed on, so the sample plays in
  // the format read from the file.
  uint16_t voice = sounddrv::play_sample(sample, length, 127, 64, 64, int(channels), int(bits), 0);
  textui::wait_key();
  textui::close_window(window);
  // The voice is stopped before its sample memory is unlocked and freed.
  sounddrv::stop_voice(voice);
  sounddrv::unlock_region(sample, length);
  sounddrv::sound_block_free(sample);
}

}  // namespace setup
