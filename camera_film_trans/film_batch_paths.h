#pragma once

// The paths of the batch form built into this library, and which of them
// this processor can run. wrappedFromOutputBatch uses the preferred one;
// tests and benchmarks run each of them by name.

#include <cstddef>
#include <cstdint>

#include "camera_film_trans/film_transform.h"

namespace filmtrans {

// The paths of the batch form. Each maps with the instantiation of the
// setup's plan, and chooses for a setup the instantiation it keeps (forming
// in it whatever else the path needs). Every path gives the bits of
// mapBatchScalar for every input.

// One point at a time in scalar arithmetic; the reference.
void mapBatchScalar(const BatchSetup& setup, const double* xs, const double* ys,
                    std::uint32_t count, double* outXs, double* outYs);
BatchMapFn scalarMapFor(BatchSetup& setup);

// x86 only: pairs in the two lanes of SSE2.
void mapBatchSse2(const BatchSetup& setup, const double* xs, const double* ys, std::uint32_t count,
                  double* outXs, double* outYs);
BatchMapFn sse2MapFor(BatchSetup& setup);

// x86 with AVX only (the caller checks the processor): groups of four in the
// lanes of AVX.
void mapBatchAvx(const BatchSetup& setup, const double* xs, const double* ys, std::uint32_t count,
                 double* outXs, double* outYs);
BatchMapFn avxMapFor(BatchSetup& setup);
// The AVX instantiation of a plan.
BatchMapFn avxMapForPlan(unsigned plan);

// x86 with AVX2 and FMA only (the caller checks the processor): groups of
// four in the lanes of AVX, the quotients by m and the scales (where not
// 1) formed by fused multiply-adds where film_batch_fma.cpp proves them
// correctly rounded, by the AVX path's division elsewhere; the width and
// the height are divided by. It forms its own quotients for plans that
// divide by a scale and bundles of 16 points or more, and for rotated plans
// with both scales 1 and bundles of 32 points or more (m's quotient),
// and runs the AVX path's instantiation otherwise. With a setup whose
// quantities fmaMapFor did not form, mapBatchFma forms them on every call.
void mapBatchFma(const BatchSetup& setup, const double* xs, const double* ys, std::uint32_t count,
                 double* outXs, double* outYs);
BatchMapFn fmaMapFor(BatchSetup& setup);

// The fused multiply-add quotient on its own, for its tests. True, with
// `reciprocal` set, when the path forms quotients by `divisor` without
// dividing. fmaQuotients forms the quotients of four dividends by such a
// divisor as the path does: a dividend outside the range where that gives
// the division's bits gets a NaN. It returns whether the floating-point
// environment is the one the path forms them in.
bool fmaReciprocalFor(double divisor, double& reciprocal);
bool fmaQuotients(const double* dividends, double divisor, double reciprocal, double* quotients);

struct BatchPath {
    const char* name;                         // "scalar", "sse2", "avx", "fma"
    BatchMapFn map;                           // with the setup's plan
    BatchMapFn (*mapFor)(BatchSetup& setup);  // the instantiation a setup keeps
};

// A view of a constant table that lives as long as the library.
struct BatchPathList {
    const BatchPath* first;
    std::size_t count;

    const BatchPath* begin() const { return first; }
    const BatchPath* end() const { return first + count; }
};

// The paths this processor can run, the scalar reference first and the
// preferred path last. The processor is examined on the first call; later
// calls only read the answer. Safe to call from any thread; takes no lock.
BatchPathList supportedBatchPaths();

// The path wrappedFromOutputBatch uses: the last of supportedBatchPaths().
const BatchPath& preferredBatchPath();

}  // namespace filmtrans
