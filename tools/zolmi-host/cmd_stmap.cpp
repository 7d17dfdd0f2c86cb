// zolmi-host stmap: the film transform as an ST-map, the image a compositing
// package warps a plate with so that it moves exactly as the render moved.
// Every value comes from the plug-in's own computeRays, as 'map --batch'
// gives it; the tool computes no transform of its own (stmap_writer.cpp).

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host_api/zolmi_plugin_host.h"
#include "host_kit/plugin_instance.h"
#include "host_kit/plugin_library.h"
#include "tools/zolmi-host/cli.h"
#include "tools/zolmi-host/commands.h"
#include "tools/zolmi-host/film_mapping.h"
#include "tools/zolmi-host/image_file.h"
#include "tools/zolmi-host/output_file.h"
#include "tools/zolmi-host/plugin_options.h"
#include "tools/zolmi-host/stmap_writer.h"
#include "tools/zolmi-host/tool_error.h"

namespace zhost {

const char kStmapHelp[] =
    "usage: zolmi-host stmap [--plugin PATH] [--set NAME=VALUE]... [--width W] [--height H]\n"
    "                        [--origin bottom-left|top-left] [--threads N]\n"
    "                        [--allow-degenerate] [-o FILE.exr]\n"
    "\n"
    "Writes an ST-map of the film transform as a float32 RGBA OpenEXR file: for every\n"
    "output pixel centre (x + 0.5, y + 0.5), the point (x', y') at which the plug-in\n"
    "asks the wrapped camera for its ray, sent through the plug-in's computeRays\n"
    "during one frame as 'map --batch' sends points. R = x' / W, G = 1 - y' / H\n"
    "(the usual bottom-left origin of compositing STMap nodes) or y' / H\n"
    "(--origin top-left, OpenImageIO's own), B = 0, A = 1 where (x', y')\n"
    "falls inside the frame [0, W) x [0, H) and 0 where it does not. Rows are\n"
    "written as they are computed, so plates of any height take the same memory; at\n"
    "most 2147483648 pixels. The file is written to a temporary file beside it and\n"
    "renamed. A parameter set whose transform has no inverse (a prescale of 0, a\n"
    "non-finite value; see 'zolmi-host matrix') is refused, naming the parameter.\n"
    "\n"
    "  --set NAME=VALUE  set a plug-in parameter, as the renderer does (repeatable)\n"
    "  --width W         image width in pixels (default 640)\n"
    "  --height H        image height in pixels (default 480)\n"
    "  --origin O        bottom-left (default) or top-left: where t = 0 lies; apply a\n"
    "                    bottom-left map with oiiotool --st_warp:flip_t=1\n"
    "  --threads N       threads computing and compressing rows (default: one per\n"
    "                    hardware thread); the file is the same for every N\n"
    "  --allow-degenerate  write the map of a parameter set without an inverse\n"
    "  -o FILE.exr       output file, an OpenEXR name ending in .exr (default\n"
    "                    stmap.exr)\n"
    "  --plugin PATH     the plug-in library (default: ZOLMI_PLUGIN_PATH, else the\n"
    "                    plug-in beside zolmi-host)\n"
    "\n"
    "Applying the default (bottom-left) map to a plate rendered without the plug-in\n"
    "gives the plate as the render through the plug-in shows it:\n"
    "  oiiotool plate.exr stmap.exr --st_warp:flip_t=1 -o plate-moved.exr\n"
    "\n"
    "example:\n"
    "  zolmi-host stmap --set rotation=0.3 --set prescale=0.8 -o stmap.exr\n";

namespace {

constexpr OptionDecl kStmapOptions[] = {
    {"--plugin", "PATH", false},
    {"--set", "NAME=VALUE", true},
    {"--width", "W", false},
    {"--height", "H", false},
    {"--origin", "O", false},
    {"--threads", "N", false},
    {"--allow-degenerate", nullptr, false},
    {"-o", "FILE.exr", false},
};

constexpr std::int32_t kMaxThreads = 1024;

// An ST-map is coordinates in float32, which only OpenEXR of the tool's
// formats holds: any other name would promise a file that is not there.
void checkStmapName(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension != ".exr") {
        throw ToolError("-o '" + echoed(path) +
                        "': an ST-map is written as OpenEXR; expected a name ending in .exr");
    }
}

}  // namespace

int runStmap(const std::vector<std::string>& args) {
    const ParsedOptions options = parseOptions(args, kStmapOptions, "stmap");
    const std::int32_t width =
        parseCountOption("--width", options.value("--width", "640"), 1, kMaxImageSide);
    const std::int32_t height =
        parseCountOption("--height", options.value("--height", "480"), 1, kMaxImageSide);
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxStmapPixels) {
        throw ToolError("a " + std::to_string(width) + " x " + std::to_string(height) +
                        " ST-map has more than " + std::to_string(kMaxStmapPixels) +
                        " pixels, the most stmap writes (lower --width or --height)");
    }
    const std::string origin = options.value("--origin", "bottom-left");
    if (origin != "top-left" && origin != "bottom-left") {
        throw ToolError("--origin '" + origin +
                        "' is not an origin (expected bottom-left or top-left)");
    }
    // hardware_concurrency may answer 0 when it cannot tell.
    const unsigned hardware = std::thread::hardware_concurrency();
    const std::int32_t defaultThreads = static_cast<std::int32_t>(
        std::min<unsigned>(hardware > 0 ? hardware : 1, static_cast<unsigned>(kMaxThreads)));
    const std::int32_t threads = parseCountOption(
        "--threads", options.value("--threads", std::to_string(defaultThreads)), 1, kMaxThreads);
    std::vector<ParameterSetting> settings;
    for (const std::string& text : options.values("--set")) {
        settings.push_back(parseSetting(text));
    }
    const std::string outputPath = options.value("-o", "stmap.exr");
    checkStmapName(outputPath);
    ScanlineImageFile::checkCanWrite(outputPath);

    const hostkit::PluginLibrary library =
        hostkit::PluginLibrary::load(resolvePluginPath(options.value("--plugin")));
    ZUtils::ZolmiPluginHost host;
    const hostkit::RegisteredClass cls(host, library.firstClass());
    const hostkit::PluginInstance instance(cls.desc());
    applySettings(settings, cls, instance);
    if (!options.has("--allow-degenerate")) {
        refuseDegenerateMapping(cls, instance, width, height);
    }
    OutputFile output(outputPath);
    writeStmap(instance, StmapFrame{width, height, origin == "bottom-left", threads},
               output.stream(), outputPath);
    output.commit();
    return kExitOk;
}

}  // namespace zhost
