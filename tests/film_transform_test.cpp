/*
 * Checks the film transform bit for bit, in its single-point form and its batch form. A table of
 * reference cases, all on one frame size, drives the parameterised tests: each row goes through
 * the single-point call, the batch call and its scalar counterpart, and a separate reference
 * calculation, and all must give the row's stored bits. The two forms have their own expected
 * columns, since they may differ in the last bit. The remaining tests take edges outside the
 * table: the rotation threshold, the order of translation and rotation, zero and negative sizes or
 * scales, and the output entries a batch must leave alone.
 */
#include "camera_film_trans/film_transform.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "camera_film_trans/film_batch_paths.h"
#include "camera_film_trans/film_trans_parameters.h"
#include "tests/support/bits.h"
#include "tests/support/film_params.h"
#include "tests/support/film_reference.h"
#include "tests/support/reference_cases.h"

namespace {

using filmtrans::FilmParams;
using filmtrans::FilmPoint;
using testing_support::kReferenceHeight;
using testing_support::kReferenceWidth;
using testing_support::ReferenceCase;
using testing_support::sameBits;

class ReferenceTable : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(ReferenceTable, SinglePointFormReproducesTheTableBitForBit) {
    const ReferenceCase& c = GetParam();
    const FilmPoint p =
        filmtrans::wrappedFromOutput(c.x, c.y, kReferenceWidth, kReferenceHeight, c.params);
    EXPECT_TRUE(sameBits(c.singleX, p.x));
    EXPECT_TRUE(sameBits(c.singleY, p.y));
}

TEST_P(ReferenceTable, BatchFormReproducesTheTableAtEveryPositionOfABundle) {
    const ReferenceCase& c = GetParam();
    // The same point at every position of bundles of 1, 2, 3 and 64 points, so
    // that both SSE2 lanes and the odd last point are exercised.
    for (std::uint32_t n : {1U, 2U, 3U, 64U}) {
        const std::vector<double> xs(n, c.x);
        const std::vector<double> ys(n, c.y);
        std::vector<double> outX(n), outY(n), refX(n), refY(n);
        filmtrans::wrappedFromOutputBatch(xs.data(), ys.data(), n, kReferenceWidth,
                                          kReferenceHeight, c.params, outX.data(), outY.data());
        // The scalar batch gets the same input and is held to the same batch columns, so a
        // mismatch in only one pair of outputs tells which of the two calls moved.
        filmtrans::wrappedFromOutputBatchScalar(xs.data(), ys.data(), n, kReferenceWidth,
                                                kReferenceHeight, c.params, refX.data(),
                                                refY.data());
        for (std::uint32_t i = 0; i < n; ++i) {
            SCOPED_TRACE("bundle of " + std::to_string(n) + ", point " + std::to_string(i));
            EXPECT_TRUE(sameBits(c.batchX, outX[i]));
            EXPECT_TRUE(sameBits(c.batchY, outY[i]));
            EXPECT_TRUE(sameBits(c.batchX, refX[i]));
            EXPECT_TRUE(sameBits(c.batchY, refY[i]));
        }
    }
}

// The independent reference of the tests reproduces the table, both forms.
TEST_P(ReferenceTable, TheIndependentReferenceReproducesTheTableInBothForms) {
    const ReferenceCase& c = GetParam();
    // The quantities depend on frame and parameters alone, so one set serves both forms; the last
    // argument of referencePoint selects the batch grouping when true.
    const testing_support::ReferenceQuantities q =
        testing_support::referenceQuantities(kReferenceWidth, kReferenceHeight, c.params);
    const testing_support::ReferencePoint single =
        testing_support::referencePoint(q, c.x, c.y, false);
    const testing_support::ReferencePoint batch =
        testing_support::referencePoint(q, c.x, c.y, true);
    EXPECT_TRUE(sameBits(c.singleX, single.x));
    EXPECT_TRUE(sameBits(c.singleY, single.y));
    EXPECT_TRUE(sameBits(c.batchX, batch.x));
    EXPECT_TRUE(sameBits(c.batchY, batch.y));
}

// GoogleTest accepts only letters, digits and underscores in these names, so "grouping differs"
// becomes "grouping_differs". Names must also stay unique after the replacement: two rows that
// differ only in punctuation would collide.
INSTANTIATE_TEST_SUITE_P(FilmTransform, ReferenceTable,
                         ::testing::ValuesIn(testing_support::referenceCases()),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 // The cast matters because isalnum is undefined for a negative
                                 // char other than EOF.
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) {
                                     ch = '_';
                                 }
                             }
                             return name;
                         });

TEST(FilmTransform, GroupingRowDiffersBetweenTheFormsInTheLastBitOfX) {
    const auto cases = testing_support::referenceCases();
    const ReferenceCase& c = cases.back();
    // The row is found by position, so this stops the test if another row is ever appended after
    // it.
    ASSERT_STREQ("grouping differs", c.name);
    const FilmPoint single =
        filmtrans::wrappedFromOutput(c.x, c.y, kReferenceWidth, kReferenceHeight, c.params);
    double bx = 0;
    double by = 0;
    filmtrans::wrappedFromOutputBatch(&c.x, &c.y, 1, kReferenceWidth, kReferenceHeight, c.params,
                                      &bx, &by);
    // Raw bits are compared because the gap is too small to matter as a value; if x ever agreed
    // here, the row would no longer tell the two groupings apart.
    EXPECT_NE(filmtrans::bitsOf(single.x), filmtrans::bitsOf(bx));
    EXPECT_EQ(filmtrans::bitsOf(single.y), filmtrans::bitsOf(by));
}

TEST(FilmTransform, RotationTestIsStrictAtTheFloatNearestOneMillionth) {
    const float threshold = 1e-6F;
    EXPECT_EQ(0x358637BDU, filmtrans::bitsOf(threshold));
    EXPECT_FALSE(filmtrans::rotationApplies(threshold));
    EXPECT_FALSE(filmtrans::rotationApplies(-threshold));
    // One step above the threshold, 0x358637BE, is the first float that counts as a rotation. The
    // negated calls show that the magnitude is what is compared.
    EXPECT_TRUE(filmtrans::rotationApplies(std::nextafter(threshold, 1.0F)));
    EXPECT_TRUE(filmtrans::rotationApplies(-std::nextafter(threshold, 1.0F)));
    EXPECT_FALSE(filmtrans::rotationApplies(0.0F));
    // A NaN fails every ordered comparison, so it counts as no rotation, while infinity passes and
    // reaches the sine and cosine.
    EXPECT_FALSE(filmtrans::rotationApplies(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_TRUE(filmtrans::rotationApplies(std::numeric_limits<float>::infinity()));
}

TEST(FilmTransform, InfiniteRotationYieldsNaN) {
    const FilmParams p =
        testing_support::paramsWith({{"rotation", std::numeric_limits<float>::infinity()}});
    const FilmPoint single = filmtrans::wrappedFromOutput(100, 50, 640, 480, p);
    EXPECT_TRUE(std::isnan(single.x));
    EXPECT_TRUE(std::isnan(single.y));
}

TEST(FilmTransform, TranslationPositionMakesNoDifferenceWithoutRotation) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> coord(-100.0, 800.0);
    std::uniform_real_distribution<float> param(-2.0F, 2.0F);
    for (int i = 0; i < 1000; ++i) {
        FilmParams p = filmtrans::kDefaultFilmParams;
        // Every float cell except rotation gets a random value, negative scales included; rotation
        // keeps its default so that the order of the steps cannot matter.
        for (const FilmTransParameter& cell : kFilmTransParameters) {
            if (!cell.isFlag && cell.floatCell != &FilmParams::rotation) {
                p.*cell.floatCell = param(rng);
            }
        }
        FilmParams q = p;
        q.rot_before_trans = 0;
        const double x = coord(rng);
        const double y = coord(rng);
        const FilmPoint a = filmtrans::wrappedFromOutput(x, y, 1920, 1080, p);
        const FilmPoint b = filmtrans::wrappedFromOutput(x, y, 1920, 1080, q);
        ASSERT_TRUE(sameBits(a.x, b.x));
        ASSERT_TRUE(sameBits(a.y, b.y));
    }
}

// Any non-zero value of rot_before_trans counts as true.
TEST(FilmTransform, AnyNonZeroRotBeforeTransMeansTranslationFirst) {
    // Translation and rotation are both non-zero on purpose: with either at zero the two orders
    // would agree and the flag would go untested.
    const FilmParams one =
        testing_support::paramsWith({{"transx", 0.5F}, {"transy", 0.25F}, {"rotation", 0.5F}});
    // These values catch narrower tests of the flag: 2 has its lowest bit clear, -1 is not
    // positive, and the minimum int has only its top bit set.
    for (int flag : {2, -1, std::numeric_limits<int>::min()}) {
        FilmParams p = one;
        p.rot_before_trans = flag;
        const FilmPoint a = filmtrans::wrappedFromOutput(100, 50, 640, 480, one);
        const FilmPoint b = filmtrans::wrappedFromOutput(100, 50, 640, 480, p);
        EXPECT_TRUE(sameBits(a.x, b.x));
        EXPECT_TRUE(sameBits(a.y, b.y));
        EXPECT_EQ(filmtrans::FilmVariant::TranslationFirst,
                  filmtrans::makeBatchSetup(640, 480, p).variant);
    }
}

TEST(FilmTransform, DegenerateSizesAndScalesRunThroughIeeeRules) {
    // A zero width makes u infinite and x' = 0 * inf: NaN, passed on unclamped.
    const FilmPoint zeroWidth =
        filmtrans::wrappedFromOutput(1, 1, 0, 480, filmtrans::kDefaultFilmParams);
    EXPECT_TRUE(std::isnan(zeroWidth.x));
    FilmParams zeroScale = filmtrans::kDefaultFilmParams;
    zeroScale.prescale = 0.0F;
    // The point lies off the centre (320, 240), so a non-zero distance is divided by zero and
    // gives infinity; at the centre it would be 0 / 0, a NaN.
    const FilmPoint p = filmtrans::wrappedFromOutput(100, 50, 640, 480, zeroScale);
    EXPECT_TRUE(std::isinf(p.x));
    EXPECT_TRUE(std::isinf(p.y));
    // A negative prescale turns the picture half a turn about the centre.
    FilmParams negative = filmtrans::kDefaultFilmParams;
    negative.prescale = -1.0F;
    // The corner (0, 0) lands on the opposite corner: 320 left of the centre becomes 320 right of
    // it, 640, and likewise 480 for y.
    const FilmPoint n = filmtrans::wrappedFromOutput(0, 0, 640, 480, negative);
    EXPECT_TRUE(sameBits(640.0, n.x));
    EXPECT_TRUE(sameBits(480.0, n.y));
}

TEST(FilmTransform, BatchWritesNoEntryFromCountOn) {
    constexpr std::uint32_t kCapacity = 64;
    // A value that no transformed point here takes, so an entry still equal to it was not written.
    const double marker = -12345.0;
    const std::vector<double> xs(kCapacity, 10.0), ys(kCapacity, 20.0);
    const FilmParams rotated = testing_support::everyParameterSet();
    // Odd counts matter most: a two-lane store for the last point would spill into entry n. With
    // 63, that is the last entry of the buffer.
    for (std::uint32_t n : {0U, 1U, 2U, 3U, 17U, 63U}) {
        std::vector<double> outX(kCapacity, marker), outY(kCapacity, marker);
        filmtrans::wrappedFromOutputBatch(xs.data(), ys.data(), n, 640, 480, rotated, outX.data(),
                                          outY.data());
        for (std::uint32_t i = 0; i < kCapacity; ++i) {
            // The equality checks both directions at once: for n = 3, entries 0 to 2 must have
            // changed and entries 3 to 63 must still hold the marker.
            ASSERT_EQ(i >= n, outX[i] == marker) << "bundle of " << n << ", entry " << i;
            ASSERT_EQ(i >= n, outY[i] == marker) << "bundle of " << n << ", entry " << i;
        }
    }
}

}  // namespace
