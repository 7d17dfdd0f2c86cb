// The fused multiply-add quotient of the fma path (film_batch_fma.cpp) against
// the division, bit for bit, where division is hardest to get right: on the
// divisors the path accepts, dividends whose quotients lie within a few
// units in the last place of a midpoint between two doubles (where a
// quotient that is off by the least amount rounds the other way), exact
// quotients, quotients at the binade edges 1 and 2, and dividends and
// quotients at both ends of the range the proof covers; just outside that
// range every quotient must come out NaN (the path's signal to divide), and
// in any floating-point environment but the default one the path must say
// so.

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

#include "camera_film_trans/film_batch_paths.h"
#include "camera_film_trans/float_bits.h"

namespace {

using filmtrans::bitsOf;
using filmtrans::doubleFromBits;

bool runsFmaPath() {
    for (const filmtrans::BatchPath& path : filmtrans::supportedBatchPaths()) {
        if (std::strcmp(path.name, "fma") == 0) {
            return true;
        }
    }
    return false;
}

#define SKIP_WITHOUT_FMA_PATH()                                \
    if (!runsFmaPath()) {                                      \
        GTEST_SKIP() << "this processor has no AVX2 with FMA"; \
    }                                                          \
    static_assert(true, "")

// The divisors the proof admits, from their definition, computed apart from
// the path: normal, 2^-256 <= |b| < 2^256, and 1/b within a relative 2^-54.
bool admitted(double b) {
    const double m = std::fabs(b);
    if (!(m >= 0x1p-256 && m < 0x1p256)) {
        return false;
    }
    return std::fabs(std::fma(b, 1.0 / b, -1.0)) <= 0x1p-54;
}

// The dividends of the proof's range.
bool inRange(double a) {
    const double m = std::fabs(a);
    return m >= 0x1p-511 && m < 0x1p513;
}

std::string hex(double d) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%a (0x%016llx)", d, static_cast<unsigned long long>(bitsOf(d)));
    return buf;
}

// Runs the dividends through the path's quotient by b in groups of four and
// compares each with the division. The number of mismatches; the first is
// described in `first`.
int mismatches(const std::vector<double>& dividends, double b, std::string& first) {
    double y = 0;
    if (!filmtrans::fmaReciprocalFor(b, y)) {
        first = "divisor " + hex(b) + " refused";
        return 1;
    }
    int bad = 0;
    for (std::size_t i = 0; i < dividends.size(); i += 4) {
        double group[4];
        for (std::size_t j = 0; j < 4; ++j) {
            group[j] = dividends[i + j < dividends.size() ? i + j : i];
        }
        double q[4];
        if (!filmtrans::fmaQuotients(group, b, y, q)) {
            first = "the default floating-point environment was not recognised";
            return bad + 1;
        }
        for (std::size_t j = 0; j < 4; ++j) {
            const double a = group[j];
            const double want = a / b;
            const bool ok = inRange(a) ? bitsOf(q[j]) == bitsOf(want) : std::isnan(q[j]);
            if (!ok && bad++ == 0) {
                first = hex(a) + " / " + hex(b) + ": division " + hex(want) + ", path " +
                        hex(q[j]) + (inRange(a) ? "" : " (outside the range: NaN expected)");
            }
        }
    }
    return bad;
}

// A double with the given significand bits (52 of them) and unbiased exponent.
double withSignificand(std::uint64_t fraction, int exponent) {
    return std::ldexp(doubleFromBits(0x3FF0000000000000ULL | (fraction & 0xFFFFFFFFFFFFFULL)),
                      exponent);
}

// Divisor significands in [1, 2): random ones, those just above 1 and just
// below 2 (the all-ones significand among them), small integers and the
// float scales a user sets, each at several exponents up to both ends of the
// admitted range. Only the admitted ones are kept: the path divides by the
// others.
std::vector<double> hardDivisors(std::mt19937_64& rng, int& refused) {
    std::vector<double> significands;
    for (int i = 0; i < 1500; ++i) {
        significands.push_back(withSignificand(rng(), 0));
    }
    for (std::uint64_t k = 0; k < 400; ++k) {
        significands.push_back(withSignificand(k, 0));                       // 1 + k ulp
        significands.push_back(withSignificand(0xFFFFFFFFFFFFFULL - k, 0));  // 2 - (k+1) ulp
    }
    for (int n = 3; n < 3000; n += 2) {
        significands.push_back(std::ldexp(static_cast<double>(n), -std::ilogb(n)));
    }
    for (const float f : {0.8F, 1.37F, 0.65F, 1.2F, 0.3F, 0.1F, 1.1F, 0.9F}) {
        const double d = f;
        significands.push_back(std::ldexp(d, -std::ilogb(d)));
    }
    std::vector<double> divisors;
    for (const double s : significands) {
        for (const int e : {-256, -255, -100, -1, 0, 10, 31, 100, 254, 255}) {
            const double b = std::ldexp(s, e) * (rng() % 2 == 0 ? 1.0 : -1.0);
            if (admitted(b)) {
                divisors.push_back(b);
            } else {
                ++refused;
            }
        }
    }
    return divisors;
}

// For one divisor: dividends whose quotients lie within three units in the
// last place of midpoints (of random quotients and of quotients next to 1
// and 2), dividends of exact quotients, and all of them moved to both ends of
// the dividend range and beyond.
std::vector<double> hardDividends(double b, std::mt19937_64& rng) {
    std::vector<double> quotients;
    for (int i = 0; i < 6; ++i) {
        quotients.push_back(withSignificand(rng(), 0));
    }
    for (const std::uint64_t f : {0ULL, 1ULL, 2ULL, 0xFFFFFFFFFFFFFULL, 0xFFFFFFFFFFFFEULL}) {
        quotients.push_back(withSignificand(f, 0));
    }
    std::vector<double> dividends;
    const auto add = [&dividends](double a) {
        // Scaled to the dividend range's lowest and highest binades and
        // just beyond them, and to the middle; signs both ways.
        const int e = std::ilogb(a);
        for (const int target : {-512, -511, -510, 0, 511, 512, 513}) {
            const double scaled = std::ldexp(a, target - e);
            dividends.push_back(scaled);
            dividends.push_back(-scaled);
        }
    };
    for (const double q : quotients) {
        // The midpoint above q, q + ulp/2, is not a double; the doubles
        // nearest to b times it are the dividends whose quotients lie
        // closest to it.
        // b * (q + 2^-53), rounded once (q is in [1, 2), its ulp 2^-52).
        double a = std::fma(b, q, std::ldexp(b, -53));
        for (int k = 0; k < 3; ++k) {
            a = std::nextafter(a, 0.0);
        }
        for (int k = 0; k < 7; ++k) {
            add(a);
            a = std::nextafter(a, 2 * a);
        }
        // An exact quotient: q with a short significand times b.
        add(b * std::ldexp(std::floor(std::ldexp(q, 20)), -20));
    }
    return dividends;
}

TEST(FmaQuotient, TheDivisorsAdmittedAreExactlyThoseOfTheProof) {
    SKIP_WITHOUT_FMA_PATH();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        double divisor;
        bool admitted;
    };
    const Case cases[] = {
        {"1920", 1920.0, true},
        {"1080", 1080.0, true},
        {"their ratio", 0.5625, true},
        {"1.5", 1.5, true},
        {"0.8f", static_cast<double>(0.8F), true},
        {"-1920", -1920.0, true},
        {"1556, whose reciprocal is too far from 1/1556", 1556.0, false},
        {"the all-ones significand", 2.0 - 0x1p-52, false},
        {"a power of two, the smallest admitted", 0x1p-256, true},
        {"just below the smallest", std::nextafter(0x1p-256, 0.0), false},
        {"2^256, beyond the largest", 0x1p256, false},
        {"zero", 0.0, false},
        {"infinity", inf, false},
        {"NaN", std::numeric_limits<double>::quiet_NaN(), false},
        {"subnormal", 0x1p-1060, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double y = 0;
        EXPECT_EQ(c.admitted, filmtrans::fmaReciprocalFor(c.divisor, y));
        EXPECT_EQ(c.admitted, admitted(c.divisor));
        if (c.admitted) {
            EXPECT_EQ(bitsOf(1.0 / c.divisor), bitsOf(y));
        }
    }
    // And over random divisors of every exponent.
    std::mt19937_64 rng(99);
    int admittedCount = 0;
    for (int i = 0; i < 200000; ++i) {
        const double b = doubleFromBits(rng() & 0x7FFFFFFFFFFFFFFFULL);
        double y = 0;
        const bool path = filmtrans::fmaReciprocalFor(b, y);
        ASSERT_EQ(admitted(b), path) << hex(b);
        admittedCount += path ? 1 : 0;
    }
    EXPECT_GT(admittedCount, 10000);
}

TEST(FmaQuotient, QuotientsNextToMidpointsAndAtTheRangesEndsAreTheDivisions) {
    SKIP_WITHOUT_FMA_PATH();
    std::mt19937_64 rng(20261223);
    int refused = 0;
    const std::vector<double> divisors = hardDivisors(rng, refused);
    std::size_t checked = 0;
    for (const double b : divisors) {
        const std::vector<double> dividends = hardDividends(b, rng);
        std::string first;
        ASSERT_EQ(0, mismatches(dividends, b, first)) << first;
        checked += dividends.size();
    }
    // The search reached many divisors of both kinds, and millions of
    // quotients.
    EXPECT_GT(divisors.size(), 20000U);
    EXPECT_GT(refused, 5000);
    EXPECT_GT(checked, 10000000U);
}

TEST(FmaQuotient, RandomQuotientsOverTheWholeRangeAreTheDivisions) {
    SKIP_WITHOUT_FMA_PATH();
    std::mt19937_64 rng(314159);
    std::vector<double> dividends(4096);
    int divisorsTried = 0;
    while (divisorsTried < 2000) {
        // Divisors over the admitted exponents, dividends over the range
        // and a little beyond it.
        const double b = withSignificand(rng(), static_cast<int>(rng() % 512) - 256);
        if (!admitted(b)) {
            continue;
        }
        ++divisorsTried;
        for (double& a : dividends) {
            a = withSignificand(rng(), static_cast<int>(rng() % 1030) - 515) *
                (rng() % 2 == 0 ? 1.0 : -1.0);
        }
        std::string first;
        ASSERT_EQ(0, mismatches(dividends, b, first)) << first;
    }
}

TEST(FmaQuotient, DividendsOutsideTheRangeGiveNaN) {
    SKIP_WITHOUT_FMA_PATH();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> outside = {
        0.0,
        -0.0,
        std::numeric_limits<double>::denorm_min(),
        -0x1p-1030,
        0x1p-1022,
        std::nextafter(0x1p-511, 0.0),
        -std::nextafter(0x1p-511, 0.0),
        0x1p513,
        -0x1p600,
        std::numeric_limits<double>::max(),
        inf,
        -inf,
        std::numeric_limits<double>::quiet_NaN(),
        doubleFromBits(0xFFF8000000000123ULL),
    };
    const std::vector<double> inside = {0x1p-511, -0x1p-511, std::nextafter(0x1p513, 0.0), 1.0,
                                        -3.0};
    for (const double b : {1920.0, 0x1p-256, 0x1.8p255, -0.5625}) {
        ASSERT_TRUE(admitted(b)) << hex(b);
        std::string first;
        EXPECT_EQ(0, mismatches(outside, b, first)) << first;
        EXPECT_EQ(0, mismatches(inside, b, first)) << first;
    }
}

TEST(FmaQuotient, OnlyTheDefaultFloatingPointEnvironmentIsAccepted) {
    SKIP_WITHOUT_FMA_PATH();
#if defined(__SSE2__) || defined(_M_X64)
    const double dividends[4] = {1.0, 2.0, 3.0, 4.0};
    double q[4];
    double y = 0;
    ASSERT_TRUE(filmtrans::fmaReciprocalFor(3.0, y));
    ASSERT_TRUE(filmtrans::fmaQuotients(dividends, 3.0, y, q));
    struct Environment {
        const char* name;
        int rounding;
        unsigned setBits;
        unsigned clearBits;
    };
    const Environment others[] = {
        {"upward", FE_UPWARD, 0, 0},
        {"downward", FE_DOWNWARD, 0, 0},
        {"toward zero", FE_TOWARDZERO, 0, 0},
        {"subnormal results flushed", FE_TONEAREST, 0x8000, 0},
        {"subnormal operands read as zero", FE_TONEAREST, 0x40, 0},
        // An unmasked exception these dividends do not raise: denormal operand.
        {"the denormal-operand exception unmasked", FE_TONEAREST, 0, 0x100},
    };
    const unsigned saved = _mm_getcsr();
    const int savedRounding = std::fegetround();
    for (const Environment& env : others) {
        SCOPED_TRACE(env.name);
        ASSERT_EQ(0, std::fesetround(env.rounding));
        _mm_setcsr((_mm_getcsr() | env.setBits) & ~env.clearBits);
        const bool accepted = filmtrans::fmaQuotients(dividends, 3.0, y, q);
        _mm_setcsr(saved);
        std::fesetround(savedRounding);
        EXPECT_FALSE(accepted);
    }
#else
    GTEST_SKIP() << "no SSE control register to set";
#endif
}

}  // namespace
