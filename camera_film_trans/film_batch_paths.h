#pragma once

// The paths of the batch form built into this library, and which of them
// this processor can run. wrappedFromOutputBatch uses the preferred one;
// tests and benchmarks run each of them by name.

#include <cstddef>
#include <cstdint>

#include "camera_film_trans/film_transform.h"

namespace filmtrans {

// The paths of the batch form. Each maps with the instantiation of the
// setup's plan, and gives the instantiation of a plan for a setup to keep.
// Every path gives the bits of mapBatchScalar for every input.

// One point at a time in scalar arithmetic; the reference.
void mapBatchScalar(const BatchSetup& setup, const double* xs, const double* ys,
                    std::uint32_t count, double* outXs, double* outYs);
BatchMapFn scalarMapFor(unsigned plan);

// x86 only: pairs in the two lanes of SSE2.
void mapBatchSse2(const BatchSetup& setup, const double* xs, const double* ys, std::uint32_t count,
                  double* outXs, double* outYs);
BatchMapFn sse2MapFor(unsigned plan);

// x86 with AVX only (the caller checks the processor): groups of four in the
// lanes of AVX.
void mapBatchAvx(const BatchSetup& setup, const double* xs, const double* ys, std::uint32_t count,
                 double* outXs, double* outYs);
BatchMapFn avxMapFor(unsigned plan);

struct BatchPath {
    const char* name;                     // "scalar", "sse2", "avx"
    BatchMapFn map;                       // with the setup's plan
    BatchMapFn (*mapFor)(unsigned plan);  // the instantiation of a plan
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
