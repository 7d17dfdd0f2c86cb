// zolmi-host matrix: the film transform as a 3x3 affine matrix in pixels, for
// compositing packages that move a plate, a matte or a track with a matrix
// (corner-pin and transform nodes) instead of an ST-map.

#include <cstdio>
#include <string>
#include <vector>

#include "tools/zolmi-host/cli.h"
#include "tools/zolmi-host/commands.h"
#include "tools/zolmi-host/film_mapping.h"
#include "tools/zolmi-host/film_matrix.h"
#include "tools/zolmi-host/matrix_json.h"
#include "tools/zolmi-host/number_text.h"
#include "tools/zolmi-host/plugin_options.h"
#include "tools/zolmi-host/tool_error.h"

namespace zhost {

const char kMatrixHelp[] =
    "usage: zolmi-host matrix [--plugin PATH] [--set NAME=VALUE]... [--width W] [--height H]\n"
    "                         [--format text|json]\n"
    "\n"
    "Prints the film transform of the plug-in's parameters as a 3x3 affine matrix in\n"
    "pixel coordinates, (x', y', 1) = M (x, y, 1), taking an output pixel to the\n"
    "wrapped camera's pixel, and its inverse, taking the wrapped camera's pixel back\n"
    "to the output pixel. The parameters are set on an instance of the plug-in as the\n"
    "renderer sets them, and the matrix is solved in double precision from where the\n"
    "plug-in's own camera, in one frame, sends three pixels that span it: the corners\n"
    "(0, 0), (W, 0) and (0, H). Further points in and around the frame, one at a time\n"
    "and in a bundle, check it against the plug-in: each must agree within 8 units in\n"
    "the last place, or the plug-in's mapping is refused as not affine (exit code 2).\n"
    "It is not the plug-in's bit-exact path: it agrees with 'map' to a few units in\n"
    "the last place.\n"
    "\n"
    "A parameter set without an inverse (a prescale or postscale of 0, a non-finite\n"
    "value) prints the forward matrix, says that it has no inverse and which\n"
    "parameters make it so on standard error and exits with code 2, as\n"
    "'map --inverse' refuses it.\n"
    "\n"
    "  --set NAME=VALUE  set a plug-in parameter, as the renderer does (repeatable)\n"
    "  --width W         output image width in pixels (default 640)\n"
    "  --height H        output image height in pixels (default 480)\n"
    "  --format F        text (default) or json\n"
    "  --plugin PATH     the plug-in library (default: ZOLMI_PLUGIN_PATH, else the\n"
    "                    plug-in beside zolmi-host)\n"
    "\n"
    "example:\n"
    "  zolmi-host matrix --set rotation=0.5 --set pivotx=0.25 --format json\n";

namespace {

constexpr OptionDecl kMatrixOptions[] = {
    {"--plugin", "PATH", false}, {"--set", "NAME=VALUE", true}, {"--width", "W", false},
    {"--height", "H", false},    {"--format", "F", false},
};

constexpr char kNotBitExact[] =
    "solved in double precision from the plug-in's mapping of three pixels; not the "
    "plug-in's bit-exact path";

std::string matrixText(const Affine2D& matrix) {
    std::string text;
    for (const auto& row : matrix.m) {
        text += "  " + shortestDecimal(row[0]) + " " + shortestDecimal(row[1]) + " " +
                shortestDecimal(row[2]) + "\n";
    }
    return text;
}

std::string reportText(const MatrixReport& report) {
    const std::string size = std::to_string(report.width) + " x " + std::to_string(report.height);
    std::string text = "wrapped_from_output (output pixel to wrapped camera pixel, " + size +
                       "):\n" + matrixText(report.wrappedFromOutput);
    text += "output_from_wrapped (wrapped camera pixel to output pixel):\n";
    text += report.outputFromWrapped ? matrixText(*report.outputFromWrapped)
                                     : "  none: " + report.whyNoInverse + "\n";
    text += std::string("note: ") + kNotBitExact + "\n";
    return text;
}

}  // namespace

int runMatrix(const std::vector<std::string>& args) {
    const ParsedOptions options = parseOptions(args, kMatrixOptions, "matrix");
    const std::int32_t width =
        parseCountOption("--width", options.value("--width", "640"), 1, INT32_MAX);
    const std::int32_t height =
        parseCountOption("--height", options.value("--height", "480"), 1, INT32_MAX);
    const std::string format = options.value("--format", "text");
    if (format != "text" && format != "json") {
        throw ToolError("--format '" + format + "' is not a format (expected text or json)");
    }
    if (format == "json" && !canWriteJson()) {
        throw ToolError(
            "--format json is not available in this build of zolmi-host (built without "
            "nlohmann-json); use --format text");
    }
    std::vector<ParameterSetting> settings;
    for (const std::string& text : options.values("--set")) {
        settings.push_back(parseSetting(text));
    }

    const FilmMapping mapping = filmMappingFor(options.value("--plugin"), settings, width, height);
    const MatrixReport report{width, height, mapping.wrappedFromOutput, mapping.outputFromWrapped,
                              mapping.whyNoInverse};
    writeStdout(format == "json" ? matrixJson(report) : reportText(report));
    if (!report.outputFromWrapped) {
        throw ToolError("the transform has no inverse: " + report.whyNoInverse);
    }
    return kExitOk;
}

}  // namespace zhost
