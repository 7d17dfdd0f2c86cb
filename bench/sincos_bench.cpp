// One call of the correctly rounded sine and cosine beside the platform's
// sinf and cosf, on the same angles: small rotations (no reduction), angles of
// a few turns, and huge angles (the widest reduction).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include "camera_film_trans/film_sincos.h"

namespace {

constexpr std::size_t kAngles = 4096;  // a power of two, indexed with a mask

std::vector<float> angles(float lo, float hi) {
    std::mt19937 gen(12345);
    std::uniform_real_distribution<float> dist(lo, hi);
    std::vector<float> a(kAngles);
    for (float& x : a) {
        x = dist(gen);
    }
    return a;
}

void bmRounded(benchmark::State& state, float lo, float hi) {
    const std::vector<float> a = angles(lo, hi);
    std::size_t i = 0;
    for (auto _ : state) {
        const filmtrans::SinCos sc = filmtrans::sinCosRounded(a[i++ & (kAngles - 1)]);
        benchmark::DoNotOptimize(sc);
    }
}

void bmPlatform(benchmark::State& state, float lo, float hi) {
    const std::vector<float> a = angles(lo, hi);
    std::size_t i = 0;
    for (auto _ : state) {
        const float x = a[i++ & (kAngles - 1)];
        const float s = std::sin(x);  // the float overloads: sinf, cosf
        const float c = std::cos(x);
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(c);
    }
}

}  // namespace

BENCHMARK_CAPTURE(bmRounded, small_0_to_0p78, 0.0F, 0.78F);
BENCHMARK_CAPTURE(bmPlatform, small_0_to_0p78, 0.0F, 0.78F);
BENCHMARK_CAPTURE(bmRounded, turns_m7_to_7, -7.0F, 7.0F);
BENCHMARK_CAPTURE(bmPlatform, turns_m7_to_7, -7.0F, 7.0F);
BENCHMARK_CAPTURE(bmRounded, huge_1e30_to_1e38, 1e30F, 1e38F);
BENCHMARK_CAPTURE(bmPlatform, huge_1e30_to_1e38, 1e30F, 1e38F);
