/*
 * Runs the sound-card set-up screen as a chain of steps: digital device, music device, port,
 * interrupt, DMA channel, MIDI port and confirmation. setup_choose stores each picked row's
 * keyword and display text in sound_setup_choices, then moves to the next step, skipping steps the
 * choices so far make needless. A YES at the end writes the choices as a text .inf and a raw .dat
 * copy of the structure, replaced together; load_sound_setup reads the .dat back.
 * sound_setup_screen is called each frame. It opens the screen on first use, tracks the pointer
 * over the list and the controller picture, and redraws. On leaving it applies the chosen
 * controller, closes the screen and starts sound once.
 */
#include "flight/frontend/sound_setup_screen.h"

#include <cstdio>
#include <cstring>

#include "flight/core/file_layer.h"
#include "flight/core/input_state.h"
#include "flight/core/joystick.h"
#include "flight/core/world.h"
#include "flight/frontend/front_end.h"
#include "flight/frontend/vfx1_headset.h"
#include "flight/render/block_routines.h"
#include "flight/render/video.h"
#include "platform/kits/crt.h"
#include "platform/kits/file_replace.h"

namespace flight {

// Laid out as sndsetup.dat's fields and written to it whole.
SoundSetupChoices sound_setup_choices;
// The confirmation step's pick; load_sound_setup resets it to YES.
char confirm_keyword[10];
char confirm_display[10];
// Current step; kSetupFinished shows the summary and the finish button.
uint8_t setup_step = kSetupDigital;
uint8_t setup_hover_row = kNoHoverRow;
// Index into controller_choices, advanced by clicks on the controller picture.
uint8_t controller_choice = 0;
ScreenFont screen_font;
DataPointer setup_sprites, setup_sprites_end, setup_sprite_data;

// All lists back to back, each ended by a "!" row. setup_list_start gives each step's first row:
// digital has 11 rows from 0, music 12 from 12, port 2 from 25, interrupt 5 from 28, DMA 3 from
// 34, MIDI 2 from 38 and confirmation 2 from 41.
const SetupOptionRow setup_options[kSetupOptionRows] = {
    // kSetupDigital: digital device
    {"No sound", "NONE"}, {"Soundblaster", "SBLAST"}, {"Soundblaster pro", "SBPRO"}, {"Soundblaster 16", "SB16"},
    {"Adlib gold", "ADLIBG"}, {"Microsoft 8", "MICROSOFT8"}, {"Microsoft 16", "MICROSOFT16"},
    {"Pro audio spectrum 8", "PAS8"}, {"Pro audio spectrum 16", "PAS16"}, {"Sound master II", "SOUNDMASTERII"},
    {"Soundblaster compatible", "COMPATIBLE"}, {"!", "!"},
    // kSetupMusic: music device
    {"No music", "NONE"}, {"Adlib fm", "ADLIB"}, {"Adlib gold fm", "ADLIBG"}, {"Soundblaster fm", "SBLAST"},
    {"Soundblaster pro fm", "SBPRO"}, {"Soundblaster 16 fm", "SB16FM"}, {"Soundblaster AWE 32", "SBAWE32"},
    {"Wave blaster", "WBLAST"}, {"Roland mt32", "ROLAND"}, {"General midi", "GENERAL"},
    {"Pro audio spectrum fm", "PASFM"}, {"Soundblaster compatible", "COMPATIBLE"}, {"!", "!"},
    // kSetupPort: port
    {"220", "220"}, {"240", "240"}, {"!", "!"},
    // kSetupIrq: interrupt
    {"2", "2"}, {"3", "3"}, {"5", "5"}, {"7", "7"}, {"10", "10"}, {"!", "!"},
    // kSetupDma: DMA channel
    {"0", "0"}, {"1", "1"}, {"3", "3"}, {"!", "!"},
    // kSetupMidi: MIDI port
    {"300", "300"}, {"330", "330"}, {"!", "!"},
    // kSetupConfirm: confirmation
    {"YES", "YES"}, {"NO", "NO"}, {"!", "!"},
};
const uint8_t setup_list_start[kSetupFinished] = {0, 12, 25, 28, 34, 38, 41};
bool setup_not_saved = false;

// Each is drawn at twice its first two values with its sprite, and its flags go to
// configure_input_devices.
const ControllerChoice controller_choices[7] = {
    {177, 48, 9, 0x04}, {180, 49, 7, 0x02}, {186, 49, 2, 0x05}, {192, 45, 3, 0x20},
    {177, 49, 1, 0x0D}, {183, 42, 4, 0x28}, {180, 39, 8, 0x0A},
};

// Loaded by open_setup_screen and freed by close_setup_screen; the empty name ends the list.
DataFileEntry setup_data_files[] = {
    {"data\\screens\\sfont0.dat", &screen_font_data[0], nullptr, 0, 0},
    {"data\\screens\\sfont0.tab", &screen_font_tab[0], &screen_font_tab_end[0], 0, 0},
    {"data\\screens\\gcspr.dat", &setup_sprite_data, nullptr, 0, 0},
    {"data\\screens\\gcspr.tab", &setup_sprites, &setup_sprites_end, 0, 0},
    {"", nullptr, nullptr, 0, 0},
};

namespace {

const SpriteRelocation kSetupSprites[] = {
    {&setup_sprites, &setup_sprites_end, &setup_sprite_data},
    {nullptr, nullptr, nullptr},
};

// Text lines of the prompts and the summary's labels.
constexpr int kTextDigital = 17, kTextMusic = 18, kTextPort = 23, kTextIrq = 24, kTextDma = 25, kTextMidi = 26,
              kTextConfirm = 28, kTextYes = 73, kTextNo = 74;
// The prompt line of each step, indexed by setup_step.
const int kStepPrompts[kSetupFinished] = {kTextDigital, kTextMusic, kTextPort, kTextIrq, kTextDma, kTextMidi, kTextConfirm};
// Where a step's prompt stands, after a save the disk refused.
constexpr char kNotSavedText[] = "Not saved!";

// The list, the prompt, the controller picture and the finish button, in
// 320 x 200 pixels.
constexpr int kListLeft = 56, kListTop = 64, kListRight = 146, kListBottom = 143;
constexpr int kListWidth = 90, kListHeight = 78;
constexpr int kControllerLeft = 171, kControllerTop = 42, kControllerRight = 264, kControllerBottom = 147;
// Screen rectangles are in 320 x 200 coordinates, the same as the halved pointer position.
constexpr int kFinishLeft = 280, kFinishTop = 121, kFinishRight = 302, kFinishBottom = 147;

// Copies a text into a field: the NUL-terminated text, cut to the field, and
// the rest of the field as it was.
template <size_t N>
void set_field(char (&field)[N], const char* text) {
  // The length is capped at N - 1 so the terminator fits: a 12-character text in a 10-byte field
  // keeps 9 characters.
  size_t n = strnlen(text, N - 1);
  std::memcpy(field, text, n);
  field[n] = 0;
}

bool is_keyword(const char* field, const char* word) { return std::strcmp(field, word) == 0; }

// The music devices that take a MIDI port of their own; the others are a
// synthesiser on the sound card, at 388.
bool external_midi(const char* keyword) {
  return is_keyword(keyword, "WBLAST") || is_keyword(keyword, "ROLAND") || is_keyword(keyword, "GENERAL") ||
         is_keyword(keyword, "SBAWE32");
}

// Counts rows up to the "!" marker; the step must be below kSetupFinished.
int list_length(int step) {
  int n = 0;
  while (setup_options[setup_list_start[step] + n].display[0] != '!') ++n;
  return n;
}

// Two pixels under the font's line height; zero or less for a very flat font.
int row_pitch() { return screen_font_line_height(screen_font) - 2; }

bool inside(int x, int y, int left, int top, int right, int bottom) {
  return x >= left && x <= right && y >= top && y <= bottom;
}

// The digital and music values stand right-aligned on the line under their label. Port, interrupt
// and DMA are shown only when the digital keyword does not start with NONE, and MIDI only when the
// music keyword does not.
void draw_summary(int y, uint8_t colour) {
  const SoundSetupChoices& c = sound_setup_choices;
  const int line = screen_font_line_height(screen_font);
  char text[96];
  screen_font.ink = colour;
  auto label_and_value = [&](int label, const char* value) {
    std::snprintf(text, sizeof text, "%s :", text_line(label));
    draw_font_text(screen_font, 0, y, text);
    y += line;
    draw_font_text(screen_font, kListWidth - font_text_width(screen_font, value), y, value);
    y += line;
  };
  label_and_value(kTextDigital, c.digital_display);
  label_and_value(kTextMusic, c.music_display);
  auto row = [&](int label, const char* value) {
    std::snprintf(text, sizeof text, "%s : %s\n", text_line(label), value);
    draw_font_text(screen_font, 0, y, text);
    y += line;
  };
  if (std::strncmp(c.digital_keyword, "NONE", 4) != 0) {
    row(kTextPort, c.port_display);
    row(kTextIrq, c.irq_display);
    row(kTextDma, c.dma_display);
  }
  if (std::strncmp(c.music_keyword, "NONE", 4) != 0) row(kTextMidi, c.midi_display);
}

// The set-up's two files, the .inf first: one unit on the disk, so the summary
// read back from the .dat always tells what the sound start-up reads from the
// .inf.
struct SetupFiles {
  // names lists both paths, .inf first, for the platform's recover and replace calls.
  char inf[64], dat[64];
  const char* names[2] = {inf, dat};
  SetupFiles() {
    sound_setup_path(inf, sizeof inf, "sndsetup.inf");
    sound_setup_path(dat, sizeof dat, "sndsetup.dat");
  }
};

void set_defaults(SoundSetupChoices& c) {
  // Zeroing first ensures every byte the .dat write copies is defined. The texts set below all fit
  // their fields.
  std::memset(&c, 0, sizeof c);
  set_field(c.digital_keyword, "NONE");
  set_field(c.music_keyword, "NONE");
  for (char* f : {c.digital_display, c.music_display, c.port_keyword, c.port_display, c.irq_keyword, c.irq_display,
                  c.dma_keyword, c.dma_display, c.midi_keyword, c.midi_display})
    std::strcpy(f, "0");
}

// The sizes of sndsetup.dat's fields, in file order.
constexpr uint8_t kFieldSizes[12] = {32, 32, 32, 32, 10, 10, 10, 10, 10, 10, 10, 10};

// Field by field, as far as the file goes: a whole field is taken, a field the
// file ends inside only when its text ends before that, and the fields past
// the end keep their values.
void read_fields(int32_t handle, SoundSetupChoices& c) {
  auto* bytes = reinterpret_cast<uint8_t*>(&c);
  uint32_t at = 0;
  for (const uint8_t size : kFieldSizes) {
    uint8_t field[32];
    const int32_t n = file_read(handle, field, size);
    if (n <= 0) return;
    // If the file ends 5 bytes into a 10-byte field, those bytes are kept only if they hold a NUL.
    // A full field is taken even without one, and load_sound_setup adds the terminators
    // afterwards.
    if (n == size || std::memchr(field, 0, size_t(n))) std::memcpy(bytes + at, field, size_t(n));
    if (n < size) return;
    at += size;
  }
}

bool write_bytes(crt::FILE* f, const void* data, size_t size) { return crt::fwrite(data, 1, size, f) == size; }

}  // namespace

void sound_setup_path(char* out, int size, const char* name) {
  // snprintf cuts the path to size and always ends it with a NUL.
  std::snprintf(out, size_t(size), "c:%s\\%s", kGameDirectory, name);
}

int load_sound_setup() {
  SoundSetupChoices& c = sound_setup_choices;
  SetupFiles files;
  // Runs before either file is opened, so the reads below see the pair as the recovery leaves it.
  pc::recover_files(files.names, 2);
  // What a set-up not yet made holds, and what no file gives.
  set_defaults(c);
  int result = 0;
  // The .inf is only tested for presence; values come from the .dat alone. The result is 1 only
  // when both files open.
  int32_t inf = file_open(files.inf, FILE_MODE_READ);
  if (inf >= 0) {
    file_close(inf);
    int32_t dat = file_open(files.dat, FILE_MODE_READ);
    if (dat >= 0) {
      read_fields(dat, c);
      file_close(dat);
      result = 1;
    }
    // Every field ends inside its buffer, whatever the file held.
    for (char* f : {c.digital_keyword, c.digital_display, c.music_keyword, c.music_display}) f[31] = 0;
    for (char* f : {c.port_keyword, c.port_display, c.irq_keyword, c.irq_display, c.dma_keyword, c.dma_display,
                    c.midi_keyword, c.midi_display})
      f[9] = 0;
  }
  // The confirmation is reset on every load, whatever the files held.
  set_field(confirm_keyword, "YES");
  set_field(confirm_display, "0");
  return result;
}

bool write_sound_setup_files() {
  const SoundSetupChoices& c = sound_setup_choices;
  char text[160];
  // The %.31s and %.9s limits hold each keyword to its field less the terminator, so the text fits
  // in 160 bytes even with fields that lack a NUL.
  std::snprintf(text, sizeof text, "SOUNDFX = %.31s %.9s %.9s %.9s\nMUSIC = %.31s %.9s 0 0 \n", c.digital_keyword,
                c.port_keyword, c.irq_keyword, c.dma_keyword, c.music_keyword, c.midi_keyword);
  SetupFiles files;
  // The lambdas capture nothing, so they convert to plain function pointers. Each returns true
  // only when every byte was written.
  auto put_text = [](crt::FILE* f, void* t) { return write_bytes(f, t, std::strlen(static_cast<char*>(t))); };
  auto put_choices = [](crt::FILE* f, void* choices) { return write_bytes(f, choices, sizeof(SoundSetupChoices)); };
  // The .inf is written in text mode and the .dat as raw bytes. Both are given to
  // pc::replace_files in one call, whose result is returned.
  const pc::FileContent contents[2] = {{files.inf, "wt", put_text, text},
                                       {files.dat, "wb", put_choices, const_cast<SoundSetupChoices*>(&c)}};
  return pc::replace_files(contents, 2);
}

void setup_choose(int row) {
  // Rows past the current list and picks after the finish are ignored.
  if (setup_step >= kSetupFinished || row < 0 || row >= list_length(setup_step)) return;
  SoundSetupChoices& c = sound_setup_choices;
  const SetupOptionRow& option = setup_options[setup_list_start[setup_step] + row];
  // A music device on the sound card gets MIDI port 388 without a MIDI step.
  auto midi_on_card = [] {
    set_field(c.midi_keyword, "388");
    set_field(c.midi_display, "388");
  };
  switch (setup_step) {
    case kSetupDigital:
      set_field(c.digital_keyword, option.keyword);
      set_field(c.digital_display, option.display);
      setup_step = kSetupMusic;
      break;
    case kSetupMusic:
      set_field(c.music_keyword, option.keyword);
      set_field(c.music_display, option.display);
      // With a digital device, port, interrupt and DMA come next, and the MIDI question waits
      // until after DMA. With neither device the choice goes straight to confirmation. With music
      // only, an external device asks for its port, and any other gets 388.
      if (!is_keyword(c.digital_keyword, "NONE")) {
        setup_step = kSetupPort;
      } else if (is_keyword(c.music_keyword, "NONE")) {
        setup_step = kSetupConfirm;
      } else if (external_midi(c.music_keyword)) {
        setup_step = kSetupMidi;
      } else {
        midi_on_card();
        setup_step = kSetupConfirm;
      }
      break;
    case kSetupPort:
      set_field(c.port_keyword, option.keyword);
      set_field(c.port_display, option.display);
      setup_step = kSetupIrq;
      break;
    case kSetupIrq:
      set_field(c.irq_keyword, option.keyword);
      set_field(c.irq_display, option.display);
      setup_step = kSetupDma;
      break;
    case kSetupDma:
      set_field(c.dma_keyword, option.keyword);
      set_field(c.dma_display, option.display);
      if (external_midi(c.music_keyword)) {
        setup_step = kSetupMidi;
      } else {
        midi_on_card();
        setup_step = kSetupConfirm;
      }
      break;
    case kSetupMidi:
      set_field(c.midi_keyword, option.keyword);
      set_field(c.midi_display, option.display);
      setup_step = kSetupConfirm;
      break;
    case kSetupConfirm:
      set_field(confirm_keyword, option.keyword);
      set_field(confirm_display, option.display);
      // NO starts again at the digital step. The fields keep their values until they are picked
      // again.
      if (is_keyword(confirm_keyword, "YES")) {
        // A pair that cannot be written is left as it was, and the sound
        // start-up reads it: the summary shows it again, saying that the
        // choices were not saved, instead of showing what the next start
        // will not find.
        if (!write_sound_setup_files()) {
          // Reloading puts what is on disk back into the choices the summary shows.
          load_sound_setup();
          setup_not_saved = true;
        }
        setup_step = kSetupFinished;
      } else {
        setup_step = kSetupDigital;
      }
      break;
  }
}

void open_setup_screen() {
  fade_palette(nullptr, 16, 0);
  load_screen_files(setup_data_files, kSetupSprites);
  load_screen_picture("data/screens/gconfig.dat", "data\\screens\\gconfig.pal");
  init_screen_font(screen_font, screen_font_tables[0], front_end_palette->get());
  screen_font.mode &= uint16_t(~kFontOutline);
  front_end_pointer_image(front_end_screen);
  // The loaded picture in the work buffer becomes the visible background.
  if (screen_buffer->get() && work_buffer->get()) copy_lines_320(work_buffer->get(), screen_buffer->get(), 200);
  present_frame_320();
  if (front_end_palette->get()) fade_palette(front_end_palette->get(), 32, 0);
  front_end_flags |= kFrontEndScreenLoaded;
  // Clears any press still pending when the screen opens, so it is not taken as a pick.
  front_end_buttons &= uint16_t(~(kLeftPressed | kRightPressed));
}

void close_setup_screen() {
  front_end_blank_screen();
  release_screen_font(0);
  screen_font = ScreenFont{};  // its glyphs go with the files
  free_screen_files(setup_data_files, kSetupSprites);
  front_end_flags &= uint8_t(~kFrontEndScreenLoaded);
}

void draw_setup_panel() {
  push_text_window();
  set_text_window(kListLeft, kListTop, kListWidth, kListHeight);
  const uint8_t* palette = front_end_palette->get();
  // The colours are the palette entries nearest to fixed RGB values, or 0 without a palette.
  const uint8_t normal = palette ? find_nearest_colour(palette, 38, 34, 25) : 0;
  const uint8_t hovered = palette ? find_nearest_colour(palette, 32, 30, 23) : 0;
  const uint8_t first = palette ? find_nearest_colour(palette, 30, 24, 17) : 0;
  if (setup_step < kSetupFinished) {
    const int pitch = row_pitch();
    const int rows = list_length(setup_step);
    for (int r = 0; r < rows; ++r) {
      // Row 0 always uses the first colour, even while hovered.
      screen_font.ink = r == 0 ? first : r == setup_hover_row ? hovered : normal;
      const char* text = setup_options[setup_list_start[setup_step] + r].display;
      // In the confirmation list the table's YES and NO are replaced by the game's text lines.
      if (setup_step == kSetupConfirm) text = text_line(r == 0 ? kTextYes : kTextNo);
      draw_font_text(screen_font, 0, r * pitch, text);
    }
    // At confirmation the summary is drawn under the two rows.
    if (setup_step == kSetupConfirm) draw_summary(16, first);
    set_text_window(66, 43, 84, 14);
    screen_font.ink = first;
    draw_font_text(screen_font, 1, 1, text_line(kStepPrompts[setup_step]));
  } else {
    draw_summary(0, first);
    if (setup_not_saved) {
      set_text_window(66, 43, 84, 14);
      screen_font.ink = first;
      draw_font_text(screen_font, 1, 1, kNotSavedText);
    }
    draw_sprite(554, 224, sprite_row(setup_sprites, setup_sprites_end, kSetupFinishButton));
  }
  pop_text_window();
  // The modulo keeps any value of controller_choice inside the 7 entries.
  const ControllerChoice& choice = controller_choices[controller_choice % 7];
  draw_sprite(int16_t(2 * choice.x), int16_t(2 * choice.y), sprite_row(setup_sprites, setup_sprites_end, choice.sprite));
}

// Draws a calibration prompt: the background at the current mode's resolution, the set-up panel,
// then the prompt sprite.
void show_joystick_prompt(int16_t x, int16_t y, const SpriteRow* sprite) {
  const bool low = screen_mode_flags & kScreenMode320;
  if (screen_buffer->get() && work_buffer->get()) {
    if (low) copy_lines_320(work_buffer->get(), screen_buffer->get(), 200);
    else copy_lines_640(work_buffer->get(), screen_buffer->get(), uint16_t(kWorkBufferSize / 640));
  }
  draw_setup_panel();
  if (low) {
    draw_sprite(x, y, sprite);
    present_frame_320();
  } else {
    draw_sprite_hi(x, y, sprite);
    present_frame_640();
  }
}

void configure_input_devices(uint8_t flags) {
  // The devices are rebuilt from the flags alone. A digital stick takes precedence over the analog
  // kinds.
  input_devices = 0;
  // While a stick steers, the mouse is switched off.
  auto stick_takes_over = [] {
    // The pointer device is reset only when calibration left a joystick bit in input_devices and
    // the pointer is active.
    if ((input_devices & kInputJoysticks) && pointer_active)
      front_end_shell_calls.pointer_device_reset();
  };
  if (flags & kInputDigitalJoystick) {
    joystick_calibrate_center(sprite_row(setup_sprites, setup_sprites_end, kSetupPromptCentre));
    stick_takes_over();
  } else if (flags & (kInputAnalogJoystick | kInputAnalogJoystick4)) {
    joystick_calibrate(sprite_row(setup_sprites, setup_sprites_end, kSetupPromptCorner),
                       sprite_row(setup_sprites, setup_sprites_end, kSetupPromptOpposite),
                       sprite_row(setup_sprites, setup_sprites_end, kSetupPromptCentre), flags);
    stick_takes_over();
  }
  // The headset counts only when vfx1_init returns 1.
  if ((flags & kInputHeadset) && vfx1_init() == 1) {
    input_devices |= kInputHeadset;
    world->headset_present = 1;
  }
}

void sound_setup_screen() {
  if (!(front_end_flags & kFrontEndScreenLoaded)) open_setup_screen();
  // Halving brings the pointer into the 320 x 200 coordinates of the rectangles.
  const int x = front_end_pointer_x / 2, y = front_end_pointer_y / 2;

  bool leave = false;
  if (key_down[scan::kEscape]) {
    // Escape is cleared so the same press does not act again later.
    key_down[scan::kEscape] = 0;
    leave = true;
  } else if ((front_end_buttons & (kLeftPressed | kRightPressed)) && setup_step == kSetupFinished &&
             inside(x, y, kFinishLeft, kFinishTop, kFinishRight, kFinishBottom)) {
    leave = true;
  }

  const bool in_list = inside(x, y, kListLeft, kListTop, kListRight, kListBottom);
  if (in_list) {
    if (setup_step == kSetupFinished) {
      // On the summary, a click in the list starts the choices again. The press is consumed so the
      // block below does not also read it.
      if (front_end_buttons & kLeftPressed) {
        setup_step = kSetupDigital;
        setup_not_saved = false;
        front_end_buttons &= uint16_t(~kLeftPressed);
      }
    } else {
      // A font too flat to give a row pitch was refused at load; with none
      // loaded no row lies under the pointer.
      const int pitch = row_pitch();
      // With pitch 10, a pointer 35 pixels below the list top is over row 3. Rows past the list
      // end are refused by setup_choose.
      setup_hover_row = pitch > 0 ? uint8_t(std::min((y - kListTop) / pitch, kNoHoverRow - 1)) : kNoHoverRow;
    }
  } else {
    setup_hover_row = kNoHoverRow;
  }

  if (front_end_buttons & kLeftPressed) {
    // A press is consumed whatever it lands on.
    left_button_clicked = 0;
    front_end_buttons &= uint16_t(~kLeftPressed);
    if (inside(x, y, kControllerLeft, kControllerTop, kControllerRight, kControllerBottom)) {
      // The choice cycles 0, 1, 2, 4, 6 and back to 0; entries 3 and 5 are never chosen.
      do controller_choice = uint8_t((controller_choice + 1) % 7);
      while (controller_choice == 3 || controller_choice == 5);
    } else if (in_list && setup_step < kSetupFinished && setup_hover_row != kNoHoverRow) {
      setup_choose(setup_hover_row);
    }
  }

  // The whole frame is redrawn each call, leaving included.
  if (screen_buffer->get() && work_buffer->get()) copy_lines_320(work_buffer->get(), screen_buffer->get(), 200);
  draw_setup_panel();
  present_frame_320();

  if (leave) {
    // The controller is applied only on leaving. Sound is started only the first time the screen
    // is left.
    configure_input_devices(controller_choices[controller_choice % 7].flags);
    close_setup_screen();
    if (!(front_end_flags & kFrontEndSoundStarted)) {
      front_end_shell_calls.sound_startup();
      front_end_flags |= kFrontEndSoundStarted;
    }
    front_end_screen = kScreenDemoInfo;
    front_end_buttons &= uint16_t(~(kLeftPressed | kRightPressed));
  }
}

}  // namespace flight
