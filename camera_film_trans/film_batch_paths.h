#pragma once

// The paths of the batch form built into this library, and which of them
// this processor can run. wrappedFromOutputBatch uses the preferred one;
// tests and benchmarks run each of them by name.

#include <cstddef>

#include "camera_film_trans/film_batch_kernel.h"

namespace filmtrans {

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
