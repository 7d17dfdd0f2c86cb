// The batch form one point at a time: the reference that the packed paths
// are held against. This file is compiled without the compiler's
// auto-vectoriser, so that the reference really is scalar code (see
// CMakeLists.txt); everything it compiles is in the namespace of its own set
// (film_formula.h), so no packed copy of the loops from another file can be
// merged in at link time.

#include "camera_film_trans/film_batch_paths.h"
#define FILMTRANS_SET N_SCALAR
#include "camera_film_trans/film_formula.h"

namespace filmtrans {
namespace N_SCALAR {

// One double, with the formula's four operations.
class Single {
public:
    static constexpr std::uint32_t kLanes = 1;

    // NOLINTNEXTLINE(google-explicit-constructor): the steps write 2.0 and 1.0
    Single(double value) : value_(value) {}
    static Single load(const double* p) { return Single(*p); }
    void store(double* p) const { *p = value_; }
    // A group of one is never incomplete.
    static Single loadFirst(const double* p, std::uint32_t /*count*/) { return load(p); }
    void storeFirst(double* p, std::uint32_t /*count*/) const { store(p); }

    friend Single operator+(Single a, Single b) { return Single(a.value_ + b.value_); }
    friend Single operator-(Single a, Single b) { return Single(a.value_ - b.value_); }
    friend Single operator*(Single a, Single b) { return Single(a.value_ * b.value_); }
    friend Single operator/(Single a, Single b) { return Single(a.value_ / b.value_); }

private:
    double value_;
};

}  // namespace N_SCALAR

void mapBatchScalar(const BatchSetup& setup, const double* xs, const double* ys,
                    std::uint32_t count, double* outXs, double* outYs) {
    N_SCALAR::mapBatchOver<N_SCALAR::Single>(setup, xs, ys, count, outXs, outYs);
}

BatchMapFn scalarMapFor(BatchSetup& setup) {
    return N_SCALAR::batchMapOver<N_SCALAR::Single>(setup.plan);
}

}  // namespace filmtrans
