// zolmi-host stmap: the film transform as an ST-map, the image a compositing
// package warps a plate with so that it moves exactly as the render moved.
// Every value comes from the plug-in's own computeRays, as 'map --batch'
// gives it; the tool computes no transform of its own.

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "host_api/zolmi_camera.h"
#include "host_api/zolmi_plugin_host.h"
#include "host_kit/frame_scope.h"
#include "host_kit/platform.h"
#include "host_kit/plugin_instance.h"
#include "host_kit/plugin_library.h"
#include "host_kit/recording_camera.h"
#include "tools/zolmi-host/cli.h"
#include "tools/zolmi-host/commands.h"
#include "tools/zolmi-host/frame_instances.h"
#include "tools/zolmi-host/frame_range.h"
#include "tools/zolmi-host/image_file.h"
#include "tools/zolmi-host/output_file.h"
#include "tools/zolmi-host/plugin_options.h"
#include "tools/zolmi-host/sequence.h"
#include "tools/zolmi-host/tool_error.h"

namespace zhost {

namespace {

constexpr OptionDecl kStmapOptions[] = {
    kPluginOption,
    kSetOption,
    countOption("--width", "W", 1, INT32_MAX, "image width in pixels").withDefault("640"),
    countOption("--height", "H", 1, INT32_MAX, "image height in pixels").withDefault("480"),
    choiceOption("--origin", "ORIGIN", "bottom-left|top-left", "an origin",
                 "where t = 0 lies; apply a bottom-left map with oiiotool --st_warp:flip_t=1")
        .withDefault("bottom-left"),
    pathOption("-o", "FILE.exr",
               "output file (default stmap.exr); with --frames a name with a place for the "
               "frame number: # (4 digits), @@@ (one digit each) or %04d"),
    pathOption("--anim", "FILE",
               "animated parameters: keys per parameter in CSV or JSON (docs/animation.md); "
               "needs --frames"),
    textOption("--frames", "SPEC", "frames to write: 1001-1100, 1-100x5, 1,5,9, 1-10,20-30"),
    countOption("--threads", "N", 1, kMaxThreads,
                "frames written at once (default: one per hardware thread)"),
    flagOption("--skip-existing", "leave out the frames whose file exists"),
    flagOption("--quiet", "no progress line on a terminal").withAlias("-q"),
    flagOption("--verbose",
               "progress line on a terminal, and a line 'wrote FILE' for every file written, "
               "terminal or not")
        .withAlias("-v"),
};

}  // namespace

const CommandDecl kStmapCommand = {
    "stmap",
    "write the transform as an ST-map (OpenEXR) for compositing",
    "Writes an ST-map of the film transform as a float32 RGBA OpenEXR file: for every\n"
    "output pixel centre (x + 0.5, y + 0.5), the point (x', y') at which the plug-in\n"
    "asks the wrapped camera for its ray, sent through the plug-in's computeRays\n"
    "during one frame as 'map --batch' sends points. R = x' / W, G = 1 - y' / H\n"
    "(the usual bottom-left origin of compositing STMap nodes) or y' / H\n"
    "(--origin top-left, OpenImageIO's own), B = 0, A = 1 where (x', y')\n"
    "falls inside the frame [0, W) x [0, H) and 0 where it does not. The file is\n"
    "written to a temporary file beside it and renamed.\n",
    kStmapOptions,
    std::size(kStmapOptions),
    nullptr,  // operands
    nullptr,  // second usage
    "Applying it to a plate rendered without the plug-in gives the plate as the\n"
    "render through the plug-in shows it:\n"
    "  oiiotool plate.exr stmap.exr --st_warp -o plate-moved.exr\n",
    "zolmi-host stmap --set rotation=0.3 --set prescale=0.8 -o stmap.exr\n"
    "zolmi-host stmap --set prescale=0.8 --frames 1001-1003 -o stmap.#.exr",
    false,  // takes operands
    runStmap,
};

namespace {

using Point = hostkit::RecordingCamera::Point;

// Per pixel: four floats of image and one recorded point of two doubles.
constexpr std::uint64_t kBytesPerPixel = 4 * sizeof(float) + 2 * sizeof(double);
constexpr std::uint64_t kMaxMapBytes = std::uint64_t{1} << 30;

// Sends every pixel centre of the frame through the plug-in's camera in
// bundles of up to kMaxBundlePoints, row by row, and gives the points the
// wrapped camera was asked for, in pixel order.
std::vector<Point> wrappedPointsOfPixelCentres(const hostkit::PluginInstance& instance,
                                               std::int32_t width, std::int32_t height) {
    hostkit::RecordingCamera wrapped;
    wrapped.points.reserve(static_cast<std::size_t>(width) * height);
    hostkit::RendererRecords records(&wrapped, width, height);
    const hostkit::platform::PluginCallScope call("frame (frameBegin, computeRays, frameEnd)");
    hostkit::FrameScope frame(instance.iface(), records.renderer);
    ZUtils::ZolmiCamera* camera = records.view.activeCamera;
    if (camera != nullptr) {
        double xs[ZUtils::kMaxBundlePoints];
        double ys[ZUtils::kMaxBundlePoints];
        for (std::int32_t y = 0; y < height; ++y) {
            for (std::int32_t first = 0; first < width;
                 first += static_cast<std::int32_t>(ZUtils::kMaxBundlePoints)) {
                ZUtils::PointBundle bundle{0};
                for (std::int32_t x = first;
                     x < width && bundle.pointCount < ZUtils::kMaxBundlePoints; ++x) {
                    xs[bundle.pointCount] = x + 0.5;
                    ys[bundle.pointCount] = y + 0.5;
                    ++bundle.pointCount;
                }
                camera->computeRays(&bundle, xs, ys, 0, 0, false);
            }
        }
    }
    frame.end();
    const std::size_t expected = static_cast<std::size_t>(width) * height;
    if (wrapped.points.size() != expected) {
        throw ToolError("the plug-in asked the wrapped camera for " +
                        std::to_string(wrapped.points.size()) + " rays for " +
                        std::to_string(expected) + " pixel centres; expected one per pixel");
    }
    return std::move(wrapped.points);
}

// One frame's ST-map, written to `stream`: the instance's frame is begun,
// every pixel centre sent through its camera, and the frame ended.
void writeStmapFrame(const hostkit::PluginInstance& instance, std::int32_t width,
                     std::int32_t height, bool bottomLeft, std::FILE* stream,
                     const std::string& outputPath) {
    const std::vector<Point> points = wrappedPointsOfPixelCentres(instance, width, height);
    Image image;
    image.width = width;
    image.height = height;
    image.channels = 4;
    image.values.resize(points.size() * 4);
    const double w = width;
    const double h = height;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Point& p = points[i];
        // Written so that a NaN point falls outside.
        const bool inside = p.x >= 0.0 && p.x < w && p.y >= 0.0 && p.y < h;
        float* out = &image.values[i * 4];
        out[0] = static_cast<float>(p.x / w);
        out[1] = static_cast<float>(bottomLeft ? 1.0 - p.y / h : p.y / h);
        out[2] = 0.0F;
        out[3] = inside ? 1.0F : 0.0F;
    }

    // Coordinates, not colours: no colour space is recorded.
    static const char* const kChannels[] = {"R", "G", "B", "A"};
    const ImageFileKind kind{ImageFormat::OpenExr, PixelType::Float};
    const std::string writeError = writeImageFile(stream, image, kind, nullptr, kChannels);
    if (!writeError.empty()) {
        throw ToolError("cannot write '" + outputPath + "': " + writeError);
    }
}

}  // namespace

int runStmap(const std::vector<std::string>& args) {
    const ParsedOptions options = parseOptions(args, kStmapCommand);
    const std::int32_t width = options.count("--width");
    const std::int32_t height = options.count("--height");
    const ImageFileKind kind{ImageFormat::OpenExr, PixelType::Float};
    const std::uint64_t bytes = static_cast<std::uint64_t>(width) * height * kBytesPerPixel +
                                imageWriterBytes(width, height, 4, kind);
    if (bytes > kMaxMapBytes) {
        throw ToolError("a " + std::to_string(width) + " x " + std::to_string(height) +
                        " ST-map needs more than " + std::to_string(kMaxMapBytes >> 20) +
                        " MiB of memory (lower --width or --height)");
    }
    const bool bottomLeft = options.value("--origin") == "bottom-left";
    const std::string outputPath = options.value("-o", "stmap.exr");
    const FrameOutputs outputs = frameOutputs(options.value("--frames"), outputPath, "-o");
    if (options.has("--anim") && !options.has("--frames")) {
        throw ToolError("--anim needs --frames: the frames to write (e.g. --frames 1001-1100)");
    }
    const std::int32_t threads = parseThreadsOption(options);
    checkCanWrite(outputPath, kind);
    const ParameterOptions parameters = parameterOptions(
        options.value("--plugin"), options.values("--set"), options.value("--anim"));

    const std::vector<SequenceFrame> frames = framesToMake(outputs, options.has("--skip-existing"));
    SequenceSettings sequence;
    sequence.workers = sequenceWorkers(frames.size(), threads, bytes);
    sequence.progress =
        !options.has("--quiet") && options.has("--frames") && hostkit::platform::isTerminal(stderr);
    sequence.reportFiles = options.has("--verbose");
    sequence.namesFrames = options.has("--frames");
    FrameInstances instances(parameters, sequence.workers);
    runSequence(frames, sequence,
                [&](std::size_t worker, const SequenceFrame& frame, std::FILE* stream) {
                    instances.setFrame(worker, frame.frame);
                    writeStmapFrame(instances.instance(worker), width, height, bottomLeft, stream,
                                    frame.output);
                });
    return kExitOk;
}

}  // namespace zhost
