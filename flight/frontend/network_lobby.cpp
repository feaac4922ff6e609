/*
 * Runs the network lobby. Each call of network_lobby_screen opens the screen on first use, reads
 * keys and clicks to choose a level, the session word's digit and the player count, then draws the
 * places, the scrolling level list and any message and presents the frame. Start calls start_game,
 * which joins the session named by the session word and adopts player 0's level through one
 * exchange of input packets. It then checks that every player can load that level, and either sets
 * front_end_start_game or resets the places. The exported row and notice setters redraw through
 * show_progress, so progress appears while a join is under way. Back or Escape closes the lobby
 * and restores the single-player record, level and flags.
 */
#include "flight/frontend/network_lobby.h"

#include <cstdio>
#include <cstring>

#include "flight/core/file_layer.h"
#include "flight/core/input_state.h"
#include "flight/core/level_setup.h"
#include "flight/core/world.h"
#include "flight/frontend/front_end.h"
#include "flight/frontend/game_screen.h"
#include "flight/frontend/main_menu.h"
#include "flight/frontend/music.h"
#include "flight/frontend/network_session.h"
#include "flight/frontend/screen_font.h"
#include "flight/render/sprite_tables.h"
#include "flight/render/sprites.h"
#include "flight/render/video.h"

namespace flight {

LobbyRow lobby_rows[8];
uint8_t lobby_session_digit = 0;
// Set by the place figures to 2..8; places at or past it are not in use.
uint8_t lobby_player_count = 2;
int16_t lobby_scroll = 0;
int16_t lobby_hover_row = 0;
int16_t lobby_chosen_level = 0;
// While a start is busy, the pointer cycles through the images kBusyFirst to kBusyLast.
uint8_t lobby_pointer_frame = 6;

DataPointer lobby_sprites, lobby_sprites_end, lobby_sprite_data;

DataFileEntry lobby_data_files[] = {
    {"data\\screens\\pmultspr.dat", &lobby_sprite_data, nullptr, 0, 0},
    {"data\\screens\\pmultspr.tab", &lobby_sprites, &lobby_sprites_end, 0, 0},
    {"data\\screens\\sfont1.dat", &screen_font_data[1], nullptr, 0, 0},
    {"data\\screens\\sfont1.tab", &screen_font_tab[1], &screen_font_tab_end[1], 0, 0},
    {"", nullptr, nullptr, 0, 0},
};

const char* const level_names[] = {
    "Green Vale",   "Twin Rivers",  "Stone Circle", "High Moor",    "Marsh Lights",
    "Red Cliffs",   "Long Lake",    "Old Forest",   "Ash Plain",    "Ice Fields",
};
// Only the first kLobbyLevelCount levels have names; list_name numbers the rest.
const int kLobbyLevelCount = int(sizeof level_names / sizeof level_names[0]);
int16_t lobby_level_count = 0;

namespace {

const SpriteRelocation kLobbySprites[] = {
    {&lobby_sprites, &lobby_sprites_end, &lobby_sprite_data},
    {nullptr, nullptr, nullptr},
};

struct Place {
  int16_t x, y;
};
// Top-left corners of the eight player figures, in 320 x 200 pixels; draw_lobby doubles them for
// the sprite calls.
constexpr Place kPlaces[8] = {{51, 47}, {75, 45}, {100, 46}, {126, 44}, {50, 105}, {77, 101}, {102, 100}, {129, 99}};
// A click on a place's figure (320 x 200 pixels) sets how many play.
constexpr int kPlaceWidth = 17, kPlaceHeight = 26;

// Each status picks a sprite row in draw_lobby, where kStatusNone and kStatusLoaded look the same.
constexpr uint8_t kStatusNone = 0, kStatusWaiting = 1, kStatusConnected = 2, kStatusLoaded = 3;
constexpr int kListX = 173, kListY = 72, kListW = 90, kListH = 61;
constexpr int kWordX = 173, kWordY = 42, kWordW = 90, kWordH = 15;
constexpr int kPointerRow = 4;
// A message under the places (320 x 200): why the last start came to nothing.
constexpr int kMessageX = 8, kMessageY = 178;
constexpr int kBusyFirst = 6, kBusyLast = 20;

uint8_t list_colour = 0, chosen_colour = 0;
bool lobby_open = false;
char lobby_message[40] = "";

struct Box {
  int left, top, right, bottom;
  bool holds(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};
constexpr Box kCancelButton{284, 48, 303, 67};
constexpr Box kStartButton{284, 126, 303, 145};
constexpr Box kBackButton{236, 156, 256, 176};
constexpr Box kSessionWord{176, 46, 253, 58};
constexpr Box kLevelList{173, 72, 263, 133};

// The list steps two pixels less than the font's line height, and never less than one.
int list_row_height() {
  int h = screen_font_line_height(menu_font) - 2;
  return h > 0 ? h : 1;
}

// The rows of the list drawn whole: a row's glyphs are two pixels taller
// than the step between rows.
int list_rows_shown() {
  const int h = list_row_height();
  int rows = 0;
  while (rows * h + h + 2 <= kListH) ++rows;
  return rows > 0 ? rows : 1;
}

// The name of level k in the list.
const char* list_name(int k) {
  // The buffer is shared, so the returned text holds only until the next call.
  static char name[16];
  if (k < kLobbyLevelCount) return level_names[k];
  std::snprintf(name, sizeof name, "Level %d", k + 1);
  return name;
}

// Level k (kept within the list) comes into view.
int show_level(int k) {
  // An empty list gives k = -1 here, and then 0.
  if (k >= lobby_level_count) k = lobby_level_count - 1;
  if (k < 0) k = 0;
  // Scrolls the least needed, up or down, to bring k into the shown rows.
  if (k < lobby_scroll) lobby_scroll = int16_t(k);
  if (k >= lobby_scroll + list_rows_shown()) lobby_scroll = int16_t(k - list_rows_shown() + 1);
  return k;
}

void choose_level(int k) { lobby_chosen_level = int16_t(show_level(k)); }

void format_session_word() {
  std::snprintf(game_state->session_word, sizeof game_state->session_word, "VORLAN%d", lobby_session_digit);
}

void draw_session_word() {
  push_text_window();
  set_text_window(kWordX, kWordY, kWordW, kWordH);
  draw_font_text(menu_font, (kWordW - font_text_width(menu_font, game_state->session_word)) / 2, 1,
                 game_state->session_word);
  pop_text_window();
}

void show_progress() {
  // Counting a frame here lets waiting rows blink and the busy pointer advance while a join
  // reports progress.
  ++front_end_frame_count;
  if (!lobby_open) return;
  draw_lobby();
  draw_session_word();
  present_frame_320();
}

// A started game only closes the lobby. Otherwise the record kept in spare_player_a is restored
// into player 0, the level returns to lobby_level and the game leaves network mode.
void leave_lobby(bool started) {
  lobby_message[0] = 0;
  close_lobby();
  if (started) return;
  front_end_screen = kScreenMainMenu;
  std::memcpy(static_cast<void*>(&world->players[0]), &world->spare_player_a, sizeof(PlayerRecord));
  game_state->level = game_state->lobby_level;
  game_state->flags0 &= uint8_t(~kFlags0NetworkGame);
  world->local_player = 0;
}

// Nobody plays: the lobby stays, its places reset (a cancel faded it out).
void join_came_to_nothing() {
  world->local_player = 0;
  game_state->flags0 &= uint8_t(~kFlags0NetworkGame);
  reset_lobby_rows();
  // reset_lobby_rows redraws the lobby before the palette fades back in.
  if (front_end_palette->get()) fade_palette(front_end_palette->get(), 32, 0);
}

// Every player tells the others whether it can load the level player 0
// chose; when one cannot, nobody starts and every lobby says who.
bool everybody_has_the_level(int local) {
  // A player whose link fails meanwhile does not hold the others back.
  std::memset(static_cast<void*>(world->packets), 0, sizeof world->packets);
  for (InputPacket& p : world->packets) p.argument = 1;
  // Only the local packet carries this machine's own answer from level_record_loads; zero means it
  // cannot load the level.
  world->packets[local].argument = uint8_t(level_record_loads(game_state->level));
  net_exchange_turn(world->packets, sizeof(InputPacket));
  for (int i = 0; i < lobby_player_count && i < 8; ++i)
    if (world->packets[i].argument == 0) {
      // The first player lacking the level is named, numbered from 1 like the level.
      std::snprintf(lobby_message, sizeof lobby_message, "Player %d has no level %d", i + 1, game_state->level + 1);
      return false;
    }
  return true;
}

void start_game() {
  lobby_message[0] = 0;
  game_state->level = lobby_chosen_level;
  // The busy pointer appears only in the one frame show_progress presents; the flag is cleared
  // again before the join.
  front_end_flags |= kFrontEndLobbyBusy;
  lobby_pointer_frame = kBusyFirst;
  show_progress();
  world->player_count = lobby_player_count;
  front_end_flags &= uint8_t(~kFrontEndLobbyBusy);
  front_end_pointer_image(kPointerRow);
  // The join gives this machine's player index, or -1 when it came to nothing.
  int local = net_join_session(game_state->session_word, lobby_player_count);
  world->local_player = int16_t(local);
  if (local == -1) {
    // Another machine holds this one's place now; start joins afresh.
    if (net_name_lost >= 0)
      std::snprintf(lobby_message, sizeof lobby_message, "Player %d was taken by another PC", net_name_lost + 1);
    return join_came_to_nothing();
  }
  game_state->flags0 |= kFlags0NetworkGame;
  // Each machine sends its own chosen level; after the exchange, packet 0 holds player 0's.
  world->packets[local].argument = uint8_t(game_state->level);
  net_exchange_turn(world->packets, sizeof(InputPacket));
  // Everybody plays the level player 0 chose.
  game_state->level = world->packets[0].argument;
  // Escape while the others were awaited leaves the session; so does a
  // level that one of the players cannot load.
  if (net_joined && !everybody_has_the_level(local)) net_player_left(local);
  // net_joined, read after the level check, tells whether the session still stands.
  if (!net_joined) return join_came_to_nothing();
  // The packets are zeroed again before the game starts.
  std::memset(static_cast<void*>(world->packets), 0, sizeof world->packets);
  front_end_start_game = 1;
  leave_lobby(true);
}

}  // namespace

void network_lobby_init() {
  lobby_session_digit = 0;
  lobby_player_count = 2;
  lobby_scroll = 0;
  lobby_hover_row = 0;
  lobby_chosen_level = 0;
  lobby_pointer_frame = kBusyFirst;
  lobby_open = false;
  // Rows start out of use and marked loaded until reset_lobby_rows applies the player count.
  for (LobbyRow& r : lobby_rows) r = LobbyRow{0, 0, kStatusLoaded};
}

void reset_lobby_rows() {
  ++front_end_frame_count;
  for (int i = 0; i < 8; ++i) {
    // Places below the player count come into use with no status; the others keep their status but
    // are drawn as unused.
    lobby_rows[i].in_use = i < lobby_player_count;
    if (lobby_rows[i].in_use) lobby_rows[i].status = kStatusNone;
  }
  draw_lobby();
  draw_session_word();
  present_frame_320();
}

void open_lobby() {
  // Fades to black and stops the music before loading; the picture in the work buffer is copied to
  // the screen and presented before the palette fades in.
  fade_palette(nullptr, 16, 0);
  music_stop();
  load_screen_files(lobby_data_files, kLobbySprites);
  init_screen_font(menu_font, screen_font_tables[1], front_end_palette->get());
  menu_font.mode &= uint16_t(~kFontOutline);
  load_screen_picture("data\\screens\\pmulti.dat", "data\\screens\\pmulti.pal");
  if (uint8_t* picture = work_buffer->get()) std::memcpy(screen_buffer->get(), picture, kScreenPictureSize);
  present_frame_320();
  front_end_pointer_image(kPointerRow);
  if (const uint8_t* palette = front_end_palette->get()) {
    fade_palette(palette, 32, 0);
    // The list ink and the chosen level's ink are the palette entries nearest these colour
    // triples.
    list_colour = find_nearest_colour(palette, 26, 18, 13);
    chosen_colour = find_nearest_colour(palette, 63, 63, 63);
  }
  front_end_flags |= kFrontEndScreenLoaded;
  menu_font.ink = list_colour;
  format_session_word();
  lobby_level_count = int16_t(level_record_count());
  lobby_scroll = 0;
  // The level chosen on an earlier visit is kept, clamped to the current level count.
  choose_level(lobby_chosen_level);
  lobby_open = true;
  reset_lobby_rows();
}

void close_lobby() {
  fade_palette(nullptr, 16, 0);
  front_end_pointer_none();
  if (uint8_t* screen = screen_buffer->get()) std::memset(screen, 0, kScreenPictureSize);
  present_frame_320();
  release_screen_font(1);
  menu_font = ScreenFont{};
  free_screen_files(lobby_data_files, kLobbySprites);
  front_end_flags &= uint8_t(~kFrontEndScreenLoaded);
  lobby_open = false;
}

void draw_lobby() {
  // Every eighth frame the busy pointer steps on, wrapping from kBusyLast back to kBusyFirst.
  if ((front_end_frame_count & 7) == 7 && ++lobby_pointer_frame > kBusyLast) lobby_pointer_frame = kBusyFirst;
  front_end_pointer_image((front_end_flags & kFrontEndLobbyBusy) ? lobby_pointer_frame : kPointerRow);
  if (!lobby_open || !work_buffer->get() || !screen_buffer->get()) return;
  std::memcpy(screen_buffer->get(), work_buffer->get(), kScreenPictureSize);
  push_text_window();
  set_text_window(0, 0, 320, 200);
  set_clip_window(0, 0, 320, 200);
  for (int i = 0; i < 8; ++i) {
    const LobbyRow& r = lobby_rows[i];
    int row;
    // Unused places draw rows 1..8. Waiting ones draw rows 17..24 on frames with bit 0x10 set and
    // nothing on the others. Connected ones draw rows 17..24, and the rest rows 9..16.
    if (!r.in_use) row = i + 1;
    else if (r.status == kStatusWaiting) row = (front_end_frame_count & 0x10) ? i + 17 : -1;
    else if (r.status == kStatusConnected) row = i + 17;
    else row = i + 9;
    if (row < 0) continue;
    if (const SpriteRow* s = sprite_row(lobby_sprites, lobby_sprites_end, uint32_t(row)))
      draw_sprite(int16_t(kPlaces[i].x * 2), int16_t(kPlaces[i].y * 2), s);
  }
  set_text_window(kListX, kListY, kListW, kListH);
  const int h = list_row_height();
  for (int k = lobby_scroll, row = 0; k < lobby_level_count && row < list_rows_shown(); ++k, ++row) {
    // The chosen level is drawn in chosen_colour and every other shown level in list_colour, each
    // centred in the list.
    menu_font.ink = k == lobby_chosen_level ? chosen_colour : list_colour;
    draw_font_text(menu_font, (kListW - font_text_width(menu_font, list_name(k))) / 2, row * h, list_name(k));
  }
  if (lobby_message[0]) {
    set_text_window(0, 0, 320, 200);
    menu_font.ink = chosen_colour;
    draw_font_text(menu_font, kMessageX, kMessageY, lobby_message);
  }
  pop_text_window();
  menu_font.ink = list_colour;
}

void network_wait_notice(int player) {
  // Outside the lobby the wait is shown on the game screen instead.
  if (lobby_open) return lobby_set_row_status(player);
  draw_network_wait(player);
  present_frame();
}

void lobby_set_row_status(int i) {
  if (i >= 0 && i < 8) lobby_rows[i].status = kStatusWaiting;
  show_progress();
}

void lobby_set_row_connected(int i) {
  if (i >= 0 && i < 8) lobby_rows[i].status = kStatusConnected;
  show_progress();
}

void lobby_show_name_wait(int i) {
  static const char kText[] = "Waiting for the name server";
  // A negative player clears the notice only while it is still the one shown, so other messages
  // stay.
  if (i >= 0) std::snprintf(lobby_message, sizeof lobby_message, "%s", kText);
  else if (std::strcmp(lobby_message, kText) == 0) lobby_message[0] = 0;
  show_progress();
}

void lobby_set_row_free(int i) {
  if (i >= 0 && i < 8) lobby_rows[i].status = kStatusNone;
  show_progress();
}

void network_lobby_screen() {
  if (!(front_end_flags & kFrontEndScreenLoaded)) open_lobby();
  bool leave = false;
  if (key_down[scan::kEscape]) {
    key_down[scan::kEscape] = 0;
    leave = true;
  }
  // Up and Down step through the levels; a click on the last row shown
  // (or the first) also brings the next one (the one before) into view.
  for (uint8_t key : {scan::kUp, scan::kDown})
    if (key_down[key]) {
      key_down[key] = 0;
      choose_level(lobby_chosen_level + (key == scan::kUp ? -1 : 1));
    }
  // Pointer and click positions are in 640 units and are halved to the picture's 320 x 200.
  const int px = front_end_pointer_x / 2, py = front_end_pointer_y / 2;
  if (kLevelList.holds(px, py)) {
    // A pointer below the last shown row gives a hover row past list_rows_shown, which a click
    // ignores.
    lobby_hover_row = int16_t((py - kListY) / list_row_height());
    const int k = lobby_scroll + lobby_hover_row;
    if ((front_end_buttons & kLeftPressed) && lobby_hover_row < list_rows_shown() && k < lobby_level_count) {
      lobby_chosen_level = int16_t(k);
      if (lobby_hover_row == list_rows_shown() - 1) show_level(k + 1);
      if (lobby_hover_row == 0) show_level(k - 1);
    }
  }
  bool start = false;
  if (front_end_buttons & (kLeftPressed | kRightPressed)) {
    const int cx = front_end_click_x / 2, cy = front_end_click_y / 2;
    if (kCancelButton.holds(cx, cy)) {
      // polled by the network layer during a join
    } else if (kStartButton.holds(cx, cy)) {
      start = true;
    } else if (kBackButton.holds(cx, cy)) {
      leave = true;
    } else if (kSessionWord.holds(cx, cy)) {
      // Each click steps the session word's digit, with 9 wrapping to 0.
      lobby_session_digit = uint8_t((lobby_session_digit + 1) % 10);
      format_session_word();
    } else {
      for (int i = 0; i < 8; ++i) {
        int dx = cx - kPlaces[i].x, dy = cy - kPlaces[i].y;
        if (dx < 0 || dy < 0 || dx >= kPlaceWidth || dy >= kPlaceHeight) continue;
        // The first and second figures both set two players; any other figure i sets i + 1.
        lobby_player_count = uint8_t(i < 1 ? 2 : i + 1);
        reset_lobby_rows();
        break;
      }
    }
    // The click is consumed so it is not handled again on the next call.
    front_end_buttons &= uint16_t(~(kLeftPressed | kRightPressed));
  }
  // Escape or Back wins over Start in the same frame.
  if (start && !leave) {
    start_game();
    // A started game has already closed the lobby, so nothing more is drawn.
    if (front_end_start_game) return;
  }
  draw_lobby();
  draw_session_word();
  front_end_joystick_pointer(kPointerRow);
  present_frame_320();
  // The frame is presented before leaving, so the lobby shows once more before close_lobby fades
  // it out.
  if (leave) leave_lobby(false);
}

}  // namespace flight
