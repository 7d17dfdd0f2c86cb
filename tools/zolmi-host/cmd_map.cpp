// zolmi-host map: where does a pixel land? Reads points, sends each through
// the plug-in's camera during one frame and prints the points at which the
// wrapped camera was asked for its rays.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "host_api/zolmi_camera.h"
#include "host_api/zolmi_plugin_host.h"
#include "host_kit/conformance.h"
#include "host_kit/frame_scope.h"
#include "host_kit/plugin_instance.h"
#include "host_kit/plugin_library.h"
#include "host_kit/recording_camera.h"
#include "tools/zolmi-host/cli.h"
#include "tools/zolmi-host/commands.h"
#include "tools/zolmi-host/film_matrix.h"
#include "tools/zolmi-host/film_parameters.h"
#include "tools/zolmi-host/number_text.h"
#include "tools/zolmi-host/plugin_options.h"
#include "tools/zolmi-host/tool_error.h"

namespace zhost {

const char kMapHelp[] =
    "usage: zolmi-host map [--plugin PATH] [--set NAME=VALUE]... [--width W] [--height H]\n"
    "                      [--batch | --inverse] [--hex]\n"
    "\n"
    "Reads points from standard input, one 'x y' pair a line (decimal or C hex-float,\n"
    "in pixels of the output image), sends them through the plug-in's camera during\n"
    "one frame, and prints, one line each, the point at which the wrapped camera was\n"
    "asked for its ray. Nothing is printed unless every input line is good.\n"
    "\n"
    "  --set NAME=VALUE  set a plug-in parameter, as the renderer does (repeatable)\n"
    "  --width W         output image width in pixels (default 640)\n"
    "  --height H        output image height in pixels (default 480)\n"
    "  --batch           send consecutive points through computeRays in bundles of up\n"
    "                    to 64; without it each point goes through computeRay\n"
    "  --inverse         map the other way, from the wrapped camera's pixel back to\n"
    "                    the output pixel, through the inverse of the transform's\n"
    "                    matrix (see 'zolmi-host matrix'; a few units in the last\n"
    "                    place from exact); refuses a parameter set without one\n"
    "  --hex             print C hex floats instead of the shortest decimals that\n"
    "                    read back as the same doubles\n"
    "  --plugin PATH     the plug-in library (default: ZOLMI_PLUGIN_PATH, else the\n"
    "                    plug-in beside zolmi-host)\n"
    "\n"
    "example:\n"
    "  echo '100 50' | zolmi-host map --set transx=0.5 --set transy=0.25\n"
    "  260 -30\n";

namespace {

using Point = hostkit::RecordingCamera::Point;

constexpr OptionDecl kMapOptions[] = {
    {"--plugin", "PATH", false},   {"--set", "NAME=VALUE", true}, {"--width", "W", false},
    {"--height", "H", false},      {"--batch", nullptr, false},   {"--hex", nullptr, false},
    {"--inverse", nullptr, false},
};

std::string readAllStdin() {
    std::string text;
    char buffer[65536];
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, stdin);
        text.append(buffer, n);
        if (n < sizeof buffer) {
            if (std::ferror(stdin)) {
                throw ToolError("cannot read standard input");
            }
            return text;
        }
    }
}

std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            ++i;
        }
        if (i > start) {
            fields.push_back(line.substr(start, i - start));
        }
    }
    return fields;
}

// Every line is checked before anything is sent or printed, so that a bad
// line half way down leaves no half-written output behind.
std::vector<Point> parsePoints(const std::string& text) {
    std::vector<Point> points;
    std::size_t lineNumber = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const std::string where = "standard input, line " + std::to_string(lineNumber) + ": ";
        // A NUL would end a field early for the number reader, and other
        // control bytes mean the input is not the text it should be.
        for (std::size_t column = 0; column < line.size(); ++column) {
            const auto byte = static_cast<unsigned char>(line[column]);
            if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
                char code[8];
                std::snprintf(code, sizeof code, "0x%02X", byte);
                throw ToolError(where + "byte " + code + " at column " +
                                std::to_string(column + 1) +
                                " is not text (expected two numbers 'x y')");
            }
        }
        const std::vector<std::string_view> fields = splitFields(line);
        if (fields.size() != 2) {
            throw ToolError(where + "expected two numbers 'x y', got " +
                            (fields.empty() ? std::string("an empty line")
                                            : std::to_string(fields.size()) + " fields"));
        }
        double xy[2] = {};
        for (int k = 0; k < 2; ++k) {
            std::string why;
            const std::optional<double> value =
                parseDouble(fields[static_cast<std::size_t>(k)], why);
            if (!value) {
                throw ToolError(where + (k == 0 ? "x" : "y") + " '" +
                                echoed(fields[static_cast<std::size_t>(k)]) + "' is " +
                                (why == "not a number"
                                     ? "not a number (expected decimal or C hex-float)"
                                     : why));
            }
            xy[k] = *value;
        }
        points.push_back({xy[0], xy[1]});
    }
    return points;
}

std::string pointsText(const std::vector<Point>& points, bool hex) {
    std::string out;
    out.reserve(points.size() * 40);
    for (const Point& p : points) {
        out += hex ? hexFloat(p.x) : shortestDecimal(p.x);
        out += ' ';
        out += hex ? hexFloat(p.y) : shortestDecimal(p.y);
        out += '\n';
    }
    return out;
}

// The inverse direction has no camera call to record: the plug-in only ever
// maps output pixels forward, so the points go through the matrix's inverse.
int mapInverse(const std::string& pluginOption, const std::vector<ParameterSetting>& settings,
               std::int32_t width, std::int32_t height, bool hex) {
    const FilmParameters params = filmParametersFor(pluginOption, settings);
    const std::optional<Affine2D> outputFromWrapped =
        inverseOf(wrappedFromOutputMatrix(params, width, height));
    if (!outputFromWrapped) {
        throw ToolError("--inverse: the transform has no inverse: " + whyNoInverse(params));
    }
    std::vector<Point> points = parsePoints(readAllStdin());
    for (Point& p : points) {
        outputFromWrapped->apply(p.x, p.y, p.x, p.y);
    }
    writeStdout(pointsText(points, hex));
    return kExitOk;
}

}  // namespace

int runMap(const std::vector<std::string>& args) {
    const ParsedOptions options = parseOptions(args, kMapOptions, "map");
    const std::int32_t width =
        parseCountOption("--width", options.value("--width", "640"), 1, INT32_MAX);
    const std::int32_t height =
        parseCountOption("--height", options.value("--height", "480"), 1, INT32_MAX);
    std::vector<ParameterSetting> settings;
    for (const std::string& text : options.values("--set")) {
        settings.push_back(parseSetting(text));
    }
    const bool batch = options.has("--batch");
    const bool hex = options.has("--hex");
    if (options.has("--inverse")) {
        if (batch) {
            throw ToolError(
                "--batch has no effect with --inverse (the inverse goes through the "
                "transform's matrix, not the plug-in's camera); leave one of them out");
        }
        return mapInverse(options.value("--plugin"), settings, width, height, hex);
    }

    const std::string pluginPath = resolvePluginPath(options.value("--plugin"));
    // A library that crashes, exits or hangs while it loads does so in a
    // short-lived child first, and is refused with one line.
    hostkit::probeLibrary(pluginPath);
    const hostkit::PluginLibrary library = hostkit::PluginLibrary::load(pluginPath);
    ZUtils::ZolmiPluginHost host;
    const hostkit::RegisteredClass cls(host, library.firstClass());
    const hostkit::PluginInstance instance(cls.desc());
    applySettings(settings, cls, instance);

    const std::vector<Point> input = parsePoints(readAllStdin());

    hostkit::RecordingCamera wrapped;
    hostkit::RendererRecords records(&wrapped, width, height);
    hostkit::FrameScope frame(instance.iface(), records.renderer);
    ZUtils::ZolmiCamera* camera = records.view.activeCamera;
    if (camera != nullptr) {
        if (batch) {
            double xs[ZUtils::kMaxBundlePoints];
            double ys[ZUtils::kMaxBundlePoints];
            for (std::size_t first = 0; first < input.size(); first += ZUtils::kMaxBundlePoints) {
                ZUtils::PointBundle bundle{0};
                for (std::size_t i = first;
                     i < input.size() && bundle.pointCount < ZUtils::kMaxBundlePoints; ++i) {
                    xs[bundle.pointCount] = input[i].x;
                    ys[bundle.pointCount] = input[i].y;
                    ++bundle.pointCount;
                }
                camera->computeRays(&bundle, xs, ys, 0, 0, false);
            }
        } else {
            for (const Point& p : input) {
                camera->computeRay(p.x, p.y, 0, 0, 0, 0, 0, 0, 0, 0);
            }
        }
    }
    frame.end();

    if (wrapped.points.size() != input.size()) {
        throw ToolError("the plug-in asked the wrapped camera for " +
                        std::to_string(wrapped.points.size()) + " rays for " +
                        std::to_string(input.size()) + " input points; expected one per point");
    }
    writeStdout(pointsText(wrapped.points, hex));
    return kExitOk;
}

}  // namespace zhost
