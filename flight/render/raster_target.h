// The drawing target of the triangle rasteriser, kept between calls: the view
// window the frame presentation combines the two eye images in.
#pragma once
#include <cstdint>

namespace flight {

struct RasterTarget {
  uint8_t* buffer;     // first pixel of line 0
  uint8_t* line_base;  // buffer minus one pitch
  uint8_t* texture;    // the current 256 x 256 texture page
  int32_t pitch;       // bytes from one line to the next
  int32_t width;       // columns 0 .. width - 1 may be drawn
  int32_t height;      // lines 0 .. height - 1 may be drawn
};
extern RasterTarget raster_target;

}  // namespace flight
