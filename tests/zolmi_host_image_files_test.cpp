// render's image files as other programs read them: every format and pixel
// type the tool writes, read back with OpenImageIO and compared by idiff with
// the 8-bit PNG of the same render, within the rounding of the coarser file;
// the kinds it cannot write, refused before any work; and the image writer
// loaded by render alone.

#include <OpenImageIO/imageio.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/tool_process.h"

namespace {

using namespace tool_process;

const std::string kOiiotool = ZOLMI_OIIOTOOL;
const std::string kIdiff = ZOLMI_IDIFF;

// The chart turned, shrunk and antialiased, so that every file holds edges,
// every colour of the chart and values between them.
std::vector<std::string> renderOfChart(const std::string& rotation) {
    return {"render", "--plugin",     kPlugin,   "--set", "rotation=" + rotation,
            "--set",  "prescale=0.8", "--width", "96",    "--height",
            "64",     "--samples",    "2"};
}

struct FileInfo {
    std::string formatName;
    OIIO::TypeDesc type;
    int width = 0;
    int height = 0;
    std::vector<std::string> channels;
    std::string colourSpace;
    int exifColourSpace = 0;  // 0 for none
};

// The file as OpenImageIO reads it, or nullopt when it cannot.
std::optional<FileInfo> readInfo(const fs::path& path) {
    std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::open(path.string());
    if (!in) {
        ADD_FAILURE() << path << ": " << OIIO::geterror();
        return std::nullopt;
    }
    // The file's header (size, channels, pixel type, attributes), by OpenImageIO's API.
    const OIIO::ImageSpec& header = in->spec();
    FileInfo info;
    info.formatName = in->format_name();
    info.type = header.format;
    info.width = header.width;
    info.height = header.height;
    info.channels = header.channelnames;
    info.colourSpace = header.get_string_attribute("oiio:ColorSpace");
    info.exifColourSpace = header.get_int_attribute("Exif:ColorSpace");
    return info;
}

class ImageFilesTest : public ToolTest {
protected:
    // idiff's verdict on `a` against `b`: every value within `tolerance`.
    bool sameWithin(const fs::path& a, const fs::path& b, double tolerance) {
        const ToolRun r = runProgram(kIdiff, {"-fail", std::to_string(tolerance), "-warn",
                                              std::to_string(tolerance), a.string(), b.string()});
        EXPECT_GE(r.exitCode, 0) << r.err;
        return r.exitCode == 0;
    }

    // The file's values in sRGB, as float: linear files are converted by
    // oiiotool, independently of the tool's own conversion.
    fs::path asSrgb(const fs::path& file, bool linear) {
        if (!linear) {
            return file;
        }
        const fs::path converted = path(file.stem().string() + "-as-srgb.exr");
        const ToolRun r = runProgram(kOiiotool, {file.string(), "--colorconvert", "linear", "sRGB",
                                                 "-d", "float", "-o", converted.string()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return converted;
    }
};

// The 8-bit PNG rounds each value to 1/255, the others finer: each file is
// within half a step of 8 bits and a little more of the PNG. The last row is
// the comparison's own check: a render turned 0.01 further is not.
TEST_F(ImageFilesTest, EveryFormatAndTypeHoldsTheSameRender) {
    struct Case {
        std::string output;  // "-" for standard output
        std::string depth;
        const char* formatName;
        OIIO::TypeDesc type;
        const char* colourSpace;  // as recorded, "" for none
        int exifColourSpace;      // TIFF's: 1 sRGB, 0xffff uncalibrated; 0 for none
        bool linear;
    };
    const Case cases[] = {
        {"default.png", "", "png", OIIO::TypeDesc::UINT8, "sRGB", 0, false},
        {"deep.png", "uint16", "png", OIIO::TypeDesc::UINT16, "sRGB", 0, false},
        {"-", "uint16", "png", OIIO::TypeDesc::UINT16, "sRGB", 0, false},
        {"film.exr", "", "openexr", OIIO::TypeDesc::HALF, "Linear", 0, true},
        {"film-float.EXR", "float", "openexr", OIIO::TypeDesc::FLOAT, "Linear", 0, true},
        {"print.tif", "", "tiff", OIIO::TypeDesc::UINT8, "sRGB", 1, false},
        {"print-deep.tiff", "uint16", "tiff", OIIO::TypeDesc::UINT16, "sRGB", 1, false},
        {"print-float.tif", "float", "tiff", OIIO::TypeDesc::FLOAT, "", 0xffff, true},
    };
    const fs::path reference = path("reference.png");
    const ToolRun made = run(withArgs(renderOfChart("0.3"), {"-o", reference.string()}));
    ASSERT_EQ(made.exitCode, 0) << made.err;
    constexpr double kTolerance = 0.5 / 255 + 0.0005;

    for (const Case& c : cases) {
        SCOPED_TRACE(c.output + " " + c.depth);
        std::vector<std::string> args = withArgs(
            renderOfChart("0.3"), {"-o", c.output == "-" ? c.output : path(c.output).string()});
        if (!c.depth.empty()) {
            args = withArgs(args, {"--depth", c.depth});
        }
        const ToolRun r = run(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        fs::path file = path(c.output);
        if (c.output == "-") {
            EXPECT_EQ(r.out.rfind("\x89PNG\r\n\x1a\n", 0), 0U);
            file = path("from-standard-output.png");
            writeFile(file, r.out);
        } else {
            EXPECT_EQ(r.out, "");
        }
        const std::optional<FileInfo> info = readInfo(file);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->formatName, c.formatName);
        EXPECT_EQ(info->type, c.type);
        EXPECT_EQ(info->width, 96);
        EXPECT_EQ(info->height, 64);
        EXPECT_EQ(info->channels, (std::vector<std::string>{"R", "G", "B"}));
        EXPECT_EQ(info->colourSpace, c.colourSpace);
        EXPECT_EQ(info->exifColourSpace, c.exifColourSpace);
        EXPECT_TRUE(sameWithin(reference, asSrgb(file, c.linear), kTolerance));
    }

    const fs::path turned = path("turned.exr");
    ASSERT_EQ(run(withArgs(renderOfChart("0.31"), {"-o", turned.string()})).exitCode, 0);
    EXPECT_FALSE(sameWithin(reference, asSrgb(turned, true), kTolerance));
}

// A kind of file the tool cannot write is refused with one line before the
// plug-in is loaded or anything is rendered or written.
TEST_F(ImageFilesTest, KindsThatCannotBeWrittenAreRefusedBeforeAnyWork) {
    struct Case {
        std::vector<std::string> args;
        std::string errorPart;
    };
    const std::string dir = path("").string();
    const Case cases[] = {
        {{"-o", dir + "chart.jpg"},
         "-o '" + dir +
             "chart.jpg': the extension '.jpg' names no image format this tool "
             "writes (expected .png, .exr, .tif or .tiff)"},
        {{"--depth", "double", "-o", dir + "a.exr"},
         "--depth 'double' is not a pixel type (expected uint8, uint16, half or float)"},
        {{"--depth", "", "-o", dir + "a.exr"}, "option '--depth' was given an empty value"},
        {{"--depth", "half", "-o", dir + "a.png"}, "as half PNG: PNG files cannot hold half"},
        {{"--depth", "uint16", "-o", dir + "a.exr"},
         "as uint16 OpenEXR: OpenEXR files cannot hold uint16"},
        {{"--depth", "half", "-o", dir + "a.tif"}, "as half TIFF: TIFF files cannot hold half"},
        {{"--depth", "float", "-o", "-"}, "cannot write '-' as float PNG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.errorPart);
        // A plug-in path that does not exist: refusing the kind comes first.
        const ToolRun r =
            run(withArgs({"render", "--plugin", path("missing.so").string()}, c.args));
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(c.errorPart), std::string::npos) << r.err;
        EXPECT_TRUE(files().empty());
    }
}

// The image library loads a few hundred shared libraries; only a command
// that writes an image may pay for them. The loader's own trace tells.
TEST_F(ImageFilesTest, OnlyCommandsThatWriteImagesLoadTheImageLibrary) {
    const std::map<std::string, std::string> trace = {{"LD_DEBUG", "libs"}};
    const auto loadsImageLibrary = [](const ToolRun& r) {
        return r.err.find("libOpenImageIO") != std::string::npos;
    };
    const ToolRun version = run({"--version"}, "", trace);
    ASSERT_EQ(version.exitCode, 0);
    EXPECT_FALSE(loadsImageLibrary(version));
    const ToolRun mapped = run({"map", "--plugin", kPlugin}, "1 2\n", trace);
    ASSERT_EQ(mapped.exitCode, 0);
    EXPECT_FALSE(loadsImageLibrary(mapped));
    const ToolRun rendered = run({"render", "--no-plugin", "--width", "4", "--height", "4", "-o",
                                  path("small.exr").string()},
                                 "", trace);
    ASSERT_EQ(rendered.exitCode, 0);
    EXPECT_TRUE(loadsImageLibrary(rendered));
}

// A tool whose image writer is missing says so in one line and writes
// nothing; commands that write no image work as before.
TEST_F(ImageFilesTest, AToolWithoutItsImageWriterRefusesToRenderInOneLine) {
    const fs::path bin = path("bin");
    fs::create_directory(bin);
    fs::copy_file(ZOLMI_HOST_TOOL, bin / "zolmi-host");
    fs::copy_file(ZOLMI_HOST_LIBRARY_FILE, bin / fs::path(ZOLMI_HOST_LIBRARY_FILE).filename());
    const std::string tool = (bin / "zolmi-host").string();
    const ToolRun r = runProgram(tool, {"render", "--no-plugin", "-o", path("out.png").string()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("zolmi-host: cannot write images: the image writer"), std::string::npos)
        << r.err;
    EXPECT_EQ(files(), std::vector<std::string>{"bin"});
    EXPECT_EQ(runProgram(tool, {"map", "--plugin", kPlugin}, "1 2\n").exitCode, 0);
}

}  // namespace
