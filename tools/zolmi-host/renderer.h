#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "host_api/zolmi_renderer.h"
#include "tools/zolmi-host/image_file.h"

namespace zhost {

struct RenderSettings {
    std::int32_t samples = 1;  // N: N x N stratified samples per pixel
    std::int32_t threads = 1;
    // Called now and then from the calling thread with the share done, 0..1.
    std::function<void(double)> progress;
};

// Renders the frame of `renderer` (its frame record gives the image size)
// as an RGB image of the mean of each pixel's samples, in the colours the
// scene's shading gives (sRGB display values from 0 to 1), through the renderer's active camera,
// which must answer RenderBundle requests: pixel (i, j) is sampled at (i + 0.5, j + 0.5) with one
// sample, or at the centres of an N x N grid of cells with N x N samples. Points go to computeRays
// in bundles of up to kMaxBundlePoints, from `threads` threads at once. Raises a ToolError when the
// camera does not shade every point it was handed or raises an error.
Image renderFrame(const ZUtils::ZolmiRenderer& renderer, const RenderSettings& settings);

}  // namespace zhost
