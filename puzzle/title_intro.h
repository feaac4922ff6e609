// The title sequence, the level introduction and their display helpers.
#pragma once
#include <cstdint>

#include "platform/kits/crt.h"

namespace ztxb {

void title_sequence();
// Reads TITLE.DAT: the palette goes into the game palette and the song into
// the music's song buffer; the frames come back in one block of 64,000 bytes
// each, the sprites as an array of pointers.
void read_title_file(int* frame_count, int* sprite_count, uint8_t** frames, uint8_t*** sprites,
                     uint8_t** overlay);
void free_title_pictures(int sprite_count, uint8_t* frames, uint8_t** sprites, uint8_t* overlay);
void level_intro(int level);
uint8_t* scale_picture_down(const uint8_t* picture, int width, int height, double scale, int* out_width,
                            int* out_height);
void render_zoom_view(uint8_t* target, const uint8_t* picture, int width, int height, int32_t centre_x,
                      int32_t centre_y, int32_t scale);
void set_display_start(uint16_t offset);

// What the level introduction reads from MISC.DAT.
struct IntroPictures {
  uint8_t* picture = nullptr;  // the intro picture, width x height
  int width = 0, height = 0;
  uint8_t* level_picture = nullptr;  // 184 x 132
  uint8_t* palette = nullptr;        // 768 DAC values of the level picture
};
// Level n's pictures (n 1..37); a damaged MISC.DAT ends the program with its message.
void read_intro_pictures(int level, IntroPictures* out);
// Its two parts, from an open MISC.DAT.
void read_intro_picture(crt::FILE* f, IntroPictures* out);
void read_level_picture(crt::FILE* f, int level, IntroPictures* out);
void free_intro_pictures(IntroPictures* pictures);

// The point of the intro picture a level zooms to, in full-size pixels.
int intro_centre_x(int level);
int intro_centre_y(int level);

}  // namespace ztxb
