#pragma once

#include <cstdio>
#include <string>

#include "tools/zolmi-host/renderer.h"

namespace zhost {

// Writes `image` as an 8-bit RGB PNG to `stream`. Returns an empty string, or
// libpng's reason for failing.
std::string writePng(std::FILE* stream, const Image& image);

}  // namespace zhost
