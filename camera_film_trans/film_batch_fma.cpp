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

#include <cstdint>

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

// The lanes marked since the marks were last taken, set in `marked` at the
// place of the group at `at`, and the marks cleared.
[[gnu::always_inline]] inline void takeMarks(Quad& marks, std::uint64_t& marked, std::uint32_t at) {
    marked |= static_cast<std::uint64_t>(_mm256_movemask_pd(marks.lanes())) << at;
    marks = Quad(0.0);
}

// The most points a piece of a bundle holds (below): one bit of a 64-bit
// word for each.
constexpr std::uint32_t kPiecePoints = 64;
// Fewer points than this go to the AVX path: with one to three groups the
// path's prologue and the read of MXCSR cost more than the divisions they
// save (docs/performance.md has the figures).
constexpr std::uint32_t kFewestPoints = 16;
// The same for the plans with both scales 1, whose one fused quotient (m's)
// a point saves less: below 32 points the AVX path is as fast or faster
// through the host (docs/performance.md).
constexpr std::uint32_t kFewestPointsScalesOne = 32;

// Whether plan Plan skips both scales. Then m's quotient is its only fused
// one; otherwise the film coordinates' marks (steps 1 and 2, the postscale's
// fused quotient) are taken apart from the other steps', even where only the
// prescale is fused and they stay empty: in the pass below that schedule was
// the faster for those plans too (docs/performance.md).
template <unsigned Plan>
inline constexpr bool kSkipsScales = (kExactOf<Plan> & kUnitScales) == kUnitScales;

// The batch form of one plan with the quotients above, over the bundle in
// pieces of up to 64 points, in one pass per piece in which the film
// coordinates of each group run two groups ahead of its other steps
// (mapFused). Afterwards, every group with a marked lane goes through the
// AVX path.
struct FmaPass {
    template <unsigned Plan>
    static void run(const BatchSetup& setup, const double* xs, const double* ys,
                    std::uint32_t count, double* outXs, double* outYs) {
        constexpr std::uint32_t kFewest =
            kSkipsScales<Plan> ? kFewestPointsScalesOne : kFewestPoints;
        if (count < kFewest || !defaultEnvironment()) {
            setup.divisionMap(setup, xs, ys, count, outXs, outYs);
            return;
        }
        mapFused<Plan>(setup, xs, ys, count, outXs, outYs);
    }

    // The film coordinates of the group at `at` of a piece of n points, the
    // marks of their fused quotients (a fused postscale) set at the group's
    // place in `marked`.
    template <bool FilmFused, class Lanes>
    [[gnu::always_inline]] static FilmCoords<Quad> filmAt(const Lanes& k, const double* px,
                                                          const double* py, std::uint32_t n,
                                                          std::uint32_t at, Quad& marks,
                                                          std::uint64_t& marked) {
        const FilmCoords<Quad> film =
            filmFromOutput(k, loadGroup<Quad>(px + at, n - at), loadGroup<Quad>(py + at, n - at));
        if constexpr (FilmFused) {
            takeMarks(marks, marked, at);
        }
        return film;
    }

    // One pass over each piece, in which the film coordinates of a group
    // (steps 1 and 2, with the divisions by the frame's sides) are formed two
    // groups before its other steps. Each group runs exactly its own steps
    // in their order; only the groups interleave, so the bits are those of
    // any order. Written one group after the other, the processor's queues
    // fill with steps that wait on the group's divisions and fused
    // quotients, and the divider and the multiply-add units take turns
    // instead of working side by side; two groups ahead was the fastest of
    // zero to three (docs/performance.md). The marks of each part are taken
    // right after it, so each lands at its own group. Out of line, so that
    // the calls handed to the AVX path above save no registers and align no
    // stack for the work here.
    template <unsigned Plan>
    [[gnu::noinline]] static void mapFused(const BatchSetup& setup, const double* xs,
                                           const double* ys, std::uint32_t count, double* outXs,
                                           double* outYs) {
        constexpr FilmVariant V = kVariantOf<Plan>;
        constexpr bool F = !kSkipsScales<Plan>;
        Quad marks(0.0);
        const BatchLanes<Quad, kExactOf<Plan>, Quotient::Fma> k(setup, &marks);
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
            FilmCoords<Quad> film = filmAt<F>(k, px, py, n, 0, marks, marked);
            FilmCoords<Quad> following = film;
            if (n > Quad::kLanes) {
                following = filmAt<F>(k, px, py, n, Quad::kLanes, marks, marked);
            }
            for (std::uint32_t i = 0; i < n; i += Quad::kLanes) {
                const std::uint32_t left = n - i;
                FilmCoords<Quad> ahead = following;
                if (left > kAhead) {
                    ahead = filmAt<F>(k, px, py, n, i + kAhead, marks, marked);
                }
                const PixelCoords<Quad> wrapped = wrappedFromFilm<V, FilmForm::Batch>(k, film);
                takeMarks(marks, marked, i);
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
