// Whether a set of rectangles covers a rectangle, for the invalid area.
#pragma once

#include <span>

#include "classes/Types.h"

// True when every pixel of rect lies in at least one of rects; an empty rect
// is always covered. O(n log n) in the number of rectangles.
bool CoversRect(std::span<const TRect> rects, const TRect& rect);
