#pragma once

// The paths of the batch form built into this library, and which of them
// this processor can run. wrappedFromOutputBatch uses the preferred one;
// tests and benchmarks run each of them by name.

#include <cstddef>
#include <cstdint>

#include "camera_film_trans/film_transform.h"

namespace filmtrans {

// A path of the batch form: maps all `count` points (xs[i], ys[i]) into
// (outXs[i], outYs[i]) with the given setup, writing no other entry. The
// output arrays may be used as scratch space before the results are stored;
// they must not overlap the inputs. Every path gives the bits of
// mapBatchScalar for every input.
using BatchMapFn = void (*)(const BatchSetup& setup, const double* xs, const double* ys,
                            std::uint32_t count, double* outXs, double* outYs);

// One point at a time in scalar arithmetic; the reference.
void mapBatchScalar(const BatchSetup& setup, const double* xs, const double* ys,
                    std::uint32_t count, double* outXs, double* outYs);

// x86 only: pairs in the two lanes of SSE2.
void mapBatchSse2(const BatchSetup& setup, const double* xs, const double* ys, std::uint32_t count,
                  double* outXs, double* outYs);

// x86 with AVX only (the caller checks the processor): groups of four in the
// lanes of AVX.
void mapBatchAvx(const BatchSetup& setup, const double* xs, const double* ys, std::uint32_t count,
                 double* outXs, double* outYs);

struct BatchPath {
    const char* name;  // "scalar", "sse2", "avx"
    BatchMapFn map;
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
