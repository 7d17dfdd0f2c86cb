// zolmi-host render: renders the test chart through the plug-in's camera and
// writes it as an image file (PNG, OpenEXR or TIFF), so that a person can
// see what a film transform does and a compositor can use the picture.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host_api/zolmi_plugin_host.h"
#include "host_kit/conformance.h"
#include "host_kit/frame_scope.h"
#include "host_kit/platform.h"
#include "host_kit/plugin_instance.h"
#include "host_kit/plugin_library.h"
#include "tools/zolmi-host/cli.h"
#include "tools/zolmi-host/commands.h"
#include "tools/zolmi-host/frame_instances.h"
#include "tools/zolmi-host/frame_range.h"
#include "tools/zolmi-host/image_file.h"
#include "tools/zolmi-host/output_file.h"
#include "tools/zolmi-host/pinhole_camera.h"
#include "tools/zolmi-host/plugin_options.h"
#include "tools/zolmi-host/renderer.h"
#include "tools/zolmi-host/sequence.h"
#include "tools/zolmi-host/tool_error.h"

namespace zhost {

namespace {

// The limit is per side of the sample grid: 16 means 16 x 16 = 256 samples for each pixel.
constexpr std::int32_t kMaxSamples = 16;

// The defaults of -o and --threads appear here only as help text; runRender supplies them when it
// reads the options, since the thread count depends on the machine. --depth is handed on with the
// output path to imageFileKind. A changed default has to be changed in both places.
constexpr OptionDecl kRenderOptions[] = {
    kPluginOption,
    kSetOption,
    kWidthOption,
    kHeightOption,
    countOption("--samples", "N", 1, kMaxSamples, "N x N stratified samples per pixel")
        .withDefault("1"),
    countOption("--threads", "N", 1, kMaxThreads,
                "render threads (default: one per hardware thread); with --frames, several "
                "frames are rendered at once"),
    flagOption("--no-plugin", "render the same scene without the plug-in, for comparison"),
    choiceOption("--depth", "TYPE", "uint8|uint16|half|float", "a pixel type",
                 "pixel type (default uint8; half for .exr)"),
    pathOption("-o", "FILE",
               "output file, or '-' for standard output (default render.png); with --frames a "
               "name with a place for the frame number: # (4 digits), @@@ (one digit each) or "
               "%04d"),
    pathOption("--anim", "FILE",
               "animated parameters: keys per parameter in CSV or JSON (docs/animation.md); "
               "needs --frames"),
    textOption("--frames", "RANGE", "frames to render: 1001-1100, 1-100x5, 1,5,9, 1-10,20-30"),
    flagOption("--skip-existing", "leave out the frames whose file exists"),
    flagOption("--quiet", "no progress on a terminal").withAlias("-q"),
    flagOption("--verbose",
               "progress on a terminal, and a line 'wrote FILE' for every file written, "
               "terminal or not")
        .withAlias("-v"),
    flagOption("--allow-degenerate", "render a parameter set without an inverse all the same"),
};

}  // namespace

// The limits in the help are plain text. The 1 GiB repeats kMaxImageBytes below, so the two have
// to change together.
const CommandDecl kRenderCommand = {
    "render",
    "render the test chart through the plug-in to an image",
    "Renders the built-in scene, a flat test chart (a grid with labelled corners and a\n"
    "centre mark) facing a pinhole camera, through the plug-in's camera, and writes it\n"
    "in the format the output's extension names: .png (8- or 16-bit), .exr (OpenEXR,\n"
    "half or float) or .tif/.tiff (8- or 16-bit, or float); PNG for '-' and for a name\n"
    "without an extension. 8- and 16-bit files hold the chart's sRGB colours; half and\n"
    "float files hold their linear values, as compositing expects of OpenEXR. A file is\n"
    "written to a temporary file beside it and renamed over it, so a failed or\n"
    "interrupted run never leaves a half-written image; the file keeps its permission\n"
    "bits, and a symbolic link is followed to the file it names. A FIFO or a character\n"
    "device (/dev/null) is written in place; '-o -' writes a PNG to standard output.\n"
    "At most 1000000 pixels a side, and at most 1 GiB for the image and the image\n"
    "writer's buffers. A parameter set whose transform has no inverse (a prescale of\n"
    "0, a non-finite value; see 'zolmi-host matrix') is refused, naming the parameter,\n"
    "at every frame before any file is written.\n",
    kRenderOptions,
    std::size(kRenderOptions),
    nullptr,  // operands
    nullptr,  // second usage
    nullptr,  // notes
    "zolmi-host render --set rotation=0.4 --set pivotx=0.3 --set pivoty=0.2 \\\n"
    "    --set prescale=0.8 --samples 3 -o out/demo.png\n"
    "zolmi-host render --set rotation=0.4 --depth float -o out/demo.exr\n"
    "zolmi-host render --set rotation=0.2 --frames 1-3 -o chart.#.png",
    false,  // takes operands
    runRender,
};

namespace {

// The most memory the image and the image writer's buffers may take together:
// they must fit in memory with room to spare on a small machine.
constexpr std::uint64_t kMaxImageBytes = std::uint64_t{1} << 30;

// The linear value of an sRGB-encoded one (IEC 61966-2-1).
float linearFromSrgb(float value) {
    // The curve is a straight line near black. Negative values take this branch too, so pow below
    // is not given a negative base.
    if (value <= 0.04045F) {
        return value / 12.92F;
    }
    // For example 0.5 becomes (0.555 / 1.055) to the power 2.4, about 0.214.
    return std::pow((value + 0.055F) / 1.055F, 2.4F);
}

// Bytes as text for the error messages, in units of 2^20 with one decimal: 24883200 bytes give
// "23.7 MiB", and kMaxImageBytes gives "1024.0 MiB".
std::string mebibytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1ULL << 20));
    return text;
}

// Draws "rendering [#####-----]  50%" on one terminal line, and ends the
// line when it is finished or goes out of scope.
class ProgressBar {
public:
    ProgressBar() = default;
    // Not copyable, because each copy would end the same terminal line once more in its
    // destructor.
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;
    ~ProgressBar() { finish(); }

    // Expects a fraction from 0 to 1; one well above 1 would make the number of dashes negative.
    // The percentage is cut to a whole number, and nothing is redrawn while it stays the same, so
    // frequent calls cost little. At 0.5 it is 50, which fills 50 * 40 / 100 = 20 of the 40 cells.
    void show(double fraction) {
        const int percent = static_cast<int>(fraction * 100.0);
        if (percent == shown_) {
            return;
        }
        shown_ = percent;
        constexpr int kCells = 40;
        const int filled = percent * kCells / 100;
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.append(static_cast<std::size_t>(kCells - filled), '-');
        // The carriage return goes back to the start of the line. The bar has a fixed width and
        // the percentage is padded to three places, so each drawing covers the last one
        // completely.
        std::fprintf(stderr, "\rrendering [%s] %3d%%", bar.c_str(), percent);
        std::fflush(stderr);
    }
    void finish() {
        // Does nothing when no line is open, so it can be called again: runRender calls it after
        // the picture and the destructor calls it once more, yet only one newline is written.
        if (shown_ >= 0) {
            std::fputc('\n', stderr);
            shown_ = -1;
        }
    }

private:
    // The percentage last drawn, or -1 when no line is open. As -1 is no real percentage, a first
    // call with 0 is still drawn.
    int shown_ = -1;
};

// One frame of the chart through `instance` (null: without the plug-in),
// written to `stream`: the frame begun, every sample's ray asked, the frame
// ended, the image encoded.
void renderChartFrame(ZUtils::ZolmiPluginInterface* instance, std::int32_t width,
                      std::int32_t height, const RenderSettings& render, ImageFileKind kind,
                      std::FILE* stream, const std::string& outputPath) {
    // The records are given the address of the pinhole camera, so it is declared first and
    // outlives them.
    PinholeCamera pinhole(width, height);
    hostkit::RendererRecords records(&pinhole, width, height);
    // The lambda bounds the frame: the frame and the plug-in's name for the crash handlers are
    // both gone before the image is converted and written, so a failure there is not put down to
    // the plug-in.
    Image image = [&]() {
        // Named for the exit and crash handlers only when a plug-in is in
        // the frame: without one, the frame is the tool's own code.
        std::optional<hostkit::platform::PluginCallScope> call;
        if (instance != nullptr) {
            call.emplace("frame (frameBegin, computeRay, computeRays, frameEnd)");
        }
        // Declared after the call scope and so destroyed before it: if rendering throws, the frame
        // is left while the plug-in is still named.
        hostkit::FrameScope frame(instance, records.renderer);
        Image rendered = renderFrame(records.renderer, render);
        frame.end();
        return rendered;
    }();

    // The rendered values are sRGB-encoded. 8- and 16-bit files keep them as they are; half and
    // float files get them converted in place, and the colour space name passed to the writer
    // follows the same flag, so values and label agree.
    const bool linear = kind.type == PixelType::Half || kind.type == PixelType::Float;
    if (linear) {
        std::transform(image.values.begin(), image.values.end(), image.values.begin(),
                       linearFromSrgb);
    }
    // An empty string means success. The picture goes to the stream; outputPath serves only the
    // message.
    const std::string writeError = writeImageFile(stream, image, kind, linear ? "Linear" : "sRGB");
    if (!writeError.empty()) {
        throw ToolError("cannot write '" + outputPath + "': " + writeError);
    }
}

}  // namespace

int runRender(const std::vector<std::string>& args) {
    const ParsedOptions options = parseOptions(args, kRenderCommand);
    const std::int32_t width = options.count("--width");
    const std::int32_t height = options.count("--height");
    const std::string outputPath = options.value("-o", "render.png");
    const FrameOutputs outputs = frameOutputs(options.value("--frames"), outputPath, "-o");
    // Every limit is checked here, before anything is loaded or rendered.
    for (const auto& [option, side] : {std::pair<const char*, std::int32_t>{"--width", width},
                                       std::pair<const char*, std::int32_t>{"--height", height}}) {
        // This check also bounds the size computed below. With sides of at most 1000000 the pixel
        // data comes to at most 1.2e13 bytes, which fits in 64 bits, whereas two sides near the
        // 32-bit maximum would overflow them.
        if (side > kMaxImageSide) {
            throw ToolError(std::string(option) + " " + std::to_string(side) +
                            " is more than the image writer's limit of " +
                            std::to_string(kMaxImageSide) + " pixels a side");
        }
    }
    // Settled before the size, because the writer's buffers depend on the file format and pixel
    // type.
    const ImageFileKind kind = imageFileKind(outputPath, options.value("--depth"));
    // Three floats per pixel plus the writer's buffers. The casts come before the product, which
    // could overflow 32 bits. A 1920 x 1080 image takes 24883200 bytes before the buffers are
    // added. The figure is for one frame, and sequenceWorkers gets it too when it chooses how many
    // frames to make at once.
    const std::uint64_t bytes =
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 3 * sizeof(float) +
        imageWriterBytes(width, height, 3, kind);
    if (bytes > kMaxImageBytes) {
        throw ToolError("a " + std::to_string(width) + " x " + std::to_string(height) +
                        " image needs " + mebibytes(bytes) +
                        " of memory with the image writer's buffers, more than render's limit "
                        "of " +
                        mebibytes(kMaxImageBytes) + " (lower --width or --height)");
    }
    const std::int32_t samples = options.count("--samples");
    // hardware_concurrency may answer 0 when it cannot tell.
    const unsigned hardware = std::thread::hardware_concurrency();
    // An unknown thread count becomes 1 and a large one is cut to kMaxThreads, so the default lies
    // in the range that --threads itself accepts.
    const std::int32_t defaultThreads = static_cast<std::int32_t>(
        std::min<unsigned>(hardware > 0 ? hardware : 1, static_cast<unsigned>(kMaxThreads)));
    const std::int32_t threads = options.count("--threads", std::to_string(defaultThreads));
    const bool withPlugin = !options.has("--no-plugin");
    // Without the plug-in there are no parameters to set, so these options are refused rather than
    // ignored. When both are given the message names --set.
    if (!withPlugin && (options.has("--set") || options.has("--anim"))) {
        throw ToolError(std::string(options.has("--set") ? "--set" : "--anim") +
                        " has no effect with --no-plugin; leave one of them out");
    }
    if (options.has("--anim") && !options.has("--frames")) {
        throw ToolError("--anim needs --frames: the frames to render (e.g. --frames 1001-1100)");
    }
    const ParameterOptions parameters = parameterOptions(
        options.value("--plugin"), options.values("--set"), options.value("--anim"));

    // Everything that can be refused is checked before an output file is
    // touched; a temporary file then exists only while its picture is made.
    const std::vector<SequenceFrame> frames = framesToMake(outputs, options.has("--skip-existing"));
    const bool sequenceRun = options.has("--frames");
    SequenceSettings sequence;
    // A single picture has one worker, which then gets all the threads.
    sequence.workers = sequenceRun ? sequenceWorkers(frames.size(), threads, bytes) : 1;
    // Progress over a sequence is shown by runSequence, while a single picture uses the
    // ProgressBar below. The two conditions on sequenceRun are opposites, so they never share the
    // terminal line.
    sequence.progress =
        sequenceRun && !options.has("--quiet") && hostkit::platform::isTerminal(stderr);
    sequence.reportFiles = options.has("--verbose");
    sequence.namesFrames = sequenceRun;
    // Stays null with --no-plugin, which the render callback takes as the sign to pass no instance
    // on.
    std::unique_ptr<FrameInstances> instances;
    if (withPlugin) {
        // One instance per worker, so that setting a frame's parameters for one worker does not
        // change them under a frame another worker is rendering.
        instances = std::make_unique<FrameInstances>(parameters, sequence.workers);
        // The whole list of frames is tested before runSequence starts, so a bad frame late in the
        // range stops the run before the first picture is made, not halfway through.
        if (!options.has("--allow-degenerate")) {
            std::vector<std::int64_t> numbers;
            numbers.reserve(frames.size());
            for (const SequenceFrame& frame : frames) {
                numbers.push_back(frame.frame);
            }
            instances->refuseDegenerateFrames(numbers, sequenceRun, width, height);
        }
    }

    // Shared by all frames. The thread division below rounds down: 8 threads over 3 workers give 2
    // each, and 2 threads over 3 workers would give 0, which the maximum raises to 1.
    RenderSettings render;
    render.samples = samples;
    // The threads are shared out among the frames made at once.
    render.threads =
        std::max<std::int32_t>(1, threads / static_cast<std::int32_t>(sequence.workers));
    ProgressBar bar;
    if (!sequenceRun && !options.has("--quiet") && hostkit::platform::isTerminal(stderr)) {
        // The callback holds the bar by reference, so the bar has to live until runSequence
        // returns.
        render.progress = [&bar](double fraction) { bar.show(fraction); };
    }
    // The callback makes one frame and may run on several workers at once. What it shares is only
    // read, apart from the instances, which are told apart by the worker's index. An exception
    // from renderChartFrame leaves it before the frame counts as made.
    runSequence(frames, sequence,
                [&](std::size_t worker, const SequenceFrame& frame, std::FILE* stream) {
                    ZUtils::ZolmiPluginInterface* instance = nullptr;
                    if (instances) {
                        // The frame's parameters have to be in place before rendering asks the
                        // instance for its first ray.
                        instances->setFrame(worker, frame.frame);
                        instance = instances->instance(worker).iface();
                    }
                    renderChartFrame(instance, width, height, render, kind, stream, frame.output);
                    // Ends the bar's line as soon as the picture is done, so later messages start
                    // on a fresh line. With --frames the bar was never drawn, and this call
                    // changes nothing.
                    bar.finish();
                });
    return kExitOk;
}

}  // namespace zhost
