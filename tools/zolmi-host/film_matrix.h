#pragma once

#include <optional>

namespace zhost {

// A 2D affine map in homogeneous pixel coordinates: (x', y', 1) = M (x, y, 1),
// row major. The last row is always (0, 0, 1).
struct Affine2D {
    double m[3][3];

    // The image of the point (x, y).
    void apply(double x, double y, double& outX, double& outY) const;
    // Whether every entry is finite.
    bool finite() const;
};

// The inverse of an affine map, or nothing when it has none in double
// precision: a non-finite entry, or a determinant that is 0 or not finite.
std::optional<Affine2D> inverseOf(const Affine2D& matrix);

}  // namespace zhost
