#pragma once

#include <cstdint>

namespace zhost {

// A 5 x 7 bitmap font of capital letters, digits, '-' and '.', for the test
// chart's labels. Other characters are blank.
inline constexpr int kGlyphColumns = 5;
inline constexpr int kGlyphRows = 7;

// True when the glyph of `c` has ink at (column, row), row 0 at the top.
bool glyphInk(char c, int column, int row);

}  // namespace zhost
