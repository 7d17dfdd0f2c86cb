#pragma once

// The ST-map of one frame, computed through the plug-in's own camera a block
// of rows at a time and streamed into an OpenEXR file as the rows come, so
// that the memory it takes does not grow with the height of the plate.

#include <cstdint>
#include <cstdio>
#include <string>

namespace hostkit {
class PluginInstance;
}  // namespace hostkit

namespace zhost {

struct StmapFrame {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool bottomLeft = true;    // t = 1 - y' / H, else t = y' / H
    std::int32_t threads = 1;  // computing rows and compressing them
};

// The most pixels an ST-map may have: the compositing package that applies
// a map reads it whole, 16 bytes a pixel, and 2^31 pixels (32 GiB) is beyond
// the machines that would.
inline constexpr std::uint64_t kMaxStmapPixels = std::uint64_t{1} << 31;

// Each of the two blocks of rows the writer holds (one computed while the
// other is compressed) and the rows in flight in the compressor stay within
// these many bytes, whatever the height; only the width adds to them.
inline constexpr std::uint64_t kStmapBlockBytes = std::uint64_t{8} << 20;
inline constexpr std::uint64_t kStmapCompressionBytes = std::uint64_t{32} << 20;

// Runs one frame of `instance` (frameBegin, computeRays, frameEnd) on a
// frame of frame.width x frame.height and writes its ST-map to `stream`: for
// every output pixel centre (x + 0.5, y + 0.5) the point (x', y') at which the
// plug-in asks the wrapped camera for its ray, sent row by row in bundles of
// up to 64 points, as R = x' / W, G = t, B = 0 and A = 1 inside the frame,
// 0 outside (or NaN), as float32 RGBA. The file's bytes do not depend on
// frame.threads. Raises a ToolError naming `path` when the file cannot be
// written, and one saying what the plug-in did when it does not ask for one
// ray per pixel centre.
void writeStmap(const hostkit::PluginInstance& instance, const StmapFrame& frame, std::FILE* stream,
                const std::string& path);

}  // namespace zhost
