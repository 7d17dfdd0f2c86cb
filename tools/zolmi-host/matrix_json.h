#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/zolmi-host/film_matrix.h"

namespace zhost {

// What `zolmi-host matrix` reports about one parameter set and frame.
struct MatrixReport {
    std::int32_t width;
    std::int32_t height;
    Affine2D wrappedFromOutput;
    std::optional<Affine2D> outputFromWrapped;  // none when the transform collapses
    std::string whyNoInverse;                   // set when there is no inverse
    std::optional<std::int64_t> frame;          // set for one frame of --frames
};

// Whether this build can write JSON: builds without nlohmann-json (the
// MinGW cross build) print the text form only.
bool canWriteJson();

// The report as one JSON object and a newline. Numbers are the shortest
// decimals that read back as the same doubles; a NaN or an infinity, which
// JSON cannot hold, is null.
std::string matrixJson(const MatrixReport& report);

}  // namespace zhost
