/*
 * Applies 2D affine maps to points and inverts them in double precision, answering with an empty
 * optional where the inverse would hold infinities or NaNs.
 */
#include "tools/zolmi-host/film_matrix.h"

#include <cmath>

namespace zhost {

void Affine2D::apply(double x, double y, double& outX, double& outY) const {
    outX = (m[0][0] * x + m[0][1] * y) + m[0][2];
    outY = (m[1][0] * x + m[1][1] * y) + m[1][2];
}

bool Affine2D::finite() const {
    for (const auto& row : m) {
        for (double entry : row) {
            if (!std::isfinite(entry)) {
                return false;
            }
        }
    }
    return true;
}

std::optional<Affine2D> inverseOf(const Affine2D& matrix) {
    if (!matrix.finite()) {
        return std::nullopt;
    }
    const double a = matrix.m[0][0], b = matrix.m[0][1], c = matrix.m[0][2];
    const double d = matrix.m[1][0], e = matrix.m[1][1], f = matrix.m[1][2];
    const double det = a * e - b * d;
    // The products can underflow: with a = e = 1e-200 and b = d = 0 the determinant comes out as
    // 0, and the map counts as degenerate.
    if (det == 0.0 || !std::isfinite(det)) {
        return std::nullopt;
    }
    const double ia = e / det, ib = -b / det, id = -d / det, ie = a / det;
    Affine2D inverse{{{ia, ib, -(ia * c + ib * f)}, {id, ie, -(id * c + ie * f)}, {0, 0, 1}}};
    // A tiny but nonzero determinant can still overflow the divisions above.
    if (!inverse.finite()) {
        return std::nullopt;
    }
    return inverse;
}

}  // namespace zhost
