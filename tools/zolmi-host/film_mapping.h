#pragma once

// The film transform of a loaded plug-in instance as one affine map in
// pixels, derived from the plug-in itself: points are mapped through the
// instance's own camera during a frame, as the renderer maps them, and the
// map is solved from what the wrapped camera is asked for. The tool holds no
// copy of the transform; a change in the plug-in shows here at once.

#include <cstdint>
#include <optional>
#include <string>

#include "tools/zolmi-host/film_matrix.h"

namespace hostkit {
class PluginInstance;
class RegisteredClass;
}  // namespace hostkit

namespace zhost {

// The affine map of one instance's parameter set on a width x height frame.
struct FilmMapping {
    std::int32_t width = 0;
    std::int32_t height = 0;
    Affine2D wrappedFromOutput{};               // output pixel to wrapped camera pixel
    std::optional<Affine2D> outputFromWrapped;  // none when the map is degenerate
    // Set when there is no inverse: the parameters whose values make it so
    // ("prescale is 0", "transx is nan"), found by putting values back to
    // their defaults one at a time.
    std::string whyNoInverse;
};

// Maps the three pixels (0, 0), (W, 0) and (0, H), which span the frame,
// through the instance's camera in one frame of width x height (its
// frameBegin, computeRay for each, frameEnd) and solves the affine map from
// them in double precision, with its inverse; when there is none, names the
// parameters to blame from the class's schema. Raises a ToolError when the
// plug-in does not ask the wrapped camera for exactly one ray per point.
FilmMapping solveFilmMapping(const hostkit::RegisteredClass& cls,
                             const hostkit::PluginInstance& instance, std::int32_t width,
                             std::int32_t height);

// Checks `mapping` against the plug-in at further points in and around the
// frame, one at a time (computeRay) and in one bundle (computeRays): each
// must agree within 8 units in the last place of the largest coordinate
// involved. Raises a ToolError naming the first point off by more: then the
// plug-in's mapping is not affine and has no matrix.
void checkFilmMappingIsAffine(const hostkit::PluginInstance& instance, const FilmMapping& mapping);

// solveFilmMapping and, for a map with an inverse, checkFilmMappingIsAffine.
FilmMapping deriveFilmMapping(const hostkit::RegisteredClass& cls,
                              const hostkit::PluginInstance& instance, std::int32_t width,
                              std::int32_t height);

// For render and stmap, before anything is written, at every frame: raises
// a ToolError naming the parameters when the instance's mapping on a width x
// height frame is not finite or has no inverse, the test matrix applies,
// and says that --allow-degenerate renders it anyway. A plug-in that does
// not answer each point with one ray of the wrapped camera has no film
// mapping to judge and passes.
void refuseDegenerateMapping(const hostkit::RegisteredClass& cls,
                             const hostkit::PluginInstance& instance, std::int32_t width,
                             std::int32_t height);

}  // namespace zhost
