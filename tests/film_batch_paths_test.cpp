// Every path of the batch form that this processor can run gives the bits of
// the independent reference (tests/support/film_reference.h), for every input: ordinary values,
// zeros of both signs, huge, tiny and subnormal values, infinities and NaNs, and scales and image
// sides that are powers of two, where the paths multiply by exact reciprocals while the reference
// divides.
//
// One latitude: where two NaNs meet in one addition or multiplication, the
// result carries the payload and sign of one of them, and which one is not
// fixed. IEEE 754 leaves the choice open (it only asks for the payload of one
// of the input NaNs), and x86 takes the first source operand's, in scalar and
// packed instructions alike; but both operations are commutative, and the
// compilers put either operand first as register allocation suits them (g++
// 12, for one, computes c * dx with dx first in the scalar reference and
// with c first in the SSE2 path).
// No C++ code can pin that order down. So a NaN result must be NaN on every
// path, and every other result must match to the bit, signed zeros and
// infinities included.

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <utility>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

#include "camera_film_trans/film_batch_paths.h"
#include "camera_film_trans/film_transform.h"
#include "tests/support/bits.h"
#include "tests/support/film_reference.h"

namespace {

using filmtrans::BatchPath;
using filmtrans::bitsOf;
using filmtrans::doubleFromBits;
using filmtrans::FilmParams;
using filmtrans::FilmVariant;
using filmtrans::floatFromBits;

constexpr std::uint32_t kCapacity = 64;
// Room for shifting the arrays off their 32-byte alignment and for a guard
// zone behind the last entry.
constexpr std::uint32_t kSlack = 8;
// Written into every output entry beforehand; a NaN no path produces.
constexpr std::uint64_t kUntouched = 0x7FF4DEADBEEF0001ULL;

// Draws inputs of every kind, each kind often enough to meet every other
// kind in one operation.
class InputDrawer {
public:
    explicit InputDrawer(std::uint64_t seed) : rng_(seed) {}

    // A point coordinate for an image of up to a few thousand pixels.
    double coordinate() {
        switch (kind()) {
            case 0:
                return real(-0.5, 1.5) * 4096.0;
            case 1:
                return sign() * 0.0;
            case 2:
                return sign() * real(1e300, std::numeric_limits<double>::max());
            case 3:
                return sign() * real(1e-300, 1e-290);
            case 4:
                return sign() * std::numeric_limits<double>::denorm_min() *
                       static_cast<double>(1 + bits() % 1000000);
            case 5:
                return sign() * std::numeric_limits<double>::infinity();
            case 6:
                return sign() * std::ldexp(1.0, powerBetween(-1074, 1023));
            default:
                return nanWithPayload();
        }
    }

    // A parameter value of the host's float cells; an ordinary one (a power
    // of two a quarter of the time) unless `special`.
    float parameter(bool special) {
        switch (special ? kind() : 0) {
            case 0:
                if (bits() % 4 == 0) {
                    return static_cast<float>(sign() * std::ldexp(1.0, powerBetween(-4, 4)));
                }
                return static_cast<float>(real(-3.0, 3.0));
            case 1:
                return static_cast<float>(sign()) * 0.0F;
            case 2:
                return static_cast<float>(sign() * real(1e37, 3.4e38));
            case 3:
                return static_cast<float>(sign() * real(1e-37, 1e-30));
            case 4:
                return floatFromBits(signBit32() |
                                     (1 + static_cast<std::uint32_t>(bits()) % 0x7FFFFF));
            case 5:
                return static_cast<float>(sign()) * std::numeric_limits<float>::infinity();
            case 6: {
                // A power of two over the whole float range, subnormal ones
                // included, or a neighbour of one, whose reciprocal is inexact.
                const auto power =
                    static_cast<float>(sign() * std::ldexp(1.0, powerBetween(-149, 127)));
                return bits() % 2 == 0 ? power
                                       : std::nextafter(power, bits() % 2 == 0 ? 0.0F : 2 * power);
            }
            default:
                // Quiet NaN with a random payload and sign; widening keeps both.
                return floatFromBits(signBit32() | 0x7FC00000U |
                                     (static_cast<std::uint32_t>(bits()) & 0x3FFFFFU));
        }
    }

    // An image side: mostly ordinary, sometimes 0, negative or extreme.
    std::int32_t side() {
        switch (bits() % 8) {
            case 0:
                return 0;
            case 1:
                return -static_cast<std::int32_t>(1 + bits() % 4096);
            case 2:
                return bits() % 2 == 0 ? std::numeric_limits<std::int32_t>::max()
                                       : std::numeric_limits<std::int32_t>::min();
            case 3:
                return static_cast<std::int32_t>(sign() * std::ldexp(1.0, powerBetween(0, 30)));
            default:
                return static_cast<std::int32_t>(1 + bits() % 8192);
        }
    }

    // An ordinary image size: a power of two a quarter of the time, and then
    // often with a height a power of two times the width.
    std::pair<std::int32_t, std::int32_t> ordinarySize() {
        if (bits() % 4 != 0) {
            return {static_cast<std::int32_t>(1 + bits() % 4096),
                    static_cast<std::int32_t>(1 + bits() % 4096)};
        }
        const int widthPower = powerBetween(0, 12);
        const int heightPower = bits() % 2 == 0 ? powerBetween(0, 12) : -1;
        const auto width = static_cast<std::int32_t>(1) << widthPower;
        return {width, heightPower >= 0 ? static_cast<std::int32_t>(1) << heightPower
                                        : static_cast<std::int32_t>(1 + bits() % 4096)};
    }

    // A rotation that passes the rotation test (including infinities, whose
    // sine and cosine are NaN) or one that fails it (including NaN).
    float rotation(bool applies) {
        if (applies) {
            const std::uint64_t r = bits() % 8;
            if (r == 0) {
                return static_cast<float>(sign()) * std::numeric_limits<float>::infinity();
            }
            if (r == 1) {
                return static_cast<float>(sign() * real(1.0000001e-6, 1e-5));
            }
            return static_cast<float>(real(-10.0, 10.0));
        }
        const std::uint64_t r = bits() % 4;
        if (r == 0) {
            return floatFromBits(signBit32() | 0x7FC00000U |
                                 (static_cast<std::uint32_t>(bits()) & 0x3FFFFFU));
        }
        if (r == 1) {
            return static_cast<float>(sign()) * 1e-6F;  // the threshold itself fails
        }
        return static_cast<float>(sign() * real(0.0, 9e-7));
    }

    std::uint64_t bits() { return rng_(); }

private:
    // Ordinary values half of the time, each special kind a fourteenth.
    int kind() {
        const std::uint64_t r = bits() % 14;
        return r < 7 ? 0 : static_cast<int>(r - 6);
    }
    int powerBetween(int lo, int hi) {
        return lo + static_cast<int>(bits() % static_cast<std::uint64_t>(hi - lo + 1));
    }
    double real(double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(rng_);
    }
    double sign() { return bits() % 2 == 0 ? 1.0 : -1.0; }
    std::uint32_t signBit32() { return bits() % 2 == 0 ? 0U : 0x80000000U; }
    double nanWithPayload() {
        const std::uint64_t payload = bits() & 0x0007FFFFFFFFFFFFULL;
        const std::uint64_t signBit = bits() % 2 == 0 ? 0 : 0x8000000000000000ULL;
        // Quiet NaNs: signalling ones would be quietened by the first
        // operation, which every path does alike, but they make no better test.
        return doubleFromBits(signBit | 0x7FF8000000000000ULL | payload);
    }

    std::mt19937_64 rng_;
};

// Special values in the parameters of half of the bundles; in the others
// only the points carry them, so that they are not all drowned in NaN.
FilmParams drawParams(InputDrawer& draw, FilmVariant variant) {
    const bool special = draw.bits() % 2 == 0;
    FilmParams p{};
    p.prescale = draw.parameter(special);
    p.postscale = draw.parameter(special);
    p.transx = draw.parameter(special);
    p.transy = draw.parameter(special);
    p.pivotx = draw.parameter(special);
    p.pivoty = draw.parameter(special);
    p.rotation = draw.rotation(variant != FilmVariant::Unrotated);
    // The default of both scales or of one, whose quotients every form
    // skips.
    switch (draw.bits() % 8) {
        case 0:
            p.prescale = 1.0F;
            p.postscale = 1.0F;
            break;
        case 1:
            p.prescale = 1.0F;
            break;
        case 2:
            p.postscale = 1.0F;
            break;
        default:
            break;
    }
    const auto anyNonZero = static_cast<std::int32_t>(draw.bits() | 1U);
    switch (variant) {
        case FilmVariant::Unrotated:
            p.rot_before_trans = draw.bits() % 2 == 0 ? 0 : anyNonZero;
            break;
        case FilmVariant::TranslationFirst:
            p.rot_before_trans = anyNonZero;
            break;
        case FilmVariant::TranslationLast:
            p.rot_before_trans = 0;
            break;
    }
    return p;
}

std::string describe(const BatchPath& path, std::uint32_t n, std::uint32_t i, std::int32_t w,
                     std::int32_t h, const FilmParams& p, double x, double y) {
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "path %s, bundle of %u, point %u: x %a, y %a, size %d x %d, prescale %a, "
                  "postscale %a, transx %a, transy %a, pivotx %a, pivoty %a, rotation %a, "
                  "rot_before_trans %d",
                  path.name, n, i, x, y, w, h, static_cast<double>(p.prescale),
                  static_cast<double>(p.postscale), static_cast<double>(p.transx),
                  static_cast<double>(p.transy), static_cast<double>(p.pivotx),
                  static_cast<double>(p.pivoty), static_cast<double>(p.rotation),
                  p.rot_before_trans);
    return buf;
}

std::string hexBits(double d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%016llx", static_cast<unsigned long long>(bitsOf(d)));
    return buf;
}

// Both scales exactly 1, where the forms skip their quotients.
bool scalesAreOne(const filmtrans::FilmSetup& setup) {
    return setup.postscale == 1.0 && setup.prescale == 1.0;
}

bool sameResult(std::uint64_t want, double got) {
    const double wantValue = doubleFromBits(want);
    return bitsOf(got) == want || (wantValue != wantValue && got != got);
}

// Which plan a path runs: the setup's own, which multiplies by the exact
// reciprocals it found, or one that divides by every divisor.
enum class Plan { AsFormed, EveryDivision };

// Runs one bundle through `path` with its arrays at the given offsets from
// 32-byte alignment and compares every entry with the scalar batch form, and
// the entries around the bundle with the untouched marker.
::testing::AssertionResult pathAgreesWithReference(const BatchPath& path, Plan plan,
                                                   const double* xs, const double* ys,
                                                   std::uint32_t n, std::int32_t w, std::int32_t h,
                                                   const FilmParams& p, std::uint32_t outOffset) {
    std::vector<double> refX(n), refY(n);
    testing_support::referenceBatch(xs, ys, n, w, h, p, refX.data(), refY.data());
    // The library's own scalar batch form first.
    std::vector<double> scalarX(n), scalarY(n);
    filmtrans::wrappedFromOutputBatchScalar(xs, ys, n, w, h, p, scalarX.data(), scalarY.data());
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!sameResult(bitsOf(refX[i]), scalarX[i]) || !sameResult(bitsOf(refY[i]), scalarY[i])) {
            return ::testing::AssertionFailure()
                   << "wrappedFromOutputBatchScalar: "
                   << describe(path, n, i, w, h, p, xs[i], ys[i]) << "\n  reference ("
                   << hexBits(refX[i]) << ", " << hexBits(refY[i]) << "), got ("
                   << hexBits(scalarX[i]) << ", " << hexBits(scalarY[i]) << ")";
        }
    }

    alignas(32) double outX[kCapacity + kSlack];
    alignas(32) double outY[kCapacity + kSlack];
    for (std::uint32_t i = 0; i < kCapacity + kSlack; ++i) {
        outX[i] = doubleFromBits(kUntouched);
        outY[i] = doubleFromBits(kUntouched);
    }
    filmtrans::BatchSetup k = filmtrans::makeBatchSetup(w, h, p);
    if (plan == Plan::EveryDivision) {
        filmtrans::keepEveryDivision(k);
    }
    // What this path keeps in a setup of its own (the fused multiply-add
    // path: its reciprocals).
    path.mapFor(k);
    path.map(k, xs, ys, n, outX + outOffset, outY + outOffset);

    for (std::uint32_t i = 0; i < kCapacity + kSlack; ++i) {
        const bool inBundle = i >= outOffset && i < outOffset + n;
        const std::uint32_t j = i - outOffset;
        const std::uint64_t wantX = inBundle ? bitsOf(refX[j]) : kUntouched;
        const std::uint64_t wantY = inBundle ? bitsOf(refY[j]) : kUntouched;
        const bool agrees = inBundle ? sameResult(wantX, outX[i]) && sameResult(wantY, outY[i])
                                     : bitsOf(outX[i]) == wantX && bitsOf(outY[i]) == wantY;
        if (!agrees) {
            return ::testing::AssertionFailure()
                   << (inBundle ? describe(path, n, j, w, h, p, xs[j], ys[j])
                                : std::string("path ") + path.name + ", bundle of " +
                                      std::to_string(n) + ": wrote buffer entry " +
                                      std::to_string(i) + " outside the bundle")
                   << (plan == Plan::EveryDivision ? ", every division" : "")
                   << ", exact divisors 0x" << std::hex << k.exactDivisors << std::dec
                   << "\n  reference (" << hexBits(doubleFromBits(wantX)) << ", "
                   << hexBits(doubleFromBits(wantY)) << "), got (" << hexBits(outX[i]) << ", "
                   << hexBits(outY[i]) << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

const BatchPath* findPath(const char* name) {
    for (const BatchPath& path : filmtrans::supportedBatchPaths()) {
        if (std::strcmp(path.name, name) == 0) {
            return &path;
        }
    }
    return nullptr;
}

// Whether the fused multiply-add path, where this processor runs it, forms
// quotients without dividing for a setup.
bool formsFmaQuotients(filmtrans::BatchSetup setup) {
    const BatchPath* fma = findPath("fma");
    if (fma == nullptr) {
        return false;
    }
    fma->mapFor(setup);
    return setup.fmaQuotients;
}

TEST(FilmBatchPaths, TheScalarReferenceComesFirstAndThePreferredPathLast) {
    const filmtrans::BatchPathList paths = filmtrans::supportedBatchPaths();
    ASSERT_GE(paths.count, 1U);
    EXPECT_STREQ("scalar", paths.first[0].name);
    EXPECT_EQ(&paths.first[paths.count - 1], &filmtrans::preferredBatchPath());
}

#if defined(__x86_64__) || defined(__i386__)
// The library's own processor check against the compiler runtime's, which
// also asks the operating system whether it saves the AVX registers.
TEST(FilmBatchPaths, X86ProcessorsRunEachPackedPathExactlyWhenTheProcessorAndSystemSupportIt) {
    std::vector<std::string> names;
    for (const BatchPath& path : filmtrans::supportedBatchPaths()) {
        names.emplace_back(path.name);
    }
    __builtin_cpu_init();
    std::vector<std::string> expected{"scalar", "sse2"};
    if (__builtin_cpu_supports("avx")) {
        expected.emplace_back("avx");
    }
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
        expected.emplace_back("fma");
    }
    EXPECT_EQ(expected, names);
}
#endif

TEST(FilmBatchPaths, EveryPathGivesTheReferenceBitsForRandomBundlesOfEverySize) {
    InputDrawer draw(20261222);
    alignas(32) double xs[kCapacity + kSlack];
    alignas(32) double ys[kCapacity + kSlack];
    constexpr int kBundlesPerSizeAndVariant = 60;
    // How many bundles multiplied by the reciprocal of each divisor, so that
    // the draw is seen to reach every kind of plan.
    int exactBundles[5] = {};
    // How many had both scales 1.
    int unitScaleBundles = 0;
    // How many the fused multiply-add path formed quotients for.
    int fmaBundles = 0;
    for (const FilmVariant variant :
         {FilmVariant::Unrotated, FilmVariant::TranslationFirst, FilmVariant::TranslationLast}) {
        for (std::uint32_t n = 0; n <= kCapacity; ++n) {
            for (int b = 0; b < kBundlesPerSizeAndVariant; ++b) {
                // Mostly an ordinary image size, so that the special values
                // in the points and parameters are not all drowned in NaN.
                const bool ordinarySize = b % 4 != 0;
                const auto [w, h] =
                    ordinarySize ? draw.ordinarySize()
                                 : std::pair<std::int32_t, std::int32_t>{draw.side(), draw.side()};
                const FilmParams p = drawParams(draw, variant);
                const filmtrans::BatchSetup setup = filmtrans::makeBatchSetup(w, h, p);
                ASSERT_EQ(variant, setup.variant);
                for (unsigned bit = 0; bit < 5; ++bit) {
                    exactBundles[bit] += (setup.exactDivisors >> bit) & 1U;
                }
                fmaBundles += formsFmaQuotients(setup) ? 1 : 0;
                unitScaleBundles += scalesAreOne(setup) ? 1 : 0;
                const std::uint32_t inOffset = static_cast<std::uint32_t>(draw.bits() % 4);
                const std::uint32_t outOffset = static_cast<std::uint32_t>(draw.bits() % 4);
                for (std::uint32_t i = 0; i < n; ++i) {
                    xs[inOffset + i] = draw.coordinate();
                    ys[inOffset + i] = draw.coordinate();
                }
                for (const BatchPath& path : filmtrans::supportedBatchPaths()) {
                    for (const Plan plan : {Plan::AsFormed, Plan::EveryDivision}) {
                        ASSERT_TRUE(pathAgreesWithReference(path, plan, xs + inOffset,
                                                            ys + inOffset, n, w, h, p, outOffset));
                    }
                }
            }
        }
    }
    for (unsigned bit = 0; bit < 5; ++bit) {
        EXPECT_GT(exactBundles[bit], 200) << "divisor " << bit;
    }
    EXPECT_GT(unitScaleBundles, 200);
    if (findPath("fma") != nullptr) {
        EXPECT_GT(fmaBundles, 500);
    }
}

// Every combination of NaN inputs, in every variant and with sine and cosine
// NaN too: a NaN reaches exactly the results it reaches in the reference.
TEST(FilmBatchPaths, NaNInputsMakeExactlyTheReferencesResultsNaN) {
    const auto nan32 = [](std::uint32_t payload, bool negative) {
        return floatFromBits((negative ? 0x80000000U : 0U) | 0x7FC00000U | payload);
    };
    const double nanX = doubleFromBits(0x7FF8000000000A01ULL);
    const double nanY = doubleFromBits(0xFFF8000000000B02ULL);
    constexpr int kInputs = 8;  // x, y and six parameters
    alignas(32) double xs[kCapacity];
    alignas(32) double ys[kCapacity];
    // Scales that are divided by, and scales multiplied by their reciprocals.
    const float scales[][2] = {{1.5F, 0.8F}, {1.0F, 0.5F}};
    for (const float rotation : {0.0F, 0.5F, -2.0F, std::numeric_limits<float>::infinity()}) {
        for (const std::int32_t rotBeforeTrans : {0, 1}) {
            for (unsigned nanMask = 0; nanMask < (1U << kInputs) * 2; ++nanMask) {
                const auto isNan = [nanMask](int input) { return (nanMask >> input & 1U) != 0; };
                const float* scale = scales[nanMask >> kInputs];
                FilmParams p{scale[0], scale[1], -0.3F,    0.2F,
                             0.1F,     -0.2F,    rotation, rotBeforeTrans};
                float* cells[] = {&p.prescale, &p.postscale, &p.transx,
                                  &p.transy,   &p.pivotx,    &p.pivoty};
                for (int c = 0; c < 6; ++c) {
                    if (isNan(c + 2)) {
                        *cells[c] =
                            nan32(0x100U * static_cast<std::uint32_t>(c + 1) + 0x11U, c % 2 == 1);
                    }
                }
                // Seven points, so that the packed paths use all their lanes
                // and their remainders: ordinary points between NaN ones.
                const std::uint32_t n = 7;
                for (std::uint32_t i = 0; i < n; ++i) {
                    xs[i] = isNan(0) && i % 2 == 0 ? nanX : 100.0 + i;
                    ys[i] = isNan(1) && i % 3 != 1 ? nanY : 50.0 - i;
                }
                for (const BatchPath& path : filmtrans::supportedBatchPaths()) {
                    ASSERT_TRUE(
                        pathAgreesWithReference(path, Plan::AsFormed, xs, ys, n, 640, 480, p, 0));
                }
            }
        }
    }
}

// The single-point form skips the quotients of each scale that is 1 (both,
// or one of them); over the same hostile inputs it gives the bits it gives
// when it divides.
TEST(FilmBatchPaths, TheSinglePointFormGivesItsDividingBitsWhenItSkipsUnitScales) {
    InputDrawer draw(4242);
    int exactScales = 0;
    int unitScales = 0;
    int oneUnitScale = 0;
    for (int i = 0; i < 20000; ++i) {
        const FilmVariant variant = static_cast<FilmVariant>(i % filmtrans::kFilmVariants);
        const auto [w, h] = i % 4 != 0
                                ? draw.ordinarySize()
                                : std::pair<std::int32_t, std::int32_t>{draw.side(), draw.side()};
        const FilmParams p = drawParams(draw, variant);
        const double x = draw.coordinate();
        const double y = draw.coordinate();
        const filmtrans::FilmSetup setup = filmtrans::makeFilmSetup(w, h, p);
        filmtrans::FilmSetup dividing = setup;
        filmtrans::keepEveryDivision(dividing);
        exactScales +=
            (setup.exactDivisors & (filmtrans::kExactPostscale | filmtrans::kExactPrescale)) != 0;
        unitScales += scalesAreOne(setup) ? 1 : 0;
        oneUnitScale += (setup.postscale == 1.0) != (setup.prescale == 1.0) ? 1 : 0;
        const filmtrans::FilmPoint got = filmtrans::wrappedFromOutput(x, y, setup);
        const filmtrans::FilmPoint want = filmtrans::wrappedFromOutput(x, y, dividing);
        const filmtrans::FilmPoint forming = filmtrans::wrappedFromOutput(x, y, w, h, p);
        const testing_support::ReferencePoint ref =
            testing_support::referenceSinglePoint(x, y, w, h, p);
        ASSERT_TRUE(sameResult(bitsOf(ref.x), want.x) && sameResult(bitsOf(ref.y), want.y))
            << describe(filmtrans::preferredBatchPath(), 1, 0, w, h, p, x, y) << "\n  reference ("
            << hexBits(ref.x) << ", " << hexBits(ref.y) << "), dividing (" << hexBits(want.x)
            << ", " << hexBits(want.y) << ")";
        ASSERT_TRUE(sameResult(bitsOf(want.x), got.x) && sameResult(bitsOf(want.y), got.y) &&
                    sameResult(bitsOf(want.x), forming.x) && sameResult(bitsOf(want.y), forming.y))
            << describe(filmtrans::preferredBatchPath(), 1, 0, w, h, p, x, y) << "\n  dividing ("
            << hexBits(want.x) << ", " << hexBits(want.y) << "), got (" << hexBits(got.x) << ", "
            << hexBits(got.y) << "), forming its setup (" << hexBits(forming.x) << ", "
            << hexBits(forming.y) << ")";
    }
    EXPECT_GT(exactScales, 4000);
    EXPECT_GT(unitScales, 1500);
    EXPECT_GT(oneUnitScale, 3000);
}

TEST(FilmBatchPaths, TheDispatchingBatchFormGivesTheReferenceBits) {
    InputDrawer draw(77);
    alignas(32) double xs[kCapacity];
    alignas(32) double ys[kCapacity];
    for (std::uint32_t n = 0; n <= kCapacity; ++n) {
        for (const FilmVariant variant : {FilmVariant::Unrotated, FilmVariant::TranslationFirst,
                                          FilmVariant::TranslationLast}) {
            const FilmParams p = drawParams(draw, variant);
            for (std::uint32_t i = 0; i < n; ++i) {
                xs[i] = draw.coordinate();
                ys[i] = draw.coordinate();
            }
            double outX[kCapacity];
            double outY[kCapacity];
            double refX[kCapacity];
            double refY[kCapacity];
            filmtrans::wrappedFromOutputBatch(xs, ys, n, 1920, 1080, p, outX, outY);
            testing_support::referenceBatch(xs, ys, n, 1920, 1080, p, refX, refY);
            for (std::uint32_t i = 0; i < n; ++i) {
                ASSERT_TRUE(sameResult(bitsOf(refX[i]), outX[i]))
                    << "bundle of " << n << ", point " << i;
                ASSERT_TRUE(sameResult(bitsOf(refY[i]), outY[i]))
                    << "bundle of " << n << ", point " << i;
            }
        }
    }
}

// The fused multiply-add path hands groups of points outside its proof's
// conditions to the AVX path. Counts what it hands over, so that a test can
// tell which points it formed itself.
struct FallbackSpy {
    static filmtrans::BatchMapFn real;
    static std::uint32_t calls;
    static std::uint32_t points;

    static void map(const filmtrans::BatchSetup& setup, const double* xs, const double* ys,
                    std::uint32_t count, double* outXs, double* outYs) {
        ++calls;
        points += count;
        real(setup, xs, ys, count, outXs, outYs);
    }
    // Makes `setup` the fused multiply-add path's, with the spy in front of
    // its AVX instantiation.
    static void watch(const BatchPath& fma, filmtrans::BatchSetup& setup) {
        fma.mapFor(setup);
        real = setup.divisionMap;
        setup.divisionMap = map;
        calls = 0;
        points = 0;
    }
};
filmtrans::BatchMapFn FallbackSpy::real = nullptr;
std::uint32_t FallbackSpy::calls = 0;
std::uint32_t FallbackSpy::points = 0;

// Ordinary bundles with ordinary parameters, where the fused multiply-add
// path forms most quotients itself: its bits are the reference's, and a
// point outside its conditions now and then (a zero, a huge, tiny or
// subnormal value, an infinity, a NaN) sends only its own group of four to
// the AVX path.
TEST(FilmBatchPaths, TheFmaPathGivesTheReferenceBitsWhereItFormsTheQuotientsItself) {
    const BatchPath* fma = findPath("fma");
    if (fma == nullptr) {
        GTEST_SKIP() << "this processor has no AVX2 with FMA";
    }
    InputDrawer draw(5318008);
    alignas(32) double xs[kCapacity];
    alignas(32) double ys[kCapacity];
    alignas(32) double outX[kCapacity];
    alignas(32) double outY[kCapacity];
    std::uint64_t formed = 0;
    std::uint64_t handedOver = 0;
    // Points formed with both scales exact, where m's is the only fused
    // quotient and the film coordinates run ahead of the other steps.
    std::uint64_t formedScalesExact = 0;
    for (int b = 0; b < 6000; ++b) {
        const auto variant = static_cast<FilmVariant>(b % filmtrans::kFilmVariants);
        const std::uint32_t n = 1 + static_cast<std::uint32_t>(draw.bits() % kCapacity);
        const auto [w, h] = draw.ordinarySize();
        FilmParams p = drawParams(draw, variant);
        if (b % 2 == 0) {
            // The parameters of the benchmark's "Scaled" set, around which
            // the path is measured.
            p.prescale = 1.5F;
            p.postscale = 0.8F;
        } else if (b % 6 == 1) {
            p.prescale = 1.0F;  // the defaults
            p.postscale = 1.0F;
        } else if (b % 6 == 3) {
            p.prescale = 2.0F;
            p.postscale = 0.25F;
        }
        for (std::uint32_t i = 0; i < n; ++i) {
            const bool special = draw.bits() % 64 == 0;
            xs[i] = special ? draw.coordinate() : (static_cast<double>(draw.bits() % 8192) * 0.5);
            ys[i] = draw.bits() % 64 == 0 ? draw.coordinate()
                                          : (static_cast<double>(draw.bits() % 8192) * 0.25);
        }
        filmtrans::BatchSetup setup;
        filmtrans::formBatchSetup(w, h, p, setup);
        FallbackSpy::watch(*fma, setup);
        if (!setup.fmaQuotients) {
            continue;
        }
        fma->map(setup, xs, ys, n, outX, outY);
        formed += n - FallbackSpy::points;
        handedOver += FallbackSpy::points;
        if ((setup.exactDivisors & filmtrans::kExactScales) == filmtrans::kExactScales) {
            formedScalesExact += n - FallbackSpy::points;
        }
        double refX[kCapacity];
        double refY[kCapacity];
        testing_support::referenceBatch(xs, ys, n, w, h, p, refX, refY);
        for (std::uint32_t i = 0; i < n; ++i) {
            ASSERT_TRUE(sameResult(bitsOf(refX[i]), outX[i]) &&
                        sameResult(bitsOf(refY[i]), outY[i]))
                << describe(*fma, n, i, w, h, p, xs[i], ys[i]) << "\n  reference ("
                << hexBits(refX[i]) << ", " << hexBits(refY[i]) << "), got (" << hexBits(outX[i])
                << ", " << hexBits(outY[i]) << ")";
        }
    }
    EXPECT_GT(formed, 40000U);
    EXPECT_GT(handedOver, 1000U);
    EXPECT_GT(formedScalesExact, 10000U);
}

// A setup is a value: a copy, on the stack, on the heap, in a container or
// at another alignment, carries the fused path's reciprocals and runs that
// path as the original does, with the reference's bits and no group handed
// to the AVX path.
TEST(FilmBatchPaths, AFmaSetupCopiedElsewhereFormsItsOwnQuotientsWithTheReferenceBits) {
    const BatchPath* fma = findPath("fma");
    if (fma == nullptr) {
        GTEST_SKIP() << "this processor has no AVX2 with FMA";
    }
    alignas(32) double xs[kCapacity];
    alignas(32) double ys[kCapacity];
    for (std::uint32_t i = 0; i < kCapacity; ++i) {
        xs[i] = 0.5 + 29.0 * i;
        ys[i] = 0.5 + 16.0 * i;
    }
    for (const std::int32_t rotBeforeTrans : {0, 1}) {
        FilmParams p{1.5F, 0.8F, 0.1F, -0.2F, 0.05F, 0.3F, 30.0F, rotBeforeTrans};
        SCOPED_TRACE("rot_before_trans " + std::to_string(rotBeforeTrans));
        double refX[kCapacity];
        double refY[kCapacity];
        testing_support::referenceBatch(xs, ys, kCapacity, 1920, 1080, p, refX, refY);

        filmtrans::BatchSetup formed;
        filmtrans::formBatchSetup(1920, 1080, p, formed);
        FallbackSpy::watch(*fma, formed);
        ASSERT_TRUE(formed.fmaQuotients);
        const filmtrans::BatchSetup onStack = formed;
        const auto onHeap = std::make_unique<filmtrans::BatchSetup>(formed);
        const std::vector<filmtrans::BatchSetup> inVector(3, formed);
        // Eight bytes further from a 32-byte boundary than the setup formed.
        alignas(32) unsigned char room[sizeof(filmtrans::BatchSetup) + 40];
        const std::uintptr_t formedOffset = reinterpret_cast<std::uintptr_t>(&formed) % 32;
        auto* shifted = new (room + (formedOffset + 8) % 32) filmtrans::BatchSetup(formed);

        const filmtrans::BatchSetup* const setups[] = {&formed, &onStack, onHeap.get(),
                                                       &inVector[1], shifted};
        for (const filmtrans::BatchSetup* setup : setups) {
            SCOPED_TRACE(setup == &formed ? "formed in place" : "copied");
            FallbackSpy::points = 0;
            double outX[kCapacity];
            double outY[kCapacity];
            fma->map(*setup, xs, ys, kCapacity, outX, outY);
            EXPECT_EQ(0U, FallbackSpy::points);
            for (std::uint32_t i = 0; i < kCapacity; ++i) {
                ASSERT_EQ(bitsOf(refX[i]), bitsOf(outX[i])) << "point " << i;
                ASSERT_EQ(bitsOf(refY[i]), bitsOf(outY[i])) << "point " << i;
            }
        }
    }
}

// A host may call in any rounding direction and flush setting. The setup is
// formed in the default environment, as the camera forms every setup, and
// the calls are made in another. The camera's statement of what a call then
// gives (film_trans_camera.h): every path and the single-point form give the
// bits of the reference whose steps run in that environment (each step
// rounded in its direction); with round to nearest and a flush setting, they
// are the default bits wherever no input or intermediate of the point's
// steps is subnormal. The fused multiply-add path, whose proof needs the
// default environment, hands every call to the AVX path.
TEST(FilmBatchPaths, EveryPathGivesTheReferenceBitsInEveryRoundingDirectionAndFlushSetting) {
#if defined(__SSE2__) || defined(_M_X64)
    struct Environment {
        const char* name;
        int rounding;
        unsigned flush;  // MXCSR: 0x8000 flushes subnormal results, 0x40 reads subnormals as 0
    };
    std::vector<Environment> environments;
    for (const auto& [roundingName, rounding] :
         std::vector<std::pair<const char*, int>>{{"to nearest", FE_TONEAREST},
                                                  {"upward", FE_UPWARD},
                                                  {"downward", FE_DOWNWARD},
                                                  {"toward zero", FE_TOWARDZERO}}) {
        for (const unsigned flush : {0U, 0x8000U, 0x40U, 0x8040U}) {
            environments.push_back({roundingName, rounding, flush});
        }
    }
    const BatchPath* fma = findPath("fma");
    InputDrawer draw(271828);
    alignas(32) double xs[kCapacity];
    alignas(32) double ys[kCapacity];
    const unsigned savedCsr = _mm_getcsr();
    const int savedRounding = std::fegetround();
    // Results held to the default bits under round to nearest with flushing.
    int heldToDefault = 0;
    for (const Environment& env : environments) {
        char flushBits[16];
        std::snprintf(flushBits, sizeof flushBits, "0x%04x", env.flush);
        SCOPED_TRACE(std::string("rounding ") + env.name + ", flush bits " + flushBits);
        const bool isDefault = env.rounding == FE_TONEAREST && env.flush == 0;
        for (const std::uint32_t n : {0U, 1U, 3U, 4U, 5U, 7U, 8U, 17U, 64U}) {
            for (int b = 0; b < 30; ++b) {
                const auto variant = static_cast<FilmVariant>(b % filmtrans::kFilmVariants);
                const auto [w, h] = draw.ordinarySize();
                const FilmParams p = drawParams(draw, variant);
                for (std::uint32_t i = 0; i < n; ++i) {
                    // Ordinary points, with the special ones of the drawer
                    // now and then; subnormal ones meet the flush settings.
                    xs[i] = draw.bits() % 4 == 0 ? draw.coordinate()
                                                 : static_cast<double>(draw.bits() % 4096) + 0.5;
                    ys[i] = draw.bits() % 4 == 0 ? draw.coordinate()
                                                 : static_cast<double>(draw.bits() % 4096) + 0.5;
                }
                const filmtrans::BatchSetup formed = filmtrans::makeBatchSetup(w, h, p);
                // The default results, and where a subnormal met the steps.
                const testing_support::ReferenceQuantities q =
                    testing_support::referenceQuantities(w, h, p);
                testing_support::ReferencePoint batchDefault[kCapacity];
                testing_support::ReferencePoint singleDefault[kCapacity];
                for (std::uint32_t i = 0; i < n; ++i) {
                    batchDefault[i] = testing_support::referencePoint(q, xs[i], ys[i], true);
                    singleDefault[i] = testing_support::referencePoint(q, xs[i], ys[i], false);
                }
                const bool nearestFlushing = env.rounding == FE_TONEAREST && env.flush != 0;
                for (const BatchPath& path : filmtrans::supportedBatchPaths()) {
                    const bool isFma = &path == fma;
                    filmtrans::BatchSetup own = formed;
                    if (isFma) {
                        FallbackSpy::watch(path, own);
                    } else {
                        path.mapFor(own);
                    }
                    double refX[kCapacity];
                    double refY[kCapacity];
                    double outX[kCapacity];
                    double outY[kCapacity];
                    FallbackSpy::calls = 0;
                    FallbackSpy::points = 0;
                    ASSERT_EQ(0, std::fesetround(env.rounding));
                    _mm_setcsr((_mm_getcsr() & ~0x8040U) | env.flush);
                    testing_support::referenceBatch(xs, ys, n, w, h, p, refX, refY);
                    path.map(own, xs, ys, n, outX, outY);
                    _mm_setcsr(savedCsr);
                    std::fesetround(savedRounding);
                    for (std::uint32_t i = 0; i < n; ++i) {
                        ASSERT_TRUE(sameResult(bitsOf(refX[i]), outX[i]) &&
                                    sameResult(bitsOf(refY[i]), outY[i]))
                            << describe(path, n, i, w, h, p, xs[i], ys[i]) << "\n  reference ("
                            << hexBits(refX[i]) << ", " << hexBits(refY[i]) << "), got ("
                            << hexBits(outX[i]) << ", " << hexBits(outY[i]) << ")";
                        if (nearestFlushing && !batchDefault[i].subnormalMet) {
                            ++heldToDefault;
                            ASSERT_TRUE(sameResult(bitsOf(batchDefault[i].x), outX[i]) &&
                                        sameResult(bitsOf(batchDefault[i].y), outY[i]))
                                << "no subnormal met, yet not the default bits: "
                                << describe(path, n, i, w, h, p, xs[i], ys[i]);
                        }
                    }
                    if (isFma && own.fmaQuotients && !isDefault && n > 0) {
                        EXPECT_EQ(1U, FallbackSpy::calls);
                        EXPECT_EQ(n, FallbackSpy::points);
                    }
                }
                for (std::uint32_t i = 0; i < n; ++i) {
                    ASSERT_EQ(0, std::fesetround(env.rounding));
                    _mm_setcsr((_mm_getcsr() & ~0x8040U) | env.flush);
                    const filmtrans::FilmPoint got =
                        filmtrans::wrappedFromOutput(xs[i], ys[i], formed);
                    const testing_support::ReferencePoint ref =
                        testing_support::referencePoint(q, xs[i], ys[i], false);
                    const filmtrans::FilmPoint want{ref.x, ref.y};
                    _mm_setcsr(savedCsr);
                    std::fesetround(savedRounding);
                    if (nearestFlushing && !singleDefault[i].subnormalMet) {
                        ASSERT_TRUE(sameResult(bitsOf(singleDefault[i].x), got.x) &&
                                    sameResult(bitsOf(singleDefault[i].y), got.y))
                            << "single-point form: no subnormal met, yet not the default bits: "
                            << describe(filmtrans::preferredBatchPath(), 1, 0, w, h, p, xs[i],
                                        ys[i]);
                    }
                    ASSERT_TRUE(sameResult(bitsOf(want.x), got.x) &&
                                sameResult(bitsOf(want.y), got.y))
                        << "single-point form: "
                        << describe(filmtrans::preferredBatchPath(), 1, 0, w, h, p, xs[i], ys[i])
                        << "\n  reference (" << hexBits(want.x) << ", " << hexBits(want.y)
                        << "), got (" << hexBits(got.x) << ", " << hexBits(got.y) << ")";
                }
            }
        }
    }
    EXPECT_GT(heldToDefault, 10000);
#else
    GTEST_SKIP() << "no SSE control register to set";
#endif
}

}  // namespace
