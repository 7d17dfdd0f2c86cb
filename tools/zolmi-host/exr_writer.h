#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zhost {

// A four-channel float image (R, G, B, A), rows top to bottom.
struct FloatImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<float> rgba;  // width * height * 4 values
};

// Whether this build writes OpenEXR: builds without OpenEXR (the MinGW
// cross build) refuse the commands that need it.
bool canWriteExr();

// Writes `image` as a float32 RGBA OpenEXR file to `stream`. Returns an empty
// string, or the image library's reason for failing.
std::string writeExr(std::FILE* stream, const FloatImage& image);

}  // namespace zhost
