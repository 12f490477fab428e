#include "raster/fill.hpp"
