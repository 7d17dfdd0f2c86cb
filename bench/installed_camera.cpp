/*
 * Puts a plug-in library in place for the benchmarks and gives it a cheap camera to wrap.
 * LoadedPlugin loads the library and registers its first class; InstalledCamera then makes an
 * instance from that class, sets its parameters by name and begins a frame with them. Load,
 * registration and parameter failures end the process through fail, so later steps need no error
 * paths. ConsumingCamera reduces the points it receives to a 32-bit checksum.
 */
#include "bench/installed_camera.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "camera_film_trans/film_trans_parameters.h"
#include "camera_film_trans/float_bits.h"
#include "host_api/zolmi_parameters.h"
#include "host_api/zolmi_plugin_interface.h"

namespace filmbench {
namespace {

using filmtrans::bitsOf;

// Xors the upper half into the lower before the cast drops it, so all 64 bits affect the result:
// 0x0000000100000002 gives 1 ^ 2 = 3.
std::int32_t fold(std::uint64_t bits) {
    return static_cast<std::int32_t>(bits ^ (bits >> 32));
}

[[noreturn]] void fail(const std::string& path, const char* what) {
    std::fprintf(stderr, "film_bench: plug-in library '%s': %s\n", path.c_str(), what);
    std::exit(2);
}

hostkit::PluginLibrary loadOrExit(const std::string& path) {
    try {
        return hostkit::PluginLibrary::load(path);
    } catch (const std::exception& e) {
        fail(path, e.what());
    }
}

hostkit::PluginInstance& setAll(hostkit::PluginInstance& instance, const LoadedPlugin& plugin,
                                const filmtrans::FilmParams& params) {
    // The table drives the loop: each entry holds a name and a member pointer, flagCell or
    // floatCell as isFlag says, through which the value is read from params.
    for (const FilmTransParameter& p : kFilmTransParameters) {
        ZUtils::ZolmiPluginParameter value =
            p.isFlag ? ZUtils::ZolmiPluginParameter::makeBool(p.name, params.*p.flagCell != 0)
                     : ZUtils::ZolmiPluginParameter::makeFloat(p.name, params.*p.floatCell);
        if (instance.iface()->setParameter(&value) != 1) {
            fail(plugin.path(), "refused a parameter");
        }
    }
    return instance;
}

}  // namespace

std::int32_t ConsumingCamera::computeRay(double x, double y, std::uint64_t, std::uint32_t,
                                         std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                         std::uint32_t, std::uint32_t) {
    // The shift keeps equal coordinates from cancelling: without it, x == y would always give 0.
    return fold(bitsOf(x) ^ (bitsOf(y) << 1));
}

std::int32_t ConsumingCamera::computeRays(ZUtils::PointBundle* bundle, const double* xs,
                                          const double* ys, std::uint32_t, std::uint32_t, bool) {
    const std::uint32_t n = bundle->pointCount;
    std::uint32_t i = 0;
    std::uint64_t sum = 0;
#if defined(__SSE2__)
    // Two points a load, in independent sums, so that the reads alone set the
    // pace, as they would for a camera that vectorises its ray setup.
    __m128i sums[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(),
                       _mm_setzero_si128()};
    // Takes four points a turn and leaves up to three for the scalar loop; with n = 7, points 0 to
    // 3 go here and 4 to 6 there.
    for (; i + 4 <= n; i += 4) {
        sums[0] = _mm_add_epi64(sums[0], _mm_loadu_si128(reinterpret_cast<const __m128i*>(xs + i)));
        sums[1] = _mm_add_epi64(sums[1], _mm_loadu_si128(reinterpret_cast<const __m128i*>(ys + i)));
        sums[2] =
            _mm_add_epi64(sums[2], _mm_loadu_si128(reinterpret_cast<const __m128i*>(xs + i + 2)));
        sums[3] =
            _mm_add_epi64(sums[3], _mm_loadu_si128(reinterpret_cast<const __m128i*>(ys + i + 2)));
    }
    // Different shifts keep equal sums from cancelling under xor. The result differs from the
    // scalar loop's, so checksums from builds with and without SSE2 cannot be compared.
    const __m128i all =
        _mm_xor_si128(_mm_xor_si128(sums[0], _mm_slli_epi64(sums[1], 1)),
                      _mm_xor_si128(_mm_slli_epi64(sums[2], 2), _mm_slli_epi64(sums[3], 3)));
    std::uint64_t halves[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), all);
    sum = halves[0] ^ (halves[1] << 4);
#endif
    for (; i < n; ++i) {
        sum += bitsOf(xs[i]) ^ (bitsOf(ys[i]) << 1);
    }
    return fold(sum);
}

LoadedPlugin::LoadedPlugin(const std::string& path) : library_(loadOrExit(path)) {
    try {
        // Built in the body, not the initialiser list, so that the try block catches what
        // firstClass or the registration throws.
        registered_ = std::make_unique<hostkit::RegisteredClass>(host_, library_.firstClass());
    } catch (const std::exception& e) {
        fail(path, e.what());
    }
}

// Members initialise in declaration order: instance_, records_, frame_. Calling setAll inside
// frame_'s initialiser therefore sets every parameter before the frame scope is constructed.
InstalledCamera::InstalledCamera(const LoadedPlugin& plugin, const filmtrans::FilmParams& params,
                                 std::int32_t width, std::int32_t height,
                                 ZUtils::ZolmiCamera& wrapped)
    : instance_(plugin.desc()),
      records_(&wrapped, width, height),
      frame_(setAll(instance_, plugin, params).iface(), records_.renderer) {}

}  // namespace filmbench
