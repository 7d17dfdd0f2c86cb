// The batch form in the two lanes of SSE2 packed doubles.

#include <emmintrin.h>

#include "camera_film_trans/film_batch_paths.h"
// Everything this file compiles is in the namespace of its set (film_formula.h).
#define FILMTRANS_SET N_SSE2
#include "camera_film_trans/film_formula.h"

namespace filmtrans {
namespace N_SSE2 {

// Two doubles in one SSE2 register, with the formula's four operations, each
// one packed instruction.
class Pair {
public:
    static constexpr std::uint32_t kLanes = 2;

    // NOLINTNEXTLINE(google-explicit-constructor): the steps write 2.0 and 1.0
    Pair(double value) : lanes_(_mm_set1_pd(value)) {}
    static Pair load(const double* p) { return Pair(_mm_loadu_pd(p)); }
    void store(double* p) const { _mm_storeu_pd(p, lanes_); }
    // An incomplete pair is one point, in both lanes.
    static Pair loadFirst(const double* p, std::uint32_t /*count*/) {
        return Pair(_mm_load1_pd(p));
    }
    void storeFirst(double* p, std::uint32_t /*count*/) const { _mm_store_sd(p, lanes_); }

    friend Pair operator+(Pair a, Pair b) { return Pair(_mm_add_pd(a.lanes_, b.lanes_)); }
    friend Pair operator-(Pair a, Pair b) { return Pair(_mm_sub_pd(a.lanes_, b.lanes_)); }
    friend Pair operator*(Pair a, Pair b) { return Pair(_mm_mul_pd(a.lanes_, b.lanes_)); }
    friend Pair operator/(Pair a, Pair b) { return Pair(_mm_div_pd(a.lanes_, b.lanes_)); }

private:
    explicit Pair(__m128d lanes) : lanes_(lanes) {}
    __m128d lanes_;
};

}  // namespace N_SSE2

void mapBatchSse2(const BatchSetup& setup, const double* xs, const double* ys, std::uint32_t count,
                  double* outXs, double* outYs) {
    N_SSE2::mapBatchOver<N_SSE2::Pair>(setup, xs, ys, count, outXs, outYs);
}

BatchMapFn sse2MapFor(BatchSetup& setup) {
    return N_SSE2::batchMapOver<N_SSE2::Pair>(setup.plan);
}

}  // namespace filmtrans
