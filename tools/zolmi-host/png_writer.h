#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/zolmi-host/renderer.h"

namespace zhost {

// The widest and the tallest image the PNG writer takes. libpng refuses a
// side longer than 1,000,000 pixels unless told otherwise; every build keeps
// to that limit, so that the same image size is refused on every platform.
inline constexpr std::int32_t kMaxPngSide = 1000000;

// The memory the writer needs besides the image itself for a width x height
// image: libpng's row pointers and row buffers, or the stored writer's copy
// of the image data. Counted before rendering, against the tool's memory cap.
std::uint64_t pngWriterBytes(std::int32_t width, std::int32_t height);

// Writes `image` as an 8-bit RGB PNG to `stream`. Returns an empty string, or
// the reason for failing: the system's text for a failed write ("No space left
// on device"), libpng's for anything else.
std::string writePng(std::FILE* stream, const Image& image);

}  // namespace zhost
