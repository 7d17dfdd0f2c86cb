// Where the film transform multiplies by a reciprocal instead of dividing:
// which divisors qualify, that the product gives the quotient's bits on this
// processor for every kind of dividend in every rounding direction and flush
// setting, and which divisors of a setup the common parameters make exact.

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "camera_film_trans/film_trans_parameters.h"
#include "camera_film_trans/film_transform.h"
#include "camera_film_trans/float_bits.h"
#include "tests/support/film_params.h"

namespace {

using filmtrans::bitsOf;
using filmtrans::doubleFromBits;

// A divisor qualifies when it is a power of two from 2^-1022 to 2^1022 in size, of either sign.
// Its reciprocal is then also a normal power of two and is held without rounding: 1024 gives
// 2^-10, while 1/0.75 is 4/3, which no double holds. The divisor has to be normal as well. 2^-1023
// is refused although its reciprocal 2^1023 is normal, since a processor that reads subnormals as
// zero would divide by zero where the product stays finite.
TEST(ExactReciprocal, OnlyPowersOfTwoWhoseReciprocalIsNormalQualify) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double divisor;
        bool exact;
        // Compared only where `exact` is true; the 0.0 in the refused rows is filler.
        double reciprocal;
    };
    const Case cases[] = {
        {"one", 1.0, true, 1.0},
        {"minus one", -1.0, true, -1.0},
        {"two", 2.0, true, 0.5},
        {"a half", 0.5, true, 2.0},
        {"minus a quarter", -0.25, true, -4.0},
        {"an image side of 1024", 1024.0, true, 0x1p-10},
        {"the smallest normal", 0x1p-1022, true, 0x1p1022},
        {"2^1022", 0x1p1022, true, 0x1p-1022},
        {"the smallest float, widened",
         static_cast<double>(std::numeric_limits<float>::denorm_min()), true, 0x1p149},
        {"2^1023, whose reciprocal is subnormal", 0x1p1023, false, 0.0},
        {"2^-1023, subnormal", 0x1p-1023, false, 0.0},
        {"the smallest subnormal", std::numeric_limits<double>::denorm_min(), false, 0.0},
        {"zero", 0.0, false, 0.0},
        {"minus zero", -0.0, false, 0.0},
        {"infinity", inf, false, 0.0},
        {"minus infinity", -inf, false, 0.0},
        {"NaN", std::numeric_limits<double>::quiet_NaN(), false, 0.0},
        {"three", 3.0, false, 0.0},
        {"0.75", 0.75, false, 0.0},
        {"an image side of 1920", 1920.0, false, 0.0},
        {"the double above one", std::nextafter(1.0, 2.0), false, 0.0},
        {"the double below one", std::nextafter(1.0, 0.0), false, 0.0},
        {"the largest double", std::numeric_limits<double>::max(), false, 0.0},
        {"the float nearest 0.8", static_cast<double>(0.8F), false, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No row expects -123, so an accepted divisor whose reciprocal was never stored fails the
        // comparison below.
        double reciprocal = -123.0;
        EXPECT_EQ(c.exact, filmtrans::exactReciprocal(c.divisor, reciprocal));
        if (c.exact) {
            EXPECT_EQ(bitsOf(c.reciprocal), bitsOf(reciprocal));
        }
    }
}

// Dividends of every kind: zeros, subnormals (their quotients round in the
// subnormal range, ties included), normals of every few exponents with
// mantissas that round differently, the largest double (whose quotients
// overflow), infinities and NaNs.
std::vector<double> hardDividends() {
    std::vector<double> dividends;
    // Scaling by a power of two leaves these bits alone while the result stays normal, so they
    // matter once a quotient turns subnormal and low bits drop off. For example, 1.5 * 2^-1022
    // divided by 2^52 is 1.5 units of the smallest subnormal, a tie between one unit and two.
    const double mantissas[] = {1.0, 1.0 + 0x1p-52, 1.5, 2.0 - 0x1p-52, 1.25 + 0x1p-50};
    std::vector<int> exponents;
    // Steps of 16 from -1074 end at 1022, so 1023 comes only from the list below. That list
    // repeats 1022, which merely tests the same dividends twice.
    for (int e = -1074; e <= 1023; e += 16) {
        exponents.push_back(e);
    }
    // Neighbouring exponents around the subnormal boundary, around 1 and at the top of the range,
    // which the coarse steps above mostly jump over.
    for (int e : {-1073, -1072, -1023, -1022, -1021, -1, 0, 1, 1021, 1022, 1023}) {
        exponents.push_back(e);
    }
    for (const int e : exponents) {
        for (const double m : mantissas) {
            for (const double sign : {1.0, -1.0}) {
                // ldexp rounds a subnormal result to what fits: still a
                // dividend worth having.
                dividends.push_back(sign * std::ldexp(m, e));
            }
        }
    }
    // Given as bits so that the NaNs carry chosen payloads and signs. The last has its quiet bit
    // clear, so arithmetic returns it quieted, and quotient and product have to agree on the
    // result bit for bit.
    for (const std::uint64_t bits :
         {0x0000000000000000ULL, 0x8000000000000000ULL, 0x0000000000000001ULL,
          0x800FFFFFFFFFFFFFULL, 0x000FFFFFFFFFFFFFULL, 0x7FEFFFFFFFFFFFFFULL,
          0xFFEFFFFFFFFFFFFFULL, 0x7FF0000000000000ULL, 0xFFF0000000000000ULL,
          0x7FF8000000000ABCULL, 0xFFF8DEAD00000001ULL, 0x7FF4000000000001ULL}) {
        dividends.push_back(doubleFromBits(bits));
    }
    return dividends;
}

// Every divisor exactReciprocal accepts, both signs.
std::vector<double> exactDivisors() {
    std::vector<double> divisors;
    // The range is symmetric, so the reciprocals are the same set of values as the divisors: 2045
    // exponents with two signs, 4090 in all. All are normal, so reading subnormals as zero changes
    // neither a divisor nor its reciprocal, only the dividend, which both operations share.
    for (int e = -1022; e <= 1022; ++e) {
        divisors.push_back(std::ldexp(1.0, e));
        divisors.push_back(-std::ldexp(1.0, e));
    }
    return divisors;
}

// Not inlined into the caller, so that the operations run after the rounding
// direction and flush setting are changed. The number of mismatches; the
// first one is described in `first`.
[[gnu::noinline]] int countMismatches(const std::vector<double>& dividends,
                                      const std::vector<double>& divisors,
                                      const std::vector<double>& reciprocals, std::string& first) {
    int mismatches = 0;
    for (std::size_t j = 0; j < divisors.size(); ++j) {
        for (const double x : dividends) {
            const double quotient = x / divisors[j];
            const double product = x * reciprocals[j];
            // Comparing bits rather than values tells +0 from -0 and lets two identical NaNs
            // match, which == would do the other way round.
            if (bitsOf(quotient) != bitsOf(product)) {
                // Only the first mismatch is formatted, since a systematic error could produce
                // millions. %a prints doubles exactly, so a difference in the last bit shows in
                // the message.
                if (mismatches++ == 0) {
                    char buf[160];
                    std::snprintf(buf, sizeof buf, "%a / %a = %a, but %a * %a = %a", x, divisors[j],
                                  quotient, x, reciprocals[j], product);
                    first = buf;
                }
            }
        }
    }
    return mismatches;
}

TEST(ExactReciprocal, ProductGivesTheQuotientsBitsInEveryRoundingDirectionAndFlushSetting) {
    const std::vector<double> dividends = hardDividends();
    const std::vector<double> divisors = exactDivisors();
    std::vector<double> reciprocals;
    for (const double d : divisors) {
        double r = 0;
        // Stops the test at a refusal, because countMismatches pairs divisors[j] with
        // reciprocals[j] and a refused divisor has no usable reciprocal. The loop runs before any
        // floating-point setting is touched.
        ASSERT_TRUE(filmtrans::exactReciprocal(d, r)) << d;
        reciprocals.push_back(r);
    }
    struct Rounding {
        const char* name;
        int mode;
    };
    const Rounding roundings[] = {{"to nearest", FE_TONEAREST},
                                  {"upward", FE_UPWARD},
                                  {"downward", FE_DOWNWARD},
                                  {"toward zero", FE_TOWARDZERO}};
    struct Flush {
        const char* name;
        unsigned bits;  // MXCSR: 0x8000 flushes subnormal results, 0x40 reads subnormals as 0
    };
#if defined(__SSE2__)
    const Flush flushes[] = {{"no flushing", 0},
                             {"results flushed", 0x8000},
                             {"operands read as zero", 0x40},
                             {"both", 0x8040}};
    const unsigned savedCsr = _mm_getcsr();
#else
    // A single row keeps the loop below the same on processors without this control register,
    // which is then neither read nor written.
    const Flush flushes[] = {{"no flushing", 0}};
#endif
    const int savedRounding = std::fegetround();
    for (const Rounding& rounding : roundings) {
        for (const Flush& flush : flushes) {
            SCOPED_TRACE(std::string("rounding ") + rounding.name + ", " + flush.name);
            ASSERT_EQ(0, std::fesetround(rounding.mode));
#if defined(__SSE2__)
            _mm_setcsr((savedCsr & ~0x8040U) | flush.bits);
#endif
            std::string first;
            const int mismatches = countMismatches(dividends, divisors, reciprocals, first);
#if defined(__SSE2__)
            // The saved state is put back before the expectation, so the test framework's own work
            // does not run under the altered settings.
            _mm_setcsr(savedCsr);
#endif
            std::fesetround(savedRounding);
            EXPECT_EQ(0, mismatches)
                << "of " << dividends.size() * divisors.size() << " pairs; first: " << first;
        }
    }
}

// Which divisors the formed setups of common parameters multiply by the
// reciprocal of.
TEST(ExactReciprocal, DefaultScalesAndPowerOfTwoImageSidesAreMultipliedBy) {
    using filmtrans::kExactAspect;
    using filmtrans::kExactOutputHeight;
    using filmtrans::kExactOutputWidth;
    using filmtrans::kExactPostscale;
    using filmtrans::kExactPrescale;
    using testing_support::paramsWith;
    constexpr unsigned kScales = kExactPostscale | kExactPrescale;
    struct Case {
        const char* name;
        std::int32_t width;
        std::int32_t height;
        filmtrans::FilmParams params;
        // The whole mask is compared, so an unexpected bit fails a row just as a missing one does.
        unsigned exact;
    };
    // The sides and their ratio are judged separately. For 1024 by 768 only the width is a power
    // of two, as 768 is 3 * 256 and the ratio reduces to 4:3. For 1920 by 960 neither side is, yet
    // the ratio is 2:1 and the aspect bit is set. A zero side or scale has no reciprocal and
    // leaves its bit clear.
    const Case cases[] = {
        {"HD with the defaults", 1920, 1080, paramsWith({}), kScales},
        {"HD, rotated", 1920, 1080, paramsWith({{"rotation", 0.5F}}), kScales},
        {"a power-of-two width", 1024, 768, paramsWith({}), kExactOutputWidth | kScales},
        {"both sides powers of two", 2048, 1024, paramsWith({}),
         kExactOutputWidth | kExactOutputHeight | kExactAspect | kScales},
        {"an aspect ratio of one half", 1920, 960, paramsWith({}), kExactAspect | kScales},
        {"negative sides", -1024, 512, paramsWith({}),
         kExactOutputWidth | kExactOutputHeight | kExactAspect | kScales},
        {"scales 1.5 and 0.8", 1920, 1080, testing_support::everyParameterSet(), 0},
        {"scales -2 and 0.25", 1920, 1080, paramsWith({{"prescale", -2.0F}, {"postscale", 0.25F}}),
         kScales},
        {"the smallest float prescale", 1920, 1080,
         paramsWith({{"prescale", std::numeric_limits<float>::denorm_min()}}), kScales},
        {"a zero prescale", 1920, 1080, paramsWith({{"prescale", 0.0F}}), kExactPostscale},
        {"an empty image", 0, 0, paramsWith({}), kScales},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.exact, filmtrans::makeBatchSetup(c.width, c.height, c.params).exactDivisors);
        // The batch setup and the film setup have to report the same mask for the same input.
        EXPECT_EQ(c.exact, filmtrans::makeFilmSetup(c.width, c.height, c.params).exactDivisors);
    }
}

}  // namespace
