// The software mouse pointer: drawn straight into video memory by the mouse
// handler at interrupt time, and folded into every frame copy while the main
// loop holds it frozen.
#pragma once
#include <cstdint>

#include "flight/core/input_state.h"

namespace flight {

struct SpriteRow;

constexpr uint8_t kPointerTransparent = 254;
constexpr uint32_t kPointerBufferSize = 4096;  // the image and the saved background each
extern uint8_t* pointer_image;       // 64 x 64, stride 64
extern uint8_t* pointer_background;  // stride = the drawn width
extern uint16_t pointer_image_width, pointer_image_height;
extern int32_t pointer_drawn_offset;
extern int16_t pointer_drawn_width, pointer_drawn_height;
extern uint16_t pointer_bank;
extern uint16_t pointer_saved_bank;

void pointer_erase_on_screen();
void pointer_draw_on_screen();
void pointer_freeze();
void pointer_unfreeze();
void set_pointer_image(const SpriteRow* sprite);

}  // namespace flight
