/*
 * Checks that a film-transforming camera maps ray positions bit for bit as the mapping functions
 * do and forwards them to the camera it wraps. A fixture points the camera at a frame record and a
 * recording camera; tests change the cells or the frame in place, make calls, then read the
 * recorded arguments. Mapping must be right whether or not formSetup ran for the present inputs.
 * The recordings pile up across calls, so tests that count them inside a loop clear them first.
 * Separate cases cover a camera that wraps nothing and the absence of heap allocation.
 */
#include "camera_film_trans/film_trans_camera.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "host_kit/null_camera.h"
#include "host_kit/recording_camera.h"
#include "tests/support/bits.h"
#include "tests/support/counting_allocator.h"
#include "tests/support/film_params.h"
#include "tests/support/reference_cases.h"

namespace {

using hostkit::RecordingCamera;
using testing_support::sameBits;
using ZUtils::FrameRecord;
using ZUtils::PointBundle;

// A camera bound to a recording wrapped camera and a 640 x 480 frame.
class BoundCamera : public ::testing::Test {
protected:
    // Binds by address, so a test can change the frame or the wrapped camera's answers later and
    // the next call sees it. No setup is formed here; tests that depend on one call formSetup
    // themselves.
    BoundCamera() {
        camera.frameRecord = &frame;
        camera.wrappedCamera = &wrapped;
        camera.params = filmtrans::kDefaultFilmParams;
    }
    // Declared before the camera, the frame and wrapped camera outlive it, since members are
    // destroyed in reverse order.
    FrameRecord frame{testing_support::kReferenceWidth, testing_support::kReferenceHeight};
    RecordingCamera wrapped;
    FilmTransCamera camera;
};

// With the setup formed for the cells, as the instance forms it, and with
// the cells changed behind its back, which the calls see and map afresh.
TEST_F(BoundCamera, RayRequestsReachTheWrappedCameraAtTheReferencePoints) {
    for (const auto& c : testing_support::referenceCases()) {
        for (const bool formed : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (formed ? ", setup formed" : ", setup stale"));
            // In the second pass the setup is formed for the defaults and the cells are replaced
            // afterwards. The expected bits are the same in both passes, so the setup may save
            // work but may not alter a result.
            camera.params = formed ? c.params : filmtrans::kDefaultFilmParams;
            camera.formSetup(frame.width, frame.height);
            camera.params = c.params;
            // The assertions below expect exactly one recorded call, so the previous pass must
            // leave nothing behind.
            wrapped.rayCalls.clear();
            wrapped.raysCalls.clear();
            camera.computeRay(c.x, c.y, 0, 0, 0, 0, 0, 0, 0, 0);
            ASSERT_EQ(1U, wrapped.rayCalls.size());
            EXPECT_TRUE(sameBits(c.singleX, wrapped.rayCalls[0].x));
            EXPECT_TRUE(sameBits(c.singleY, wrapped.rayCalls[0].y));

            PointBundle bundle{1};
            camera.computeRays(&bundle, &c.x, &c.y, 0, 0, false);
            ASSERT_EQ(1U, wrapped.raysCalls.size());
            // The batch call has its own expected values: single and batch mapping are separate
            // computations and need not agree in the last bit.
            EXPECT_TRUE(sameBits(c.batchX, wrapped.raysCalls[0].mappedXs[0]));
            EXPECT_TRUE(sameBits(c.batchY, wrapped.raysCalls[0].mappedYs[0]));
        }
    }
}

// The setup formed for one set of inputs must not serve another that differs
// in any bit: each change below, made after the setup was formed, changes
// the mapping, and both calls must map as the forms do with the new inputs.
// A zero of the other sign compares equal to the formed one as a number, and
// a NaN unequal to itself; the comparison is of bits.
TEST_F(BoundCamera, AFormedSetupServesOnlyTheBitsItWasFormedFor) {
    struct Change {
        const char* name;
        float postscale;  // before the change
        // Captureless lambdas convert to this plain function pointer, so a row holds the change
        // itself and the loop applies it at the chosen moment.
        void (*apply)(filmtrans::FilmParams& cells, FrameRecord& frame);
    };
    const Change changes[] = {
        {"a translation", 0.8F, [](filmtrans::FilmParams& p, FrameRecord&) { p.transx = 0.5F; }},
        {"the rotation", 0.8F, [](filmtrans::FilmParams& p, FrameRecord&) { p.rotation = -0.25F; }},
        {"the order flag", 0.8F,
         [](filmtrans::FilmParams& p, FrameRecord&) { p.rot_before_trans = 0; }},
        {"a zero postscale of the other sign", 0.0F,
         [](filmtrans::FilmParams& p, FrameRecord&) { p.postscale = -p.postscale; }},
        {"the width", 0.8F, [](filmtrans::FilmParams&, FrameRecord& f) { f.width = 1280; }},
        {"the height", 0.8F, [](filmtrans::FilmParams&, FrameRecord& f) { f.height = 960; }},
    };
    const double x = 100.0;
    const double y = 50.0;
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        // Assigned in place, because the camera holds the address of this object. It also undoes
        // the width or height an earlier row changed.
        frame = FrameRecord{640, 480};
        // Rotation and translation are both nonzero here because their order makes a difference
        // only when both act; with either at zero, the order flag row would change nothing.
        camera.params = testing_support::paramsWith({{"postscale", change.postscale},
                                                     {"transy", 0.25F},
                                                     {"pivotx", 0.1F},
                                                     {"rotation", 0.5F}});
        camera.formSetup(frame.width, frame.height);
        const filmtrans::FilmPoint before =
            filmtrans::wrappedFromOutput(x, y, frame.width, frame.height, camera.params);
        change.apply(camera.params, frame);
        const filmtrans::FilmPoint after =
            filmtrans::wrappedFromOutput(x, y, frame.width, frame.height, camera.params);
        // Guards the test itself: if a change left the mapping alone, a camera still using the old
        // setup would pass the checks below.
        ASSERT_FALSE(sameBits(before.x, after.x) && sameBits(before.y, after.y));
        double batchX = 0;
        double batchY = 0;
        // The single-point result cannot serve as the expectation for computeRays, so the scalar
        // batch form is run on the same point with the changed inputs.
        filmtrans::wrappedFromOutputBatchScalar(&x, &y, 1, frame.width, frame.height, camera.params,
                                                &batchX, &batchY);

        wrapped.rayCalls.clear();
        wrapped.raysCalls.clear();
        // No formSetup between the change and this call: the camera has to notice the difference
        // by itself.
        camera.computeRay(x, y, 0, 0, 0, 0, 0, 0, 0, 0);
        PointBundle bundle{1};
        camera.computeRays(&bundle, &x, &y, 0, 0, false);
        ASSERT_EQ(1U, wrapped.rayCalls.size());
        ASSERT_EQ(1U, wrapped.raysCalls.size());
        EXPECT_TRUE(sameBits(after.x, wrapped.rayCalls[0].x));
        EXPECT_TRUE(sameBits(after.y, wrapped.rayCalls[0].y));
        EXPECT_TRUE(sameBits(batchX, wrapped.raysCalls[0].mappedXs[0]));
        EXPECT_TRUE(sameBits(batchY, wrapped.raysCalls[0].mappedYs[0]));
    }
}

TEST_F(BoundCamera, BundlesOfEverySizeMapEachPointLikeTheBatchForm) {
    std::mt19937_64 rng(42);
    // The range reaches beyond the 640 x 480 frame on all sides, so positions outside the image
    // are mapped as well. The fixed seed gives the same points in each run with the same library.
    std::uniform_real_distribution<double> coord(-50.0, 700.0);
    camera.params = testing_support::everyParameterSet();
    // 64 is the largest bundle accepted, as the test for oversized bundles shows with 65. An empty
    // bundle is still forwarded, once. Odd and even counts are both covered.
    for (std::uint32_t n : {0U, 1U, 2U, 3U, 63U, 64U}) {
        SCOPED_TRACE("bundle of " + std::to_string(n));
        std::vector<double> xs(n), ys(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            xs[i] = coord(rng);
            ys[i] = coord(rng);
        }
        const std::vector<double> xsBefore = xs, ysBefore = ys;
        wrapped.raysCalls.clear();
        // A different answer for each size, 1000 for the empty bundle up to 1064 for 64 points, so
        // a result left from the previous round cannot pass.
        wrapped.raysResult = static_cast<std::int32_t>(1000 + n);
        PointBundle bundle{n};
        const std::int32_t result = camera.computeRays(&bundle, xs.data(), ys.data(), 0, 0, false);
        EXPECT_EQ(static_cast<std::int32_t>(1000 + n), result);
        ASSERT_EQ(1U, wrapped.raysCalls.size());
        const auto& call = wrapped.raysCalls[0];
        EXPECT_EQ(&bundle, call.bundle);
        // The wrapped camera must get other arrays than the caller's, since mapping in place would
        // overwrite the input.
        EXPECT_NE(xs.data(), call.xs);
        EXPECT_NE(ys.data(), call.ys);
        // Each expected point is computed alone, as a batch of one. The result for a point may
        // therefore not depend on its position in the bundle or on its neighbours.
        for (std::uint32_t i = 0; i < n; ++i) {
            double ex = 0;
            double ey = 0;
            filmtrans::wrappedFromOutputBatchScalar(&xs[i], &ys[i], 1, 640, 480, camera.params, &ex,
                                                    &ey);
            ASSERT_TRUE(sameBits(ex, call.mappedXs[i])) << "point " << i;
            ASSERT_TRUE(sameBits(ey, call.mappedYs[i])) << "point " << i;
        }
        EXPECT_EQ(xsBefore, xs);  // the caller's arrays are only read
        EXPECT_EQ(ysBefore, ys);
    }
}

TEST_F(BoundCamera, OversizedBundleIsRefusedWithoutForwarding) {
    std::vector<double> xs(65, 1.0), ys(65, 1.0);
    PointBundle bundle{65};
    // A nonzero answer from the wrapped camera, so the 0 expected below can only be the refusal.
    wrapped.raysResult = 9;
    EXPECT_EQ(0, camera.computeRays(&bundle, xs.data(), ys.data(), 1, 2, true));
    // Read as a signed number this count would be -1 and slip under a limit of 64. It also far
    // exceeds the 65 values in the arrays, so the refusal has to come before any point is read.
    bundle.pointCount = std::numeric_limits<std::uint32_t>::max();
    EXPECT_EQ(0, camera.computeRays(&bundle, xs.data(), ys.data(), 1, 2, true));
    EXPECT_TRUE(wrapped.raysCalls.empty());
}

TEST_F(BoundCamera, PassThroughArgumentsAndResultsTravelUnchanged) {
    // Both 32-bit halves are nonzero and differ, so a context cut to 32 bits or with its halves
    // swapped would show.
    const std::uint64_t context = 0xFEDCBA9876543210ULL;
    wrapped.rayResult = std::numeric_limits<std::int32_t>::min();
    EXPECT_EQ(std::numeric_limits<std::int32_t>::min(),
              camera.computeRay(1, 2, context, 0xFFFFFFFFU, 0, 1, 0x80000000U, 5, 6, 7));
    ASSERT_EQ(1U, wrapped.rayCalls.size());
    const auto& ray = wrapped.rayCalls[0];
    EXPECT_EQ(context, ray.context);
    // Values with the top bit set reveal a signed or narrowing conversion, and the varied order
    // reveals swapped arguments.
    const std::uint32_t expectedArgs[7] = {0xFFFFFFFFU, 0, 1, 0x80000000U, 5, 6, 7};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(expectedArgs[i], ray.args[i]) << "argument " << i;
    }

    double x = 3;
    double y = 4;
    PointBundle bundle{1};
    wrapped.raysResult = -12345;
    EXPECT_EQ(-12345, camera.computeRays(&bundle, &x, &y, 0xDEADBEEFU, 0x01234567U, true));
    ASSERT_EQ(1U, wrapped.raysCalls.size());
    EXPECT_EQ(0xDEADBEEFU, wrapped.raysCalls[0].a);
    EXPECT_EQ(0x01234567U, wrapped.raysCalls[0].b);
    EXPECT_TRUE(wrapped.raysCalls[0].flag);

    wrapped.queryAResult = -7;
    EXPECT_EQ(-7, camera.queryA());
    const ZUtils::CameraPair pair{0xAAAAAAAAU, 0x55555555U};
    wrapped.mapPairResult = ZUtils::CameraPair{11, 22};
    const ZUtils::CameraPair answered = camera.mapPair(pair);
    // Compares addresses: the wrapped camera must receive the caller's own pair, not a copy of it.
    EXPECT_EQ(&pair, wrapped.mapPairArgument);
    EXPECT_EQ(11U, answered.first);
    EXPECT_EQ(22U, answered.second);

    camera.notifyA(1);
    camera.notifyB(0xFFFFFFFFU);
    camera.notifyC(3);
    camera.notifyD(0x80000000U);
    ASSERT_EQ(4U, wrapped.notifications.size());
    // Letter and value are checked together, so a notification sent to the wrong method or out of
    // order fails.
    const char which[4] = {'A', 'B', 'C', 'D'};
    const std::uint32_t values[4] = {1, 0xFFFFFFFFU, 3, 0x80000000U};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(which[i], wrapped.notifications[i].which);
        EXPECT_EQ(values[i], wrapped.notifications[i].value);
    }
}

TEST_F(BoundCamera, QueryBAndGetTripleNeverAskTheWrappedCamera) {
    EXPECT_EQ(0, camera.queryB(1, 2, 3));
    const ZUtils::CameraTriple t = camera.getTriple();
    EXPECT_EQ(1.0F, t.a);
    EXPECT_EQ(1.0F, t.b);
    EXPECT_EQ(1.0F, t.c);
    EXPECT_EQ(0, wrapped.queryBCalls);
    EXPECT_EQ(0, wrapped.getTripleCalls);
}

TEST(FilmTransCameraUnbound, AnswersTheFallbacksWithoutReadingFrameOrBundle) {
    FilmTransCamera camera;
    camera.wrappedCamera = nullptr;
    // A frame record and bundle that would crash if read.
    camera.frameRecord = reinterpret_cast<FrameRecord*>(alignof(FrameRecord));
    // Non-null and aligned but no real object, so a null check inside the camera could not hide a
    // read.
    auto* bundle = reinterpret_cast<PointBundle*>(alignof(PointBundle));
    EXPECT_EQ(0, camera.computeRay(1, 2, 3, 4, 5, 6, 7, 8, 9, 10));
    EXPECT_EQ(0, camera.computeRays(bundle, nullptr, nullptr, 1, 2, true));
    EXPECT_EQ(0, camera.queryA());
    EXPECT_EQ(0, camera.queryB(1, 2, 3));
    const ZUtils::CameraPair pair{0x12345678U, 0x9ABCDEF0U};
    // With nothing to ask, the pair comes back as it was given.
    const ZUtils::CameraPair copy = camera.mapPair(pair);
    EXPECT_EQ(pair.first, copy.first);
    EXPECT_EQ(pair.second, copy.second);
    camera.notifyA(1);
    camera.notifyB(2);
    camera.notifyC(3);
    camera.notifyD(4);
    const ZUtils::CameraTriple t = camera.getTriple();
    EXPECT_EQ(1.0F, t.a);
    EXPECT_EQ(1.0F, t.b);
    EXPECT_EQ(1.0F, t.c);
}

TEST_F(BoundCamera, ParameterChangeBetweenCallsChangesTheSecondMapping) {
    camera.computeRay(100, 50, 0, 0, 0, 0, 0, 0, 0, 0);
    // At width 640 a transx of 0.5 moves x from 100 to 260, and a transy of 0.25 moves y from 50
    // to -30. Neither this change nor the wider frame below is followed by formSetup.
    camera.params.transx = 0.5F;
    camera.params.transy = 0.25F;
    camera.computeRay(100, 50, 0, 0, 0, 0, 0, 0, 0, 0);
    frame.width = 1280;  // the frame size is read afresh too
    camera.computeRay(100, 50, 0, 0, 0, 0, 0, 0, 0, 0);
    ASSERT_EQ(3U, wrapped.rayCalls.size());
    EXPECT_TRUE(sameBits(100.0, wrapped.rayCalls[0].x));
    EXPECT_TRUE(sameBits(260.0, wrapped.rayCalls[1].x));
    EXPECT_TRUE(sameBits(-30.0, wrapped.rayCalls[1].y));
    EXPECT_FALSE(sameBits(260.0, wrapped.rayCalls[2].x));
}

TEST_F(BoundCamera, ComputeRaysAllocatesNothing) {
    std::vector<double> xs(64, 5.0), ys(64, 6.0);
    PointBundle bundle{64};
    FilmTransCamera bare;
    bare.frameRecord = &frame;
    // The recording camera would not do here, since storing its calls can allocate and would be
    // counted against the camera under test.
    hostkit::NullCamera sink;  // answers everything with 0 and allocates nothing
    bare.wrappedCamera = &sink;
    bare.params = testing_support::everyParameterSet();
    // Taken after the vectors and both cameras exist, so only the calls in the loop can raise it.
    const std::size_t before = testing_support::allocationCount();
    for (int i = 0; i < 100; ++i) {
        bare.computeRays(&bundle, xs.data(), ys.data(), 0, 0, false);
        bare.computeRay(1, 2, 0, 0, 0, 0, 0, 0, 0, 0);
    }
    EXPECT_EQ(before, testing_support::allocationCount());
}

}  // namespace
