// zolmi-host stmap: the film transform as an ST-map, the image a compositing
// package warps a plate with so that it moves exactly as the render moved.
// Every value comes from the plug-in's own computeRays, as 'map --batch'
// gives it; the tool computes no transform of its own (stmap_writer.cpp).

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "host_kit/platform.h"
#include "tools/zolmi-host/cli.h"
#include "tools/zolmi-host/commands.h"
#include "tools/zolmi-host/frame_instances.h"
#include "tools/zolmi-host/frame_range.h"
#include "tools/zolmi-host/image_file.h"
#include "tools/zolmi-host/output_file.h"
#include "tools/zolmi-host/plugin_options.h"
#include "tools/zolmi-host/sequence.h"
#include "tools/zolmi-host/stmap_writer.h"
#include "tools/zolmi-host/tool_error.h"

namespace zhost {

namespace {

// Turns a command line into one ST-map file, or one for every frame of a range. runStmap checks
// the options and builds the list of frames, then makes plug-in instances for the workers and
// hands runSequence a callback that sets a worker's instance to a frame and has writeStmap fill
// that frame's stream. Bad sizes and names are refused before the instances are made, and
// degenerate parameters before the sequence starts. The worker count links the steps: it sizes the
// instances and divides the threads.
constexpr OptionDecl kStmapOptions[] = {
    kPluginOption,
    kSetOption,
    countOption("--width", "W", 1, kMaxImageSide, "image width in pixels").withDefault("640"),
    countOption("--height", "H", 1, kMaxImageSide, "image height in pixels").withDefault("480"),
    choiceOption("--origin", "ORIGIN", "bottom-left|top-left", "an origin",
                 "where t = 0 lies; apply a bottom-left map with oiiotool --st_warp:flip_t=1")
        .withDefault("bottom-left"),
    pathOption("-o", "FILE.exr",
               "output file, an OpenEXR name ending in .exr (default stmap.exr); with --frames "
               "a name with a place for the frame number: # (4 digits), @@@ (one digit each) "
               "or %04d"),
    pathOption("--anim", "FILE",
               "animated parameters: keys per parameter in CSV or JSON (docs/animation.md); "
               "needs --frames"),
    textOption("--frames", "RANGE", "frames to write: 1001-1100, 1-100x5, 1,5,9, 1-10,20-30"),
    countOption("--threads", "N", 1, kMaxThreads,
                "threads (default: one per hardware thread): frames written at once, the rest "
                "computing and compressing each frame's rows; the files are the same for every N"),
    flagOption("--skip-existing", "leave out the frames whose file exists"),
    flagOption("--quiet", "no progress line on a terminal").withAlias("-q"),
    flagOption("--verbose",
               "progress line on a terminal, and a line 'wrote FILE' for every file written, "
               "terminal or not")
        .withAlias("-v"),
    flagOption("--allow-degenerate", "write the map of a parameter set without an inverse"),
};

}  // namespace

// The extern declaration in commands.h gives this const object external linkage, which a const at
// namespace scope lacks by itself, so that include has to stay. The fields are filled by position.
// The help spells out the pixel limit as a number, apart from the kMaxStmapPixels that runStmap
// tests, so the two have to be changed together.
const CommandDecl kStmapCommand = {
    "stmap",
    "write the transform as an ST-map (OpenEXR) for compositing",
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
    "non-finite value; see 'zolmi-host matrix') is refused, naming the parameter,\n"
    "at every frame before any file is written.\n",
    kStmapOptions,
    std::size(kStmapOptions),
    nullptr,  // operands
    nullptr,  // second usage
    "Applying the default (bottom-left) map to a plate rendered without the plug-in\n"
    "gives the plate as the render through the plug-in shows it:\n"
    "  oiiotool plate.exr stmap.exr --st_warp:flip_t=1 -o plate-moved.exr\n",
    "zolmi-host stmap --set rotation=0.3 --set prescale=0.8 -o stmap.exr\n"
    "zolmi-host stmap --set prescale=0.8 --frames 1001-1003 -o stmap.#.exr",
    false,  // takes operands
    runStmap,
};

namespace {

// What one frame being written holds, whatever its height: two blocks of
// rows and the rows in the compressor (stmap_writer.h), plus a little.
constexpr std::uint64_t kBytesPerFrame =
    2 * kStmapBlockBytes + kStmapCompressionBytes + (std::uint64_t{8} << 20);

// An ST-map is coordinates in float32, which only OpenEXR of the tool's
// formats holds: any other name would promise a file that is not there.
void checkStmapName(const std::string& path) {
    // Takes the text from the last dot on, so the pattern stmap.#.exr gives .exr and passes. A
    // file named just .exr has no extension by the rules of std::filesystem and is refused.
    std::string extension = std::filesystem::path(path).extension().string();
    // Lower case lets FILE.EXR pass as well. The parameter is an unsigned char because
    // std::tolower is undefined for the negative values a plain char may hold.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension != ".exr") {
        throw ToolError("-o '" + echoed(path) +
                        "': an ST-map is written as OpenEXR; expected a name ending in .exr");
    }
}

}  // namespace

// Each refusal leaves as a ToolError, so the order of the steps decides which message a command
// line with several mistakes gets.
int runStmap(const std::vector<std::string>& args) {
    const ParsedOptions options = parseOptions(args, kStmapCommand);
    const std::int32_t width = options.count("--width");
    const std::int32_t height = options.count("--height");
    // Each side can be in range while the product is not, and the product is taken in 64 bits
    // because 50000 x 50000 = 2500000000 already overflows a signed 32-bit integer. A map of
    // exactly kMaxStmapPixels passes.
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxStmapPixels) {
        throw ToolError("a " + std::to_string(width) + " x " + std::to_string(height) +
                        " ST-map has more than " + std::to_string(kMaxStmapPixels) +
                        " pixels, the most stmap writes (lower --width or --height)");
    }
    const bool bottomLeft = options.value("--origin") == "bottom-left";
    // The option table declares no default for -o, so the fallback given here has to match the
    // name its help text promises.
    const std::string outputPath = options.value("-o", "stmap.exr");
    const FrameOutputs outputs = frameOutputs(options.value("--frames"), outputPath, "-o");
    if (options.has("--anim") && !options.has("--frames")) {
        throw ToolError("--anim needs --frames: the frames to write (e.g. --frames 1001-1100)");
    }
    const std::int32_t threads = parseThreadsOption(options);
    // Tests the name as given, before frame numbers are put in, so one test stands for the whole
    // sequence.
    checkStmapName(outputPath);
    ScanlineImageFile::checkCanWrite(outputPath);
    const ParameterOptions parameters = parameterOptions(
        options.value("--plugin"), options.values("--set"), options.value("--anim"));

    // Frames left out by --skip-existing are gone from here on: they count neither towards the
    // workers nor in the degenerate check.
    const std::vector<SequenceFrame> frames = framesToMake(outputs, options.has("--skip-existing"));
    SequenceSettings sequence;
    // The count is chosen from the frames, the threads and the memory one frame holds. It also
    // divides the threads further down: 16 threads and 3 workers give each frame 16 / 3 = 5
    // threads, and the lower bound of 1 keeps a frame from getting none.
    sequence.workers = sequenceWorkers(frames.size(), threads, kBytesPerFrame);
    // Progress goes with --frames only, and the terminal test is on standard error, so redirecting
    // standard output does not turn it off.
    sequence.progress =
        !options.has("--quiet") && options.has("--frames") && hostkit::platform::isTerminal(stderr);
    sequence.reportFiles = options.has("--verbose");
    sequence.namesFrames = options.has("--frames");
    // Sized by the same worker count as the sequence, since the callback picks its instance by
    // worker index.
    FrameInstances instances(parameters, sequence.workers);
    if (!options.has("--allow-degenerate")) {
        std::vector<std::int64_t> numbers;
        numbers.reserve(frames.size());
        for (const SequenceFrame& frame : frames) {
            numbers.push_back(frame.frame);
        }
        // Has to run before runSequence: if only frame 1100 of 1001-1100 were degenerate, a later
        // test would leave the earlier files behind.
        instances.refuseDegenerateFrames(numbers, sequence.namesFrames, width, height);
    }
    // The threads are shared out among the frames made at once.
    const StmapFrame frameShape{
        width, height, bottomLeft,
        std::max<std::int32_t>(1, threads / static_cast<std::int32_t>(sequence.workers))};
    // The callback holds references to locals of this function, so it must not be called after
    // runSequence returns.
    runSequence(frames, sequence,
                [&](std::size_t worker, const SequenceFrame& frame, std::FILE* stream) {
                    // The frame is set before the map is written, because writeStmap gets the
                    // instance but no frame number; the other way round a file would show the
                    // parameters the instance had before.
                    instances.setFrame(worker, frame.frame);
                    writeStmap(instances.instance(worker), frameShape, stream, frame.output);
                });
    return kExitOk;
}

}  // namespace zhost
