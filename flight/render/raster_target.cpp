#include "flight/render/raster_target.h"

RasterTarget raster_target;
