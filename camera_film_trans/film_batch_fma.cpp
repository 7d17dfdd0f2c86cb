// The batch form in the four lanes of AVX, with the quotients by m and the
// scales formed by fused multiply-adds instead of divisions (the width and
// the height are still divided by, on the divider beside them).
//
// Only this file is compiled with -mavx2 -mfma. -ffp-contract=off holds here
// as everywhere: the compiler never fuses a product and a sum of the formula
// on its own; the only fused multiply-adds are the two written below as
// intrinsics, whose single rounding the proof relies on. Like the AVX file,
// everything it compiles is in the namespace N_AVX2 of its set, and it calls
// no standard algorithm (film_formula.h; tests/check_no_shared_code.cmake
// checks it).
//
// Its quotients and their proof: film_fma_quotient.h.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "camera_film_trans/film_batch_paths.h"
#define FILMTRANS_SET N_AVX2
#include "camera_film_trans/film_formula.h"
#include "camera_film_trans/film_lanes_avx.h"
// After the lane type: the quotient is a function of it.
#include "camera_film_trans/film_fma_quotient.h"

namespace filmtrans {
namespace N_AVX2 {
namespace {

// The smaller of two counts; this set's own, not std::min (film_formula.h).
constexpr std::uint32_t fewer(std::uint32_t a, std::uint32_t b) {
    return a < b ? a : b;
}

// The marked lanes of a group, one bit each.
std::uint64_t markedLanes(Quad marks) {
    return static_cast<std::uint64_t>(_mm256_movemask_pd(marks.lanes()));
}

// --- the setup's values in lanes, where they are -----------------------------

// The places of the values in the setup's lanes (BatchSetup::fmaLaneRoom).
enum FmaLane : unsigned {
    kLaneOutputWidth,
    kLaneOutputHeight,
    kLaneTransx,
    kLaneTransyFilmV,
    kLanePivotx,
    kLanePivotyFilmV,
    kLaneSin,
    kLaneCos,
    kLaneAspectSin,
    kLaneWrappedPerFilmU,
    kLaneWrappedPerFilmV,
    // For each divisor, what the plan's quotients read: the divisor, or its
    // exact reciprocal where it multiplies; then the reciprocal of the fused
    // quotients.
    kLaneOutputWidthDivisor,
    kLaneOutputHeightDivisor,
    kLaneAspectDivisor,
    kLanePostscale,
    kLanePrescale,
    kLaneOutputWidthFma,
    kLaneOutputHeightFma,
    kLaneAspectFma,
    kLanePostscaleFma,
    kLanePrescaleFma,
    kFmaLanes
};
static_assert(kFmaLanes == kFmaLaneValues, "the setup's room holds every value");

// Where the lanes of value `lane` begin.
const double* laneAt(const double* lanes, FmaLane lane) {
    return lanes + std::size_t{4} * lane;
}

// A value of the setup in four lanes, read from the setup by the
// instruction that uses it (the formula pairs every one with a Quad, whose
// operators convert it).
struct QuadAt {
    const double* lanes;
    // NOLINTNEXTLINE(google-explicit-constructor): read where the formula uses it
    operator Quad() const { return Quad::load(lanes); }
};

// A divisor of the setup read where it is used, as its quotients are formed.
template <Quotient Q>
struct DivisorAt {
    const double* lanes;  // the divisor, or its exact reciprocal
};

template <>
struct DivisorAt<Quotient::Fma> {
    const double* lanes;
    const double* reciprocal;
    // As LaneDivisor's: the lanes of this call whose dividend was outside the
    // proof's range since the marks were last taken.
    mutable Quad marks;
};

Quad operator/(Quad dividend, const DivisorAt<Quotient::Division>& divisor) {
    return dividend / Quad::load(divisor.lanes);
}

Quad operator/(Quad dividend, const DivisorAt<Quotient::Reciprocal>& divisor) {
    return dividend * Quad::load(divisor.lanes);
}

Quad operator/(Quad dividend, const DivisorAt<Quotient::Fma>& divisor) {
    return fmaQuotient(dividend, Quad::load(divisor.lanes), Quad::load(divisor.reciprocal),
                       divisor.marks);
}

template <Quotient Q>
void takeRangeMarks(const DivisorAt<Q>& divisor, Quad& marks) {
    if constexpr (Q == Quotient::Fma) {
        marks = orMarks(marks, divisor.marks);
        divisor.marks = Quad(0.0);
    }
}

// The batch form's quantities for a plan's fused quotients, as the formula
// reads them (BatchLanes), each read from the setup's lanes.
template <unsigned Exact>
struct FmaLanes {
    template <ExactDivisor D>
    using Divisor = DivisorAt<kQuotientOf<Exact, D, Quotient::Fma>>;

    template <ExactDivisor D>
    static Divisor<D> divisor(const double* lanes, FmaLane lane, FmaLane fmaLane) {
        if constexpr (kQuotientOf<Exact, D, Quotient::Fma> == Quotient::Fma) {
            return {laneAt(lanes, lane), laneAt(lanes, fmaLane), Quad(0.0)};
        } else {
            return {laneAt(lanes, lane)};
        }
    }

    // `lanes`: the setup's (BatchSetup::fmaLaneRoom, from fmaLanesFirst).
    explicit FmaLanes(const double* lanes)
        : outputWidth{laneAt(lanes, kLaneOutputWidth)},
          outputWidthDivisor(
              divisor<kExactOutputWidth>(lanes, kLaneOutputWidthDivisor, kLaneOutputWidthFma)),
          outputHeight{laneAt(lanes, kLaneOutputHeight)},
          outputHeightDivisor(
              divisor<kExactOutputHeight>(lanes, kLaneOutputHeightDivisor, kLaneOutputHeightFma)),
          aspectDivisor(divisor<kExactAspect>(lanes, kLaneAspectDivisor, kLaneAspectFma)),
          postscale(divisor<kExactPostscale>(lanes, kLanePostscale, kLanePostscaleFma)),
          prescale(divisor<kExactPrescale>(lanes, kLanePrescale, kLanePrescaleFma)),
          transx{laneAt(lanes, kLaneTransx)},
          transyFilmV{laneAt(lanes, kLaneTransyFilmV)},
          pivotx{laneAt(lanes, kLanePivotx)},
          pivotyFilmV{laneAt(lanes, kLanePivotyFilmV)},
          sin{laneAt(lanes, kLaneSin)},
          cos{laneAt(lanes, kLaneCos)},
          aspectSin{laneAt(lanes, kLaneAspectSin)},
          wrappedPerFilmU{laneAt(lanes, kLaneWrappedPerFilmU)},
          wrappedPerFilmV{laneAt(lanes, kLaneWrappedPerFilmV)} {}

    QuadAt outputWidth;
    Divisor<kExactOutputWidth> outputWidthDivisor;
    QuadAt outputHeight;
    Divisor<kExactOutputHeight> outputHeightDivisor;
    Divisor<kExactAspect> aspectDivisor;
    Divisor<kExactPostscale> postscale;
    Divisor<kExactPrescale> prescale;
    QuadAt transx;
    QuadAt transyFilmV;
    QuadAt pivotx;
    QuadAt pivotyFilmV;
    QuadAt sin;
    QuadAt cos;
    QuadAt aspectSin;
    QuadAt wrappedPerFilmU;
    QuadAt wrappedPerFilmV;
};

template <unsigned Exact>
void takeRangeMarks(const FmaLanes<Exact>& k, Quad& marks) {
    takeRangeMarks(k.outputWidthDivisor, marks);
    takeRangeMarks(k.outputHeightDivisor, marks);
    takeRangeMarks(k.aspectDivisor, marks);
    takeRangeMarks(k.postscale, marks);
    takeRangeMarks(k.prescale, marks);
}

// Fills the setup's lanes for the plan's divisors (`exact`: the ones
// multiplied by their exact reciprocals).
void formFmaLanes(BatchSetup& s, unsigned exact) {
    s.fmaLanesFormed = true;
    // The first 32-byte boundary of the room.
    const auto address = reinterpret_cast<std::uintptr_t>(s.fmaLaneRoom);
    s.fmaLanesFirst = static_cast<unsigned>((std::uintptr_t{0} - address) % 32 / sizeof(double));
    double* const lanes = s.fmaLaneRoom + s.fmaLanesFirst;
    const auto put = [lanes](FmaLane lane, double value) {
        double* const at = lanes + std::size_t{4} * lane;
        at[0] = value;
        at[1] = value;
        at[2] = value;
        at[3] = value;
    };
    const auto used = [exact](ExactDivisor d, double divisor, double reciprocal) {
        return (exact & d) != 0 ? reciprocal : divisor;
    };
    put(kLaneOutputWidth, s.outputWidth);
    put(kLaneOutputHeight, s.outputHeight);
    put(kLaneTransx, s.transx);
    put(kLaneTransyFilmV, s.transyFilmV);
    put(kLanePivotx, s.pivotx);
    put(kLanePivotyFilmV, s.pivotyFilmV);
    put(kLaneSin, s.sin);
    put(kLaneCos, s.cos);
    put(kLaneAspectSin, s.aspectSin);
    put(kLaneWrappedPerFilmU, s.wrappedPerFilmU);
    put(kLaneWrappedPerFilmV, s.wrappedPerFilmV);
    put(kLaneOutputWidthDivisor, used(kExactOutputWidth, s.outputWidth, s.reciprocal.outputWidth));
    put(kLaneOutputHeightDivisor,
        used(kExactOutputHeight, s.outputHeight, s.reciprocal.outputHeight));
    put(kLaneAspectDivisor, used(kExactAspect, s.aspect, s.reciprocal.aspect));
    put(kLanePostscale, used(kExactPostscale, s.postscale, s.reciprocal.postscale));
    put(kLanePrescale, used(kExactPrescale, s.prescale, s.reciprocal.prescale));
    put(kLaneOutputWidthFma, s.fmaReciprocal.outputWidth);
    put(kLaneOutputHeightFma, s.fmaReciprocal.outputHeight);
    put(kLaneAspectFma, s.fmaReciprocal.aspect);
    put(kLanePostscaleFma, s.fmaReciprocal.postscale);
    put(kLanePrescaleFma, s.fmaReciprocal.prescale);
}

// The most points a piece of a bundle holds (below): one bit of a 64-bit
// word for each.
constexpr std::uint32_t kPiecePoints = 64;
// Fewer points than this go to the AVX path: with one to three groups the
// path's prologue and the read of MXCSR cost more than the divisions they
// save (docs/performance.md has the figures).
constexpr std::uint32_t kFewestPoints = 16;
// The same for the plans with both scales exact, whose one fused quotient a
// point saves less: below 32 points the AVX path is as fast or faster
// through the host (docs/performance.md).
constexpr std::uint32_t kFewestPointsScalesExact = 32;

// Whether a divisor of the lanes forms fused quotients.
template <class Divisor>
inline constexpr bool kFused = false;
template <>
inline constexpr bool kFused<LaneDivisor<Quad, Quotient::Fma>> = true;
template <>
inline constexpr bool kFused<DivisorAt<Quotient::Fma>> = true;

// Whether the film coordinates (steps 1 and 2) form a fused quotient with
// these lanes.
template <class Lanes>
inline constexpr bool kFilmFused =
    kFused<decltype(Lanes::outputWidthDivisor)> || kFused<decltype(Lanes::outputHeightDivisor)> ||
    kFused<decltype(Lanes::postscale)>;

// Whether plan Plan fuses neither scale's quotient (m's is its only one).
template <unsigned Plan>
inline constexpr bool kScalesExact = (kExactOf<Plan> & kExactScales) == kExactScales;

// The batch form of one plan with the quotients above, over the bundle in
// pieces of up to 64 points, in one pass per piece in which the film
// coordinates of each group run two groups ahead of its other steps
// (mapAhead). Afterwards, every group with a marked lane goes through the
// AVX path.
struct FmaPass {
    template <unsigned Plan>
    static void run(const BatchSetup& setup, const double* xs, const double* ys,
                    std::uint32_t count, double* outXs, double* outYs) {
        constexpr std::uint32_t kFewest =
            kScalesExact<Plan> ? kFewestPointsScalesExact : kFewestPoints;
        if (count < kFewest || !defaultEnvironment()) {
            setup.divisionMap(setup, xs, ys, count, outXs, outYs);
            return;
        }
        mapFused<Plan>(setup, xs, ys, count, outXs, outYs);
    }

    // Out of line, so that the calls handed to the AVX path above save no
    // registers and align no stack for the work below.
    template <unsigned Plan>
    [[gnu::noinline]] static void mapFused(const BatchSetup& setup, const double* xs,
                                           const double* ys, std::uint32_t count, double* outXs,
                                           double* outYs) {
        // Without a rotation the quantities fit in registers, and stay there;
        // with one and a fused scale they do not, and are read from the
        // setup's lanes instead of being broadcast at every call and spilled
        // (docs/performance.md).
        if constexpr (kVariantOf<Plan> == FilmVariant::Unrotated) {
            const BatchLanes<Quad, kExactOf<Plan>, Quotient::Fma> k(setup);
            mapAhead<kVariantOf<Plan>>(k, setup, xs, ys, count, outXs, outYs);
        } else if constexpr (kScalesExact<Plan>) {
            // Both scales exact (or 1): m's is the one fused quotient of a
            // point, and the quantities fit in registers.
            const BatchLanes<Quad, kExactOf<Plan>, Quotient::Fma> k(setup);
            mapAhead<kVariantOf<Plan>>(k, setup, xs, ys, count, outXs, outYs);
        } else {
            // fmaMapFor formed the lanes for every setup that runs here.
            const FmaLanes<kExactOf<Plan>> k(setup.fmaLaneRoom + setup.fmaLanesFirst);
            mapAhead<kVariantOf<Plan>>(k, setup, xs, ys, count, outXs, outYs);
        }
    }

    // The film coordinates of the group at `at` of a piece of n points, the
    // marks of their fused quotients (a fused postscale) set at the group's
    // place in `marked`.
    template <class Lanes>
    [[gnu::always_inline]] static FilmCoords<Quad> filmAt(const Lanes& k, const double* px,
                                                          const double* py, std::uint32_t n,
                                                          std::uint32_t at, std::uint64_t& marked) {
        const FilmCoords<Quad> film =
            filmFromOutput(k, loadGroup<Quad>(px + at, n - at), loadGroup<Quad>(py + at, n - at));
        if constexpr (kFilmFused<Lanes>) {
            Quad marks(0.0);
            takeRangeMarks(k, marks);
            marked |= markedLanes(marks) << at;
        }
        return film;
    }

    // One pass over a piece, in which the film coordinates of a group (steps
    // 1 and 2, with the divisions by the frame's sides) are formed two
    // groups before its other steps. Each group runs exactly its own steps
    // in their order; only the groups interleave, so the bits are those of
    // any order. Written one group after the other, the processor's queues
    // fill with steps that wait on the group's divisions and fused
    // quotients, and the divider and the multiply-add units take turns
    // instead of working side by side; two groups ahead was the fastest of
    // zero to three (docs/performance.md). The marks of each part are taken
    // right after it, so each lands at its own group.
    template <FilmVariant V, class Lanes>
    static void mapAhead(const Lanes& k, const BatchSetup& setup, const double* xs,
                         const double* ys, std::uint32_t count, double* outXs, double* outYs) {
        constexpr std::uint32_t kAhead = 2 * Quad::kLanes;
        for (std::uint32_t piece = 0; piece < count; piece += kPiecePoints) {
            const std::uint32_t n = fewer(kPiecePoints, count - piece);
            const double* px = xs + piece;
            const double* py = ys + piece;
            double* ox = outXs + piece;
            double* oy = outYs + piece;
            // Bit i: point i of the piece is in a marked lane.
            std::uint64_t marked = 0;
            // The film coordinates of the group at i and of the next one
            // (past the last group, copies of the last).
            FilmCoords<Quad> film = filmAt(k, px, py, n, 0, marked);
            FilmCoords<Quad> following = film;
            if (n > Quad::kLanes) {
                following = filmAt(k, px, py, n, Quad::kLanes, marked);
            }
            for (std::uint32_t i = 0; i < n; i += Quad::kLanes) {
                const std::uint32_t left = n - i;
                FilmCoords<Quad> ahead = following;
                if (left > kAhead) {
                    ahead = filmAt(k, px, py, n, i + kAhead, marked);
                }
                const PixelCoords<Quad> wrapped = wrappedFromFilm<V, FilmForm::Batch>(k, film);
                Quad marks(0.0);
                takeRangeMarks(k, marks);
                marked |= markedLanes(marks) << i;
                storeGroup(wrapped.x, wrapped.y, ox + i, oy + i, left);
                film = following;
                following = ahead;
            }
            divideMarkedGroups(setup, marked, n, px, py, ox, oy);
        }
    }

    // Every group of a piece of n points with a marked lane, through the AVX
    // path, over what this path stored for it.
    static void divideMarkedGroups(const BatchSetup& setup, std::uint64_t marked, std::uint32_t n,
                                   const double* px, const double* py, double* ox, double* oy) {
        if (marked == 0) {
            return;
        }
        for (std::uint32_t i = 0; i < n; i += Quad::kLanes) {
            if (((marked >> i) & 0xFU) != 0) {
                setup.divisionMap(setup, px + i, py + i, fewer(n - i, Quad::kLanes), ox + i,
                                  oy + i);
            }
        }
    }
};

using FmaPlans = PlanTableOf<FmaPass>;

}  // namespace
}  // namespace N_AVX2

void mapBatchFma(const BatchSetup& setup, const double* xs, const double* ys, std::uint32_t count,
                 double* outXs, double* outYs) {
    if (setup.divisionMap == nullptr) {
        // Formed for another path: this path's quantities are formed here.
        BatchSetup own = setup;
        fmaMapFor(own);
        mapBatchFma(own, xs, ys, count, outXs, outYs);
        return;
    }
    if (!setup.fmaQuotients) {
        setup.divisionMap(setup, xs, ys, count, outXs, outYs);
        return;
    }
    N_AVX2::FmaPlans::kEntries[setup.plan](setup, xs, ys, count, outXs, outYs);
}

// Forms the reciprocals of the divisors whose quotients the setup's plan
// fuses (m and the scales, where not exact); the plan runs here only if
// there is one and every one of them meets (D).
BatchMapFn fmaMapFor(BatchSetup& setup) {
    setup.divisionMap = avxMapForPlan(setup.plan);
    const unsigned exact = N_AVX2::exactOf(setup.plan);
    const bool rotated = N_AVX2::variantOf(setup.plan) != FilmVariant::Unrotated;
    const struct {
        double divisor;
        double* reciprocal;
        ExactDivisor bit;
        bool divides;
    } divisors[] = {
        // The width and the height are divided by (kQuotientOf).
        {setup.outputWidth, &setup.fmaReciprocal.outputWidth, kExactOutputWidth, false},
        {setup.outputHeight, &setup.fmaReciprocal.outputHeight, kExactOutputHeight, false},
        {setup.postscale, &setup.fmaReciprocal.postscale, kExactPostscale, true},
        {setup.aspect, &setup.fmaReciprocal.aspect, kExactAspect, rotated},
        {setup.prescale, &setup.fmaReciprocal.prescale, kExactPrescale, true},
    };
    bool any = false;
    bool all = true;
    for (const auto& d : divisors) {
        *d.reciprocal = 0.0;
        if (d.divides && (exact & d.bit) == 0) {
            any = true;
            all = N_AVX2::reciprocalFor(d.divisor, *d.reciprocal) && all;
        }
    }
    setup.fmaQuotients = any && all;
    // Only the rotated plans that fuse a scale's quotients read the lanes.
    const bool dividesByAScale = (exact & kExactScales) != kExactScales;
    if (setup.fmaQuotients && rotated && dividesByAScale) {
        N_AVX2::formFmaLanes(setup, exact);
    } else {
        setup.fmaLanesFormed = false;
    }
    return setup.fmaQuotients ? N_AVX2::FmaPlans::kEntries[setup.plan] : setup.divisionMap;
}

bool fmaReciprocalFor(double divisor, double& reciprocal) {
    return N_AVX2::reciprocalFor(divisor, reciprocal);
}

bool fmaQuotients(const double* dividends, double divisor, double reciprocal, double* quotients) {
    using N_AVX2::Quad;
    Quad marks(0.0);
    const Quad q =
        N_AVX2::fmaQuotient(Quad::load(dividends), Quad(divisor), Quad(reciprocal), marks);
    // The marked lanes' quotients are of no use: NaN, as the tests expect.
    _mm256_storeu_pd(quotients,
                     _mm256_blendv_pd(q.lanes(), _mm256_set1_pd(N_AVX2::kNaN), marks.lanes()));
    return N_AVX2::defaultEnvironment();
}

}  // namespace filmtrans
