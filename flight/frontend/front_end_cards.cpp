#include "flight/frontend/front_end_cards.h"

#include <cstdio>
#include <cstring>

#include "flight/core/file_layer.h"
#include "flight/core/input_state.h"
#include "flight/frontend/flic_player.h"
#include "flight/frontend/front_end.h"
#include "flight/frontend/music.h"
#include "flight/frontend/screen_font.h"
#include "flight/frontend/sound_effects.h"
#include "flight/render/video.h"

namespace flight {

DataFileEntry card_data_files[] = {
    {"data\\screens\\sfont3.dat", &screen_font_data[3], nullptr, 0, 0},
    {"data\\screens\\sfont3.tab", &screen_font_tab[3], &screen_font_tab_end[3], 0, 0},
    {"data\\screens\\sfont1.dat", &screen_font_data[1], nullptr, 0, 0},
    {"data\\screens\\sfont1.tab", &screen_font_tab[1], &screen_font_tab_end[1], 0, 0},
    {"", nullptr, nullptr, 0, 0},
};

namespace {

// The full-colour title font is drawn as sprites: its table is relocated as
// theirs are, doubled in 320 x 200.
const SpriteRelocation kTitleFontTable[] = {
    {&screen_font_tab[3], &screen_font_tab_end[3], &screen_font_data[3]},
    {nullptr, nullptr, nullptr},
};

struct Card {
  const char* title;
  const char* lines;  // lines ended by "\n"
  uint32_t ticks;     // the opening animation's time included
  bool table;  // the lines are a table of two columns, set as one block
  const char* animation = nullptr;  // played before the card, a key or a click skips it
  const CueRow* cue = nullptr;
};

// The title's opening: its music and the front end's bell and chime, and
// its two subtitle lines when no sound device runs.
const CueRow kTitleCue[] = {
    {0, 'A', 12, 0},  // 10 frames a second
    {0, 'B', 0, 0},   {0, 'E', 13, 0}, {0, 'z', 2, 0},  // a level's tune, looping
    {2, 'O', 0, 0},   {2, 'Q', 1, 0},  {4, 'S', 3, 0},  // the bell
    {8, 'R', 2, 0},   {11, 'T', 2, 0},                   // the chime, rung until stopped
    {12, 'K', 0, 0},  {13, 'Q', 2, 0}, {14, 's', 3, 0},
    {20, 'S', 0, 0},  {22, 'P', 0, 0}, {22, 'X', 0, 0},  // all quiet for the card
    {kCueEnd, 0, 0, 0},
};

const Card kTitleCard = {
    "VORLAN",
    "A wizard on a flying vorlan,\n"
    "a land to win with mana\n"
    "and rival wizards in the air.\n"
    "\n"
    "Choose New game in the menu\n"
    "and take to the sky.\n",
    kTitleCardTicks,
    false,
    "intro\\title.dat",
    kTitleCue,
};

const Card kHelpCard = {
    "HOW TO FLY",
    "Mouse         steer\n"
    "Buttons       cast the spells\n"
    "Up, Down      faster, slower\n"
    "Enter         the spell book\n"
    "P             pause\n"
    "F1, F2        sound, music\n"
    "Esc           leave the level\n"
    "Shift+Q       leave the game\n",
    kHelpCardTicks,
    true,
};

const Card kClosingCard = {
    "WELL DONE",
    "Every land of Vorlan is yours.\n"
    "The rival wizards bow\n"
    "to the master of mana.\n"
    "\n"
    "Thank you for flying.\n",
    kClosingCardTicks,
    false,
};

ScreenFont title_font, card_font;
uint32_t card_started = 0;


// The card's picture with its texts, into the work buffer.
void compose_card(const Card& card) {
  if (!work_buffer->get()) return;
  DrawIntoWorkBuffer into_picture;
  set_clip_window(0, 0, 320, 200);
  set_text_window(0, 0, 320, 200);
  // The title in 640 units (the full-colour font's), centred; the lines
  // below it in 320 x 200 pixels.
  const int title_width = font_text_width(title_font, card.title);
  draw_font_text(title_font, (640 - title_width) / 2, 36, card.title);
  const int line = screen_font_line_height(card_font);
  char text[64];
  int y = 64;
  for (const char* p = card.lines; *p;) {
    const char* end = std::strchr(p, '\n');
    size_t n = end ? size_t(end - p) : std::strlen(p);
    if (n >= sizeof text) n = sizeof text - 1;
    std::memcpy(text, p, n);
    text[n] = 0;
    const int width = font_text_width(card_font, card.table ? card.lines : text);
    draw_font_text(card_font, (320 - width) / 2, y, text);
    y += line;
    p = end ? end + 1 : p + n;
  }
}

void open_card(const Card& card) {
  fade_palette(nullptr, 16, 0);
  load_screen_files(card_data_files, kTitleFontTable);
  load_screen_picture("data\\screens\\scard.dat", "data\\screens\\scard.pal");
  init_screen_font(title_font, screen_font_tables[3], front_end_palette->get());
  title_font.mode = kFontFullColour;
  init_screen_font(card_font, screen_font_tables[1], front_end_palette->get());
  if (const uint8_t* palette = front_end_palette->get()) {
    card_font.ink = find_nearest_colour(palette, 63, 58, 40);
    card_font.outline = find_nearest_colour(palette, 0, 0, 0);
  }
  compose_card(card);
  if (screen_buffer->get() && work_buffer->get())
    std::memcpy(screen_buffer->get(), work_buffer->get(), kScreenPictureSize);
  present_frame_320();
  front_end_pointer_image(front_end_screen);
  if (front_end_palette->get()) fade_palette(front_end_palette->get(), 32, 0);
  front_end_flags |= kFrontEndScreenLoaded;
  front_end_buttons &= uint16_t(~(kLeftPressed | kRightPressed));
  last_scan_code = 0;
  card_started = tick_count;
}

void close_card() {
  front_end_blank_screen();
  release_screen_font(1);
  title_font = card_font = ScreenFont{};  // their glyphs go with the files
  free_screen_files(card_data_files, kTitleFontTable);
  front_end_flags &= uint8_t(~kFrontEndScreenLoaded);
  front_end_buttons &= uint16_t(~(kLeftPressed | kRightPressed));
  last_scan_code = 0;
  front_end_screen = kScreenMainMenu;
}

void play_card_animation(const Card& card) {
  std::snprintf(flic_file_name, sizeof flic_file_name, "%s", card.animation);
  flic_frame_callback = nullptr;
  play_flic(1, 1, card.cue);
  // Skipped by a key, it may have left its subtitles, tune or sounds on.
  subtitles_close();
  music_stop();
  sound_stop_all_samples();
}

// One frame of a card: it stays until a click, a key pressed or its time.
void card_screen(const Card& card) {
  if (!(front_end_flags & kFrontEndScreenLoaded)) {
    // The animation's time counts toward the card's; the fades do not.
    const uint32_t started = tick_count;
    if (card.animation) play_card_animation(card);
    const uint32_t played = tick_count - started;
    open_card(card);
    card_started -= played;
  }
  if (screen_buffer->get() && work_buffer->get())
    std::memcpy(screen_buffer->get(), work_buffer->get(), kScreenPictureSize);
  present_frame_320();
  const bool key = last_scan_code != 0 && last_scan_code < 0x80;
  if ((front_end_buttons & (kLeftPressed | kRightPressed)) || key || tick_count - card_started >= card.ticks)
    close_card();
}

}  // namespace

void title_card_screen() { card_screen(kTitleCard); }
void help_card_screen() { card_screen(kHelpCard); }
void closing_card_screen() { card_screen(kClosingCard); }

}  // namespace flight
