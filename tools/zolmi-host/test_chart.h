#pragma once

namespace zhost {

struct Colour {
    float r;
    float g;
    float b;
};

// The flat test chart of the render scene, in the plane's own units: u runs
// from -1 (left edge) to +1 (right edge), v from -0.75 (bottom) to +0.75
// (top). It has a grid of 0.1-unit squares with heavier lines every 0.5, a
// tint per quadrant, a coloured triangle and a label in each corner and a
// mark at the centre, so that scale, translation, rotation and the pivot of a
// film transform can be read off a picture at a glance.
inline constexpr double kChartHalfWidth = 1.0;
inline constexpr double kChartHalfHeight = 0.75;

// The chart's colour at (u, v); the background colour outside the chart and
// for non-finite coordinates. A pure function: safe from any thread.
Colour chartColour(double u, double v);

// Named colours of the chart, for tests and for people reading pictures.
inline constexpr Colour kBackgroundColour{0.13F, 0.14F, 0.17F};
inline constexpr Colour kCentreMarkColour{0.85F, 0.08F, 0.08F};
inline constexpr Colour kInkColour{0.06F, 0.06F, 0.08F};

}  // namespace zhost
