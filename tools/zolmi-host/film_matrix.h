#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zhost {

// The eight values of a film-transform instance, as the host holds them.
struct FilmParameters {
    float prescale = 1.0F;
    float postscale = 1.0F;
    float transx = 0.0F;
    float transy = 0.0F;
    float pivotx = 0.0F;
    float pivoty = 0.0F;
    float rotation = 0.0F;
    bool rotBeforeTrans = true;
};

// A 2D affine map in homogeneous pixel coordinates: (x', y', 1) = M (x, y, 1),
// row major. The last row is always (0, 0, 1).
struct Affine2D {
    double m[3][3];

    Affine2D operator*(const Affine2D& right) const;
    // The image of the point (x, y).
    void apply(double x, double y, double& outX, double& outY) const;
};

// The film transform as one matrix: from an output pixel to the pixel at
// which the wrapped camera is asked for its ray, for a width x height frame.
// Composed in double precision from the transform's steps (normalise,
// postscale, translation and rotation about the pivot in the instance's
// order, prescale, back to pixels), with the plug-in's rotation threshold and
// a single-precision sine and cosine of the single-precision angle. The
// plug-in evaluates the steps one after another instead, so the two agree to
// a few units in the last place, not bit for bit.
Affine2D wrappedFromOutputMatrix(const FilmParameters& params, std::int32_t width,
                                 std::int32_t height);

// The inverse of an affine map, or nothing when it has none in double
// precision: a non-finite entry, or a determinant that is 0 or not finite.
std::optional<Affine2D> inverseOf(const Affine2D& matrix);

// Why `params` give a transform without an inverse, for a message: the
// parameters that collapse or poison it ("prescale is 0", "transx is nan").
// Falls back to the determinant when no single parameter is to blame.
std::string whyNoInverse(const FilmParameters& params);

}  // namespace zhost
