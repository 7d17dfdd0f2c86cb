#include "tools/zolmi-host/film_mapping.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "host_api/zolmi_camera.h"
#include "host_api/zolmi_parameters.h"
#include "host_api/zolmi_plugin_interface.h"
#include "host_kit/frame_scope.h"
#include "host_kit/platform.h"
#include "host_kit/plugin_instance.h"
#include "host_kit/plugin_library.h"
#include "host_kit/recording_camera.h"
#include "tools/zolmi-host/number_text.h"
#include "tools/zolmi-host/tool_error.h"

namespace zhost {

namespace {

using Point = hostkit::RecordingCamera::Point;

// What the wrapped camera was asked for while the plug-in mapped some
// points in one frame: one point per input point, in order, when the plug-in
// is a film transform.
struct Mapped {
    std::vector<Point> points;
    std::size_t inputs = 0;
    bool oneRayPerPoint() const { return points.size() == inputs; }
};

// Sends `points` through the instance's camera during one frame of width x
// height, one at a time (computeRay) or as one bundle (computeRays; at most
// kMaxBundlePoints of them).
Mapped mappedByPlugin(const hostkit::PluginInstance& instance, std::int32_t width,
                      std::int32_t height, const std::vector<Point>& points, bool bundled) {
    hostkit::RecordingCamera wrapped;
    hostkit::RendererRecords records(&wrapped, width, height);
    const hostkit::platform::PluginCallScope call(
        "frame (frameBegin, computeRay, computeRays, frameEnd)");
    hostkit::FrameScope frame(instance.iface(), records.renderer);
    ZUtils::ZolmiCamera* camera = records.view.activeCamera;
    if (camera != nullptr) {
        if (bundled) {
            double xs[ZUtils::kMaxBundlePoints];
            double ys[ZUtils::kMaxBundlePoints];
            ZUtils::PointBundle bundle{0};
            for (const Point& p : points) {
                xs[bundle.pointCount] = p.x;
                ys[bundle.pointCount] = p.y;
                ++bundle.pointCount;
            }
            camera->computeRays(&bundle, xs, ys, 0, 0, false);
        } else {
            for (const Point& p : points) {
                camera->computeRay(p.x, p.y, 0, 0, 0, 0, 0, 0, 0, 0);
            }
        }
    }
    frame.end();
    return {std::move(wrapped.points), points.size()};
}

std::string notOneRayPerPoint(const Mapped& mapped) {
    return "the plug-in asked the wrapped camera for " + std::to_string(mapped.points.size()) +
           " rays for " + std::to_string(mapped.inputs) +
           " points; expected one per point, as a film transform asks";
}

// The pixels that solve the map: the frame's corners at (0, 0), (W, 0) and
// (0, H). Their differences are the map's columns, scaled by W and H.
std::vector<Point> solvingPoints(std::int32_t width, std::int32_t height) {
    return {{0.0, 0.0}, {static_cast<double>(width), 0.0}, {0.0, static_cast<double>(height)}};
}

Affine2D solvedFrom(const std::vector<Point>& q, std::int32_t width, std::int32_t height) {
    const double w = width;
    const double h = height;
    Affine2D map{};
    map.m[0][0] = (q[1].x - q[0].x) / w;
    map.m[0][1] = (q[2].x - q[0].x) / h;
    map.m[0][2] = q[0].x;
    map.m[1][0] = (q[1].y - q[0].y) / w;
    map.m[1][1] = (q[2].y - q[0].y) / h;
    map.m[1][2] = q[0].y;
    map.m[2][2] = 1.0;
    return map;
}

// The map solved from the plug-in, or nothing when it does not answer one
// ray per point (then `mapped` says what it did).
std::optional<FilmMapping> solvedMapping(const hostkit::PluginInstance& instance,
                                         std::int32_t width, std::int32_t height, Mapped& mapped) {
    mapped = mappedByPlugin(instance, width, height, solvingPoints(width, height), false);
    if (!mapped.oneRayPerPoint()) {
        return std::nullopt;
    }
    FilmMapping mapping;
    mapping.width = width;
    mapping.height = height;
    mapping.wrappedFromOutput = solvedFrom(mapped.points, width, height);
    mapping.outputFromWrapped = inverseOf(mapping.wrappedFromOutput);
    return mapping;
}

bool sameValue(const ZUtils::ZolmiPluginParameter& a, const ZUtils::ZolmiPluginParameter& b) {
    if (a.kind() == ZUtils::ZolmiParameterKind::Bool) {
        return a.boolValue() == b.boolValue();
    }
    // Bit patterns: a NaN is its own value here, and -0 is not 0.
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    const float fa = a.floatValue();
    const float fb = b.floatValue();
    std::memcpy(&x, &fa, sizeof x);
    std::memcpy(&y, &fb, sizeof y);
    return x == y;
}

std::string valueText(const ZUtils::ZolmiPluginParameter& p) {
    if (p.kind() == ZUtils::ZolmiParameterKind::Bool) {
        return p.boolValue() ? "true" : "false";
    }
    return shortestDecimal(p.floatValue());
}

// One parameter that differs from its default: its value and its default.
struct Changed {
    ZUtils::ZolmiPluginParameter value;
    ZUtils::ZolmiPluginParameter byDefault;
};

// Puts the instance's parameters back to the values they had when it was
// made, whatever happens between.
class RestoredParameters {
public:
    RestoredParameters(const hostkit::PluginInstance& instance, const std::vector<Changed>& changed)
        : instance_(instance), changed_(changed) {}
    ~RestoredParameters() {
        for (Changed c : changed_) {
            instance_.iface()->setParameter(&c.value);
        }
    }
    RestoredParameters(const RestoredParameters&) = delete;
    RestoredParameters& operator=(const RestoredParameters&) = delete;

private:
    const hostkit::PluginInstance& instance_;
    const std::vector<Changed>& changed_;
};

// The parameters to blame for a map without an inverse. With every
// parameter that differs from its default put back to the default, the map
// has one; the values then return one at a time, finite ones first, each in
// the schema's order, and each under which the map loses its inverse again
// is named and put back to its default once more. The instance ends with the
// values it started with.
std::string whyNoInverse(const hostkit::RegisteredClass& cls,
                         const hostkit::PluginInstance& instance, std::int32_t width,
                         std::int32_t height) {
    std::vector<Changed> changed;
    for (const ZUtils::ZolmiParameterInfo* info : cls.parameters()) {
        const ZUtils::ZolmiPluginParameter* current = instance.iface()->getParameter(info->name);
        if (current == nullptr || current->kind() != info->kind) {
            continue;
        }
        const ZUtils::ZolmiPluginParameter byDefault =
            info->kind == ZUtils::ZolmiParameterKind::Bool
                ? ZUtils::ZolmiPluginParameter::makeBool(info->name, info->defaultBool)
                : ZUtils::ZolmiPluginParameter::makeFloat(info->name, info->defaultFloat);
        if (!sameValue(*current, byDefault)) {
            changed.push_back({*current, byDefault});
        }
    }
    const RestoredParameters restored(instance, changed);
    const auto invertible = [&] {
        Mapped mapped;
        const std::optional<FilmMapping> mapping = solvedMapping(instance, width, height, mapped);
        return mapping && mapping->outputFromWrapped;
    };
    for (Changed c : changed) {
        instance.iface()->setParameter(&c.byDefault);
    }
    // Finite values come back first, so that a non-finite value is named
    // rather than a finite one (a turn) that lets it reach the map.
    std::vector<Changed> order = changed;
    std::stable_partition(order.begin(), order.end(), [](const Changed& c) {
        return c.value.kind() == ZUtils::ZolmiParameterKind::Bool ||
               std::isfinite(c.value.floatValue());
    });
    std::string why;
    if (invertible()) {
        for (Changed c : order) {
            instance.iface()->setParameter(&c.value);
            if (!invertible()) {
                why += (why.empty() ? "" : ", ") + std::string(c.value.name()) + " is " +
                       valueText(c.value);
                instance.iface()->setParameter(&c.byDefault);
            }
        }
    }
    return why.empty() ? "its determinant is 0 or overflows in double precision" : why;
}

// 8 units in the last place of the largest coordinate involved: the input,
// the result or the frame size. The map and the plug-in's step-by-step
// arithmetic reach a point by different roundings, a few units apart; a
// wrong entry or a mapping that is not affine is off by far more.
double ulpBound(const Point& in, const Point& out, std::int32_t width, std::int32_t height) {
    const double scale =
        std::max({std::fabs(in.x), std::fabs(in.y), std::fabs(out.x), std::fabs(out.y),
                  static_cast<double>(width), static_cast<double>(height)});
    const double ulp = std::nextafter(scale, std::numeric_limits<double>::infinity()) - scale;
    return 8.0 * ulp;
}

}  // namespace

FilmMapping solveFilmMapping(const hostkit::RegisteredClass& cls,
                             const hostkit::PluginInstance& instance, std::int32_t width,
                             std::int32_t height) {
    Mapped mapped;
    std::optional<FilmMapping> mapping = solvedMapping(instance, width, height, mapped);
    if (!mapping) {
        throw ToolError(notOneRayPerPoint(mapped));
    }
    if (!mapping->outputFromWrapped) {
        mapping->whyNoInverse = whyNoInverse(cls, instance, width, height);
    }
    return *mapping;
}

void checkFilmMappingIsAffine(const hostkit::PluginInstance& instance, const FilmMapping& mapping) {
    // A grid over the frame and a margin around it, the corners among them.
    constexpr double kFractions[] = {-0.25, 0.0, 0.5, 1.0, 1.25};
    std::vector<Point> points;
    for (double fy : kFractions) {
        for (double fx : kFractions) {
            points.push_back({fx * mapping.width, fy * mapping.height});
        }
    }
    for (bool bundled : {false, true}) {
        const Mapped mapped =
            mappedByPlugin(instance, mapping.width, mapping.height, points, bundled);
        if (!mapped.oneRayPerPoint()) {
            throw ToolError(notOneRayPerPoint(mapped));
        }
        for (std::size_t i = 0; i < points.size(); ++i) {
            const Point& p = points[i];
            const Point& q = mapped.points[i];
            Point m{};
            mapping.wrappedFromOutput.apply(p.x, p.y, m.x, m.y);
            const double bound = ulpBound(p, q, mapping.width, mapping.height);
            if (!(std::fabs(m.x - q.x) <= bound && std::fabs(m.y - q.y) <= bound)) {
                throw ToolError("the plug-in's mapping is not affine: " +
                                std::string(bundled ? "computeRays" : "computeRay") + " maps (" +
                                shortestDecimal(p.x) + ", " + shortestDecimal(p.y) + ") to (" +
                                shortestDecimal(q.x) + ", " + shortestDecimal(q.y) +
                                "), the matrix solved from the frame's corners to (" +
                                shortestDecimal(m.x) + ", " + shortestDecimal(m.y) +
                                "); it has no matrix");
            }
        }
    }
}

FilmMapping deriveFilmMapping(const hostkit::RegisteredClass& cls,
                              const hostkit::PluginInstance& instance, std::int32_t width,
                              std::int32_t height) {
    FilmMapping mapping = solveFilmMapping(cls, instance, width, height);
    if (mapping.outputFromWrapped) {
        checkFilmMappingIsAffine(instance, mapping);
    }
    return mapping;
}

void refuseDegenerateMapping(const hostkit::RegisteredClass& cls,
                             const hostkit::PluginInstance& instance, std::int32_t width,
                             std::int32_t height) {
    Mapped mapped;
    const std::optional<FilmMapping> mapping = solvedMapping(instance, width, height, mapped);
    if (!mapping || mapping->outputFromWrapped) {
        return;
    }
    throw ToolError("the transform has no inverse on a " + std::to_string(width) + " x " +
                    std::to_string(height) +
                    " frame: " + whyNoInverse(cls, instance, width, height) +
                    " (--allow-degenerate renders it anyway)");
}

}  // namespace zhost
