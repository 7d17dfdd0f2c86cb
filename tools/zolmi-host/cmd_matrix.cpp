// zolmi-host matrix: the film transform as a 3x3 affine matrix in pixels, for
// compositing packages that move a plate, a matte or a track with a matrix
// (corner-pin and transform nodes) instead of an ST-map.

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "tools/zolmi-host/cli.h"
#include "tools/zolmi-host/commands.h"
#include "tools/zolmi-host/film_mapping.h"
#include "tools/zolmi-host/film_matrix.h"
#include "tools/zolmi-host/frame_instances.h"
#include "tools/zolmi-host/frame_range.h"
#include "tools/zolmi-host/matrix_json.h"
#include "tools/zolmi-host/number_text.h"
#include "tools/zolmi-host/plugin_options.h"
#include "tools/zolmi-host/sequence.h"
#include "tools/zolmi-host/tool_error.h"

namespace zhost {

namespace {

// runMatrix parses its arguments against this table by way of kMatrixCommand and reads the values
// back by the names spelled here, so a renamed option has to be renamed there as well. The rule
// that --anim needs --frames is enforced in runMatrix; here it stands only in the help text.
constexpr OptionDecl kMatrixOptions[] = {
    kPluginOption,
    kSetOption,
    kWidthOption,
    kHeightOption,
    choiceOption("--format", "FORMAT", "text|json", "a format", "the matrices as text or JSON")
        .withDefault("text"),
    pathOption("--anim", "FILE",
               "animated parameters: keys per parameter in CSV or JSON (docs/animation.md); "
               "needs --frames"),
    textOption("--frames", "RANGE",
               "one matrix per frame: 1001-1100, 1-100x5, 1,5,9; text starts each with 'frame "
               "N:', json prints an array of one object per frame, each with its \"frame\""),
};

}  // namespace

// The members are filled by position, so each nullptr holds the place of a text this command does
// not have. std::size keeps the option count in step with the table when an option is added.
const CommandDecl kMatrixCommand = {
    "matrix",
    "print the transform as a 3x3 pixel matrix and its inverse",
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
    "'map --inverse' refuses it.\n",
    kMatrixOptions,
    std::size(kMatrixOptions),
    nullptr,  // operands
    nullptr,  // second usage
    nullptr,  // notes
    "zolmi-host matrix --set rotation=0.5 --set pivotx=0.25 --format json",
    false,  // takes operands
    runMatrix,
};

namespace {

constexpr char kNotBitExact[] =
    "solved in double precision from the plug-in's mapping of three pixels; not the "
    "plug-in's bit-exact path";

// One indented line per row, in the order of the matrix, so the three columns are the factors of
// x, y and 1. Each row ends in a newline, which lets reportText put the next heading straight
// after it.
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
    // The inverse is dereferenced only when it is there; otherwise the reason takes its place and
    // the forward matrix above still prints. runMatrix gives the same reason again in its error.
    text += report.outputFromWrapped ? matrixText(*report.outputFromWrapped)
                                     : "  none: " + report.whyNoInverse + "\n";
    text += std::string("note: ") + kNotBitExact + "\n";
    return text;
}

// The report of the instance's current parameters, solved from the plug-in.
MatrixReport matrixReportOf(const hostkit::RegisteredClass& cls,
                            const hostkit::PluginInstance& instance, std::int32_t width,
                            std::int32_t height) {
    const FilmMapping mapping = deriveFilmMapping(cls, instance, width, height);
    // The fields are filled in order, and the trailing {} leaves the last one at its default.
    // runMatrix sets report.frame afterwards, and only with --frames.
    return MatrixReport{
        width, height, mapping.wrappedFromOutput, mapping.outputFromWrapped, mapping.whyNoInverse,
        {}};
}

}  // namespace

int runMatrix(const std::vector<std::string>& args) {
    const ParsedOptions options = parseOptions(args, kMatrixCommand);
    const std::int32_t width = options.count("--width");
    const std::int32_t height = options.count("--height");
    const std::string format = options.value("--format");
    // Refused before an instance is made or the array's opening bracket is written, so a build
    // without JSON prints nothing on standard output.
    if (format == "json" && !canWriteJson()) {
        throw ToolError(
            "--format json is not available in this build of zolmi-host (built without "
            "nlohmann-json); use --format text");
    }
    // Animated keys need a frame to be read at, and without --frames there is only the placeholder
    // frame 1 below.
    if (options.has("--anim") && !options.has("--frames")) {
        throw ToolError("--anim needs --frames: the frames to print (e.g. --frames 1001-1100)");
    }
    // Without --frames the list holds the single number 1, so one loop serves both cases;
    // sequenceRun then keeps that number and the array brackets out of the output.
    const bool sequenceRun = options.has("--frames");
    const std::vector<std::int64_t> frames =
        sequenceRun ? parseFrameRange(options.value("--frames")) : std::vector<std::int64_t>{1};
    const ParameterOptions parameters = parameterOptions(
        options.value("--plugin"), options.values("--set"), options.value("--anim"));
    // One instance is enough, because each frame is set on index 0 and read back from it before
    // its report is printed.
    FrameInstances instances(parameters, 1);

    // Each frame's report is printed as it is made, so that the frames
    // before one without an inverse stand.
    const bool json = format == "json";
    // The array is put together by hand around the objects. For two frames the output is "[", the
    // first object, a comma, the second object and "]", with a newline after each bracket and
    // after the comma.
    if (sequenceRun && json) {
        writeStdout("[\n");
    }
    bool firstFrame = true;
    forEachFrame(frames, sequenceRun, [&](std::int64_t frame) {
        // The frame has to be set first: matrixReportOf solves the matrix from the parameters the
        // instance holds at that moment.
        instances.setFrame(0, frame);
        MatrixReport report =
            matrixReportOf(instances.registeredClass(), instances.instance(0), width, height);
        std::string text;
        if (sequenceRun) {
            report.frame = frame;
            text = json ? (firstFrame ? "" : ",\n") + matrixJson(report)
                        : "frame " + std::to_string(frame) + ":\n" + reportText(report);
            if (json) {
                // This relies on matrixJson ending in a newline. Left in, it would put the
                // separating comma on a line of its own; if matrixJson stopped writing it, this
                // would cut off a character of the object.
                text.pop_back();  // the object's newline; the array's comes after it
            }
        } else {
            text = json ? matrixJson(report) : reportText(report);
        }
        firstFrame = false;
        writeStdout(text);
        // The report is already printed by now, so the forward matrix stands even though the run
        // fails. The throw skips the closing bracket after the loop, so the array is closed here
        // to keep the output valid JSON.
        if (!report.outputFromWrapped) {
            if (sequenceRun && json) {
                writeStdout("\n]\n");
            }
            throw ToolError("the transform has no inverse: " + report.whyNoInverse);
        }
    });
    if (sequenceRun && json) {
        // The last object lost its newline above, so the closing text starts with one.
        writeStdout("\n]\n");
    }
    return kExitOk;
}

}  // namespace zhost
