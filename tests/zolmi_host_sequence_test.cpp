// Shots through zolmi-host as a user drives them: frame ranges with
// animated parameters for stmap, render and matrix, each frame checked
// against the single frame made with that frame's values given by --set;
// re-runs with --skip-existing, a frame failing mid-sequence, and map's
// tables with a frame column.

#include <sys/stat.h>

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/tool_process.h"

namespace {

using namespace tool_process;

// The build passes this folder in as a macro. Tests put a slash and a library's file name behind
// it, as in kFaultyPluginDir + "/faulty_plugin_drops_rays_above_gain_2.so", so the value itself
// needs no slash at its end.
const std::string kFaultyPluginDir = ZOLMI_FAULTY_PLUGIN_DIR;

// One decoded picture as samePixels compares it. readImage sizes values to width * height *
// channels floats and fills it in one read, with the channels of a pixel side by side and the rows
// one after another.
struct Pixels {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<float> values;
};

// Any image OpenImageIO reads, as floats, straight from the file.
std::optional<Pixels> readImage(const fs::path& path) {
    // When open fails there is no reader object to ask, so the reason comes from the library-wide
    // OIIO::geterror(). Once a reader exists, a failing read is explained by the reader's own
    // geterror(), as below.
    std::unique_ptr<OIIO::ImageInput> in = OIIO::ImageInput::open(path.string());
    if (!in) {
        ADD_FAILURE() << "cannot read " << path << ": " << OIIO::geterror();
        return std::nullopt;
    }
    // The spec belongs to the reader, and this is a reference into it, so its fields are copied
    // into pixels before the reader is closed.
    const OIIO::ImageSpec& header = in->spec();
    Pixels pixels{header.width, header.height, header.nchannels, {}};
    // The cast on the first factor makes the whole product a std::size_t calculation, because the
    // multiplications run from left to right. Without it the int product could overflow for a
    // large image.
    pixels.values.resize(static_cast<std::size_t>(header.width) * header.height * header.nchannels);
    // This reads subimage 0, mip level 0 and the channels from 0 up to nchannels, converted to
    // 32-bit float. The conversion is the same for both files of a comparison, and a 16-bit half
    // value fits in a float exactly, so equal buffers mean equal stored pixels for such files.
    if (!in->read_image(0, 0, 0, header.nchannels, OIIO::TypeDesc::FLOAT, pixels.values.data())) {
        ADD_FAILURE() << "cannot read " << path << ": " << in->geterror();
        return std::nullopt;
    }
    in->close();
    return pixels;
}

// Whether two images hold the same pixels, bit for bit.
::testing::AssertionResult samePixels(const fs::path& a, const fs::path& b) {
    // Both files are read before either result is looked at, so two unreadable files are both
    // reported. readImage records its own test failure, which matters for
    // EXPECT_FALSE(samePixels(...)): an unreadable frame also gives a false result here, but the
    // recorded failure keeps it from passing as a frame that merely differs.
    const std::optional<Pixels> x = readImage(a);
    const std::optional<Pixels> y = readImage(b);
    if (!x || !y) {
        return ::testing::AssertionFailure() << "unreadable";
    }
    // This has to come before the memcmp, which takes its byte count from x alone and would
    // otherwise read past the end of y when y is the smaller image.
    if (x->width != y->width || x->height != y->height || x->channels != y->channels) {
        return ::testing::AssertionFailure() << "the sizes differ";
    }
    // Comparing bytes is stricter than comparing floats with ==. It tells -0.0 from 0.0, and it
    // accepts two NaN values with the same bits, which == would call different.
    if (std::memcmp(x->values.data(), y->values.data(), x->values.size() * sizeof(float)) != 0) {
        return ::testing::AssertionFailure() << a << " and " << b << " differ";
    }
    return ::testing::AssertionSuccess();
}

// The shot of these tests: a roll with a push across frames 1..5, the
// translation order switched at frame 4 and transy stepping at frame 3,
// as the CSV file gives it.
constexpr char kShotCsv[] =
    "frame,rotation,transx,transy,rot_before_trans\n"
    "1,0.05,0.1,0 step,true\n"
    "3,,,0.07 step,\n"
    "4,,,,false\n"
    "5,0.55,-0.2,,\n";

// The documented value of a float between two keys: the keys' texts read
// in double, blended in double, rounded once.
float blend(double v0, double v1, double f0, double f1, double f) {
    // For the rotation of kShotCsv at frame 3, t is (3 - 1) / (5 - 1) = 0.5, the difference is 0.5
    // and the result is 0.05 + 0.25 = 0.3. The frames compared with this are checked bit for bit,
    // so the order of the operations counts: an algebraically equal form can round to another last
    // bit.
    const double t = (f - f0) / (f1 - f0);
    const double difference = v1 - v0;
    const double scaled = t * difference;
    return static_cast<float>(v0 + scaled);
}

// --set arguments with each frame's values of kShotCsv, as exact hex floats.
std::vector<std::string> shotValuesAt(int frame) {
    // Frames 1 and 5 hold the keys, so they take the key's own literal and don't depend on v0 +
    // (v1 - v0) rounding back to v1. The cells of rows 3 and 4 are blank for this column, so the
    // frames between blend straight from 1 to 5: frame 2 gets 0.05 + 0.25 * 0.5 = 0.175 here and
    // 0.1 - 0.075 = 0.025 for transx.
    const float rotation = frame == 1 ? 0.05F : frame == 5 ? 0.55F : blend(0.05, 0.55, 1, 5, frame);
    const float transx = frame == 1 ? 0.1F : frame == 5 ? -0.2F : blend(0.1, -0.2, 1, 5, frame);
    // A key marked "step" holds its value until the next key instead of blending. Frames 1 and 2
    // therefore have 0, frame 3 jumps to 0.07, and frames 4 and 5, whose cells are blank, keep
    // 0.07.
    const float transy = frame < 3 ? 0.0F : 0.07F;
    // pivotx is not a column of kShotCsv. The sequence runs that are compared with these values
    // pass --set pivotx=0.2 beside --anim, so the single runs must repeat it to describe the same
    // frame. Change it in both places or the comparisons fail.
    return {"--set", "rotation=" + floatText(rotation),
            "--set", "transx=" + floatText(transx),
            "--set", "transy=" + floatText(transy),
            "--set", std::string("rot_before_trans=") + (frame < 4 ? "true" : "false"),
            "--set", "pivotx=0.2"};
}

// The fixture supplies the two things the sequence tests share: the shot file that --anim reads,
// and the file name a frame is expected to get.
class SequenceTest : public ToolTest {
protected:
    // The file is written into the test's own folder, so it shows up in files(). A test that
    // compares folder listings has to take its first listing after this call.
    std::string shotFile() {
        const fs::path file = path("shot.csv");
        writeFile(file, kShotCsv);
        return file.string();
    }
    // This spells out what the tool should make of a pattern with "#" or "%04d": stem "t1", frame
    // 3 and "exr" give "t1.0003.exr". The buffer holds 63 characters and the terminator; snprintf
    // would cut a longer name, so stems have to stay short.
    static std::string frameName(const std::string& stem, int frame, const char* ext) {
        char name[64];
        std::snprintf(name, sizeof name, "%s.%04d.%s", stem.c_str(), frame, ext);
        return name;
    }
};

TEST_F(SequenceTest, EveryStmapFrameEqualsTheSingleFrameWithThatFramesValues) {
    const std::string shot = shotFile();
    const std::vector<std::string> size = {"--width", "61", "--height", "37"};
    // The same range runs with one thread and with three, which do not divide five frames evenly.
    // The thread count is part of the file stem ("t1", "t3"), so the second run can't overwrite
    // the frames of the first.
    for (const char* threads : {"1", "3"}) {
        SCOPED_TRACE(threads);
        const ToolRun r = run(withArgs(
            {"stmap", "--plugin", kPlugin, "--anim", shot, "--set", "pivotx=0.2", "--frames", "1-5",
             "--threads", threads, "-o", path(std::string("t") + threads + ".#.exr").string()},
            size));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");  // no progress when standard error is not a terminal
    }
    for (int frame = 1; frame <= 5; ++frame) {
        SCOPED_TRACE(frame);
        // Each frame's reference goes to the same file and replaces the one before. The ASSERT on
        // the exit code below stops the test when a run fails, so a sequence frame is not compared
        // with a reference left over from the previous pass.
        const fs::path single = path("single.exr");
        const ToolRun r =
            run(withArgs(withArgs({"stmap", "--plugin", kPlugin, "-o", single.string()}, size),
                         shotValuesAt(frame)));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(samePixels(path(frameName("t1", frame, "exr")), single));
        EXPECT_TRUE(samePixels(path(frameName("t3", frame, "exr")), single));
    }
    // The animation moves the map: the first and last frames differ.
    EXPECT_FALSE(samePixels(path("t1.0001.exr"), path("t1.0005.exr")));
}

TEST_F(SequenceTest, EveryRenderedFrameEqualsTheSingleRenderWithThatFramesValues) {
    const std::string shot = shotFile();
    // Float depth keeps the rendered values unrounded in the file, so samePixels can see
    // differences that a format with fewer bits might hide.
    const std::vector<std::string> size = {"--width", "96", "--height", "64", "--depth", "float"};
    // The sequence renders with four threads and the references below with one, so the comparison
    // also covers the split of the work. The pattern uses the "%04d" spelling of the frame number,
    // where the stmap test uses "#".
    const ToolRun r =
        run(withArgs({"render", "--plugin", kPlugin, "--anim", shot, "--set", "pivotx=0.2",
                      "--frames", "1-5", "--threads", "4", "-o", path("r.%04d.exr").string()},
                     size));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (int frame = 1; frame <= 5; ++frame) {
        SCOPED_TRACE(frame);
        const fs::path single = path("single.exr");
        const ToolRun s = run(withArgs(
            withArgs({"render", "--plugin", kPlugin, "--threads", "1", "-o", single.string()},
                     size),
            shotValuesAt(frame)));
        ASSERT_EQ(s.exitCode, 0) << s.err;
        EXPECT_TRUE(samePixels(path(frameName("r", frame, "exr")), single));
    }
    // If --anim and --set were both ignored, each frame would still equal its reference. Requiring
    // the first and last frames to differ rules that out.
    EXPECT_FALSE(samePixels(path("r.0001.exr"), path("r.0005.exr")));
}

TEST_F(SequenceTest, MatrixPrintsOneObjectPerFrameEqualToTheSingleFrames) {
    const std::string shot = shotFile();
    // The range is given out of order on purpose. The output has to follow the order written, 5
    // and then 1 to 4, and not a sorted one.
    const ToolRun r = run({"matrix", "--plugin", kPlugin, "--anim", shot, "--set", "pivotx=0.2",
                           "--frames", "5,1-4", "--format", "json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const nlohmann::json frames = nlohmann::json::parse(r.out);
    ASSERT_TRUE(frames.is_array());
    ASSERT_EQ(frames.size(), 5U);
    const int order[] = {5, 1, 2, 3, 4};
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(order[i]);
        // This is a copy, because the "frame" member is erased from it before the comparison: the
        // object printed by a run without --frames is expected to have no such member. The number
        // is checked first, so it isn't lost from the test.
        nlohmann::json object = frames[i];
        EXPECT_EQ(object["frame"], order[i]);
        object.erase("frame");
        const ToolRun s = run(
            withArgs({"matrix", "--plugin", kPlugin, "--format", "json"}, shotValuesAt(order[i])));
        ASSERT_EQ(s.exitCode, 0) << s.err;
        EXPECT_EQ(object, nlohmann::json::parse(s.out));
    }
    const ToolRun text = run({"matrix", "--plugin", kPlugin, "--anim", shot, "--frames", "2-3"});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    // rfind with position 0 can match at the very start only, so this asks whether the text begins
    // with the heading. The heading of frame 3 is searched with a newline in front, which makes it
    // the start of a line.
    EXPECT_EQ(text.out.rfind("frame 2:\n", 0), 0U);
    EXPECT_NE(text.out.find("\nframe 3:\n"), std::string::npos);
}

// The inode and modification time of each file: a rewrite through a
// temporary file and a rename gives a new inode.
std::map<std::string, std::pair<ino_t, std::int64_t>> fileIdentities(const fs::path& dir) {
    // A file whose stat call fails is left out of the map. The callers that assert the number of
    // entries would notice it.
    std::map<std::string, std::pair<ino_t, std::int64_t>> ids;
    for (const auto& entry : fs::directory_iterator(dir)) {
        struct stat st {};
        if (stat(entry.path().c_str(), &st) == 0) {
            // The modification time becomes a single count of nanoseconds, seconds * 1000000000 +
            // nanoseconds, in 64 bits. It backs up the inode number, which a file system may hand
            // out again after a file has been removed.
            ids[entry.path().filename().string()] = {
                st.st_ino, st.st_mtim.tv_nsec + st.st_mtim.tv_sec * 1000000000LL};
        }
    }
    return ids;
}

TEST_F(SequenceTest, SkipExistingWritesOnlyTheMissingFramesAndARerunWritesNothing) {
    const std::vector<std::string> args = {"stmap",
                                           "--plugin",
                                           kPlugin,
                                           "--width",
                                           "16",
                                           "--height",
                                           "8",
                                           "--frames",
                                           "1-4",
                                           "-o",
                                           path("st.#.exr").string()};
    ASSERT_EQ(run(args).exitCode, 0);
    // The folder holds the four frames and nothing else here, because this test writes no shot
    // file. That is why the number of entries can be checked directly.
    const auto before = fileIdentities(dir_);
    ASSERT_EQ(before.size(), 4U);
    fs::remove(path("st.0002.exr"));
    const ToolRun fill = run(withArgs(args, {"--skip-existing"}));
    ASSERT_EQ(fill.exitCode, 0) << fill.err;
    const auto filled = fileIdentities(dir_);
    ASSERT_EQ(filled.size(), 4U);
    // st.0002.exr is not in this list, since it was removed and has to be a new file. That it came
    // back follows from the count of four above.
    for (const char* kept : {"st.0001.exr", "st.0003.exr", "st.0004.exr"}) {
        EXPECT_EQ(filled.at(kept), before.at(kept)) << kept;
    }
    // Nothing is left to do in this run, and the thread count is raised so that the path with
    // several workers is also seen to write nothing. The folder's identities are compared as a
    // whole, which includes the frame refilled a moment ago.
    const ToolRun again = run(withArgs(args, {"--skip-existing", "--threads", "3"}));
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.out + again.err, "");
    EXPECT_EQ(fileIdentities(dir_), filled);
    // Without the flag every frame is written again.
    ASSERT_EQ(run(args).exitCode, 0);
    EXPECT_NE(fileIdentities(dir_).at("st.0001.exr"), filled.at("st.0001.exr"));
}

TEST_F(SequenceTest, AFrameFailingMidSequenceStopsTheRunNamingItAndLeavesEarlierFramesWhole) {
    // The fixture drops its rays while gain is above 2: from frame 3 on.
    const fs::path gain = path("gain.csv");
    // The rows carry no header and read as frame, parameter, value. Blending from 1 at frame 1 to
    // 5 at frame 5 makes gain equal to the frame number, so frame 2 sits at exactly 2, still not
    // above the limit, and frame 3 is the first to fail.
    writeFile(gain, "1,gain,1\n5,gain,5\n");
    const std::string faulty = kFaultyPluginDir + "/faulty_plugin_drops_rays_above_gain_2.so";
    for (const char* command : {"stmap", "render"}) {
        for (const char* threads : {"1", "4"}) {
            SCOPED_TRACE(std::string(command) + " --threads " + threads);
            const std::string stem = std::string(command) + threads;
            // The first letter tells the two commands apart: "stmap" starts with an s and writes
            // EXR, while "render" writes PNG. The same test on stem[0] builds the expected file
            // names further down.
            const char* ext = command[0] == 's' ? "exr" : "png";
            const std::string pattern = path(stem + ".#." + ext).string();
            const ToolRun r =
                run({command, "--plugin", faulty, "--anim", gain.string(), "--width", "32",
                     "--height", "24", "--frames", "1-5", "--threads", threads, "-o", pattern});
            EXPECT_EQ(r.exitCode, 2);
            // With four threads, frames 4 and 5 may be under way when frame 3 fails, and they
            // would fail as well. The message must still name the first failing frame, and the
            // next check allows a single line of error in total.
            EXPECT_EQ(r.err.rfind("zolmi-host: frame 3: ", 0), 0U) << r.err;
            EXPECT_EQ(linesOf(r.err).size(), 1U) << r.err;
            for (int frame = 1; frame <= 5; ++frame) {
                const fs::path file = path(frameName(stem, frame, ext));
                // Frames 1 and 2 must exist, and 3 to 5 must not, whatever the thread count. The
                // files that do exist are then decoded in full, so a frame cut short by the stop
                // would be caught.
                EXPECT_EQ(fs::exists(file), frame < 3) << file;
                if (frame < 3) {
                    const std::optional<Pixels> image = readImage(file);
                    ASSERT_TRUE(image);
                    EXPECT_EQ(image->width, 32);
                    EXPECT_EQ(image->height, 24);
                }
            }
        }
    }
    // Nothing but the finished frames and the keys: no temporary file.
    std::vector<std::string> expected = {"gain.csv"};
    for (const char* stem : {"render1", "render4", "stmap1", "stmap4"}) {
        for (int frame = 1; frame <= 2; ++frame) {
            expected.push_back(frameName(stem, frame, stem[0] == 's' ? "exr" : "png"));
        }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files(), expected);
}

TEST_F(SequenceTest, AFrameWithoutAnInverseRefusesTheRangeBeforeAnyFrameIsWritten) {
    // prescale reaches 0 at the last frame only; postscale passes through 0
    // at frame 3 on its way from 1 to -1, the frames either side keeping
    // their inverse.
    struct Case {
        const char* keys;
        const char* message;
    };
    // Both curves are linear over frames 1 to 5. The first runs through 1, 0.75, 0.5, 0.25 and 0,
    // the second through 1, 0.5, 0, -0.5 and -1. The second case shows that frames in the middle
    // of the range are checked too, and not just the two ends.
    const Case cases[] = {
        {"1,prescale,1\n5,prescale,0\n",
         "frame 5: the transform has no inverse on a 32 x 24 "
         "frame: prescale is 0"},
        {"1,postscale,1\n5,postscale,-1\n",
         "frame 3: the transform has no inverse on a 32 x "
         "24 frame: postscale is 0"},
    };
    for (const Case& c : cases) {
        const fs::path keys = path("keys.csv");
        writeFile(keys, c.keys);
        for (const char* command : {"stmap", "render"}) {
            for (const char* threads : {"1", "3"}) {
                SCOPED_TRACE(std::string(command) + " --threads " + threads + " " + c.keys);
                const char* ext = command[0] == 's' ? "exr" : "png";
                const std::vector<std::string> args = {
                    command,    "--plugin",    kPlugin,
                    "--anim",   keys.string(), "--width",
                    "32",       "--height",    "24",
                    "--frames", "1-5",         "--threads",
                    threads,    "-o",          path(std::string("f.#.") + ext).string()};
                const ToolRun r = run(args);
                EXPECT_EQ(r.exitCode, 2);
                EXPECT_EQ(r.out, "");
                EXPECT_EQ(r.err, std::string("zolmi-host: ") + c.message +
                                     " (--allow-degenerate renders it anyway)\n");
                // Frames 1 to 4 of the first case could be written, yet the folder still holds
                // just the keys. The range therefore has to be checked as a whole before the first
                // frame goes out.
                EXPECT_EQ(files(), std::vector<std::string>{"keys.csv"});
                const ToolRun allowed = run(withArgs(args, {"--allow-degenerate"}));
                EXPECT_EQ(allowed.exitCode, 0) << allowed.err;
                // Six files are the five frames and keys.csv. The frames are removed again below
                // because the next pass starts by expecting keys.csv alone.
                EXPECT_EQ(files().size(), 6U);
                for (int frame = 1; frame <= 5; ++frame) {
                    fs::remove(path(frameName("f", frame, ext)));
                }
            }
        }
    }
}

TEST_F(SequenceTest, AnimationsThatCannotBeUsedAreRefusedBeforeAnythingIsWritten) {
    const std::string shot = shotFile();
    const fs::path unknown = path("unknown.csv");
    writeFile(unknown, "frame,rotation\n1,0\n\n3,0.5\n# the next key is misspelt\n4,rotaton,1\n");
    const fs::path longForm = path("long.csv");
    writeFile(longForm, "1,rotation,0\n2,rotaton,1\n");
    const fs::path notANumber = path("nan.json");
    // The text value "far" sits on the third line of this JSON, so the message must give a line
    // number for JSON keys as well as for CSV rows.
    writeFile(notANumber,
              "{\"transx\": [\n  {\"frame\": 1, \"value\": 0},\n  {\"frame\": 2, "
              "\"value\": \"far\"}\n]}\n");
    // Each message is a part of the one error line, not the whole of it. The missing --frames case
    // for stmap brings its own -o without a frame place: the default added below has one, and a
    // place without --frames is itself an error, as a later case shows.
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"a parameter both ways",
         {"stmap", "--anim", shot, "--set", "rotation=0.1", "--frames", "1-5"},
         "--anim file '" + shot + "', line 1: parameter 'rotation' is also given by --set"},
        {"a row that does not fit the header",
         {"stmap", "--anim", unknown.string(), "--frames", "1-5"},
         "--anim file '" + unknown.string() +
             "', line 6: expected 2 fields as in the header, got 3"},
        {"an unknown parameter",
         {"render", "--anim", longForm.string(), "--frames", "1-5"},
         "--anim file '" + longForm.string() + "', line 2: unknown parameter 'rotaton' (known: "},
        {"a value that is not a number",
         {"matrix", "--anim", notANumber.string(), "--frames", "1-5"},
         "--anim file '" + notANumber.string() + "', line 3: the value is a text"},
        {"no frames",
         {"stmap", "--anim", shot, "-o", path("st.exr").string()},
         "--anim needs --frames"},
        {"no frames for map's points", {"map", "--anim", shot}, "--anim needs frames"},
        {"a missing file",
         {"render", "--anim", path("none.csv").string(), "--frames", "1"},
         "cannot open --anim file '" + path("none.csv").string() + "'"},
        {"frames without a place for their number",
         {"stmap", "--frames", "1-5", "-o", "st.exr"},
         "--frames 1-5 needs a place for the frame number in -o 'st.exr'"},
        {"a place without frames",
         {"render", "-o", "r.@@.png"},
         "-o 'r.@@.png' has a place for the frame number but no --frames"},
        {"a bad range", {"matrix", "--frames", "1-5x0"}, "has the step 0"},
    };
    // The listing is taken after the input files have been written, so it stands for the untouched
    // folder that each refused run must leave behind.
    const std::vector<std::string> before = files();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases leave out the options that don't matter to them. The plug-in is added to each,
        // and stmap and render get an -o pattern with a frame place unless the case brings its
        // own, so that the run is refused for the reason under test.
        std::vector<std::string> args = withArgs(c.args, {"--plugin", kPlugin});
        if (c.args[0] == "stmap" || c.args[0] == "render") {
            const bool hasOutput = std::find(c.args.begin(), c.args.end(), "-o") != c.args.end();
            if (!hasOutput) {
                args = withArgs(args, {"-o", path("out.#.exr").string()});
            }
        }
        // The point on standard input is there for the map case; the other commands get it too,
        // which keeps the loop free of special cases.
        const ToolRun r = run(args, "1 2\n");
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err.rfind("zolmi-host: ", 0), 0U) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(linesOf(r.err).size(), 1U);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(files(), before);
    }
}

TEST_F(SequenceTest, ProgressShowsFramesDoneAndTimeLeftOnATerminalOnly) {
    // script(1) gives the tool a terminal for its standard streams.
    const std::string script = "/usr/bin/script";
    if (!fs::exists(script)) {
        GTEST_SKIP() << "no " << script << " to give the tool a terminal";
    }
    const std::string command = kTool + " stmap --plugin " + kPlugin +
                                " --width 16 --height 8 --frames 1-3 -o " +
                                path("st.#.exr").string();
    // -q silences script's own messages, -e hands on the exit code of the command, -c gives the
    // command, and /dev/null receives the recording. The tool's two output streams share the
    // terminal, so progress meant for standard error turns up in shown.out.
    const ToolRun shown = runProgram(script, {"-qec", command, "/dev/null"});
    ASSERT_EQ(shown.exitCode, 0) << shown.out;
    // The carriage return makes each state overwrite the line before it. At 0/3 no time can be
    // estimated yet; after the first frame a comma and the time left follow the count.
    for (const char* state : {"\rframes 0/3", "\rframes 1/3, ", " left", "\rframes 3/3"}) {
        EXPECT_NE(shown.out.find(state), std::string::npos) << state << " in " << shown.out;
    }
    const ToolRun quiet = runProgram(script, {"-qec", command + " --quiet", "/dev/null"});
    ASSERT_EQ(quiet.exitCode, 0) << quiet.out;
    EXPECT_EQ(quiet.out.find("frames"), std::string::npos) << quiet.out;
    // Not a terminal: nothing (the other tests check standard error is empty).
    const ToolRun piped = run({"stmap", "--plugin", kPlugin, "--width", "16", "--height", "8",
                               "--frames", "1-3", "-o", path("st.#.exr").string()});
    EXPECT_EQ(piped.err, "");
}

// ---- map: tables with a frame column, y-up data -----------------------------------

std::vector<std::string> csvFields(const std::string& line) {
    // A plain split at each comma, without any quoting rules. A line with n commas gives n + 1
    // fields, so "C,-5,5,0," yields five, the last of them empty, and the tests can check that an
    // empty column is passed through.
    std::vector<std::string> fields;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t comma = line.find(',', begin);
        fields.push_back(line.substr(begin, comma == std::string::npos ? comma : comma - begin));
        if (comma == std::string::npos) {
            return fields;
        }
        begin = comma + 1;
    }
}

class MapTableTest : public SequenceTest {
protected:
    // map of the one point (x, y) with `args`, as its "x' y'" line.
    std::string mapAlone(const std::vector<std::string>& args, const std::string& x,
                         const std::string& y) {
        // The check is an EXPECT because a fatal ASSERT can't be used in a function that returns a
        // value. When the run fails, the returned text will normally fail the caller's comparison
        // as well.
        const ToolRun r = run(withArgs({"map", "--plugin", kPlugin}, args), x + " " + y + "\n");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out;
    }
};

TEST_F(MapTableTest, EachRowEqualsItsPointMappedAloneWithItsFramesValues) {
    const std::string shot = shotFile();
    // Frames out of order and repeated, the columns in an order of their own,
    // a text column with a blank and an empty one passed through.
    const std::string header = "track,x,frame,y,note";
    const fs::path table = path("tracks.csv");
    writeFile(table, header +
                         "\n# tracked on the plate\n"
                         "A,10.5,3,20.25,first\n"
                         "B,600,1,400,x y\n"
                         "C,-5,5,0,\n"
                         "A,10.5,3,21,again\n"
                         "D,320,4,240.5,z\n"
                         "E,0x1.8p4,2,7,hex\n");
    // Each mode runs with both origins, and the same options go to the table run and to the
    // single-point runs. The height of 300 is part of them because a bottom-left origin is
    // measured from the frame's height.
    for (const std::vector<std::string>& mode :
         std::vector<std::vector<std::string>>{{}, {"--batch"}, {"--inverse"}}) {
        for (const char* origin : {"top-left", "bottom-left"}) {
            const std::vector<std::string> options =
                withArgs(mode, {"--origin", origin, "--height", "300"});
            SCOPED_TRACE((mode.empty() ? std::string("single") : mode[0]) + " " + origin);
            const ToolRun r = run(withArgs({"map", "--plugin", kPlugin, "--anim", shot, "--set",
                                            "pivotx=0.2", "--format", "csv", table.string()},
                                           options));
            ASSERT_EQ(r.exitCode, 0) << r.err;
            const std::vector<std::string> lines = linesOf(r.out);
            const std::vector<std::string> input = linesOf(readFile(table));
            ASSERT_EQ(lines.size(), 7U) << r.out;
            EXPECT_EQ(lines[0], header);
            for (std::size_t i = 1; i < lines.size(); ++i) {
                // The input has a comment line below its header and the output does not, so output
                // line i belongs to input line i + 1: the first row, lines[1], comes from
                // input[2]. In the fields, 1 is x, 2 is the frame and 3 is y.
                const std::vector<std::string> in = csvFields(input[i + 1]);
                const std::vector<std::string> out = csvFields(lines[i]);
                ASSERT_EQ(out.size(), 5U) << lines[i];
                EXPECT_EQ(out[0], in[0]);
                EXPECT_EQ(out[2], in[2]);
                EXPECT_EQ(out[4], in[4]);
                // The row's own frame number picks the values for --set, and its x and y texts are
                // passed on unchanged, so the hexadecimal "0x1.8p4" takes the same road as the
                // decimals. The two mapped columns are then joined with a blank to match the line
                // of the single run.
                const std::string alone = mapAlone(
                    withArgs(withArgs(options, shotValuesAt(std::stoi(in[2]))), {}), in[1], in[3]);
                EXPECT_EQ(out[1] + " " + out[3] + "\n", alone) << lines[i];
            }
        }
    }
    // Text output keeps the columns, blank-separated.
    const ToolRun text = run({"map", "--plugin", kPlugin, "--anim", shot, table.string()});
    // Text output has no header line, so the six rows give six lines and the first already starts
    // with the track name.
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_EQ(linesOf(text.out).size(), 6U);
    EXPECT_EQ(linesOf(text.out)[0].rfind("A ", 0), 0U) << text.out;
}

TEST_F(MapTableTest, FramesMapEveryPointAtEachFrameWithAFrameColumn) {
    const std::string shot = shotFile();
    const ToolRun r = run({"map", "--plugin", kPlugin, "--anim", shot, "--set", "pivotx=0.2",
                           "--frames", "4,2", "--format", "csv"},
                          "100 50\n-3.5 700\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> lines = linesOf(r.out);
    ASSERT_EQ(lines.size(), 5U) << r.out;
    EXPECT_EQ(lines[0], "frame,x,y");
    // The points form the outer loop and the frames the inner one, in the order given to --frames:
    // both frames of the first point come before the second point, and 4 comes before 2. Two
    // points at two frames and the header make the five lines expected above.
    const struct {
        int frame;
        const char* x;
        const char* y;
    } rows[] = {{4, "100", "50"}, {2, "100", "50"}, {4, "-3.5", "700"}, {2, "-3.5", "700"}};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::vector<std::string> out = csvFields(lines[i + 1]);
        ASSERT_EQ(out.size(), 3U);
        EXPECT_EQ(out[0], std::to_string(rows[i].frame));
        EXPECT_EQ(out[1] + " " + out[2] + "\n",
                  mapAlone(shotValuesAt(rows[i].frame), rows[i].x, rows[i].y));
    }
}

TEST_F(MapTableTest, BottomLeftOriginTurnsYOnTheWayInAndOut) {
    // y-up data: the point (x, y) is (x, H - y) from the top, and its
    // mapped y comes back as H - y'.
    const std::vector<std::string> set = {"--set",      "rotation=0.3", "--set",
                                          "transy=0.1", "--height",     "240"};
    for (const std::vector<std::string>& mode :
         std::vector<std::vector<std::string>>{{}, {"--batch"}, {"--inverse"}}) {
        SCOPED_TRACE(mode.empty() ? "single" : mode[0]);
        const std::vector<MappedPoint> fromTop =
            parsePoints(mapAlone(withArgs(set, mode), "30", "0x1.4p+7"));  // y = 240 - 80
        const std::vector<MappedPoint> fromBottom = parsePoints(
            mapAlone(withArgs(withArgs(set, mode), {"--origin", "bottom-left"}), "30", "80"));
        ASSERT_EQ(fromTop.size(), 1U);
        ASSERT_EQ(fromBottom.size(), 1U);
        // x must not be touched by the choice of origin, while y must be exactly 240 - y' in
        // double arithmetic. Comparing hexadecimal texts checks the exact values and still shows
        // readable numbers when they differ.
        EXPECT_EQ(hexText(fromBottom[0].x), hexText(fromTop[0].x));
        EXPECT_EQ(hexText(fromBottom[0].y), hexText(240.0 - fromTop[0].y));
    }
    const ToolRun bad = run({"map", "--plugin", kPlugin, "--origin", "bottom"}, "1 2\n");
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(
        bad.err,
        "zolmi-host: --origin 'bottom' is not an origin (expected top-left or bottom-left)\n");
}

TEST_F(MapTableTest, TablesThatCannotBeMappedAreRefusedAtTheirLine) {
    const struct {
        const char* name;
        std::string input;
        std::vector<std::string> args;
        std::string message;
        std::size_t linesBefore;  // printed before the refusal
    } cases[] = {
        {"no y column",
         "frame,x,id\n1,2,a\n",
         {},
         "line 1: the header 'frame,x,id' has a frame column but no y column",
         0},
        {"a column twice", "frame,x,y,x\n", {}, "line 1: the header names the column 'x' twice", 0},
        {"a short row",
         "frame,x,y\n1,2,3\n1,2\n",
         {},
         "line 3: expected 3 fields 'frame,x,y', got 2",
         1},
        {"a frame that is not whole",
         "frame,x,y\n1.5,2,3\n",
         {},
         "line 2: frame '1.5' is not a whole number",
         0},
        {"a bad y", "x,y,frame\n1,two,3\n", {}, "line 2: y 'two' is not a number", 0},
        {"frames twice", "frame,x,y\n1,2,3\n", {"--frames", "1-3"}, "leave out --frames", 0},
        {"json",
         "frame,x,y\n1,2,3\n",
         {"--format", "json"},
         "a table with a frame column is written as text or csv",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun r = run(withArgs({"map", "--plugin", kPlugin}, c.args), c.input);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(linesOf(r.err).size(), 1U);
        EXPECT_EQ(linesOf(r.out).size(), c.linesBefore) << r.out;
    }
    // A second input repeats the first one's header.
    const fs::path first = path("a.csv"), second = path("b.csv"), plain = path("c.txt");
    writeFile(first, "frame,x,y\n1,2,3\n");
    // The two tables name the same columns in another order, which is enough for a refusal: a
    // later input has to repeat the first header as it stands. The single line of output checked
    // below is the row of the first file, mapped before the second was rejected.
    writeFile(second, "frame,y,x\n1,2,3\n");
    writeFile(plain, "1 2\n");
    const ToolRun other = run({"map", "--plugin", kPlugin, first.string(), second.string()});
    EXPECT_EQ(other.exitCode, 2);
    EXPECT_NE(other.err.find("line 1: expected the header 'frame,x,y' of the first input"),
              std::string::npos)
        << other.err;
    EXPECT_EQ(linesOf(other.out).size(), 1U);
    // A plain list of points comes first here, so the run has been set up without a frame column
    // and a table after it can't be joined on.
    const ToolRun mixed = run({"map", "--plugin", kPlugin, plain.string(), first.string()});
    EXPECT_EQ(mixed.exitCode, 2);
    EXPECT_NE(mixed.err.find("this input has a frame column but the first has none"),
              std::string::npos)
        << mixed.err;
}

}  // namespace
