#include "tools/zolmi-host/test_chart.h"

#include <cmath>
#include <cstring>

#include "tools/zolmi-host/bitmap_font.h"

namespace zhost {

namespace {

constexpr Colour kBorderColour{0.10F, 0.10F, 0.12F};
constexpr Colour kMajorLineColour{0.33F, 0.33F, 0.36F};
constexpr Colour kMinorLineColour{0.62F, 0.62F, 0.65F};
constexpr Colour kPlateColour{1.0F, 1.0F, 1.0F};

constexpr double kBorderWidth = 0.02;
constexpr double kMinorStep = 0.1;
constexpr double kMajorStep = 0.5;
constexpr double kMinorHalfWidth = 0.0025;
constexpr double kMajorHalfWidth = 0.006;

// Label text: one font pixel is kFontPixel units; glyphs advance by six
// pixels (five of ink, one of space).
constexpr double kFontPixel = 0.0105;
// Labels keep clear of the corner triangles: far from the side edges, close
// to the top and bottom edges.
constexpr double kLabelSideMargin = 0.15;
constexpr double kLabelEdgeMargin = 0.06;
constexpr double kPlatePadding = 1.5 * kFontPixel;

struct Corner {
    const char* label;
    double su;  // -1 for the left corners, +1 for the right ones
    double sv;  // +1 for the top corners, -1 for the bottom ones
    Colour tint;
    Colour marker;
};

constexpr Corner kCorners[] = {
    {"TOP LEFT", -1, 1, {1.00F, 0.87F, 0.87F}, {0.85F, 0.15F, 0.15F}},
    {"TOP RIGHT", 1, 1, {0.87F, 1.00F, 0.87F}, {0.10F, 0.60F, 0.15F}},
    {"BOTTOM LEFT", -1, -1, {0.87F, 0.91F, 1.00F}, {0.15F, 0.30F, 0.85F}},
    {"BOTTOM RIGHT", 1, -1, {1.00F, 0.96F, 0.80F}, {0.90F, 0.55F, 0.05F}},
};

constexpr double kMarkerLeg = 0.12;

// Distance from x to the nearest multiple of step.
double distanceToGrid(double x, double step) {
    const double k = std::round(x / step);
    return std::fabs(x - k * step);
}

// Whether (u, v) falls on ink (1), on the label's plate (0) or outside it
// (-1), for the label of `corner`.
int labelAt(const Corner& corner, double u, double v) {
    const int length = static_cast<int>(std::strlen(corner.label));
    const double width = (6.0 * length - 1.0) * kFontPixel;
    const double height = 7.0 * kFontPixel;
    const double left = corner.su < 0 ? -kChartHalfWidth + kLabelSideMargin
                                      : kChartHalfWidth - kLabelSideMargin - width;
    const double top = corner.sv > 0 ? kChartHalfHeight - kLabelEdgeMargin
                                     : -kChartHalfHeight + kLabelEdgeMargin + height;
    if (u < left - kPlatePadding || u > left + width + kPlatePadding || v > top + kPlatePadding ||
        v < top - height - kPlatePadding) {
        return -1;
    }
    const double px = (u - left) / kFontPixel;
    const double py = (top - v) / kFontPixel;
    if (px < 0 || py < 0) {
        return 0;
    }
    const int cell = static_cast<int>(px);
    const int glyph = cell / 6;
    const int column = cell % 6;
    const int row = static_cast<int>(py);
    if (glyph >= length) {
        return 0;
    }
    return glyphInk(corner.label[glyph], column, row) ? 1 : 0;
}

bool onCentreMark(double u, double v) {
    const double r = std::sqrt(u * u + v * v);
    if (std::fabs(r - 0.12) < 0.007) {
        return true;
    }
    const bool onHorizontalArm = std::fabs(v) < 0.005 && std::fabs(u) < 0.19;
    const bool onVerticalArm = std::fabs(u) < 0.005 && std::fabs(v) < 0.19;
    return onHorizontalArm || onVerticalArm || r < 0.02;
}

}  // namespace

Colour chartColour(double u, double v) {
    // Written so that NaN coordinates fail the test and land outside.
    if (!(std::fabs(u) <= kChartHalfWidth && std::fabs(v) <= kChartHalfHeight)) {
        return kBackgroundColour;
    }
    if (std::fabs(u) > kChartHalfWidth - kBorderWidth ||
        std::fabs(v) > kChartHalfHeight - kBorderWidth) {
        return kBorderColour;
    }
    const Corner& corner = kCorners[(u < 0 ? 0 : 1) + (v < 0 ? 2 : 0)];
    // The corner triangle: its right angle sits in the chart's corner.
    const double du = kChartHalfWidth - kBorderWidth - std::fabs(u);
    const double dv = kChartHalfHeight - kBorderWidth - std::fabs(v);
    if (du + dv < kMarkerLeg) {
        return corner.marker;
    }
    const int label = labelAt(corner, u, v);
    if (label == 1) {
        return kInkColour;
    }
    if (label == 0) {
        return kPlateColour;
    }
    if (onCentreMark(u, v)) {
        return kCentreMarkColour;
    }
    if (distanceToGrid(u, kMajorStep) < kMajorHalfWidth ||
        distanceToGrid(v, kMajorStep) < kMajorHalfWidth) {
        return kMajorLineColour;
    }
    if (distanceToGrid(u, kMinorStep) < kMinorHalfWidth ||
        distanceToGrid(v, kMinorStep) < kMinorHalfWidth) {
        return kMinorLineColour;
    }
    return corner.tint;
}

}  // namespace zhost
