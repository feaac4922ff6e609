/*
 * Defines the one shared RasterTarget that the triangle rasteriser draws into, kept from call to
 * call.
 */
#include "flight/render/raster_target.h"

namespace flight {

// A global, so every field starts at zero or null.
RasterTarget raster_target;

}  // namespace flight
