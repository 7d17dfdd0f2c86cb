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
#include "tools/zolmi-host/image_file.h"
#include "tools/zolmi-host/output_file.h"
#include "tools/zolmi-host/pinhole_camera.h"
#include "tools/zolmi-host/plugin_options.h"
#include "tools/zolmi-host/renderer.h"
#include "tools/zolmi-host/tool_error.h"

namespace zhost {

const char kRenderHelp[] =
    "usage: zolmi-host render [--plugin PATH] [--set NAME=VALUE]... [--width W] [--height H]\n"
    "                         [--samples N] [--threads N] [--no-plugin] [--depth TYPE]\n"
    "                         [-o FILE]\n"
    "\n"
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
    "writer's buffers.\n"
    "\n"
    "  --set NAME=VALUE  set a plug-in parameter, as the renderer does (repeatable)\n"
    "  --width W         image width in pixels (default 640)\n"
    "  --height H        image height in pixels (default 480)\n"
    "  --samples N       N x N stratified samples per pixel (default 1: the centre)\n"
    "  --threads N       render threads (default: one per hardware thread)\n"
    "  --no-plugin       render the same scene without the plug-in, for comparison\n"
    "  --depth TYPE      pixel type: uint8, uint16, half or float (default uint8;\n"
    "                    half for .exr)\n"
    "  -o FILE           output file, or '-' for standard output (default render.png)\n"
    "  --plugin PATH     the plug-in library (default: ZOLMI_PLUGIN_PATH, else the\n"
    "                    plug-in beside zolmi-host)\n"
    "\n"
    "example:\n"
    "  zolmi-host render --set rotation=0.4 --set pivotx=0.3 --set pivoty=0.2 \\\n"
    "      --set prescale=0.8 --samples 3 -o out/demo.png\n"
    "  zolmi-host render --set rotation=0.4 --depth float -o out/demo.exr\n";

namespace {

constexpr OptionDecl kRenderOptions[] = {
    {"--plugin", "PATH", false},     {"--set", "NAME=VALUE", true}, {"--width", "W", false},
    {"--height", "H", false},        {"--samples", "N", false},     {"--threads", "N", false},
    {"--no-plugin", nullptr, false}, {"--depth", "TYPE", false},    {"-o", "FILE", false},
};

// The most memory the image and the image writer's buffers may take together:
// they must fit in memory with room to spare on a small machine.
constexpr std::uint64_t kMaxImageBytes = std::uint64_t{1} << 30;
constexpr std::int32_t kMaxSamples = 16;
constexpr std::int32_t kMaxThreads = 1024;

// The linear value of an sRGB-encoded one (IEC 61966-2-1).
float linearFromSrgb(float value) {
    if (value <= 0.04045F) {
        return value / 12.92F;
    }
    return std::pow((value + 0.055F) / 1.055F, 2.4F);
}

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
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;
    ~ProgressBar() { finish(); }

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
        std::fprintf(stderr, "\rrendering [%s] %3d%%", bar.c_str(), percent);
        std::fflush(stderr);
    }
    void finish() {
        if (shown_ >= 0) {
            std::fputc('\n', stderr);
            shown_ = -1;
        }
    }

private:
    int shown_ = -1;
};

}  // namespace

int runRender(const std::vector<std::string>& args) {
    const ParsedOptions options = parseOptions(args, kRenderOptions, "render");
    const std::int32_t width =
        parseCountOption("--width", options.value("--width", "640"), 1, INT32_MAX);
    const std::int32_t height =
        parseCountOption("--height", options.value("--height", "480"), 1, INT32_MAX);
    const std::string outputPath = options.value("-o", "render.png");
    // Every limit is checked here, before anything is loaded or rendered.
    for (const auto& [option, side] : {std::pair<const char*, std::int32_t>{"--width", width},
                                       std::pair<const char*, std::int32_t>{"--height", height}}) {
        if (side > kMaxImageSide) {
            throw ToolError(std::string(option) + " " + std::to_string(side) +
                            " is more than the image writer's limit of " +
                            std::to_string(kMaxImageSide) + " pixels a side");
        }
    }
    const ImageFileKind kind = imageFileKind(outputPath, options.value("--depth"));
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
    const std::int32_t samples =
        parseCountOption("--samples", options.value("--samples", "1"), 1, kMaxSamples);
    // hardware_concurrency may answer 0 when it cannot tell.
    const unsigned hardware = std::thread::hardware_concurrency();
    const std::int32_t defaultThreads = static_cast<std::int32_t>(
        std::min<unsigned>(hardware > 0 ? hardware : 1, static_cast<unsigned>(kMaxThreads)));
    const std::int32_t threads = parseCountOption(
        "--threads", options.value("--threads", std::to_string(defaultThreads)), 1, kMaxThreads);
    const bool withPlugin = !options.has("--no-plugin");
    std::vector<ParameterSetting> settings;
    for (const std::string& text : options.values("--set")) {
        settings.push_back(parseSetting(text));
    }
    if (!withPlugin && !settings.empty()) {
        throw ToolError("--set has no effect with --no-plugin; leave one of them out");
    }

    // Everything that can be refused is checked before the output file is
    // touched; the temporary file then exists only while the picture is made.
    std::optional<hostkit::PluginLibrary> library;
    ZUtils::ZolmiPluginHost host;
    std::unique_ptr<hostkit::RegisteredClass> cls;
    std::unique_ptr<hostkit::PluginInstance> instance;
    if (withPlugin) {
        const std::string pluginPath = resolvePluginPath(options.value("--plugin"));
        // A library that crashes, exits or hangs while it loads does so in a
        // short-lived child first, and is refused with one line.
        hostkit::probeLibrary(pluginPath);
        library = hostkit::PluginLibrary::load(pluginPath);
        cls = std::make_unique<hostkit::RegisteredClass>(host, library->firstClass());
        instance = std::make_unique<hostkit::PluginInstance>(cls->desc());
        applySettings(settings, *cls, *instance);
    }
    OutputFile output(outputPath);

    PinholeCamera pinhole(width, height);
    hostkit::RendererRecords records(&pinhole, width, height);

    RenderSettings render;
    render.samples = samples;
    render.threads = threads;
    ProgressBar bar;
    if (hostkit::platform::isTerminal(stderr)) {
        render.progress = [&bar](double fraction) { bar.show(fraction); };
    }
    Image image = [&]() {
        const hostkit::platform::PluginCallScope call(
            "frame (frameBegin, computeRay, computeRays, frameEnd)");
        hostkit::FrameScope frame(withPlugin ? instance->iface() : nullptr, records.renderer);
        Image rendered = renderFrame(records.renderer, render);
        frame.end();
        return rendered;
    }();
    bar.finish();

    const bool linear = kind.type == PixelType::Half || kind.type == PixelType::Float;
    if (linear) {
        std::transform(image.values.begin(), image.values.end(), image.values.begin(),
                       linearFromSrgb);
    }
    const std::string writeError =
        writeImageFile(output.stream(), image, kind, linear ? "Linear" : "sRGB");
    if (!writeError.empty()) {
        throw ToolError("cannot write '" + outputPath + "': " + writeError);
    }
    output.commit();
    return kExitOk;
}

}  // namespace zhost
