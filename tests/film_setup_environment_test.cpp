// A setup is formed in the default floating-point environment whatever the
// forming thread's is: its bits, the sine and cosine of the rotation
// included, depend on its inputs alone, and the thread's environment is the
// same afterwards.

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

#include "camera_film_trans/film_batch_paths.h"
#include "camera_film_trans/film_transform.h"
#include "tests/support/bits.h"
#include "tests/support/film_params.h"

namespace {

using filmtrans::BatchSetup;
using filmtrans::bitsOf;
using filmtrans::FilmParams;
using testing_support::paramsWith;

std::string hexBits(double d) {
    char text[32];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bitsOf(d)));
    return text;
}

std::uint32_t floatBitsOf(float f) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

#if defined(__SSE2__) || defined(_M_X64)

// A thread's environment: rounding direction and MXCSR's flush bits (0x8000
// flushes subnormal results to zero, 0x40 reads subnormal operands as zero).
struct Environment {
    const char* name;
    int rounding;
    unsigned flush;
};

const std::vector<Environment>& otherEnvironments() {
    static const std::vector<Environment> environments = {
        {"upward", FE_UPWARD, 0},
        {"downward", FE_DOWNWARD, 0},
        {"toward zero", FE_TOWARDZERO, 0},
        {"to nearest, flush to zero", FE_TONEAREST, 0x8000},
        {"to nearest, denormals are zero", FE_TONEAREST, 0x40},
        {"to nearest, both", FE_TONEAREST, 0x8040},
        {"upward, both", FE_UPWARD, 0x8040},
        {"toward zero, both", FE_TOWARDZERO, 0x8040},
    };
    return environments;
}

// Runs `f` with the thread in `env`, and puts the test's environment back.
template <class F>
void inEnvironment(const Environment& env, F f) {
    const unsigned saved = _mm_getcsr();
    ASSERT_EQ(0, std::fesetround(env.rounding));
    _mm_setcsr((_mm_getcsr() & ~0x8040U) | env.flush);
    f();
    _mm_setcsr(saved);
}

// The MXCSR that `env` sets from the default one, flags aside.
unsigned controlOf(const Environment& env) {
    unsigned csr = 0;
    inEnvironment(env, [&csr] { csr = _mm_getcsr(); });
    return csr & 0xFFC0U;
}

// Every value of two batch setups that a path reads, bit for bit; the lanes
// of the fused multiply-add path from where each setup's own begin.
::testing::AssertionResult sameSetup(const BatchSetup& want, const BatchSetup& got) {
    const struct {
        const char* name;
        double want;
        double got;
    } values[] = {
        {"outputWidth", want.outputWidth, got.outputWidth},
        {"outputHeight", want.outputHeight, got.outputHeight},
        {"aspect", want.aspect, got.aspect},
        {"postscale", want.postscale, got.postscale},
        {"prescale", want.prescale, got.prescale},
        {"transx", want.transx, got.transx},
        {"transyFilmV", want.transyFilmV, got.transyFilmV},
        {"pivotx", want.pivotx, got.pivotx},
        {"pivotyFilmV", want.pivotyFilmV, got.pivotyFilmV},
        {"sin", want.sin, got.sin},
        {"cos", want.cos, got.cos},
        {"reciprocal.outputWidth", want.reciprocal.outputWidth, got.reciprocal.outputWidth},
        {"reciprocal.outputHeight", want.reciprocal.outputHeight, got.reciprocal.outputHeight},
        {"reciprocal.postscale", want.reciprocal.postscale, got.reciprocal.postscale},
        {"reciprocal.aspect", want.reciprocal.aspect, got.reciprocal.aspect},
        {"reciprocal.prescale", want.reciprocal.prescale, got.reciprocal.prescale},
        {"fmaReciprocal.outputWidth", want.fmaReciprocal.outputWidth,
         got.fmaReciprocal.outputWidth},
        {"fmaReciprocal.outputHeight", want.fmaReciprocal.outputHeight,
         got.fmaReciprocal.outputHeight},
        {"fmaReciprocal.postscale", want.fmaReciprocal.postscale, got.fmaReciprocal.postscale},
        {"fmaReciprocal.aspect", want.fmaReciprocal.aspect, got.fmaReciprocal.aspect},
        {"fmaReciprocal.prescale", want.fmaReciprocal.prescale, got.fmaReciprocal.prescale},
        {"aspectSin", want.aspectSin, got.aspectSin},
        {"wrappedPerFilmU", want.wrappedPerFilmU, got.wrappedPerFilmU},
        {"wrappedPerFilmV", want.wrappedPerFilmV, got.wrappedPerFilmV},
    };
    for (const auto& v : values) {
        if (bitsOf(v.want) != bitsOf(v.got)) {
            return ::testing::AssertionFailure()
                   << v.name << ": default " << hexBits(v.want) << ", got " << hexBits(v.got);
        }
    }
    if (std::memcmp(&want.inputs, &got.inputs, sizeof want.inputs) != 0 ||
        want.variant != got.variant || want.exactDivisors != got.exactDivisors ||
        want.plan != got.plan || want.map != got.map || want.fmaQuotients != got.fmaQuotients ||
        want.divisionMap != got.divisionMap) {
        return ::testing::AssertionFailure() << "the plan or the chosen instantiation differs";
    }
    return ::testing::AssertionSuccess();
}

struct SetupCase {
    const char* name;
    std::int32_t width;
    std::int32_t height;
    FilmParams params;
};

std::vector<SetupCase> setupCases() {
    std::vector<SetupCase> cases = {
        // sin(pi) and cos(pi) round differently upward: b3bbbd79 / bf800001
        // where b3bbbd2e / bf800000 are the nearest.
        {"rotation float pi", 640, 480, paramsWith({{"rotation", 3.14159265F}})},
        // transy / m rounds differently upward.
        {"1920 x 1, transy 0.7", 1920, 1, paramsWith({{"transy", 0.7F}})},
        {"every parameter", 1920, 1080,
         paramsWith({{"prescale", 1.5F},
                     {"postscale", 0.8F},
                     {"transx", -0.3F},
                     {"transy", 0.2F},
                     {"pivotx", 0.1F},
                     {"pivoty", -0.2F},
                     {"rotation", -0.7F}})},
        {"half a turn, translation last", 1556, 877,
         paramsWith({{"rotation", 1.5707964F}, {"rot_before_trans", 0}, {"pivoty", 0.3F}})},
        {"tiny rotation, sides 1 x 3", 1, 3, paramsWith({{"rotation", 1.0000001e-6F}})},
    };
    // Angles near multiples of pi/2, where a directed rounding of the sine
    // or cosine is furthest from the nearest one.
    for (int k = -8; k <= 8; ++k) {
        const auto angle = static_cast<float>(k * 1.5707963267948966);
        for (const float a : {std::nextafter(angle, -10.0F), angle, std::nextafter(angle, 10.0F)}) {
            cases.push_back({"near a multiple of pi/2", 1920, 1080,
                             paramsWith({{"rotation", a}, {"prescale", 1.37F}})});
        }
    }
    return cases;
}

TEST(FilmSetupEnvironment, ASetupFormedInAnyRoundingDirectionOrFlushSettingEqualsTheDefaultOne) {
    for (const SetupCase& c : setupCases()) {
        SCOPED_TRACE(std::string(c.name) + ", rotation " + std::to_string(c.params.rotation));
        const BatchSetup want = filmtrans::makeBatchSetup(c.width, c.height, c.params);
        const filmtrans::FilmSetup wantSingle =
            filmtrans::makeFilmSetup(c.width, c.height, c.params);
        for (const Environment& env : otherEnvironments()) {
            SCOPED_TRACE(env.name);
            BatchSetup got;
            filmtrans::FilmSetup gotSingle;
            unsigned after = 0;
            inEnvironment(env, [&] {
                filmtrans::formBatchSetup(c.width, c.height, c.params, got);
                gotSingle = filmtrans::makeFilmSetup(c.width, c.height, c.params);
                after = _mm_getcsr() & 0xFFC0U;
            });
            EXPECT_TRUE(sameSetup(want, got));
            EXPECT_EQ(bitsOf(wantSingle.sin), bitsOf(gotSingle.sin));
            EXPECT_EQ(bitsOf(wantSingle.cos), bitsOf(gotSingle.cos));
            EXPECT_EQ(bitsOf(wantSingle.transyFilmV), bitsOf(gotSingle.transyFilmV));
            EXPECT_EQ(bitsOf(wantSingle.pivotyFilmV), bitsOf(gotSingle.pivotyFilmV));
            // The thread's own environment is back once the setup is formed.
            EXPECT_EQ(controlOf(env), after);
        }
    }
}

TEST(FilmSetupEnvironment, TheSineAndCosineOfFloatPiAreTheNearestOnesUnderUpwardRounding) {
    const FilmParams p = paramsWith({{"rotation", 3.14159265F}});
    BatchSetup setup;
    inEnvironment(otherEnvironments()[0], [&] { filmtrans::formBatchSetup(640, 480, p, setup); });
    EXPECT_EQ(0xB3BBBD2EU, floatBitsOf(static_cast<float>(setup.sin)));
    EXPECT_EQ(0xBF800000U, floatBitsOf(static_cast<float>(setup.cos)));
}

// The same cells, frame and calling environment give the same bits whether a
// call uses a setup formed beforehand (on a thread in any environment) or
// forms its own; in the default environment they are the default results.
TEST(FilmSetupEnvironment, ACallGivesTheSameBitsWithAFormedSetupAsWithOneItFormsItself) {
    const Environment nearest{"to nearest", FE_TONEAREST, 0};
    std::vector<Environment> calls = otherEnvironments();
    calls.push_back(nearest);
    for (const SetupCase& c : setupCases()) {
        SCOPED_TRACE(c.name);
        const double xs[5] = {1.0, 0.5, 100.25, 1919.0, -3.0};
        const double ys[5] = {1.0, 0.75, 50.5, 1.0, 1079.5};
        double defaultXs[5];
        double defaultYs[5];
        filmtrans::wrappedFromOutputBatch(xs, ys, 5, c.width, c.height, c.params, defaultXs,
                                          defaultYs);
        for (const Environment& formingEnv : calls) {
            BatchSetup formed;
            inEnvironment(formingEnv,
                          [&] { filmtrans::formBatchSetup(c.width, c.height, c.params, formed); });
            for (const Environment& callEnv : calls) {
                SCOPED_TRACE(std::string("formed ") + formingEnv.name + ", called " + callEnv.name);
                double withXs[5];
                double withYs[5];
                double ownXs[5];
                double ownYs[5];
                filmtrans::FilmPoint with[5];
                filmtrans::FilmPoint own[5];
                inEnvironment(callEnv, [&] {
                    filmtrans::wrappedFromOutputBatch(formed, xs, ys, 5, withXs, withYs);
                    filmtrans::wrappedFromOutputBatch(xs, ys, 5, c.width, c.height, c.params, ownXs,
                                                      ownYs);
                    for (int i = 0; i < 5; ++i) {
                        with[i] = filmtrans::wrappedFromOutput(xs[i], ys[i], formed);
                        own[i] =
                            filmtrans::wrappedFromOutput(xs[i], ys[i], c.width, c.height, c.params);
                    }
                });
                for (int i = 0; i < 5; ++i) {
                    EXPECT_EQ(bitsOf(withXs[i]), bitsOf(ownXs[i])) << "batch x, point " << i;
                    EXPECT_EQ(bitsOf(withYs[i]), bitsOf(ownYs[i])) << "batch y, point " << i;
                    EXPECT_EQ(bitsOf(with[i].x), bitsOf(own[i].x)) << "single x, point " << i;
                    EXPECT_EQ(bitsOf(with[i].y), bitsOf(own[i].y)) << "single y, point " << i;
                    if (&callEnv == &calls.back()) {
                        EXPECT_EQ(bitsOf(defaultXs[i]), bitsOf(withXs[i])) << "point " << i;
                        EXPECT_EQ(bitsOf(defaultYs[i]), bitsOf(withYs[i])) << "point " << i;
                    }
                }
            }
        }
    }
}

// The example that showed the environment leaking into the setup: 1920 x 1,
// transy 0.7, the point (1, 1), called upward.
TEST(FilmSetupEnvironment, UpwardCallsWithAFrameBeginSetupOrTheirOwnAgreeOnTheKnownPoint) {
    const FilmParams p = paramsWith({{"transy", 0.7F}});
    const Environment upward = otherEnvironments()[0];
    BatchSetup formed;
    inEnvironment(upward, [&] { filmtrans::formBatchSetup(1920, 1, p, formed); });
    filmtrans::FilmPoint with{};
    filmtrans::FilmPoint own{};
    inEnvironment(upward, [&] {
        with = filmtrans::wrappedFromOutput(1.0, 1.0, formed);
        own = filmtrans::wrappedFromOutput(1.0, 1.0, 1920, 1, p);
    });
    EXPECT_EQ(bitsOf(with.y), bitsOf(own.y));
    // transy / m rounded to nearest, then the steps upward.
    EXPECT_EQ(0xC084F7FFFA000000ULL, bitsOf(own.y));
}

#else

TEST(FilmSetupEnvironment, ASetupFormedInAnyRoundingDirectionOrFlushSettingEqualsTheDefaultOne) {
    GTEST_SKIP() << "no SSE control register to set";
}

#endif

}  // namespace
