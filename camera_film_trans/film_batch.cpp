#include "film_batch_kernel.h"

namespace filmtrans {

void wrappedFromOutputBatch(const double* xs, const double* ys, std::uint32_t count,
                            std::int32_t width, std::int32_t height, const FilmParams& params,
                            double* outXs, double* outYs) {
    const BatchSetup k = makeBatchSetup(width, height, params);
    mapBatchSse2(k, xs, ys, count, outXs, outYs);
}

}  // namespace filmtrans
