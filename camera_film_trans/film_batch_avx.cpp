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

BatchMapFn avxMapFor(unsigned plan) {
    return batchMapOver<Quad>(plan);
}

}  // namespace filmtrans
