// The sound set-up screen (front-end screen 1): a wizard that chooses the
// digital sound device and the music device with their port, interrupt, DMA
// channel and MIDI port, writes them to c:\vorlan.cd\sndsetup.inf (read by
// the sound start-up) and sndsetup.dat (read back here), sets up the chosen
// pointing device and starts sound, once per run.
#pragma once
#include <cstdint>

#include "flight/core/data_files.h"
#include "flight/frontend/screen_font.h"

namespace flight {

#pragma pack(push, 1)
// sndsetup.dat, 208 bytes, field by field: each field a NUL-terminated text;
// the bytes after the NUL are what the field's buffer held before.
struct SoundSetupChoices {
  char digital_keyword[32];  // 0
  char digital_display[32];  // 32
  char music_keyword[32];    // 64
  char music_display[32];    // 96
  char port_keyword[10];     // 128
  char port_display[10];     // 138
  char irq_keyword[10];      // 148
  char irq_display[10];      // 158
  char dma_keyword[10];      // 168
  char dma_display[10];      // 178
  char midi_keyword[10];     // 188
  char midi_display[10];     // 198
};
#pragma pack(pop)
static_assert(sizeof(SoundSetupChoices) == 208);

extern SoundSetupChoices sound_setup_choices;
// The confirmation's fields, which the file does not hold.
extern char confirm_keyword[10];
extern char confirm_display[10];

struct SetupOptionRow {
  const char* display;
  const char* keyword;
};

// Wizard steps, each with its list, then finished.
constexpr uint8_t kSetupDigital = 0, kSetupMusic = 1, kSetupPort = 2, kSetupIrq = 3, kSetupDma = 4, kSetupMidi = 5,
                  kSetupConfirm = 6, kSetupFinished = 7;
// The lists of the wizard's steps, each ended by a row "!".
constexpr int kSetupOptionRows = 44;
extern const SetupOptionRow setup_options[kSetupOptionRows];
// The first row of each step's list.
extern const uint8_t setup_list_start[kSetupFinished];

// The pointing devices' pictures: x, y in 320 x 200 pixels, a row of
// setup_sprites, the input-device flags (0x01 analogue stick, 0x02 digital
// stick, 0x08 headset, 0x20 four-axis stick; 0x04 marks the mouse pictures).
struct ControllerChoice {
  int16_t x, y;
  uint8_t sprite;
  uint8_t flags;
};
extern const ControllerChoice controller_choices[7];

extern uint8_t setup_step;
// The last "yes" could not save the pair: the summary shows the pair in force
// and says so, until the wizard is begun again.
extern bool setup_not_saved;
constexpr uint8_t kNoHoverRow = 255;
extern uint8_t setup_hover_row;
extern uint8_t controller_choice;
extern ScreenFont screen_font;

extern DataFileEntry setup_data_files[];
extern DataPointer setup_sprites, setup_sprites_end, setup_sprite_data;

// setup_sprites rows: the finish button and the joystick prompts.
constexpr int kSetupFinishButton = 11;
constexpr int kSetupPromptCentre = 6, kSetupPromptCorner = 10, kSetupPromptOpposite = 5;

// The paths the screen reads and writes ("c:%s\..." with the game directory).
void sound_setup_path(char* out, int size, const char* name);

// 1 when sndsetup.inf and sndsetup.dat were read; 0 when the set-up has to
// be made. Both keywords "NONE" and every other field "0" unless the .dat
// gives them: read field by field as far as it goes, it may give only some.
// The two files are settled as one unit first (write_sound_setup_files).
int load_sound_setup();
void sound_setup_screen();
void open_setup_screen();
void close_setup_screen();
// The panel over the background; also the background of the joystick
// calibration.
void draw_setup_panel();
// One frame of a joystick calibration prompt: the background, the panel and
// the prompt's picture at (x, y), presented.
void show_joystick_prompt(int16_t x, int16_t y, const SpriteRow* sprite);
void configure_input_devices(uint8_t flags);
// The choice of row `row` of the current step's list (the click on it).
void setup_choose(int row);
// Both set-up files as one unit through the crash-safe replace: a cut at any
// moment leaves the old pair or the new; false with the old pair in force.
bool write_sound_setup_files();

}  // namespace flight
