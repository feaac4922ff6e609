// The roster PLAYERS.CHR, the start-up of mode, sound and pages, and the
// sprite files of the characters.
#include <cstdio>
#include <cstring>

#include "fight/character_data.h"
#include "fight/fight_engine.h"
#include "fight/sound_glue.h"
#include "platform/kits/gfx_kit.h"

namespace kelvar {

SpriteSet sprite_sets[3];
char character_names[9][10];
int32_t character_count = 8;

namespace {

// The roster's eight names of at most nine characters, one a line, take a
// few dozen bytes: no more than this is read, whatever the file's size (a
// file of one endless word was read to its end).
constexpr int kMostRosterBytes = 1024;

struct RosterReader {
  crt::FILE* f;
  int left = kMostRosterBytes;
  int get() {
    if (!f || left <= 0) return EOF;
    --left;
    return crt::fgetc(f);
  }
  void unget(int c) {
    ++left;
    crt::ungetc(c, f);
  }
};

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// One "%s\n" read: blanks skipped, a word, the blanks after it. The names
// keep their first 9 characters, the size of a roster slot.
void read_name(RosterReader& r, char* out) {
  int c;
  size_t n = 0;
  out[0] = 0;
  if (!r.f) return;
  while ((c = r.get()) != EOF && is_blank(c)) {
  }
  while (c != EOF && !is_blank(c)) {
    if (n < 9) out[n++] = char(c);
    c = r.get();
  }
  out[n] = 0;
  while (c != EOF && is_blank(c)) c = r.get();
  if (c != EOF) r.unget(c);
}

}  // namespace

void character_file(char* out, int32_t n, const char* extension) {
  const char* name = (n >= 1 && n <= 8) ? character_names[n] : "";
  std::snprintf(out, 14, "%.9s%.4s", name, extension);
}

int init_roster_and_pages() {
  gfx_set_mode(19);
  init_sound();
  RosterReader roster{crt::fopen("PLAYERS.CHR", "r")};
  for (int i = 1; i <= 8; ++i) read_name(roster, character_names[i]);
  if (roster.f) crt::fclose(roster.f);
  fighters[1].data_page = 1;
  fighters[2].data_page = 4;
  gfx_alloc_page(3);
  gfx_alloc_page(2);
  gfx_alloc_page(6);
  gfx_alloc_page(1);
  gfx_alloc_page(4);
  return 1;
}

uint16_t read_u16_le(crt::FILE* f) {
  uint8_t b[2] = {0, 0};
  crt::fread(b, 1, 2, f);
  return uint16_t(b[0] | (b[1] << 8));
}

void loadsprites(const char* file, int32_t player) {
  SpriteSet& set = sprite_sets[player];
  crt::FILE* f = crt::fopen(file, "rb");
  if (!f) {
    crt::printf("\n Damn\nCould not load converted color sprite file");
    crt::printf("\n%s", file);
    crt::exit(1);
  }
  uint16_t n = read_u16_le(f);
  crt::fseek(f, long(n) * 3, SEEK_CUR);
  uint16_t m = read_u16_le(f);
  // A file that claims more records than a set holds loads the first ones.
  if (m > kSprites) m = kSprites;
  for (int i = 1; i <= m; ++i) {
    int s = i - 1;
    uint16_t flag = read_u16_le(f);
    set.image[s] = nullptr;
    set.width[s] = set.height[s] = 0;
    if (flag != 1) continue;
    int32_t w = int32_t(read_u16_le(f)) - 1, h = int32_t(read_u16_le(f)) - 1;
    if (w < 1 || h < 1) continue;  // nothing to draw, nothing stored
    set.width[s] = w;
    set.height[s] = h;
    int size = gfx_image_size(w, h);
    set.image[s] = static_cast<uint8_t*>(crt::malloc(size_t(size)));
    if (!set.image[s]) {
      crt::printf("Error: not enough heap space in loadsprites().\n");
      crt::exit(1);
    }
    crt::fread(set.image[s], 1, size_t(size), f);
  }
  crt::fclose(f);
}

void free_sprite_set(int32_t player) {
  SpriteSet& set = sprite_sets[player];
  for (int s = 0; s < kSprites; ++s) {
    if (set.image[s]) crt::free(set.image[s]);
    set.image[s] = nullptr;
    set.width[s] = set.height[s] = 0;
  }
}

}  // namespace kelvar
