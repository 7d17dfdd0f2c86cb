// zolmi_film._core: the plug-in's mapping for NumPy arrays. Points go through
// the plug-in's own camera (film_session.h), in the renderer's bundles of 64
// or one at a time, with the GIL released and large arrays split over
// threads. Every thread maps whole bundles that start where they would start
// on one thread, so the bits are the same for every thread count.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "zolmi_film/src/film_session.h"

namespace py = pybind11;

namespace zolmi_film {

namespace {

constexpr std::size_t kBundle = FilmSession::kBundlePoints;
// Below this many points a thread costs more than it saves.
constexpr std::size_t kMinPointsPerThread = std::size_t{16} * 1024;

// Points read through byte strides, so that any float64 layout NumPy hands
// over is read where it lies, without a copy.
struct StridedPoints {
    const char* xs;
    const char* ys;
    std::ptrdiff_t xStride;
    std::ptrdiff_t yStride;
    double x(std::size_t i) const {
        return *reinterpret_cast<const double*>(xs + static_cast<std::ptrdiff_t>(i) * xStride);
    }
    double y(std::size_t i) const {
        return *reinterpret_cast<const double*>(ys + static_cast<std::ptrdiff_t>(i) * yStride);
    }
    bool contiguous() const { return xStride == sizeof(double) && yStride == sizeof(double); }
    // The rows of a C-contiguous (N, 2) array: x and y side by side.
    bool pairs() const {
        return xStride == 2 * sizeof(double) && yStride == xStride && ys == xs + sizeof(double);
    }
    StridedPoints from(std::size_t i) const {
        const auto offset = static_cast<std::ptrdiff_t>(i);
        return {xs + offset * xStride, ys + offset * yStride, xStride, yStride};
    }
};

// Where the mapped points go: point i at xs[i * stride], ys[i * stride].
struct PointsOut {
    double* xs;
    double* ys;
    std::size_t stride;
    PointsOut from(std::size_t i) const { return {xs + i * stride, ys + i * stride, stride}; }
};

// The frames points are mapped at: none (a session without animation), one
// for all of them, or one per point.
struct PointFrames {
    std::optional<std::int64_t> one;
    const std::int64_t* each = nullptr;  // contiguous, one per point
};

using FrameArray = py::array_t<std::int64_t, py::array::c_style>;

PointFrames pointFrames(const FilmSession& session, std::optional<std::int64_t> frame,
                        const std::optional<FrameArray>& frames, std::size_t n) {
    PointFrames chosen{frame, nullptr};
    if (frames) {
        if (frames->ndim() != 1 || static_cast<std::size_t>(frames->shape(0)) != n) {
            throw py::value_error(
                "frame: expected one frame for all points or a 1-D array of "
                "one integer frame per point, " +
                std::to_string(n) + " of them");
        }
        chosen.each = frames->data();
    }
    if (session.animated() && !chosen.one && chosen.each == nullptr) {
        throw py::value_error(
            "the transform is animated: give frame= (a frame number, or one per point)");
    }
    return chosen;
}

std::size_t threadCount(std::size_t requested, std::size_t work) {
    std::size_t threads = requested;
    if (threads == 0) {
        threads = std::max(1U, std::thread::hardware_concurrency());
    }
    return std::max<std::size_t>(1, std::min(threads, work / kMinPointsPerThread));
}

// Runs body(first, last) over [0, units) split into `threads` ranges, each
// on a thread of its own (the first on the caller's), and raises the first
// error any of them raised.
template <typename Body>
void splitOverThreads(std::size_t units, std::size_t threads, const Body& body) {
    threads = std::max<std::size_t>(1, std::min(threads, units));
    if (threads == 1) {
        body(std::size_t{0}, units);
        return;
    }
    std::vector<std::exception_ptr> errors(threads);
    std::vector<std::thread> workers;
    workers.reserve(threads - 1);
    const auto run = [&](std::size_t t) {
        try {
            body(units * t / threads, units * (t + 1) / threads);
        } catch (...) {
            errors[t] = std::current_exception();
        }
    };
    for (std::size_t t = 1; t < threads; ++t) {
        workers.emplace_back(run, t);
    }
    run(0);
    for (std::thread& worker : workers) {
        worker.join();
    }
    for (const std::exception_ptr& error : errors) {
        if (error) {
            std::rethrow_exception(error);
        }
    }
}

// The x and y of `count` points side by side at `pairs` into xs and ys.
void splitPairs(const double* pairs, std::size_t count, double* xs, double* ys) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // Two points a step: half the loads and stores of one at a time.
    for (; i + 2 <= count; i += 2) {
        const __m128d first = _mm_loadu_pd(pairs + 2 * i);
        const __m128d second = _mm_loadu_pd(pairs + 2 * i + 2);
        _mm_storeu_pd(xs + i, _mm_unpacklo_pd(first, second));
        _mm_storeu_pd(ys + i, _mm_unpackhi_pd(first, second));
    }
#endif
    for (; i < count; ++i) {
        xs[i] = pairs[2 * i];
        ys[i] = pairs[2 * i + 1];
    }
}

void mapBundles(const FilmSession& session, const StridedPoints& in, std::size_t n,
                const PointsOut& out, std::size_t threads) {
    const std::size_t bundles = (n + kBundle - 1) / kBundle;
    splitOverThreads(bundles, threadCount(threads, n), [&](std::size_t first, std::size_t last) {
        double xs[kBundle];
        double ys[kBundle];
        for (std::size_t b = first; b < last; ++b) {
            const std::size_t begin = b * kBundle;
            const std::size_t count = std::min(kBundle, n - begin);
            const double* bx = xs;
            const double* by = ys;
            if (in.contiguous()) {
                bx = reinterpret_cast<const double*>(in.xs) + begin;
                by = reinterpret_cast<const double*>(in.ys) + begin;
            } else if (in.pairs()) {
                // The common layout, split two points a step rather than
                // read point by point through the byte strides.
                splitPairs(reinterpret_cast<const double*>(in.xs) + 2 * begin, count, xs, ys);
            } else {
                for (std::size_t i = 0; i < count; ++i) {
                    xs[i] = in.x(begin + i);
                    ys[i] = in.y(begin + i);
                }
            }
            session.mapBundle(bx, by, count, out.xs + begin * out.stride,
                              out.ys + begin * out.stride, out.stride);
        }
    });
}

void mapPoints(const FilmSession& session, const StridedPoints& in, std::size_t n,
               const PointsOut& out, std::size_t threads) {
    splitOverThreads(n, threadCount(threads, n), [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i) {
            session.mapPoint(in.x(i), in.y(i), out.xs[i * out.stride], out.ys[i * out.stride]);
        }
    });
}

void mapRange(const FilmSession& session, const StridedPoints& in, std::size_t n,
              const PointsOut& out, bool single, std::size_t threads) {
    if (single) {
        mapPoints(session, in, n, out, threads);
    } else {
        mapBundles(session, in, n, out, threads);
    }
}

void mapInto(const FilmSession& session, const StridedPoints& in, std::size_t n,
             const PointsOut& out, bool single, std::size_t threads, const PointFrames& frames) {
    const py::gil_scoped_release released;
    const std::unique_lock<std::mutex> held = session.hold();
    if (frames.each == nullptr) {
        if (frames.one) {
            session.enterFrame(*frames.one);
        }
        mapRange(session, in, n, out, single, threads);
        return;
    }
    // Each run of consecutive points of one frame in that frame, its bundles
    // starting at the run's first point, as zolmi-host map bundles the rows
    // of a table with a frame column.
    for (std::size_t begin = 0; begin < n;) {
        const std::int64_t frame = frames.each[begin];
        std::size_t end = begin + 1;
        while (end < n && frames.each[end] == frame) {
            ++end;
        }
        session.enterFrame(frame);
        mapRange(session, in.from(begin), end - begin, out.from(begin), single, threads);
        begin = end;
    }
}

using DoubleArray = py::array_t<double, 0>;  // any layout, never converted here

// A result array: the caller's, when it is a writeable C-contiguous float64
// array of the result's shape, else a new one.
DoubleArray resultArray(const std::optional<DoubleArray>& given,
                        const std::vector<py::ssize_t>& shape) {
    if (!given) {
        return DoubleArray(shape);
    }
    const DoubleArray& out = *given;
    bool fits = out.ndim() == static_cast<py::ssize_t>(shape.size()) && out.writeable() &&
                (out.flags() & py::array::c_style) != 0;
    for (std::size_t i = 0; fits && i < shape.size(); ++i) {
        fits = out.shape(static_cast<py::ssize_t>(i)) == shape[i];
    }
    if (!fits) {
        throw py::value_error(
            "out: expected a writeable C-contiguous float64 array of the result's shape");
    }
    return out;
}

// An (N, 2) float64 array of points to an (N, 2) array of mapped points.
DoubleArray mapPairs(const FilmSession& session, const DoubleArray& xy, bool single,
                     std::size_t threads, const std::optional<DoubleArray>& out,
                     std::optional<std::int64_t> frame, const std::optional<FrameArray>& frames) {
    if (xy.ndim() != 2 || xy.shape(1) != 2) {
        throw py::value_error("expected an (N, 2) array of float64 points");
    }
    const auto n = static_cast<std::size_t>(xy.shape(0));
    const PointFrames at = pointFrames(session, frame, frames, n);
    const char* base = reinterpret_cast<const char*>(xy.data());
    const StridedPoints in{base, base + xy.strides(1), xy.strides(0), xy.strides(0)};
    DoubleArray result = resultArray(out, {static_cast<py::ssize_t>(n), py::ssize_t{2}});
    double* to = result.mutable_data();
    mapInto(session, in, n, {to, to + 1, 2}, single, threads, at);
    return result;
}

// Two 1-D float64 arrays of equal length to two arrays of mapped x and y.
std::pair<DoubleArray, DoubleArray> mapColumns(const FilmSession& session, const DoubleArray& x,
                                               const DoubleArray& y, bool single,
                                               std::size_t threads,
                                               const std::optional<DoubleArray>& outX,
                                               const std::optional<DoubleArray>& outY,
                                               std::optional<std::int64_t> frame,
                                               const std::optional<FrameArray>& frames) {
    if (x.ndim() != 1 || y.ndim() != 1 || x.shape(0) != y.shape(0)) {
        throw py::value_error("expected two 1-D float64 arrays of the same length");
    }
    const auto n = static_cast<std::size_t>(x.shape(0));
    const PointFrames at = pointFrames(session, frame, frames, n);
    const StridedPoints in{reinterpret_cast<const char*>(x.data()),
                           reinterpret_cast<const char*>(y.data()), x.strides(0), y.strides(0)};
    DoubleArray toX = resultArray(outX, {static_cast<py::ssize_t>(n)});
    DoubleArray toY = resultArray(outY, {static_cast<py::ssize_t>(n)});
    mapInto(session, in, n, {toX.mutable_data(), toY.mutable_data(), 1}, single, threads, at);
    return {std::move(toX), std::move(toY)};
}

// The ST-map of zolmi-host stmap: every pixel centre through computeRays in
// bundles of up to 64 along its row, R = x'/W, G = 1 - y'/H (bottom-left
// origin) or y'/H, B = 0, A = 1 inside [0, W) x [0, H).
py::array_t<float> stmap(const FilmSession& session, bool bottomLeft, std::size_t threads,
                         std::optional<std::int64_t> frame) {
    const PointFrames at = pointFrames(session, frame, std::nullopt, 0);
    const auto width = static_cast<std::size_t>(session.width());
    const auto height = static_cast<std::size_t>(session.height());
    py::array_t<float> image(
        {static_cast<py::ssize_t>(height), static_cast<py::ssize_t>(width), py::ssize_t{4}});
    float* pixels = image.mutable_data();
    const py::gil_scoped_release released;
    const std::unique_lock<std::mutex> held = session.hold();
    if (at.one) {
        session.enterFrame(*at.one);
    }
    const double w = static_cast<double>(session.width());
    const double h = static_cast<double>(session.height());
    splitOverThreads(height, threadCount(threads, width * height),
                     [&](std::size_t firstRow, std::size_t lastRow) {
                         double xs[kBundle];
                         double ys[kBundle];
                         double mappedXs[kBundle];
                         double mappedYs[kBundle];
                         for (std::size_t row = firstRow; row < lastRow; ++row) {
                             for (std::size_t first = 0; first < width; first += kBundle) {
                                 const std::size_t count = std::min(kBundle, width - first);
                                 for (std::size_t i = 0; i < count; ++i) {
                                     xs[i] = static_cast<double>(first + i) + 0.5;
                                     ys[i] = static_cast<double>(row) + 0.5;
                                 }
                                 session.mapBundle(xs, ys, count, mappedXs, mappedYs, 1);
                                 float* out = pixels + (row * width + first) * 4;
                                 for (std::size_t i = 0; i < count; ++i, out += 4) {
                                     const double px = mappedXs[i];
                                     const double py = mappedYs[i];
                                     // Written so that a NaN point falls outside.
                                     const bool inside = px >= 0.0 && px < w && py >= 0.0 && py < h;
                                     out[0] = static_cast<float>(px / w);
                                     out[1] =
                                         static_cast<float>(bottomLeft ? 1.0 - py / h : py / h);
                                     out[2] = 0.0F;
                                     out[3] = inside ? 1.0F : 0.0F;
                                 }
                             }
                         }
                     });
    return image;
}

// The floor the map's throughput is measured against: the plug-in's own
// computeRays through the host kit over contiguous arrays into contiguous
// arrays, timed here without Python in the loop; on `threads` threads, each
// a contiguous share of the bundles, to tell what the machine gives threads
// (its memory bandwidth, its other users) from what the module costs. For
// the benchmark script alone.
double computeRaysSeconds(const FilmSession& session, const DoubleArray& x, const DoubleArray& y,
                          DoubleArray& outX, DoubleArray& outY, std::size_t threads) {
    if (x.ndim() != 1 || y.ndim() != 1 || outX.ndim() != 1 || outY.ndim() != 1 ||
        x.shape(0) != y.shape(0) || outX.shape(0) != x.shape(0) || outY.shape(0) != x.shape(0) ||
        x.strides(0) != sizeof(double) || y.strides(0) != sizeof(double) ||
        outX.strides(0) != sizeof(double) || outY.strides(0) != sizeof(double)) {
        throw py::value_error("expected four contiguous 1-D float64 arrays of the same length");
    }
    const auto n = static_cast<std::size_t>(x.shape(0));
    const double* xs = x.data();
    const double* ys = y.data();
    double* ox = outX.mutable_data();
    double* oy = outY.mutable_data();
    const std::size_t bundles = (n + kBundle - 1) / kBundle;
    threads = std::max<std::size_t>(1, std::min(threads, bundles));
    const auto share = [&](std::size_t t) {
        const std::size_t last = std::min(n, bundles * (t + 1) / threads * kBundle);
        for (std::size_t begin = bundles * t / threads * kBundle; begin < last; begin += kBundle) {
            session.mapBundle(xs + begin, ys + begin, std::min(kBundle, n - begin), ox + begin,
                              oy + begin, 1);
        }
    };
    const py::gil_scoped_release released;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (std::size_t t = 1; t < threads; ++t) {
        workers.emplace_back(share, t);
    }
    share(0);
    for (std::thread& worker : workers) {
        worker.join();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

}  // namespace zolmi_film

PYBIND11_MODULE(_core, m) {
    using zolmi_film::FilmSession;
    using zolmi_film::Library;
    m.doc() =
        "The plug-in loaded in this process through the host kit, and its mapping for NumPy "
        "arrays. The public interface is the package zolmi_film; this module is its engine.";

    static py::exception<zolmi_film::PluginFault> pluginFault(m, "PluginFault", PyExc_RuntimeError);
    // pybind11's translator type takes the pointer by value.
    // NOLINTNEXTLINE(performance-unnecessary-value-param)
    py::register_exception_translator([](std::exception_ptr error) {
        try {
            if (error) {
                std::rethrow_exception(error);
            }
        } catch (const zolmi_film::MissingError& e) {
            PyErr_SetString(PyExc_FileNotFoundError, e.what());
        } catch (const zolmi_film::LoadError& e) {
            PyErr_SetString(PyExc_OSError, e.what());
        } catch (const zolmi_film::SettingError& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        } catch (const zolmi_film::PluginFault& e) {
            pluginFault(e.what());
        }
    });

    m.attr("PLUGIN_FILE_NAME") = zolmi_film::pluginFileName();
    m.def("resolve_plugin", &zolmi_film::resolvePlugin, py::arg("path"), py::arg("defaults"),
          "The plug-in library to load by the host kit loader's rules: path when not empty, "
          "else the first entry of ZOLMI_PLUGIN_PATH that holds it, else the first of defaults "
          "that exists; FileNotFoundError naming what was searched.");

    py::class_<zolmi_film::ParameterInfo>(m, "ParameterInfo",
                                          "A parameter as the class registered it with the host.")
        .def_readonly("name", &zolmi_film::ParameterInfo::name)
        .def_readonly("is_bool", &zolmi_film::ParameterInfo::isBool)
        .def_readonly("default_float", &zolmi_film::ParameterInfo::defaultFloat)
        .def_readonly("default_bool", &zolmi_film::ParameterInfo::defaultBool)
        .def_readonly("description", &zolmi_film::ParameterInfo::description);
    py::class_<zolmi_film::ClassInfo>(m, "ClassInfo", "A plug-in class of the library.")
        .def_readonly("name", &zolmi_film::ClassInfo::name)
        .def_readonly("id", &zolmi_film::ClassInfo::id)
        .def_readonly("parameters", &zolmi_film::ClassInfo::parameters);

    py::class_<Library, std::shared_ptr<Library>>(
        m, "Library", "A plug-in library loaded in this process (probe it in a child first).")
        .def_static("load", &Library::load, py::arg("path"),
                    "Loads the library at path in this process (probe it in a child first): "
                    "FileNotFoundError when it is missing, OSError when it is refused.")
        .def_property_readonly("path", &Library::path)
        .def_property_readonly("name", &Library::name)
        .def_property_readonly("description", &Library::description)
        .def("classes", &Library::classes, "Every class the library hands over.");

    py::class_<FilmSession>(m, "Session",
                            "One instance of the library's first class, its parameters set, "
                            "during one frame of width x height pixels.")
        .def(
            py::init([](std::shared_ptr<Library> library, std::int32_t width, std::int32_t height,
                        const std::vector<std::pair<std::string, std::string>>& settings,
                        const std::string& animationFile,
                        const std::vector<std::pair<
                            std::string, std::vector<std::tuple<std::int64_t, std::string, bool>>>>&
                            curves) {
                std::vector<zolmi_film::Setting> list;
                list.reserve(settings.size());
                for (const auto& s : settings) {
                    list.push_back({s.first, s.second});
                }
                zolmi_film::AnimationText animation;
                animation.file = animationFile;
                for (const auto& [name, keys] : curves) {
                    std::vector<zolmi_film::KeyText> keyTexts;
                    for (const auto& [frame, value, step] : keys) {
                        keyTexts.push_back({frame, value, step});
                    }
                    animation.curves.emplace_back(name, std::move(keyTexts));
                }
                return std::make_unique<FilmSession>(std::move(library), width, height, list,
                                                     animation);
            }),
            py::arg("library"), py::arg("width"), py::arg("height"), py::arg("settings"),
            py::arg("animation_file") = std::string(),
            py::arg("curves") = std::vector<
                std::pair<std::string, std::vector<std::tuple<std::int64_t, std::string, bool>>>>(),
            "settings: (name, text) pairs; animation_file: an animation file in zolmi-host's "
            "--anim forms, or curves: (name, [(frame, text, step), ...]) pairs.")
        .def_property_readonly("width", &FilmSession::width)
        .def_property_readonly("height", &FilmSession::height)
        .def_property_readonly("animated", &FilmSession::animated)
        .def("map_pairs", &zolmi_film::mapPairs, py::arg("xy"), py::arg("single"),
             py::arg("threads"), py::arg("out") = py::none(), py::arg("frame") = py::none(),
             py::arg("frames") = py::none(),
             "Maps an (N, 2) float64 array (any strides), into `out` when given, at `frame` or "
             "at each point's entry of the int64 array `frames`.")
        .def("map_columns", &zolmi_film::mapColumns, py::arg("x"), py::arg("y"), py::arg("single"),
             py::arg("threads"), py::arg("out_x") = py::none(), py::arg("out_y") = py::none(),
             py::arg("frame") = py::none(), py::arg("frames") = py::none(),
             "Maps two 1-D float64 arrays of equal length (any strides), into out_x and out_y "
             "when given, at `frame` or at each point's entry of `frames`.")
        .def("stmap", &zolmi_film::stmap, py::arg("bottom_left"), py::arg("threads"),
             py::arg("frame") = py::none(),
             "The (H, W, 4) float32 ST-map of zolmi-host stmap, at `frame`.")
        .def("compute_rays_seconds", &zolmi_film::computeRaysSeconds, py::arg("x"), py::arg("y"),
             py::arg("out_x"), py::arg("out_y"), py::arg("threads") = 1,
             "Benchmark floor: seconds of the plain computeRays loop over contiguous arrays, "
             "split over `threads` threads.");
}
