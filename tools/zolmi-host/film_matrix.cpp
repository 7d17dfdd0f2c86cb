#include "tools/zolmi-host/film_matrix.h"

#include <cmath>

#include "tools/zolmi-host/number_text.h"

namespace zhost {

namespace {

// The plug-in rotates only when the single-precision |rotation| exceeds this
// single-precision threshold (the float nearest 1e-6); a NaN angle does not.
constexpr float kRotationThreshold = 9.99999997e-7F;

bool rotates(float rotation) {
    return std::fabs(rotation) > kRotationThreshold;
}

Affine2D matrix(double a, double b, double c, double d, double e, double f) {
    return Affine2D{{{a, b, c}, {d, e, f}, {0.0, 0.0, 1.0}}};
}

}  // namespace

Affine2D Affine2D::operator*(const Affine2D& right) const {
    // The last rows are (0, 0, 1) on both sides and stay so; leaving them out
    // of the sums keeps an infinite entry from turning them into NaN.
    Affine2D product = matrix(0, 0, 0, 0, 0, 0);
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 3; ++c) {
            double sum = m[r][0] * right.m[0][c] + m[r][1] * right.m[1][c];
            if (c == 2) {
                sum += m[r][2];
            }
            product.m[r][c] = sum;
        }
    }
    return product;
}

void Affine2D::apply(double x, double y, double& outX, double& outY) const {
    outX = (m[0][0] * x + m[0][1] * y) + m[0][2];
    outY = (m[1][0] * x + m[1][1] * y) + m[1][2];
}

Affine2D wrappedFromOutputMatrix(const FilmParameters& params, std::int32_t width,
                                 std::int32_t height) {
    const double w = width;
    const double h = height;
    const double aspect = h / w;
    const double prescale = params.prescale;
    const double postscale = params.postscale;
    const double transx = params.transx;
    const double transy = params.transy / aspect;
    const double pivotx = params.pivotx;
    const double pivoty = params.pivoty / aspect;

    // Pixels to film coordinates: u from -1 at x = 0 to +1 at x = W, v from
    // +1 at y = 0 to -1 at y = H.
    const Affine2D filmFromPixel = matrix(2.0 / w, 0.0, -1.0, 0.0, -2.0 / h, 1.0);
    const Affine2D postscaled = matrix(1.0 / postscale, 0.0, 0.0, 0.0, 1.0 / postscale, 0.0);
    const Affine2D translated = matrix(1.0, 0.0, transx, 0.0, 1.0, transy);
    Affine2D rotated = matrix(1.0, 0.0, 0.0, 0.0, 1.0, 0.0);
    if (rotates(params.rotation)) {
        // The plug-in's sine and cosine are single-precision results of the
        // single-precision angle; the platform's float functions stand in
        // for its own correctly rounded ones.
        const double s = static_cast<double>(std::sin(params.rotation));
        const double c = static_cast<double>(std::cos(params.rotation));
        // The turn acts on (u, v * aspect), so that it keeps pixel angles.
        rotated = matrix(c, -aspect * s, pivotx - c * pivotx + aspect * s * pivoty, s / aspect, c,
                         pivoty - (s / aspect) * pivotx - c * pivoty);
    }
    const Affine2D prescaled = matrix(1.0 / prescale, 0.0, 0.0, 0.0, 1.0 / prescale, 0.0);
    const Affine2D pixelFromFilm = matrix(0.5 * w, 0.0, 0.5 * w, 0.0, -0.5 * h, 0.5 * h);

    const Affine2D moved = params.rotBeforeTrans ? rotated * translated : translated * rotated;
    return pixelFromFilm * prescaled * moved * postscaled * filmFromPixel;
}

std::optional<Affine2D> inverseOf(const Affine2D& matrix) {
    for (const auto& row : matrix.m) {
        for (double entry : row) {
            if (!std::isfinite(entry)) {
                return std::nullopt;
            }
        }
    }
    const double a = matrix.m[0][0], b = matrix.m[0][1], c = matrix.m[0][2];
    const double d = matrix.m[1][0], e = matrix.m[1][1], f = matrix.m[1][2];
    const double det = a * e - b * d;
    if (det == 0.0 || !std::isfinite(det)) {
        return std::nullopt;
    }
    const double ia = e / det, ib = -b / det, id = -d / det, ie = a / det;
    Affine2D inverse{{{ia, ib, -(ia * c + ib * f)}, {id, ie, -(id * c + ie * f)}, {0, 0, 1}}};
    for (const auto& row : inverse.m) {
        for (double entry : row) {
            if (!std::isfinite(entry)) {
                return std::nullopt;
            }
        }
    }
    return inverse;
}

std::string whyNoInverse(const FilmParameters& params) {
    std::string why;
    const auto add = [&why](const std::string& part) { why += why.empty() ? part : ", " + part; };
    const struct {
        const char* name;
        float value;
        bool reachesTheMatrix;
        bool divides;  // a scale: the picture collapses when it is 0
    } values[] = {
        {"prescale", params.prescale, true, true},
        {"postscale", params.postscale, true, true},
        {"transx", params.transx, true, false},
        {"transy", params.transy, true, false},
        {"pivotx", params.pivotx, rotates(params.rotation), false},
        {"pivoty", params.pivoty, rotates(params.rotation), false},
        // A NaN angle fails the rotation test and leaves the picture unturned.
        {"rotation", params.rotation, rotates(params.rotation), false},
    };
    for (const auto& v : values) {
        if (!v.reachesTheMatrix) {
            continue;
        }
        if (!std::isfinite(v.value)) {
            add(std::string(v.name) + " is " + shortestDecimal(v.value));
        } else if (v.divides && v.value == 0.0F) {
            add(std::string(v.name) + " is 0");
        }
    }
    return why.empty() ? "its determinant is 0 or overflows in double precision" : why;
}

}  // namespace zhost
