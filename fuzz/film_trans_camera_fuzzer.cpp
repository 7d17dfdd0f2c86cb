// Drives a FilmTransCamera with arbitrary parameter cells, image sizes,
// points, pass-through arguments and bundle sizes (up to 200, past the 64 a
// renderer may hand over) in front of a recording camera, and checks:
//
// - nothing crashes and no buffer is overrun: the caller's coordinates live
//   in heap blocks of exactly the bundle's size, and the recording camera
//   reads every point the bundle claims from the buffers it is handed, so a
//   bundle forwarded past the camera's own buffers is a read out of bounds;
// - computeRay forwards the single-point form of the transform, and
//   computeRays the batch form, as the independent reference of the tests
//   computes them (tests/support/film_reference.h), bit for bit, with every
//   other argument and the result passed through unchanged;
// - the library's scalar batch form and every batch path this processor runs
//   (scalar, SSE2, AVX, fma) give the reference's bits for any count;
// - an unbound camera answers its fallbacks without reading the frame record
//   or the bundle (both are null then).
//
// A NaN may come out with another payload where an operation's operands are
// taken in the other order, which the transform allows; any two NaNs count
// as equal, every other value must match in all 64 bits.

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "camera_film_trans/film_batch_paths.h"
#include "camera_film_trans/film_trans_camera.h"
#include "camera_film_trans/film_trans_parameters.h"
#include "camera_film_trans/film_transform.h"
#include "host_kit/recording_camera.h"
#include "tests/support/film_reference.h"

namespace {

using hostkit::RecordingCamera;

void check(bool condition, const char* what, const char* detail = "") {
    if (!condition) {
        std::fprintf(stderr, "film_trans_camera_fuzzer: %s%s\n", what, detail);
        std::abort();
    }
}

bool sameBytes(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

bool sameValue(double a, double b) {
    if (std::isnan(a) && std::isnan(b)) {
        return true;
    }
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool samePoints(const double* expected, const double* actual, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!sameValue(expected[i], actual[i])) {
            return false;
        }
    }
    return true;
}

// Either raw bits (NaNs, infinities, subnormals included), a value in the
// range that real scenes use, or one of the edges the transform treats
// specially.
float consumeCell(FuzzedDataProvider& in) {
    static const float kEdges[] = {0.0F,
                                   -0.0F,
                                   1.0F,
                                   -1.0F,
                                   0.5F,
                                   1e-6F,
                                   std::nextafter(1e-6F, 1.0F),
                                   -std::nextafter(1e-6F, 1.0F),
                                   std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity(),
                                   std::numeric_limits<float>::quiet_NaN(),
                                   std::numeric_limits<float>::max(),
                                   std::numeric_limits<float>::denorm_min(),
                                   3.14159265F,
                                   2.0F,
                                   -0.25F,
                                   0x1p127F,
                                   0x1p-126F};
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
        case 0: {
            const auto bits = in.ConsumeIntegral<std::uint32_t>();
            float f = 0.0F;
            std::memcpy(&f, &bits, sizeof f);
            return f;
        }
        case 1:
            return in.ConsumeFloatingPointInRange<float>(-8.0F, 8.0F);
        default:
            return kEdges[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kEdges) - 1)];
    }
}

double consumeCoordinate(FuzzedDataProvider& in) {
    if (in.ConsumeBool()) {
        const auto bits = in.ConsumeIntegral<std::uint64_t>();
        double d = 0.0;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    return in.ConsumeFloatingPointInRange<double>(-4096.0, 4096.0);
}

std::int32_t consumeExtent(FuzzedDataProvider& in) {
    if (in.ConsumeBool()) {
        return in.ConsumeIntegral<std::int32_t>();
    }
    return in.ConsumeIntegralInRange<std::int32_t>(0, 8192);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);

    filmtrans::FilmParams params{};
    params.prescale = consumeCell(in);
    params.postscale = consumeCell(in);
    params.transx = consumeCell(in);
    params.transy = consumeCell(in);
    params.pivotx = consumeCell(in);
    params.pivoty = consumeCell(in);
    params.rotation = consumeCell(in);
    params.rot_before_trans = in.ConsumeBool() ? in.ConsumeIntegral<std::int32_t>() : 1;
    ZUtils::FrameRecord frame{consumeExtent(in), consumeExtent(in)};
    const bool bound = in.ConsumeIntegralInRange<int>(0, 15) != 0;
    const auto n = in.ConsumeIntegralInRange<std::uint32_t>(0, 200);
    const auto context = in.ConsumeIntegral<std::uint64_t>();
    std::uint32_t args[7];
    for (std::uint32_t& a : args) {
        a = in.ConsumeIntegral<std::uint32_t>();
    }
    const auto rayResult = in.ConsumeIntegral<std::int32_t>();
    const auto raysResult = in.ConsumeIntegral<std::int32_t>();
    const bool flag = in.ConsumeBool();
    const double x = consumeCoordinate(in);
    const double y = consumeCoordinate(in);
    // Exactly n doubles each, so that a read past the bundle is caught.
    std::vector<double> xs(n);
    std::vector<double> ys(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        xs[i] = consumeCoordinate(in);
        ys[i] = consumeCoordinate(in);
    }
    const std::vector<double> xsBefore = xs;
    const std::vector<double> ysBefore = ys;

    RecordingCamera wrapped;
    wrapped.rayResult = rayResult;
    wrapped.raysResult = raysResult;
    FilmTransCamera camera;
    camera.params = params;
    // The setup as the instance forms it, or left stale: formed for these
    // cells and then one of them changed behind its back, or never formed.
    if (in.ConsumeBool()) {
        camera.formSetup(frame.width, frame.height);
        if (in.ConsumeBool()) {
            const FilmTransParameter& cell = kFilmTransParameters[in.ConsumeIntegralInRange<int>(
                0, kFilmTransParameterCount - 1)];
            if (cell.isFlag) {
                params.*cell.flagCell = in.ConsumeIntegral<std::int32_t>();
            } else {
                params.*cell.floatCell = consumeCell(in);
            }
            camera.params = params;
        }
    }
    camera.frameRecord = bound ? &frame : nullptr;
    camera.wrappedCamera = bound ? &wrapped : nullptr;
    ZUtils::PointBundle bundle{n};

    if (!bound) {
        check(camera.computeRay(x, y, context, args[0], args[1], args[2], args[3], args[4], args[5],
                                args[6]) == 0,
              "unbound computeRay answers 0");
        check(camera.computeRays(nullptr, xs.data(), ys.data(), args[0], args[1], flag) == 0,
              "unbound computeRays answers 0");
        check(camera.queryA() == 0, "unbound queryA answers 0");
        return 0;
    }

    const std::int32_t gotRay = camera.computeRay(x, y, context, args[0], args[1], args[2], args[3],
                                                  args[4], args[5], args[6]);
    check(gotRay == rayResult, "computeRay passes the wrapped camera's result back");
    check(wrapped.rayCalls.size() == 1, "computeRay forwards once");
    const RecordingCamera::RayCall& ray = wrapped.rayCalls[0];
    const testing_support::ReferencePoint single =
        testing_support::referenceSinglePoint(x, y, frame.width, frame.height, params);
    check(sameValue(single.x, ray.x) && sameValue(single.y, ray.y),
          "computeRay forwards the single-point form");
    check(ray.context == context && std::memcmp(ray.args, args, sizeof args) == 0,
          "computeRay passes its other arguments through");

    std::vector<double> expectedXs(n);
    std::vector<double> expectedYs(n);
    testing_support::referenceBatch(xs.data(), ys.data(), n, frame.width, frame.height, params,
                                    expectedXs.data(), expectedYs.data());

    const std::int32_t gotRays =
        camera.computeRays(&bundle, xs.data(), ys.data(), args[0], args[1], flag);
    check(sameBytes(xs, xsBefore) && sameBytes(ys, ysBefore),
          "computeRays only reads the caller's coordinates");
    if (n <= ZUtils::kMaxBundlePoints) {
        check(wrapped.raysCalls.size() == 1, "computeRays forwards a bundle of up to 64 once");
        check(gotRays == raysResult, "computeRays passes the wrapped camera's result back");
    }
    for (const RecordingCamera::RaysCall& call : wrapped.raysCalls) {
        check(call.bundle == &bundle, "computeRays forwards the same bundle");
        check(call.a == args[0] && call.b == args[1] && call.flag == flag,
              "computeRays passes its other arguments through");
        check(call.xs != xs.data() && call.ys != ys.data(),
              "computeRays forwards buffers of its own");
        check(samePoints(expectedXs.data(), call.mappedXs.data(), n) &&
                  samePoints(expectedYs.data(), call.mappedYs.data(), n),
              "computeRays forwards the batch form bit for bit");
    }

    // The library's scalar batch form and every path of the batch form, for
    // any count, against the independent reference,
    // with the setup's plan (which multiplies by the exact reciprocals) and
    // with every division kept.
    filmtrans::BatchSetup setup = filmtrans::makeBatchSetup(frame.width, frame.height, params);
    std::vector<double> pathXs(n);
    std::vector<double> pathYs(n);
    filmtrans::wrappedFromOutputBatchScalar(xs.data(), ys.data(), n, frame.width, frame.height,
                                            params, pathXs.data(), pathYs.data());
    check(samePoints(expectedXs.data(), pathXs.data(), n) &&
              samePoints(expectedYs.data(), pathYs.data(), n),
          "the scalar batch form differs from the reference");
    for (const bool everyDivision : {false, true}) {
        if (everyDivision) {
            filmtrans::keepEveryDivision(setup);
        }
        for (const filmtrans::BatchPath& path : filmtrans::supportedBatchPaths()) {
            // With what the path keeps in a setup of its own (the fma path:
            // its reciprocals).
            filmtrans::BatchSetup own = setup;
            path.mapFor(own);
            path.map(own, xs.data(), ys.data(), n, pathXs.data(), pathYs.data());
            check(samePoints(expectedXs.data(), pathXs.data(), n) &&
                      samePoints(expectedYs.data(), pathYs.data(), n),
                  "the batch form differs from the reference on path ", path.name);
        }
    }
    return 0;
}
