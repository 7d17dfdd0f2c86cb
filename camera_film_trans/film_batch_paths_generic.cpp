// Processors without a packed path of their own: the scalar form alone.

#include "camera_film_trans/film_batch_paths.h"

namespace filmtrans {
namespace {

constexpr BatchPath kPaths[] = {{"scalar", mapBatchScalar, scalarMapFor}};

}  // namespace

BatchPathList supportedBatchPaths() {
    return BatchPathList{kPaths, sizeof kPaths / sizeof kPaths[0]};
}

const BatchPath& preferredBatchPath() {
    return kPaths[0];
}

}  // namespace filmtrans
