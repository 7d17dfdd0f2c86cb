#pragma once

#include <cstdint>

// The film transform: maps a point in pixels of the output image to the point
// at which the wrapped camera is asked for its ray. It is a pure function of
// its arguments. Every step is one IEEE double operation rounded on its own,
// in a fixed order, so that every machine of a render farm gets the same bits.
namespace filmtrans {

// The eight parameter values of one plug-in instance, in the order the
// camera stores them.
struct FilmParams {
    float prescale;
    float postscale;
    float transx;
    float transy;
    float pivotx;
    float pivoty;
    float rotation;
    std::int32_t rot_before_trans;  // 0 is false, anything else true
};

// The schema's defaults: no scale, no shift, no rotation, rotation first.
inline constexpr FilmParams kDefaultFilmParams{1.0F, 1.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 1};

struct FilmPoint {
    double x;
    double y;
};

// The single-point form, used for one ray at a time. `width` and `height`
// are the output image's size in pixels.
FilmPoint wrappedFromOutput(double x, double y, std::int32_t width, std::int32_t height,
                            const FilmParams& params);

// The batch form: maps `count` points (xs[i], ys[i]) into (outXs[i], outYs[i]).
// Per-call quantities (aspect ratio, sine and cosine, ...) are formed once per
// call. One product is grouped differently from the single-point form, so the
// two forms may differ in the last bit of x'. The fastest path this processor
// supports is used; every path gives the bits of wrappedFromOutputBatchScalar.
// Input and output arrays may not overlap.
void wrappedFromOutputBatch(const double* xs, const double* ys, std::uint32_t count,
                            std::int32_t width, std::int32_t height, const FilmParams& params,
                            double* outXs, double* outYs);

// The batch form one point at a time, with no packed arithmetic: the
// reference that the packed paths are held against.
void wrappedFromOutputBatchScalar(const double* xs, const double* ys, std::uint32_t count,
                                  std::int32_t width, std::int32_t height, const FilmParams& params,
                                  double* outXs, double* outYs);

// True when `rotation` is large enough for the rotation step to run: its
// single-precision magnitude strictly above the float nearest to 1e-6. A NaN
// angle fails the test.
bool rotationApplies(float rotation);

}  // namespace filmtrans
