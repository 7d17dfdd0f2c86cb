// The bridge to compositing as a user drives it: zolmi-host's ST-maps,
// matrices and inverse mapping, run as separate processes and checked
// against the plug-in's own mapping (zolmi-host map) and against an
// independent consumer of ST-maps, OpenImageIO's oiiotool --st_warp.

#include <OpenImageIO/imagebuf.h>
#include <OpenImageIO/imagebufalgo.h>
#include <OpenImageIO/imageio.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "camera_film_trans/film_transform.h"
#include "tests/support/tool_process.h"

namespace {

using namespace tool_process;

const std::string kOiiotool = ZOLMI_OIIOTOOL;

// One parameter set on one frame.
struct FilmCase {
    const char* name;
    filmtrans::FilmParams params;  // prescale, postscale, transx, transy, pivotx, pivoty,
                                   // rotation, rot_before_trans
    std::int32_t width;
    std::int32_t height;
};

// Both rotation orders, off-centre pivots, scales either side of 1, square,
// landscape, portrait and odd frame sizes.
const std::vector<FilmCase>& filmCases() {
    static const std::vector<FilmCase> cases = {
        {"defaults", {1.0F, 1.0F, 0.0F, 0.0F, 0.0F, 0.0F, 0.0F, 1}, 640, 480},
        {"turn about an off-centre pivot, shrunk",
         {0.65F, 1.0F, 0.0F, 0.0F, 0.2F, -0.35F, 0.35F, 1},
         640,
         480},
        {"every parameter, rotation first",
         {1.5F, 0.8F, -0.3F, 0.2F, 0.1F, -0.2F, -0.7F, 1},
         720,
         405},
        {"every parameter, translation first",
         {1.5F, 0.8F, -0.3F, 0.2F, 0.1F, -0.2F, -0.7F, 0},
         720,
         405},
        {"portrait, large turn, translation first",
         {0.9F, 1.1F, 0.15F, -0.1F, -0.3F, 0.25F, 2.5F, 0},
         480,
         640},
        {"square, negative prescale", {-1.2F, 1.0F, 0.05F, 0.1F, 0.0F, 0.0F, 0.2F, 1}, 600, 600},
        {"odd small frame", {1.1F, 0.95F, 0.2F, 0.1F, 0.3F, 0.1F, -1.2F, 1}, 97, 61},
    };
    return cases;
}

std::vector<std::string> frameArguments(const FilmCase& c) {
    return {"--width", std::to_string(c.width), "--height", std::to_string(c.height)};
}

std::vector<std::string> caseArguments(const FilmCase& c) {
    return withArgs(frameArguments(c), setArguments(c.params));
}

struct Matrix {
    double m[2][3];

    MappedPoint apply(double x, double y) const {
        return {(m[0][0] * x + m[0][1] * y) + m[0][2], (m[1][0] * x + m[1][1] * y) + m[1][2]};
    }
};

Matrix matrixOf(const nlohmann::json& rows) {
    Matrix matrix{};
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 3; ++c) {
            matrix.m[r][c] = rows.at(r).at(c).get<double>();
        }
    }
    return matrix;
}

// Pseudo-random points over the frame and a margin around it, as hex text.
std::vector<MappedPoint> randomPoints(const FilmCase& c, int count, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> x(-0.25 * c.width, 1.25 * c.width);
    std::uniform_real_distribution<double> y(-0.25 * c.height, 1.25 * c.height);
    std::vector<MappedPoint> points;
    for (int i = 0; i < count; ++i) {
        points.push_back({x(random), y(random)});
    }
    return points;
}

std::string pointsText(const std::vector<MappedPoint>& points) {
    std::string text;
    for (const MappedPoint& p : points) {
        text += hexText(p.x) + " " + hexText(p.y) + "\n";
    }
    return text;
}

// The bound for a result that the matrix and the plug-in's step-by-step
// arithmetic reach by different roundings. Both pass through normalised
// coordinates of magnitude up to about |u| + the translations + the pivot;
// each of their few dozen roundings is off by at most half a unit in the last
// place of the value it rounds, and the final steps scale normalised
// coordinates back by W/2 or H/2 divided by the prescale (and the rotation by
// at most the frame's aspect ratio). A unit in the last place of the largest
// coordinate involved, the input, the result or the frame size, times 8,
// bounds that sum (the worst seen is about 3.5 units) and is still a
// millionth of what a wrong entry or a wrong order of steps would give.
double ulpBound(double x, double y, double rx, double ry, const FilmCase& c) {
    const double scale = std::max({std::fabs(x), std::fabs(y), std::fabs(rx), std::fabs(ry),
                                   static_cast<double>(c.width), static_cast<double>(c.height)});
    const double ulp = std::nextafter(scale, std::numeric_limits<double>::infinity()) - scale;
    return 8.0 * ulp;
}

// ---- matrix ------------------------------------------------------------------

class CompositingTest : public ToolTest {
protected:
    std::optional<nlohmann::json> matrixJson(const FilmCase& c) {
        const ToolRun r =
            run(withArgs({"matrix", "--plugin", kPlugin, "--format", "json"}, caseArguments(c)));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        if (r.exitCode != 0) {
            return std::nullopt;
        }
        return nlohmann::json::parse(r.out);
    }

    std::vector<MappedPoint> mapped(const FilmCase& c, const std::vector<MappedPoint>& points,
                                    const std::vector<std::string>& extra) {
        const ToolRun r =
            run(withArgs(withArgs({"map", "--plugin", kPlugin, "--hex"}, extra), caseArguments(c)),
                pointsText(points));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::vector<MappedPoint> result = parsePoints(r.out);
        EXPECT_EQ(result.size(), points.size());
        return result;
    }
};

TEST_F(CompositingTest, MatrixAgreesWithMapOnRandomPointsToAFewUlps) {
    constexpr int kPoints = 3000;
    for (const FilmCase& c : filmCases()) {
        SCOPED_TRACE(c.name);
        const std::optional<nlohmann::json> json = matrixJson(c);
        ASSERT_TRUE(json);
        EXPECT_EQ(json->at("width"), c.width);
        EXPECT_EQ(json->at("height"), c.height);
        EXPECT_EQ(json->at("bit_exact"), false);
        EXPECT_EQ(json->at("wrapped_from_output").at(2), nlohmann::json::parse("[0.0,0.0,1.0]"));
        const Matrix forward = matrixOf(json->at("wrapped_from_output"));
        const std::vector<MappedPoint> points = randomPoints(c, kPoints, 19);
        // The single-point and the bundle forms differ in one grouping, by
        // far less than the bound; the matrix must match both.
        for (const char* form : {"single", "batch"}) {
            SCOPED_TRACE(form);
            const std::vector<MappedPoint> plugin =
                mapped(c, points,
                       std::string(form) == "batch" ? std::vector<std::string>{"--batch"}
                                                    : std::vector<std::string>{});
            ASSERT_EQ(plugin.size(), points.size());
            double worst = 0.0;
            for (std::size_t i = 0; i < points.size(); ++i) {
                const MappedPoint m = forward.apply(points[i].x, points[i].y);
                const double bound =
                    ulpBound(points[i].x, points[i].y, plugin[i].x, plugin[i].y, c);
                const double error =
                    std::max(std::fabs(m.x - plugin[i].x), std::fabs(m.y - plugin[i].y));
                worst = std::max(worst, error / bound);
                ASSERT_LE(error, bound) << "at (" << points[i].x << ", " << points[i].y
                                        << "): map gives (" << plugin[i].x << ", " << plugin[i].y
                                        << "), the matrix (" << m.x << ", " << m.y << ")";
            }
            std::printf("[ figures  ] matrix vs map (%s), %s: worst error %.3g of the bound\n",
                        form, c.name, worst);
        }
    }
}

TEST_F(CompositingTest, MatrixInverseUndoesTheForwardMatrix) {
    for (const FilmCase& c : filmCases()) {
        SCOPED_TRACE(c.name);
        const std::optional<nlohmann::json> json = matrixJson(c);
        ASSERT_TRUE(json);
        const Matrix forward = matrixOf(json->at("wrapped_from_output"));
        const Matrix inverse = matrixOf(json->at("output_from_wrapped"));
        for (const MappedPoint& p : randomPoints(c, 200, 7)) {
            const MappedPoint q = forward.apply(p.x, p.y);
            const MappedPoint back = inverse.apply(q.x, q.y);
            const double bound = ulpBound(p.x, p.y, q.x, q.y, c);
            EXPECT_NEAR(back.x, p.x, bound);
            EXPECT_NEAR(back.y, p.y, bound);
        }
    }
}

TEST_F(CompositingTest, InverseMapTakesForwardMapResultsBackToTheirPixels) {
    constexpr int kPoints = 2000;
    for (const FilmCase& c : filmCases()) {
        SCOPED_TRACE(c.name);
        const std::vector<MappedPoint> points = randomPoints(c, kPoints, 42);
        const std::vector<MappedPoint> forward = mapped(c, points, {});
        ASSERT_EQ(forward.size(), points.size());
        const std::vector<MappedPoint> back = mapped(c, forward, {"--inverse"});
        ASSERT_EQ(back.size(), points.size());
        double worst = 0.0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const double bound = ulpBound(points[i].x, points[i].y, forward[i].x, forward[i].y, c);
            const double error =
                std::max(std::fabs(back[i].x - points[i].x), std::fabs(back[i].y - points[i].y));
            worst = std::max(worst, error / bound);
            ASSERT_LE(error, bound) << "(" << points[i].x << ", " << points[i].y
                                    << ") came back as (" << back[i].x << ", " << back[i].y << ")";
        }
        std::printf("[ figures  ] map --inverse after map, %s: worst error %.3g of the bound\n",
                    c.name, worst);
    }
}

TEST_F(CompositingTest, TransformsWithoutAnInverseAreRefusedWithOneLine) {
    struct Case {
        const char* setting;
        const char* reason;
    };
    const Case cases[] = {
        {"prescale=0", "prescale is 0"},     {"postscale=0", "postscale is 0"},
        {"transx=inf", "transx is inf"},     {"transy=nan", "transy is nan"},
        {"rotation=inf", "rotation is inf"}, {"prescale=-inf", "prescale is -inf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        const ToolRun inverse =
            run({"map", "--plugin", kPlugin, "--inverse", "--set", c.setting}, "1 2\n");
        EXPECT_EQ(inverse.exitCode, 2);
        EXPECT_EQ(inverse.out, "");
        EXPECT_EQ(
            inverse.err,
            std::string("zolmi-host: --inverse: the transform has no inverse: ") + c.reason + "\n");

        // matrix still shows the forward matrix, and says why there is no inverse.
        const ToolRun text = run({"matrix", "--plugin", kPlugin, "--set", c.setting});
        EXPECT_EQ(text.exitCode, 2);
        EXPECT_NE(text.out.find("wrapped_from_output"), std::string::npos) << text.out;
        EXPECT_NE(text.out.find(std::string("  none: ") + c.reason + "\n"), std::string::npos)
            << text.out;
        EXPECT_EQ(text.err,
                  std::string("zolmi-host: the transform has no inverse: ") + c.reason + "\n");
        const ToolRun json =
            run({"matrix", "--plugin", kPlugin, "--format", "json", "--set", c.setting});
        EXPECT_EQ(json.exitCode, 2);
        const nlohmann::json parsed = nlohmann::json::parse(json.out);
        EXPECT_TRUE(parsed.at("output_from_wrapped").is_null());
        EXPECT_EQ(parsed.at("no_inverse"), c.reason);
    }
}

TEST_F(CompositingTest, ANanAngleIsNoTurnAndKeepsItsInverse) {
    // The plug-in's rotation test fails for NaN, so the picture is not turned.
    const ToolRun r = run(
        {"map", "--plugin", kPlugin, "--inverse", "--set", "rotation=nan", "--set", "transx=0.5"},
        "260 50\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "100 50\n");
}

// The matrices of filmCases(), in order, as the tool composed them before it
// asked the plug-in: the transform's steps as matrices multiplied in double
// precision, with the platform's single-precision sine and cosine of the
// angle (rows of wrapped_from_output, printed then and kept here).
constexpr double kFormerMatrices[][2][3] = {
    {{0x1p+0, 0x0p+0, 0x0p+0}, {0x0p+0, 0x1p+0, 0x0p+0}},
    {{0x1.71f7e58136172p+0, 0x1.0e1914a636d1bp-1, -0x1.422eeec2a993bp+8},
     {-0x1.0e1914a636d1bp-1, 0x1.71f7e58136171p+0, 0x1.a8b2e51b2d2bap+6}},
    {{0x1.46552a03c00adp-1, -0x1.12ddbf65f33acp-1, 0x1.f75bb4a930a0dp+7},
     {0x1.12ddbf65f33adp-1, 0x1.46552a03c00adp-1, -0x1.9e344fb59f296p+7}},
    {{0x1.46552a03c00adp-1, -0x1.12ddbf65f33acp-1, 0x1.97a68e1327513p+7},
     {0x1.12ddbf65f33adp-1, 0x1.46552a03c00adp-1, -0x1.58031bad6bad7p+7}},
    {{-0x1.9e542ca7f21dcp-1, 0x1.35834a70ee2a7p-1, 0x1.6127cdd71a7eep+7},
     {-0x1.35834a70ee2a6p-1, -0x1.9e542ca7f21dcp-1, 0x1.23604b9c42e5fp+9}},
    {{-0x1.a229673e8f109p-1, -0x1.530ff3734ab31p-3, 0x1.25b32ef86a1ebp+9},
     {0x1.530ff3734ab31p-3, -0x1.a229673e8f109p-1, 0x1.052acba892fdap+9}},
    {{0x1.63136c6b518b1p-2, -0x1.c8a790a542360p-1, 0x1.1a0f768b5cd29p+6},
     {0x1.c8a790a542360p-1, 0x1.63136c6b518b2p-2, -0x1.fda12583394e4p+4}},
};

TEST_F(CompositingTest, MatrixSolvedFromThePluginAgreesWithTheFormerComposedMatrixToAFewUlps) {
    ASSERT_EQ(std::size(kFormerMatrices), filmCases().size());
    for (std::size_t k = 0; k < filmCases().size(); ++k) {
        const FilmCase& c = filmCases()[k];
        SCOPED_TRACE(c.name);
        const std::optional<nlohmann::json> json = matrixJson(c);
        ASSERT_TRUE(json);
        const Matrix solved = matrixOf(json->at("wrapped_from_output"));
        Matrix former{};
        std::memcpy(former.m, kFormerMatrices[k], sizeof former.m);
        double worst = 0.0;
        for (const MappedPoint& p : randomPoints(c, 3000, 19)) {
            const MappedPoint a = solved.apply(p.x, p.y);
            const MappedPoint b = former.apply(p.x, p.y);
            const double bound = ulpBound(p.x, p.y, b.x, b.y, c);
            const double error = std::max(std::fabs(a.x - b.x), std::fabs(a.y - b.y));
            worst = std::max(worst, error / bound);
            ASSERT_LE(error, bound) << "at (" << p.x << ", " << p.y << "): solved (" << a.x << ", "
                                    << a.y << "), former (" << b.x << ", " << b.y << ")";
        }
        std::printf(
            "[ figures  ] solved vs former matrix, %s: worst difference %.3g of the bound\n",
            c.name, worst);
    }
}

const std::string kFaultyPluginDir = ZOLMI_FAULTY_PLUGIN_DIR;

TEST_F(CompositingTest, MatrixRefusesAPluginThatIsNotAnAffineFilmTransform) {
    struct Case {
        const char* fault;
        const char* message;  // how standard error starts
    };
    const Case cases[] = {
        {"bends_rays", "zolmi-host: the plug-in's mapping is not affine: computeRay maps ("},
        {"drops_rays",
         "zolmi-host: the plug-in asked the wrapped camera for 0 rays for 3 points; expected one "
         "per point, as a film transform asks\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const std::string plugin = kFaultyPluginDir + "/faulty_plugin_" + c.fault + ".so";
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"matrix", "--plugin", plugin},
              std::vector<std::string>{"map", "--inverse", "--plugin", plugin}}) {
            SCOPED_TRACE(args[0]);
            const ToolRun r = run(args, "1 2\n");
            EXPECT_EQ(r.exitCode, 2);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err.rfind(c.message, 0), 0U) << r.err;
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        }
        // Neither has a degenerate mapping for render to refuse: the bent
        // picture is rendered, and the dropped rays fail the render itself.
        const ToolRun render = run({"render", "--plugin", plugin, "--width", "32", "--height", "24",
                                    "-o", path("r.png").string()});
        if (std::string(c.fault) == "bends_rays") {
            EXPECT_EQ(render.exitCode, 0) << render.err;
        } else {
            EXPECT_EQ(render.err,
                      "zolmi-host: rendering failed: the camera shaded 0 of a bundle "
                      "of 32 points\n");
        }
    }
}

TEST_F(CompositingTest, RenderAndStmapRefuseASetWithoutAnInverseNamingItsParameters) {
    struct Case {
        std::vector<std::string> settings;
        const char* reason;  // null: the set has an inverse and is rendered
    };
    const std::vector<Case> cases = {
        {{"prescale=0"}, "prescale is 0"},
        {{"postscale=0"}, "postscale is 0"},
        {{"rotation=inf"}, "rotation is inf"},
        {{"transy=nan"}, "transy is nan"},
        {{"prescale=-inf"}, "prescale is -inf"},
        {{"prescale=0", "postscale=0"}, "prescale is 0, postscale is 0"},
        // Only what breaks the map is named, not the turn beside it.
        {{"transx=-inf", "rotation=0.5", "pivotx=0.2"}, "transx is -inf"},
        {{"pivotx=inf", "rotation=0.5"}, "pivotx is inf"},
        // Without a turn the pivot never reaches the map.
        {{"pivotx=inf"}, nullptr},
        {{"rotation=nan"}, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<std::string> sets;
        for (const std::string& setting : c.settings) {
            sets.insert(sets.end(), {"--set", setting});
        }
        SCOPED_TRACE(c.settings.front());
        for (const auto& [command, name] :
             {std::pair<std::string, std::string>{"render", "r.png"},
              std::pair<std::string, std::string>{"stmap", "s.exr"}}) {
            SCOPED_TRACE(command);
            const std::vector<std::string> args =
                withArgs({command, "--plugin", kPlugin, "--width", "64", "--height", "48", "-o",
                          path(name).string()},
                         sets);
            const ToolRun refused = run(args);
            if (c.reason == nullptr) {
                EXPECT_EQ(refused.exitCode, 0) << refused.err;
                EXPECT_EQ(files(), std::vector<std::string>{name});
                fs::remove(path(name));
                continue;
            }
            EXPECT_EQ(refused.exitCode, 2);
            EXPECT_EQ(refused.out, "");
            EXPECT_EQ(refused.err,
                      std::string("zolmi-host: the transform has no inverse on a 64 x 48 frame: ") +
                          c.reason + " (--allow-degenerate renders it anyway)\n");
            EXPECT_EQ(files(), std::vector<std::string>{});
            const ToolRun allowed = run(withArgs(args, {"--allow-degenerate"}));
            EXPECT_EQ(allowed.exitCode, 0) << allowed.err;
            EXPECT_EQ(files(), std::vector<std::string>{name});
            fs::remove(path(name));
        }
        if (c.reason != nullptr) {
            // matrix, which prints the map, names the same parameters.
            const ToolRun matrix = run(withArgs({"matrix", "--plugin", kPlugin}, sets));
            EXPECT_EQ(matrix.exitCode, 2);
            EXPECT_EQ(matrix.err,
                      std::string("zolmi-host: the transform has no inverse: ") + c.reason + "\n");
        }
    }
}

// ---- stmap -------------------------------------------------------------------

struct FloatPixels {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<std::string> channelNames;
    OIIO::TypeDesc format;
    std::vector<float> values;

    const float* at(int x, int y) const {
        return values.data() + (static_cast<std::size_t>(y) * width + x) * channels;
    }
    float* at(int x, int y) {
        return values.data() + (static_cast<std::size_t>(y) * width + x) * channels;
    }
};

// Reads any image OpenImageIO reads, as floats, straight from the file:
// no image cache, no worker threads.
std::optional<FloatPixels> readImage(const fs::path& path) {
    std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::open(path.string());
    if (!in) {
        ADD_FAILURE() << "cannot read " << path << ": " << OIIO::geterror();
        return std::nullopt;
    }
    FloatPixels pixels;
    const OIIO::ImageSpec& header = in->spec();
    pixels.width = header.width;
    pixels.height = header.height;
    pixels.channels = header.nchannels;
    pixels.channelNames = header.channelnames;
    pixels.format = header.format;
    pixels.values.resize(static_cast<std::size_t>(header.width) * header.height * header.nchannels);
    if (!in->read_image(0, 0, 0, header.nchannels, OIIO::TypeDesc::FLOAT, pixels.values.data())) {
        ADD_FAILURE() << "cannot read " << path << ": " << in->geterror();
        return std::nullopt;
    }
    in->close();
    return pixels;
}

std::vector<MappedPoint> pixelCentres(std::int32_t width, std::int32_t height) {
    std::vector<MappedPoint> centres;
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            centres.push_back({x + 0.5, y + 0.5});
        }
    }
    return centres;
}

bool sameFloatBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST_F(CompositingTest, StmapHoldsThePluginsMappingOfEveryPixelCentre) {
    const FilmCase& c = filmCases()[4];  // portrait; turned far enough to leave the frame
    const FilmCase small{c.name, c.params, 53, 71};
    const std::vector<MappedPoint> wrapped =
        mapped(small, pixelCentres(small.width, small.height), {"--batch"});
    ASSERT_EQ(wrapped.size(), static_cast<std::size_t>(small.width) * small.height);
    for (const char* origin : {"top-left", "bottom-left"}) {
        SCOPED_TRACE(origin);
        const ToolRun r = run(withArgs(
            {"stmap", "--plugin", kPlugin, "--origin", origin, "-o", path("st.exr").string()},
            caseArguments(small)));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(files(), std::vector<std::string>{"st.exr"});
        const std::optional<FloatPixels> map = readImage(path("st.exr"));
        ASSERT_TRUE(map);
        EXPECT_EQ(map->width, small.width);
        EXPECT_EQ(map->height, small.height);
        EXPECT_EQ(map->channelNames, (std::vector<std::string>{"R", "G", "B", "A"}));
        EXPECT_EQ(map->format, OIIO::TypeDesc(OIIO::TypeDesc::FLOAT));
        std::size_t inside = 0;
        for (int y = 0; y < small.height; ++y) {
            for (int x = 0; x < small.width; ++x) {
                const MappedPoint& p = wrapped[static_cast<std::size_t>(y) * small.width + x];
                const float s = static_cast<float>(p.x / small.width);
                const float t = static_cast<float>(std::string(origin) == "top-left"
                                                       ? p.y / small.height
                                                       : 1.0 - p.y / small.height);
                const bool in = p.x >= 0 && p.x < small.width && p.y >= 0 && p.y < small.height;
                inside += in ? 1 : 0;
                const float* v = map->at(x, y);
                ASSERT_TRUE(sameFloatBits(v[0], s)) << "R at " << x << ", " << y << ": " << v[0];
                ASSERT_TRUE(sameFloatBits(v[1], t)) << "G at " << x << ", " << y << ": " << v[1];
                ASSERT_EQ(v[2], 0.0F);
                ASSERT_EQ(v[3], in ? 1.0F : 0.0F) << "A at " << x << ", " << y;
            }
        }
        // The case's points fall both inside and outside the frame.
        EXPECT_GT(inside, 0U);
        EXPECT_LT(inside, wrapped.size());
    }
}

TEST_F(CompositingTest, StmapRefusesBadInputWithOneLineAndWritesNothing) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const std::string out = path("st.exr").string();
    const std::vector<Case> cases = {
        {{"--origin", "centre", "-o", out},
         "zolmi-host: --origin 'centre' is not an origin (expected bottom-left or top-left)\n"},
        {{"--set", "rotaton=1", "-o", out}, nullptr},
        {{"--width", "0", "-o", out}, nullptr},
        {{"--width", "100000", "--height", "100000", "-o", out}, nullptr},
        {{"-o", path("no-such-folder/st.exr").string()}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args[1]);
        const std::vector<std::string> args = withArgs({"stmap", "--plugin", kPlugin}, c.args);
        const ToolRun r = run(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        ASSERT_FALSE(r.err.empty());
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        if (c.message != nullptr) {
            EXPECT_EQ(r.err, c.message);
        }
        EXPECT_EQ(files(), std::vector<std::string>{});
    }
}

TEST_F(CompositingTest, StmapRefusesAnOutputNameThatIsNotOpenExr) {
    for (const char* name : {"st.png", "st.tif", "st.jpg", "st", "st.exr.png", "st.exr.tmp"}) {
        SCOPED_TRACE(name);
        const ToolRun r = run({"stmap", "--plugin", kPlugin, "-o", path(name).string()});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("zolmi-host: -o '", 0), 0U) << r.err;
        const std::string expected =
            "': an ST-map is written as OpenEXR; expected a name ending in .exr\n";
        ASSERT_GE(r.err.size(), expected.size());
        EXPECT_EQ(r.err.substr(r.err.size() - expected.size()), expected) << r.err;
        EXPECT_EQ(files(), std::vector<std::string>{});
    }
    // The extension in any case.
    const ToolRun r = run({"stmap", "--plugin", kPlugin, "--width", "8", "--height", "8", "-o",
                           path("ST.EXR").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(files(), std::vector<std::string>{"ST.EXR"});
}

TEST_F(CompositingTest, StmapOfManyBlocksOfRowsIsTheSameFileForEveryThreadCount) {
    // 600 rows: more than one block of rows, the last one short.
    const FilmCase& c = filmCases()[2];
    const FilmCase tall{c.name, c.params, 97, 600};
    std::string first;
    for (const char* threads : {"1", "3", "8"}) {
        SCOPED_TRACE(threads);
        const std::string name = std::string("st-") + threads + ".exr";
        const ToolRun r = run(withArgs(
            {"stmap", "--plugin", kPlugin, "--threads", threads, "-o", path(name).string()},
            caseArguments(tall)));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string bytes = readFile(path(name));
        ASSERT_FALSE(bytes.empty());
        if (first.empty()) {
            first = bytes;
        }
        EXPECT_TRUE(bytes == first) << name << " differs from the map of one thread";
    }
    const std::vector<MappedPoint> wrapped =
        mapped(tall, pixelCentres(tall.width, tall.height), {"--batch"});
    ASSERT_EQ(wrapped.size(), static_cast<std::size_t>(tall.width) * tall.height);
    const std::optional<FloatPixels> map = readImage(path("st-8.exr"));
    ASSERT_TRUE(map);
    ASSERT_EQ(map->height, tall.height);
    for (int y = 0; y < tall.height; ++y) {
        for (int x = 0; x < tall.width; ++x) {
            const MappedPoint& p = wrapped[static_cast<std::size_t>(y) * tall.width + x];
            const float* v = map->at(x, y);
            ASSERT_TRUE(sameFloatBits(v[0], static_cast<float>(p.x / tall.width)))
                << "R at " << x << ", " << y;
            ASSERT_TRUE(sameFloatBits(v[1], static_cast<float>(1.0 - p.y / tall.height)))
                << "G at " << x << ", " << y;
        }
    }
}

// ---- round trip through oiiotool --------------------------------------------

struct RoundTrip {
    double meanError;  // over the compared pixels and channels
    double maxError;
    double failedFraction;  // share of compared pixels beyond the failure threshold
    std::size_t compared;
    // Compared pixels whose four source pixels under the filter show one
    // colour, and how many of them failed.
    std::size_t flat;
    std::size_t flatFailed;
};

// Pixel differences beyond this count as failures: two of the chart's
// neighbouring colours differ by far more, and 8-bit rounding and the
// interpolation weights by far less.
constexpr float kFailThreshold = 0.02F;

class RoundTripTest : public CompositingTest {
protected:
    // Renders the chart through the plug-in and without it, warps the second
    // with the case's ST-map through oiiotool and compares the two, over the
    // pixels whose ST-map point lies inside the frame by more than the
    // filter's reach (outside it the pinhole camera still sees the scene,
    // while the warp has no source pixels). `stArguments` replaces the case's
    // parameters for the ST-map, to show that a wrong map fails.
    std::optional<RoundTrip> roundTrip(
        const FilmCase& c,
        const std::optional<std::vector<std::string>>& stArguments = std::nullopt) {
        const fs::path with = path("with.png"), without = path("without.png"), map = path("st.exr");
        const ToolRun a = run(withArgs(withArgs({"render", "--plugin", kPlugin}, caseArguments(c)),
                                       {"-o", with.string()}));
        const ToolRun b = run(withArgs(withArgs({"render", "--no-plugin"}, frameArguments(c)),
                                       {"-o", without.string()}));
        const ToolRun s = run(withArgs(
            withArgs({"stmap", "--plugin", kPlugin, "-o", map.string()}, frameArguments(c)),
            stArguments ? *stArguments : setArguments(c.params)));
        EXPECT_EQ(a.exitCode, 0) << a.err;
        EXPECT_EQ(b.exitCode, 0) << b.err;
        EXPECT_EQ(s.exitCode, 0) << s.err;
        if (a.exitCode != 0 || b.exitCode != 0 || s.exitCode != 0) {
            return std::nullopt;
        }
        return warpAndCompare(c.width, c.height, with, without, map);
    }

    // Warps `without` (the chart rendered without the plug-in) with the
    // ST-map `map` through oiiotool and compares it with `with`, the render
    // through the plug-in, as roundTrip does.
    std::optional<RoundTrip> warpAndCompare(int width, int height, const fs::path& with,
                                            const fs::path& without, const fs::path& map) {
        const FilmCase c{"", {}, width, height};
        const fs::path warped = path("warped.exr");
        // The line the README gives for the default bottom-left map, with the
        // bilinear filter named: it reproduces a constant area exactly, which
        // the default, sharper filter's negative lobes do not near an edge.
        const ToolRun w = runProgram(
            kOiiotool, {without.string(), map.string(), "--st_warp:filter=triangle:flip_t=1", "-d",
                        "float", "-o", warped.string()});
        EXPECT_EQ(w.exitCode, 0) << w.out << w.err;
        if (w.exitCode != 0) {
            return std::nullopt;
        }

        std::optional<FloatPixels> through = readImage(with), warp = readImage(warped);
        const std::optional<FloatPixels> st = readImage(map), source = readImage(without);
        if (!through || !warp || !st || !source) {
            return std::nullopt;
        }
        for (const FloatPixels* image :
             {&std::as_const(*through), &std::as_const(*warp), &*source}) {
            if (image->width != c.width || image->height != c.height || image->channels != 3) {
                ADD_FAILURE() << "expected " << c.width << " x " << c.height << " RGB, got "
                              << image->width << " x " << image->height << " with "
                              << image->channels << " channels";
                return std::nullopt;
            }
        }
        // Pixels outside the compared area are set to 0 in both pictures.
        std::size_t compared = 0, flat = 0, flatFailed = 0;
        const double reach = 1.5;  // the triangle filter's radius and half a pixel
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const double sx = st->at(x, y)[0] * c.width;
                // The default map has its origin bottom left: t = 1 - y' / H.
                const double sy = (1.0 - st->at(x, y)[1]) * c.height;
                const bool inside = st->at(x, y)[3] == 1.0F && sx >= reach &&
                                    sx <= c.width - reach && sy >= reach && sy <= c.height - reach;
                if (inside) {
                    ++compared;
                    if (sourceIsFlatAround(*source, sx, sy)) {
                        ++flat;
                        flatFailed += differs(*through, *warp, x, y) ? 1 : 0;
                    }
                    continue;
                }
                std::fill_n(through->at(x, y), 3, 0.0F);
                std::fill_n(warp->at(x, y), 3, 0.0F);
            }
        }
        // OpenImageIO's own comparison over the two pictures, on this thread.
        const OIIO::ImageSpec header(c.width, c.height, 3, OIIO::TypeDesc::FLOAT);
        const OIIO::ImageBuf throughBuffer(header, through->values.data());
        const OIIO::ImageBuf warpBuffer(header, warp->values.data());
        const OIIO::ImageBufAlgo::CompareResults result = OIIO::ImageBufAlgo::compare(
            throughBuffer, warpBuffer, kFailThreshold, kFailThreshold / 4, OIIO::ROI(), 1);
        if (compared == 0) {
            ADD_FAILURE() << "no pixel to compare";
            return std::nullopt;
        }
        const double all = static_cast<double>(c.width) * c.height;
        return RoundTrip{result.meanerror * all / static_cast<double>(compared),
                         result.maxerror,
                         static_cast<double>(result.nfail) / static_cast<double>(compared),
                         compared,
                         flat,
                         flatFailed};
    }

private:
    // Whether the source pixels whose centres lie within the triangle
    // filter's reach of (sx, sy), the two nearest along each axis, show one
    // colour.
    static bool sourceIsFlatAround(const FloatPixels& source, double sx, double sy) {
        const int x0 = static_cast<int>(std::floor(sx - 0.5));
        const int y0 = static_cast<int>(std::floor(sy - 0.5));
        for (int ch = 0; ch < 3; ++ch) {
            const float first = source.at(x0, y0)[ch];
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    if (source.at(x0 + dx, y0 + dy)[ch] != first) {
                        return false;
                    }
                }
            }
        }
        return true;
    }

    static bool differs(const FloatPixels& a, const FloatPixels& b, int x, int y) {
        for (int ch = 0; ch < 3; ++ch) {
            if (std::fabs(a.at(x, y)[ch] - b.at(x, y)[ch]) > kFailThreshold) {
                return true;
            }
        }
        return false;
    }
};

// Where the warp and the render through the plug-in may differ: a render
// takes one sample at each pixel centre, so the plug-in's picture holds the
// chart's colour at the exact mapped point, while the warp blends the four
// source pixels around it with the triangle filter. Where those four show one
// colour ("flat" pixels, most of the picture) the two must agree; a feature
// of the chart thinner than the spacing of pixel centres could slip between
// them, which the chart's lines (1.5 pixels and wider at these sizes) do not,
// hence the allowance of one flat pixel in a thousand. Everywhere else,
// along the chart's lines, labels and mark edges, the filter blends colours
// and the difference may reach the full contrast of an edge; those pixels
// are few, so the mean stays small.
constexpr double kMaxFlatFailedFraction = 0.001;
constexpr double kMinFlatFraction = 0.8;
constexpr double kMaxMeanError = 0.02;

TEST_F(RoundTripTest, OiiotoolWarpOfThePlainRenderMatchesTheRenderThroughThePlugin) {
    for (const FilmCase& c : filmCases()) {
        if (c.width < 400) {
            continue;  // the chart's thinnest lines need the larger frames
        }
        SCOPED_TRACE(c.name);
        const std::optional<RoundTrip> r = roundTrip(c);
        ASSERT_TRUE(r);
        std::printf(
            "[ figures  ] round trip %-40s %4dx%-4d compared %7zu px  mean %.5f  max %.4f  "
            "failed %.3f%%  flat %.1f%% of which failed %zu\n",
            c.name, c.width, c.height, r->compared, r->meanError, r->maxError,
            100.0 * r->failedFraction, 100.0 * r->flat / r->compared, r->flatFailed);
        EXPECT_LE(static_cast<double>(r->flatFailed), kMaxFlatFailedFraction * r->flat);
        EXPECT_GE(static_cast<double>(r->flat), kMinFlatFraction * r->compared);
        EXPECT_LE(r->meanError, kMaxMeanError);
        EXPECT_GT(r->compared, static_cast<std::size_t>(c.width) * c.height / 4);
    }
}

TEST_F(RoundTripTest, EveryFrameOfAnAnimatedShotWarpsLikeItsRenderThroughThePlugin) {
    // A roll with a push and a drift over five frames, both rotation orders.
    const fs::path shot = path("shot.csv");
    writeFile(shot,
              "frame,rotation,transx,transy,prescale,rot_before_trans\n"
              "1,-0.2,0.05,0,0.9,true\n"
              "3,,,,,false\n"
              "5,0.45,-0.1,0.08,1.2,\n");
    const std::vector<std::string> shotArgs = {"--plugin", kPlugin,       "--anim",   shot.string(),
                                               "--set",    "pivotx=0.15", "--frames", "1-5",
                                               "--width",  "640",         "--height", "480"};
    const ToolRun a =
        run(withArgs(withArgs({"render"}, shotArgs), {"-o", path("with.#.png").string()}));
    const ToolRun s =
        run(withArgs(withArgs({"stmap"}, shotArgs), {"-o", path("st.#.exr").string()}));
    const ToolRun b = run({"render", "--no-plugin", "--width", "640", "--height", "480", "-o",
                           path("without.png").string()});
    ASSERT_EQ(a.exitCode, 0) << a.err;
    ASSERT_EQ(s.exitCode, 0) << s.err;
    ASSERT_EQ(b.exitCode, 0) << b.err;
    for (int frame = 1; frame <= 5; ++frame) {
        SCOPED_TRACE(frame);
        const std::string number = "000" + std::to_string(frame);
        const std::optional<RoundTrip> r =
            warpAndCompare(640, 480, path("with." + number + ".png"), path("without.png"),
                           path("st." + number + ".exr"));
        ASSERT_TRUE(r);
        std::printf(
            "[ figures  ] round trip of shot frame %d: compared %7zu px  mean %.5f  max %.4f  "
            "flat %.1f%% of which failed %zu\n",
            frame, r->compared, r->meanError, r->maxError, 100.0 * r->flat / r->compared,
            r->flatFailed);
        EXPECT_LE(static_cast<double>(r->flatFailed), kMaxFlatFailedFraction * r->flat);
        EXPECT_GE(static_cast<double>(r->flat), kMinFlatFraction * r->compared);
        EXPECT_LE(r->meanError, kMaxMeanError);
        EXPECT_GT(r->compared, std::size_t{640} * 480 / 4);
    }
    // The frames move: the first frame's map does not warp like the last
    // frame's render.
    const std::optional<RoundTrip> wrong =
        warpAndCompare(640, 480, path("with.0005.png"), path("without.png"), path("st.0001.exr"));
    ASSERT_TRUE(wrong);
    EXPECT_GT(static_cast<double>(wrong->flatFailed), 10 * kMaxFlatFailedFraction * wrong->flat);
}

TEST_F(RoundTripTest, AWrongStmapFailsTheSameComparison) {
    // The map of the other rotation order, and of a slightly different
    // angle: the comparison above must tell them from the right map.
    const FilmCase& c = filmCases()[2];
    filmtrans::FilmParams otherOrder = c.params;
    otherOrder.rot_before_trans = 0;
    filmtrans::FilmParams otherAngle = c.params;
    otherAngle.rotation += 0.02F;
    for (const filmtrans::FilmParams& wrong : {otherOrder, otherAngle}) {
        const std::optional<RoundTrip> r = roundTrip(c, setArguments(wrong));
        ASSERT_TRUE(r);
        std::printf(
            "[ figures  ] wrong map: mean %.5f  max %.4f  failed %.3f%%  flat failed %zu of %zu\n",
            r->meanError, r->maxError, 100.0 * r->failedFraction, r->flatFailed, r->flat);
        EXPECT_GT(static_cast<double>(r->flatFailed), 10 * kMaxFlatFailedFraction * r->flat);
    }
}

// ---- the chart's corner marks -------------------------------------------------

// The corner marks' colours as the 8-bit render writes them (test_chart's
// markers), and the chart's half extent in the pinhole camera's pixels:
// the chart spans 92% of the tighter axis, 2 x 1.5 plane units.
struct CornerMark {
    double su;  // -1 left, +1 right
    double sv;  // +1 top, -1 bottom
    std::array<float, 3> colour;
};
constexpr CornerMark kCornerMarks[] = {
    {-1, 1, {217 / 255.0F, 38 / 255.0F, 38 / 255.0F}},
    {1, 1, {26 / 255.0F, 153 / 255.0F, 38 / 255.0F}},
    {-1, -1, {38 / 255.0F, 77 / 255.0F, 217 / 255.0F}},
    {1, -1, {230 / 255.0F, 140 / 255.0F, 13 / 255.0F}},
};

TEST_F(CompositingTest, MatrixPutsTheChartsCornerMarksWhereMapAndTheRenderPutThem) {
    for (const FilmCase& c : filmCases()) {
        if (c.width < 400) {
            continue;
        }
        SCOPED_TRACE(c.name);
        // Pixels per plane unit of the pinhole camera, and a point well inside
        // each corner triangle (its legs are 0.12 units, inside a 0.02 border).
        const double unit = std::min(0.92 * c.width / 2 / 1.0, 0.92 * c.height / 2 / 0.75);
        const double inset = 0.02 + 0.03;
        std::vector<MappedPoint> marks;
        for (const CornerMark& m : kCornerMarks) {
            marks.push_back({c.width / 2.0 + m.su * (1.0 - inset) * unit,
                             c.height / 2.0 - m.sv * (0.75 - inset) * unit});
        }
        const std::optional<nlohmann::json> json = matrixJson(c);
        ASSERT_TRUE(json);
        const Matrix inverse = matrixOf(json->at("output_from_wrapped"));
        std::vector<MappedPoint> shown;
        for (const MappedPoint& m : marks) {
            shown.push_back(inverse.apply(m.x, m.y));
        }
        // map sends the output pixels the matrix gives back onto the marks.
        const std::vector<MappedPoint> back = mapped(c, shown, {});
        ASSERT_EQ(back.size(), marks.size());
        const ToolRun r = run(withArgs(withArgs({"render", "--plugin", kPlugin}, caseArguments(c)),
                                       {"-o", path("c.png").string()}));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::optional<FloatPixels> picture = readImage(path("c.png"));
        ASSERT_TRUE(picture);
        for (std::size_t k = 0; k < marks.size(); ++k) {
            SCOPED_TRACE(k);
            const double bound = ulpBound(shown[k].x, shown[k].y, marks[k].x, marks[k].y, c);
            EXPECT_NEAR(back[k].x, marks[k].x, bound);
            EXPECT_NEAR(back[k].y, marks[k].y, bound);
            // And the render through the plug-in shows the mark's colour
            // there, when the transform keeps it in the frame.
            const int px = static_cast<int>(std::floor(shown[k].x));
            const int py = static_cast<int>(std::floor(shown[k].y));
            if (px < 0 || py < 0 || px >= c.width || py >= c.height) {
                continue;
            }
            const float* seen = picture->at(px, py);
            for (int ch = 0; ch < 3; ++ch) {
                EXPECT_NEAR(seen[ch], kCornerMarks[k].colour[ch], 0.5 / 255) << "channel " << ch;
            }
        }
    }
}

}  // namespace
