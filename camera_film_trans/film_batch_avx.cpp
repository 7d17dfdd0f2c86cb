// The batch form in the four lanes of AVX packed doubles.
//
// Only this file is compiled with -mavx (and never with -mfma: a fused
// multiply-add would round once where the formula rounds twice). Its lane
// type has internal linkage, so every instantiation of the formula here is
// this file's own; it must not call any ordinary inline function that other
// files also use, since the linker keeps one copy of such a function for the
// whole library, and if it kept this file's VEX-encoded copy, processors
// without AVX would fault in the other paths.

#include <immintrin.h>

#include "camera_film_trans/film_batch_paths.h"
#include "camera_film_trans/film_formula.h"

namespace filmtrans {
namespace {

// Four doubles in one AVX register, with the formula's four operations, each
// one packed instruction.
class Quad {
public:
    static constexpr std::uint32_t kLanes = 4;

    // NOLINTNEXTLINE(google-explicit-constructor): the steps write 2.0 and 1.0
    Quad(double value) : lanes_(_mm256_set1_pd(value)) {}
    static Quad load(const double* p) { return Quad(_mm256_loadu_pd(p)); }
    void store(double* p) const { _mm256_storeu_pd(p, lanes_); }
    // One to three points, in registers: (p0 p0 p0 p0), (p0 p1 p0 p1) or
    // (p0 p1 p2 p2).
    static Quad loadFirst(const double* p, std::uint32_t count) {
        if (count == 1) {
            return Quad(_mm256_broadcast_sd(p));
        }
        const __m128d low = _mm_loadu_pd(p);
        const __m128d high = count == 2 ? low : _mm_load1_pd(p + 2);
        return Quad(_mm256_insertf128_pd(_mm256_castpd128_pd256(low), high, 1));
    }
    void storeFirst(double* p, std::uint32_t count) const {
        const __m128d low = _mm256_castpd256_pd128(lanes_);
        if (count == 1) {
            _mm_store_sd(p, low);
            return;
        }
        _mm_storeu_pd(p, low);
        if (count == 3) {
            _mm_store_sd(p + 2, _mm256_extractf128_pd(lanes_, 1));
        }
    }

    friend Quad operator+(Quad a, Quad b) { return Quad(_mm256_add_pd(a.lanes_, b.lanes_)); }
    friend Quad operator-(Quad a, Quad b) { return Quad(_mm256_sub_pd(a.lanes_, b.lanes_)); }
    friend Quad operator*(Quad a, Quad b) { return Quad(_mm256_mul_pd(a.lanes_, b.lanes_)); }
    friend Quad operator/(Quad a, Quad b) { return Quad(_mm256_div_pd(a.lanes_, b.lanes_)); }

private:
    explicit Quad(__m256d lanes) : lanes_(lanes) {}
    __m256d lanes_;
};

}  // namespace

void mapBatchAvx(const BatchSetup& setup, const double* xs, const double* ys, std::uint32_t count,
                 double* outXs, double* outYs) {
    mapBatchOver<Quad>(setup, xs, ys, count, outXs, outYs);
}

BatchMapFn avxMapForPlan(unsigned plan) {
    return batchMapOver<Quad>(plan);
}

BatchMapFn avxMapFor(BatchSetup& setup) {
    return avxMapForPlan(setup.plan);
}

}  // namespace filmtrans
