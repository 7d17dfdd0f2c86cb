#include "camera_film_trans/film_sincos.h"

#include <cstdint>
#include <limits>

#include "camera_film_trans/float_bits.h"

// Correctly rounded single-precision sine and cosine from integer and IEEE
// double arithmetic alone.
//
// 0. Below 2^-12 the sine rounds to the angle and the cosine to 1; NaN and
//    infinities give NaN.
// 1. Reduction. |x| = k*pi/2 + r with |r| <= pi/4. Below 0.78125 (< pi/4) the
//    angle is its own reduced argument, exactly. Below 2^16 the fast
//    evaluation reduces with a three-part pi/2 (Cody-Waite) to a relative
//    3u. The precise evaluation, and the fast one above 2^16, form the
//    product of the float's 24-bit significand with a 192-bit window of the
//    bits of 2/pi exactly in integers (Payne-Hanek): it gives k mod 4 and the
//    fraction r/(pi/2) to an absolute error below 2^-166, for every float up
//    to FLT_MAX, whatever its exponent.
// 2. Fast evaluation. sin r and cos r by their Taylor series in double, with
//    a proven relative error below 2^-50 (the bounds under Series below).
// 3. Rounding. The double result is rounded to float only when every real
//    within 2^-48 of it rounds to the same float, i.e. when no midpoint
//    between two floats lies that close. Over all floats that fails for 562
//    results of 8.6 billion.
// 4. Precise evaluation. Then the reduced argument (exactly, by Payne-Hanek)
//    and the series needed are recomputed in double-double arithmetic (error
//    below 2^-100) and the same test is made with a bound of 2^-96. The
//    exhaustive verifier shows that it decides every one of those results:
//    none comes closer to a midpoint than 2^-55.9 relative.
//
// Every operation is an IEEE double operation rounded to nearest on its own;
// the build's -ffp-contract=off keeps compilers from fusing them, which the
// exact error terms of the double-double steps depend on.
namespace filmtrans {
namespace {

// ---------------------------------------------------------------------------
// Constants, printed by tools/verify_sincos/gen_tables.py (mpmath at 2000
// bits, each value rounded to double once, to nearest).

// The bits of 2/pi after the binary point, 32 to a word, most significant
// first, behind one word of zeros: word i holds the bits of weight 2^-(32i-31)
// down to 2^-32i, so bit j (j >= -31) of 2/pi is in word (j + 31) / 32.
constexpr std::uint32_t kTwoOverPi[12] = {
    0x00000000, 0xA2F9836E, 0x4E441529, 0xFC2757D1, 0xF534DDC0, 0xDB629599,
    0x3C439041, 0xFE5163AB, 0xDEBBC561, 0xB7246E3A, 0x424DD2E0, 0x06492EEA,
};

// pi/2 = kPiOver2Hi + kPiOver2Lo + O(2^-108).
constexpr double kPiOver2Hi = 0x1.921fb54442d18p+0;
constexpr double kPiOver2Lo = 0x1.1a62633145c07p-54;

struct DoubleDouble {
    double hi;
    double lo;
};

// (-1)^k / (2k+1)! for k = 1..14, as the nearest double and the nearest
// double to the rest.
constexpr DoubleDouble kSinCoeff[14] = {
    {-0x1.5555555555555p-3, -0x1.5555555555555p-57},    // 3!
    {0x1.1111111111111p-7, 0x1.1111111111111p-63},      // 5!
    {-0x1.a01a01a01a01ap-13, -0x1.a01a01a01a01ap-73},   // 7!
    {0x1.71de3a556c734p-19, -0x1.c154f8ddc6c00p-73},    // 9!
    {-0x1.ae64567f544e4p-26, 0x1.c062e06d1f209p-80},    // 11!
    {0x1.6124613a86d09p-33, 0x1.f28e0cc748ebep-87},     // 13!
    {-0x1.ae7f3e733b81fp-41, -0x1.1d8656b0ee8cbp-97},   // 15!
    {0x1.952c77030ad4ap-49, 0x1.ac981465ddc6cp-103},    // 17!
    {-0x1.2f49b46814157p-57, -0x1.2650f61dbdcb4p-112},  // 19!
    {0x1.71b8ef6dcf572p-66, -0x1.d043ae40c4647p-120},   // 21!
    {-0x1.761b41316381ap-75, 0x1.3423c7d91404fp-130},   // 23!
    {0x1.3f3ccdd165fa9p-84, -0x1.58ddadf344487p-139},   // 25!
    {-0x1.d1ab1c2dccea3p-94, -0x1.054d0c78aea14p-149},  // 27!
    {0x1.259f98b4358adp-103, 0x1.eaf8c39dd9bc5p-157},   // 29!
};

// (-1)^k / (2k)! for k = 1..15, likewise.
constexpr DoubleDouble kCosCoeff[15] = {
    {-0x1.0000000000000p-1, 0x0.0p+0},                   // 2!
    {0x1.5555555555555p-5, 0x1.5555555555555p-59},       // 4!
    {-0x1.6c16c16c16c17p-10, 0x1.f49f49f49f49fp-65},     // 6!
    {0x1.a01a01a01a01ap-16, 0x1.a01a01a01a01ap-76},      // 8!
    {-0x1.27e4fb7789f5cp-22, -0x1.cbbc05b4fa99ap-76},    // 10!
    {0x1.1eed8eff8d898p-29, -0x1.2aec959e14c06p-83},     // 12!
    {-0x1.93974a8c07c9dp-37, -0x1.05d6f8a2efd1fp-92},    // 14!
    {0x1.ae7f3e733b81fp-45, 0x1.1d8656b0ee8cbp-101},     // 16!
    {-0x1.6827863b97d97p-53, -0x1.eec01221a8b0bp-107},   // 18!
    {0x1.e542ba4020225p-62, 0x1.ea72b4afe3c2fp-120},     // 20!
    {-0x1.0ce396db7f853p-70, 0x1.aebcdbd20331cp-124},    // 22!
    {0x1.f2cf01972f578p-80, -0x1.9ada5fcc1ab14p-135},    // 24!
    {-0x1.88e85fc6a4e5ap-89, 0x1.71c37ebd16540p-143},    // 26!
    {0x1.0a18a2635085dp-98, 0x1.b9e2e28e1aa54p-153},     // 28!
    {-0x1.3932c5047d60ep-108, -0x1.832b7b530a627p-162},  // 30!
};

// ---------------------------------------------------------------------------
// Double-double arithmetic (u = 2^-53). The error bounds are those proven for
// these algorithms by Joldes, Muller and Popescu (2017).

// a + b = s + err exactly (Knuth's TwoSum).
DoubleDouble twoSum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// a + b = s + err exactly, provided |a| >= |b| or a is zero (Dekker's Fast2Sum).
DoubleDouble fastTwoSum(double a, double b) {
    const double s = a + b;
    return {s, b - (s - a)};
}

// a = hi + lo, both halves of at most 26 significant bits (Veltkamp).
DoubleDouble split(double a) {
    const double t = 134217729.0 * a;  // 2^27 + 1
    const double hi = t - (t - a);
    return {hi, a - hi};
}

// a * b = p + err exactly while nothing underflows (Dekker's product; no FMA).
DoubleDouble twoProd(double a, double b) {
    const double p = a * b;
    const DoubleDouble as = split(a);
    const DoubleDouble bs = split(b);
    const double err = ((as.hi * bs.hi - p) + as.hi * bs.lo + as.lo * bs.hi) + as.lo * bs.lo;
    return {p, err};
}

// Relative error at most 3u^2 + 13u^3.
DoubleDouble add(DoubleDouble a, DoubleDouble b) {
    const DoubleDouble s = twoSum(a.hi, b.hi);
    const DoubleDouble t = twoSum(a.lo, b.lo);
    const DoubleDouble v = fastTwoSum(s.hi, s.lo + t.hi);
    return fastTwoSum(v.hi, t.lo + v.lo);
}

// Relative error at most 7u^2.
DoubleDouble mul(DoubleDouble a, DoubleDouble b) {
    const DoubleDouble p = twoProd(a.hi, b.hi);
    const double cross = a.hi * b.lo + a.lo * b.hi;
    return fastTwoSum(p.hi, p.lo + cross);
}

// ---------------------------------------------------------------------------
// Reduction: |x| = k*pi/2 + r with |r| <= pi/4 (a hair more where k comes
// from a rounded product, which the bounds below allow for).

// Largest angle handled without reduction; below pi/4 = 0.785398...
constexpr float kReductionThreshold = 0.78125F;
// Below this the fast reduction is Cody-Waite's, above it Payne-Hanek's.
constexpr float kCodyWaiteLimit = 65536.0F;

// pi/2 = kCw1 + kCw2 + kCw3 + O(2^-130): kCw1 and kCw2 have 35 significant
// bits, so their products with any k below 2^17 are exact.
constexpr double kCw1 = 0x1.921fb54440000p+0;
constexpr double kCw2 = 0x1.68c234c4c0000p-39;
constexpr double kCw3 = 0x1.98a2e03707345p-77;
constexpr double kTwoOverPiD = 0x1.45f306dc9c883p-1;

// The reduced argument of the fast evaluation.
struct FastReduction {
    unsigned quadrant = 0;   // k mod 4
    bool negative = false;   // r < 0
    double magnitude = 0.0;  // |r| within a relative 4.02u (exact below the threshold)
    // Extra relative error of |r| where it is smaller than any float gives
    // (see payneHanek); zero otherwise.
    double extraError = 0.0;
};

// The reduced argument of the precise evaluation.
struct PreciseReduction {
    unsigned quadrant = 0;
    bool negative = false;
    DoubleDouble magnitude{0.0, 0.0};  // within a relative 23u^2 + extraError
    double extraError = 0.0;
};

// ax * 2/pi mod 4, for ax at least the threshold, as a fixed-point number in
// units of 2^-190 rounded to the nearest integer k: k mod 4 and the fraction
// |r|/(pi/2) (at most 1/2) in six 32-bit words, most significant first, two
// zero words behind so that any four words from a nonzero one can be read.
struct Fraction {
    unsigned quadrant = 0;
    bool negative = false;  // the fraction was rounded up to k
    std::uint32_t words[8] = {};
    int leadingWord = 6;  // first nonzero word; 6 when all are zero
};

// Weight of the lowest bit of fraction word i: 2^(32*(5-i) - 190).
constexpr double kWordWeight[8] = {0x1p-30,  0x1p-62,  0x1p-94,  0x1p-126,
                                   0x1p-158, 0x1p-190, 0x1p-222, 0x1p-254};

Fraction payneHanek(float ax) {
    // ax = m * 2^e with m an integer below 2^24. For bit j of 2/pi, m * 2^e *
    // 2^-j is a multiple of 4 when j <= e - 2, so it changes neither k mod 4
    // nor r: the window starts at bit e - 1. Its 192 bits reach bit e + 190,
    // so the bits left out weigh less than m * 2^(e - e - 190) < 2^-166. Over
    // all floats the fraction is above 2^-30 (smallest at 16367173 * 2^72,
    // one of the unit tests' cases), a relative 2^-136; were it below 2^-60,
    // extraError would widen the bounds.
    Fraction fr;
    const std::uint32_t bits = bitsOf(ax);
    const std::uint64_t m = (bits & 0x7FFFFFU) | 0x800000U;
    const int e = static_cast<int>(bits >> 23) - 150;  // -24 <= e <= 104
    const int start = e - 1 + 31;                      // 6 <= start <= 134
    const int word = start >> 5;                       // at most 4: reads up to word 10
    const int shift = start & 31;
    std::uint32_t window[6];
    for (int i = 0; i < 6; ++i) {
        const std::uint64_t pair =
            (static_cast<std::uint64_t>(kTwoOverPi[word + i]) << 32) | kTwoOverPi[word + i + 1];
        window[i] = static_cast<std::uint32_t>(pair >> (32 - shift));
    }
    // m * window, of which the low 192 bits count: ax * 2/pi mod 4 in units
    // of 2^-190, with k mod 4 in the top two bits.
    std::uint32_t* w = fr.words;
    std::uint64_t carry = 0;
    for (int i = 5; i >= 0; --i) {
        const std::uint64_t t = m * window[i] + carry;
        w[i] = static_cast<std::uint32_t>(t);
        carry = t >> 32;
    }
    fr.quadrant = w[0] >> 30;
    w[0] &= 0x3FFFFFFFU;
    if ((w[0] & 0x20000000U) != 0) {
        // Fraction at least 1/2: k is the next integer and r = (fraction - 1)
        // * pi/2, whose magnitude is 2^190 - fraction.
        fr.quadrant = (fr.quadrant + 1) & 3U;
        fr.negative = true;
        std::uint64_t borrow = 1;
        for (int i = 5; i >= 0; --i) {
            const std::uint64_t t = static_cast<std::uint64_t>(~w[i]) + borrow;
            w[i] = static_cast<std::uint32_t>(t);
            borrow = t >> 32;
        }
        w[0] &= 0x3FFFFFFFU;
    }
    fr.leadingWord = 0;
    while (fr.leadingWord < 6 && w[fr.leadingWord] == 0) {
        ++fr.leadingWord;
    }
    return fr;
}

// Relative error of |r| from the end of the table of 2/pi, beyond the 2^-106
// that the bounds count: nonzero only for a fraction below 2^-60, which no
// float gives.
double tableError(double fraction) {
    return fraction < 0x1p-60 ? 0x1p-165 / fraction : 0.0;
}

FastReduction fastFromFraction(const Fraction& fr) {
    FastReduction red;
    red.quadrant = fr.quadrant;
    red.negative = fr.negative;
    if (fr.leadingWord == 6) {
        red.extraError = std::numeric_limits<double>::infinity();
        return red;
    }
    // The leading 96 bits, with two roundings to double: relative error at
    // most 2u + 2^-64 of the fraction, then 2u more from pi/2 and the product.
    const int lead = fr.leadingWord;
    const std::uint32_t* f = fr.words + lead;
    const double top = static_cast<double>(f[0]) * 0x1p32 + static_cast<double>(f[1]);
    const double q =
        top * kWordWeight[lead + 1] + static_cast<double>(f[2]) * kWordWeight[lead + 2];
    red.magnitude = q * kPiOver2Hi;
    red.extraError = tableError(q);
    return red;
}

FastReduction reduceFast(float ax) {
    FastReduction red;
    if (ax < kReductionThreshold) {
        red.magnitude = ax;
        return red;
    }
    if (ax < kCodyWaiteLimit) {
        // k below 2^16 * 2/pi + 1 < 2^16. x - k*kCw1 is exact (the product is
        // exact and within a factor 2 of x); subtracting k*kCw2 (exact) rounds
        // by u of a value within 2^-59 of r; k*kCw3 (below 2^-60) rounds by
        // u * 2^-60; the rest of pi/2 weighs k * 2^-130.5 < 2^-114; the last
        // subtraction rounds by u|r|. For |r| >= 2^-40 (below, Payne-Hanek
        // takes over; no float comes near) that is (2 + 2^-18)u|r| < 3u|r|.
        const double x = ax;
        // Adding 1.5 * 2^52 rounds the product to an integer, k mod 4 in the
        // low bits of the sum.
        const double shifted = x * kTwoOverPiD + 0x1.8p52;
        const double k = shifted - 0x1.8p52;
        const double r = ((x - k * kCw1) - k * kCw2) - k * kCw3;
        const double magnitude = r < 0.0 ? -r : r;
        if (magnitude >= 0x1p-40) {
            red.quadrant = static_cast<unsigned>(bitsOf(shifted)) & 3U;
            red.negative = r < 0.0;
            red.magnitude = magnitude;
            return red;
        }
    }
    return fastFromFraction(payneHanek(ax));
}

// |r| in double-double: the fraction's words summed (at most 5 additions of
// 3u^2), times pi/2 (7u^2, and below u^2 for pi/2 itself), plus the 2^-106 of
// the table's end: a relative 23u^2 in all.
PreciseReduction reducePrecise(float ax) {
    PreciseReduction red;
    if (ax < kReductionThreshold) {
        red.magnitude = {ax, 0.0};
        return red;
    }
    const Fraction fr = payneHanek(ax);
    red.quadrant = fr.quadrant;
    red.negative = fr.negative;
    if (fr.leadingWord == 6) {
        red.extraError = std::numeric_limits<double>::infinity();
        return red;
    }
    DoubleDouble q{static_cast<double>(fr.words[fr.leadingWord]) * kWordWeight[fr.leadingWord],
                   0.0};
    for (int i = fr.leadingWord + 1; i < 6; ++i) {
        q = add(q, DoubleDouble{static_cast<double>(fr.words[i]) * kWordWeight[i], 0.0});
    }
    red.magnitude = mul(q, DoubleDouble{kPiOver2Hi, kPiOver2Lo});
    red.extraError = tableError(q.hi);
    return red;
}

// ---------------------------------------------------------------------------
// Series.
//
// Fast bound. With r~ = |r|(1 + d), |d| <= 4.02u, z = r~^2 rounded:
//  sin: y = r~ + r~*(z*P(z)), P = c3 + c5 z + ... + c17 z^7 in Estrin's
//   scheme. The pairs after c3 + c5 z weigh below z^2/5040/(1/6) < 0.0005 of
//   P, so P is within 3u (its last sum, the sum c3 + c5 z, c3's own rounding
//   and crumbs). With z (u) and the two products (2u) the correction
//   r~*z*P, at most 0.103 r~, is within 6u, i.e. 0.62u r~. The last sum adds
//   u*y, the omitted terms r^19/19! < 2^-62 r, and the argument's error
//   |d| r. As sin r >= 0.9 r on [0, pi/4]:
//   |y - sin r| <= (1 + 0.69 + 4.47 + 0.01)u sin r < 2^-50.3 sin r.
//  cos: y = 1 + z*H(z), H = c2 + c4 z + ... + c16 z^7, -1/2 <= H <= -0.474.
//   z is r^2 within 9.04u, which moves H by 0.98u; H is evaluated within 3u
//   and the product rounds once: 14.02u of |z*H| <= 0.309, 4.33u absolute.
//   With the last sum (u), the omitted terms (r^18/18! < 2^-58.8) and
//   cos r >= 0.707: |y - cos r| <= 7.2u cos r < 2^-50.1 cos r.
// The rounding test allows 2^-48, a factor 4 over both (see roundFast).

// Precise bound. |r| within 23u^2 (plus extraError); z = r^2 within 53u^2;
// Horner on the dd coefficients: 10u^2 a step, the earlier steps' errors
// damped by z*c(k+1)/c(k) <= 0.1, so the polynomial is within 11.2u^2.
//  sin: 1.12 * 23u^2 from r in the leading term, 0.103 * (53 + 11.2 + 14)u^2
//   in the correction, 3u^2 in the sum: below 37u^2 = 2^-100.8.
//  cos: 0.437 * (53 + 11.2 + 7)u^2 in z*H relative to cos r, 3u^2 in the
//   sum: below 35u^2. The omitted terms are below 2^-120.
// Used: 2^-96, a factor 16 over both. Where far terms of the series underflow
// (|r| below 2^-36), each costs at most 2^-1074 absolute, nothing against
// results of at least 2^-150.
constexpr double kPreciseBound = 0x1p-96;

DoubleDouble preciseSin(DoubleDouble r) {
    const DoubleDouble z = mul(r, r);
    DoubleDouble p = kSinCoeff[13];
    for (int i = 12; i >= 0; --i) {
        p = add(mul(p, z), kSinCoeff[i]);
    }
    return add(r, mul(r, mul(z, p)));
}

DoubleDouble preciseCos(DoubleDouble r) {
    const DoubleDouble z = mul(r, r);
    DoubleDouble h = kCosCoeff[14];
    for (int i = 13; i >= 0; --i) {
        h = add(mul(h, z), kCosCoeff[i]);
    }
    return add(DoubleDouble{1.0, 0.0}, mul(z, h));
}

// ---------------------------------------------------------------------------
// Rounding.

struct Rounded {
    float value;
    bool decided;
};

// Rounds t, a positive real known to lie within `bound` of hi + lo (hi > 0,
// |lo| below half an ulp of hi), to float. `decided` when that is certain:
// when no midpoint between two floats lies within `bound` of hi + lo. The
// value is then round-to-nearest of t; otherwise the float nearest to hi + lo.
// Written without data-dependent branches in the common case (both distances
// large), which a random angle would otherwise mispredict.
Rounded roundPositive(double hi, double lo, double bound) {
    const float f = static_cast<float>(hi);
    const std::uint32_t fb = bitsOf(f);
    const double fd = f;
    // The midpoints to the neighbours of f, exact in double (25 bits). hi
    // lies between them, within a factor of two of each, so hi - mid is
    // exact (Sterbenz); only the sum with lo rounds, by a relative 2^-53 of
    // the distance, which the bounds' margin covers.
    const double midUp = 0.5 * (fd + static_cast<double>(floatFromBits(fb + 1)));
    const double midDown = 0.5 * (fd + static_cast<double>(floatFromBits(fb - 1)));
    const double up = (midUp - hi) - lo;
    const double down = (hi - midDown) + lo;
    const float nearest = up < 0.0 ? floatFromBits(fb + 1) : down < 0.0 ? floatFromBits(fb - 1) : f;
    return {nearest, (up > bound && down > bound) || up < -bound || down < -bound};
}

// Rounds y, a positive double within a relative 2^-48 of the exact value t,
// to float when that is certain. From 2^-126 to 1, where the float results
// are normal, the midpoints between floats are the doubles whose low 29
// significand bits are 1 followed by 28 zeros, and 2^-48 y is below 32 units
// in the last place of y. When y's low bits are farther than 32 units from
// that pattern, no midpoint lies within the bound and t rounds like y.
// Integer operations only, without a data-dependent branch.
Rounded roundFast(double y) {
    const std::uint32_t low = static_cast<std::uint32_t>(bitsOf(y)) & 0x1FFFFFFFU;
    const bool farFromMidpoint = low + 32U - 0x10000000U > 64U;  // wraps below the pattern
    return {static_cast<float>(y), farFromMidpoint && y >= 0x1p-126};
}

// Which of sin r and cos r gives sin|x| or cos|x|, and with which sign, for
// k mod 4 = 0..3: (sin r, cos r), (cos r, -sin r), (-sin r, -cos r),
// (-cos r, sin r); sin r carries the sign of r.
struct Part {
    bool cosine;
    bool negative;
};

Part sinPart(unsigned q, bool rNegative) {
    const bool odd = (q & 1U) != 0;
    return {odd, ((q >> 1) != 0) != (rNegative && !odd)};
}

Part cosPart(unsigned q, bool rNegative) {
    const bool odd = (q & 1U) != 0;
    return {!odd, ((((q + 1) >> 1) & 1U) != 0) != (rNegative && odd)};
}

// The precise evaluation of sin|x| (or cos|x|) from its own, exact reduction:
// its k may differ by one from the fast reduction's where |r| is near pi/4.
float precise(float ax, bool cosine, SinCosPath& path) {
    const PreciseReduction red = reducePrecise(ax);
    const Part part =
        cosine ? cosPart(red.quadrant, red.negative) : sinPart(red.quadrant, red.negative);
    const DoubleDouble y = part.cosine ? preciseCos(red.magnitude) : preciseSin(red.magnitude);
    const Rounded v = roundPositive(y.hi, y.lo, (kPreciseBound + 2.0 * red.extraError) * y.hi);
    path = v.decided ? SinCosPath::Precise : SinCosPath::Unresolved;
    return part.negative ? -v.value : v.value;
}

std::uint32_t signBit(bool negative) {
    return static_cast<std::uint32_t>(negative) << 31;
}

SinCos evaluate(float angle, SinCosPath& sinPath, SinCosPath& cosPath) {
    const std::uint32_t bits = bitsOf(angle);
    const std::uint32_t absBits = bits & 0x7FFFFFFFU;
    if (absBits >= 0x7F800000U) {
        sinPath = cosPath = SinCosPath::Special;
        const float nan = std::numeric_limits<float>::quiet_NaN();
        return {nan, nan};
    }
    if (absBits < 0x39800000U) {
        // |x| < 2^-12 (zero included): x - sin x < |x|^3/6 and 1 - cos x <
        // x^2/2 stay below 2^-25 of the result, half the spacing of floats
        // next to x (next to a power of two, on the side of zero) and below 1.
        sinPath = cosPath = SinCosPath::Special;
        return {angle, 1.0F};
    }
    const bool angleNegative = (bits >> 31) != 0;
    const float ax = floatFromBits(absBits);
    const FastReduction red = reduceFast(ax);

    // Coefficients c3..c17 and c2..c16: the leading doubles of the tables.
    const double r = red.magnitude;
    const double z = r * r;
    const double z2 = z * z;
    const double z4 = z2 * z2;
    const DoubleDouble* s = kSinCoeff;
    const DoubleDouble* c = kCosCoeff;
    const double p = ((s[0].hi + s[1].hi * z) + z2 * (s[2].hi + s[3].hi * z)) +
                     z4 * ((s[4].hi + s[5].hi * z) + z2 * (s[6].hi + s[7].hi * z));
    const double h = ((c[0].hi + c[1].hi * z) + z2 * (c[2].hi + c[3].hi * z)) +
                     z4 * ((c[4].hi + c[5].hi * z) + z2 * (c[6].hi + c[7].hi * z));
    const double sinR = r + r * (z * p);
    const double cosR = 1.0 + z * h;

    Rounded sinRounded = roundFast(sinR);
    Rounded cosRounded = roundFast(cosR);
    if (red.extraError != 0.0) {
        sinRounded.decided = cosRounded.decided = false;
    }

    const Part sinX = sinPart(red.quadrant, red.negative);
    const Part cosX = cosPart(red.quadrant, red.negative);
    const Rounded& sinSource = sinX.cosine ? cosRounded : sinRounded;
    const Rounded& cosSource = cosX.cosine ? cosRounded : sinRounded;
    float sinOut = floatFromBits(bitsOf(sinSource.value) ^ signBit(sinX.negative != angleNegative));
    float cosOut = floatFromBits(bitsOf(cosSource.value) ^ signBit(cosX.negative));
    sinPath = cosPath = SinCosPath::Fast;
    if (!sinSource.decided) {
        const float v = precise(ax, false, sinPath);
        sinOut = angleNegative ? -v : v;
    }
    if (!cosSource.decided) {
        cosOut = precise(ax, true, cosPath);
    }
    return {sinOut, cosOut};
}

}  // namespace

SinCos sinCosRounded(float angle) {
    SinCosPath sinPath{};
    SinCosPath cosPath{};
    return evaluate(angle, sinPath, cosPath);
}

SinCosTrace sinCosRoundedTraced(float angle) {
    SinCosTrace trace{};
    trace.value = evaluate(angle, trace.sinPath, trace.cosPath);
    return trace;
}

}  // namespace filmtrans
