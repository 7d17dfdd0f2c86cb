// Writes the inputs on which scripts/windows-tests compares `zolmi-host map`
// of the Windows build with that of the Linux build: the reference table of
// the film-transform tests, one case a row, and sets of pseudo-random points
// under several parameter sets and image sizes. Everything is generated from
// fixed seeds, so every run compares the same points.
//
// usage: map_inputs OUTDIR [POINTS_PER_SET]
// Writes OUTDIR/cases.tsv, one case a line:
//   name <TAB> width <TAB> height <TAB> points file <TAB> map arguments
// and the points files beside it, one "x y" line per point.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/reference_cases.h"

namespace {

using filmtrans::FilmParams;

// SplitMix64: small, fast and the same on every platform.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    // Uniform in [0, 1), from the top 53 bits.
    double unit() { return static_cast<double>(next() >> 11) * 0x1p-53; }

    double between(double lo, double hi) { return lo + (hi - lo) * unit(); }

    std::uint64_t below(std::uint64_t n) { return next() % n; }

private:
    std::uint64_t state_;
};

// A float or double as text that reads back exactly: C hex-float, or the
// words strtod and strtof read for the values that have no hex form.
std::string exact(double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%a", value);
    return buffer;
}

// Nine significant digits read back as the same float; this spelling goes
// through the decimal parser of both builds.
std::string decimal(float value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(value));
    return buffer;
}

std::string decimal(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

std::string setArguments(const FilmParams& p, bool spellDecimal) {
    const auto spell = [&](float v) { return spellDecimal ? decimal(v) : exact(v); };
    std::string args;
    const struct {
        const char* name;
        float value;
    } floats[] = {
        {"prescale", p.prescale}, {"postscale", p.postscale}, {"transx", p.transx},
        {"transy", p.transy},     {"pivotx", p.pivotx},       {"pivoty", p.pivoty},
        {"rotation", p.rotation},
    };
    for (const auto& f : floats) {
        args += " --set ";
        args += f.name;
        args += '=';
        args += spell(f.value);
    }
    args += " --set rot_before_trans=";
    args += p.rot_before_trans != 0 ? "1" : "0";
    return args.substr(1);
}

struct Point {
    double x, y;
};

bool writePoints(const std::string& path, const std::vector<Point>& points, bool spellDecimal) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) {
        return false;
    }
    for (const Point& p : points) {
        const std::string x = spellDecimal ? decimal(p.x) : exact(p.x);
        const std::string y = spellDecimal ? decimal(p.y) : exact(p.y);
        std::fprintf(f, "%s %s\n", x.c_str(), y.c_str());
    }
    return std::fclose(f) == 0;
}

// Most points inside the image, some at pixel centres and corners, some far
// outside, some at magnitudes where the transform's roundings bite hardest.
std::vector<Point> randomPoints(Random& random, std::size_t count, std::int32_t width,
                                std::int32_t height) {
    std::vector<Point> points;
    points.reserve(count);
    const double w = width;
    const double h = height;
    for (std::size_t i = 0; i < count; ++i) {
        switch (random.below(10)) {
            case 0:
                points.push_back({static_cast<double>(random.below(width + 1)) + 0.5,
                                  static_cast<double>(random.below(height + 1)) + 0.5});
                break;
            case 1:
                points.push_back(
                    {random.between(-10 * w, 11 * w), random.between(-10 * h, 11 * h)});
                break;
            case 2: {
                const double scale = std::ldexp(1.0, static_cast<int>(random.below(120)) - 60);
                points.push_back({random.between(-1, 1) * scale, random.between(-1, 1) * scale});
                break;
            }
            case 3:
                points.push_back({static_cast<double>(random.below(3)) * w / 2,
                                  static_cast<double>(random.below(3)) * h / 2});
                break;
            default:
                points.push_back({random.between(0, w), random.between(0, h)});
                break;
        }
    }
    return points;
}

FilmParams randomParams(Random& random) {
    const auto f = [&](double lo, double hi) { return static_cast<float>(random.between(lo, hi)); };
    return FilmParams{f(0.25, 4), f(0.25, 4), f(-1, 1), f(-1, 1),
                      f(-1, 1),   f(-1, 1),   f(-7, 7), static_cast<std::int32_t>(random.below(2))};
}

struct RandomSet {
    const char* name;
    std::int32_t width;
    std::int32_t height;
    bool random;  // parameters drawn at random; else `params`
    FilmParams params;
    bool spellDecimal;  // parameters and points as decimals instead of hex
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: map_inputs OUTDIR [POINTS_PER_SET]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::size_t perSet = argc == 3 ? std::strtoul(argv[2], nullptr, 10) : 12500;
    std::FILE* cases = std::fopen((dir + "/cases.tsv").c_str(), "w");
    if (cases == nullptr || perSet == 0) {
        std::fprintf(stderr, "map_inputs: cannot write %s/cases.tsv\n", dir.c_str());
        return 1;
    }
    bool ok = true;

    int row = 0;
    for (const testing_support::ReferenceCase& c : testing_support::referenceCases()) {
        const std::string file = "reference-" + std::to_string(row++) + ".txt";
        ok = ok && writePoints(dir + "/" + file, {{c.x, c.y}}, false);
        std::fprintf(cases, "reference: %s\t%d\t%d\t%s\t%s\n", c.name,
                     testing_support::kReferenceWidth, testing_support::kReferenceHeight,
                     file.c_str(), setArguments(c.params, false).c_str());
    }

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const RandomSet sets[] = {
        {"defaults", 640, 480, false, filmtrans::kDefaultFilmParams, false},
        {"all parameters, rotation first",
         1920,
         1080,
         false,
         {1.5F, 0.8F, -0.3F, 0.2F, 0.1F, -0.2F, -0.7F, 1},
         false},
        {"all parameters, rotation last",
         1920,
         1080,
         false,
         {1.5F, 0.8F, -0.3F, 0.2F, 0.1F, -0.2F, -0.7F, 0},
         true},
        {"large rotation angle",
         4096,
         2160,
         false,
         {1, 1, 0.25F, -0.5F, 0, 0, 12345.678F, 1},
         false},
        {"rotation just above the threshold",
         640,
         480,
         false,
         {1, 1, 0, 0, 0, 0, std::nextafter(1e-6F, 1.0F), 1},
         false},
        {"rotation NaN", 640, 480, false, {2, 0.5F, 0.1F, 0.1F, 0, 0, nan, 1}, false},
        {"odd small image", 7, 3, true, {}, false},
        {"random A", 800, 600, true, {}, false},
        {"random B", 1280, 720, true, {}, true},
        {"random C", 3840, 2160, true, {}, false},
        {"random D", 1, 1, true, {}, false},
        {"random E", 2048, 858, true, {}, true},
    };
    Random random(20240611);
    for (const RandomSet& s : sets) {
        const FilmParams params = s.random ? randomParams(random) : s.params;
        const std::string file = "set-" + std::to_string(row++) + ".txt";
        ok = ok && writePoints(dir + "/" + file, randomPoints(random, perSet, s.width, s.height),
                               s.spellDecimal);
        std::fprintf(cases, "random: %s\t%d\t%d\t%s\t%s\n", s.name, s.width, s.height, file.c_str(),
                     setArguments(params, s.spellDecimal).c_str());
    }

    if (std::fclose(cases) != 0 || !ok) {
        std::fprintf(stderr, "map_inputs: cannot write the inputs in %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
