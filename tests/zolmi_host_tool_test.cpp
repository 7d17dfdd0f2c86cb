// The host tool as a user runs it: every test starts the built zolmi-host as
// a separate process and reads what it prints, exits with and writes.

#include <fcntl.h>
#include <png.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camera_film_trans/film_trans_parameters.h"
#include "camera_film_trans/film_transform.h"
#include "tests/support/bits.h"
#include "tests/support/reference_cases.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testing_support::sameBits;

// The tool of this build, or a host built otherwise (another compiler) that
// runs the same tests against this build's plug-ins.
std::string toolUnderTest() {
    const char* other = std::getenv("ZOLMI_HOST_TOOL_UNDER_TEST");
    return other != nullptr && *other != '\0' ? other : ZOLMI_HOST_TOOL;
}

const std::string kTool = toolUnderTest();
const std::string kPlugin = ZOLMI_PLUGIN_FILE;
const std::string kHostLibrary = ZOLMI_HOST_LIBRARY_FILE;
const std::string kFaultyPluginDir = ZOLMI_FAULTY_PLUGIN_DIR;

std::string faultyPlugin(const std::string& fault) {
    return kFaultyPluginDir + "/faulty_plugin_" + fault + ".so";
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A folder of its own for each test, removed afterwards.
class ToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zolmi-host-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    fs::path path(const std::string& name) const { return dir_ / name; }

    // The names of the files in the test's folder.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Runs zolmi-host with `args` and `input` on its standard input. The
    // environment is the test's, less ZOLMI_PLUGIN_PATH, plus `env`.
    ToolRun run(const std::vector<std::string>& args, const std::string& input = "",
                const std::map<std::string, std::string>& env = {}) {
        const fs::path in = path(".stdin"), out = path(".stdout"), err = path(".stderr");
        writeFile(in, input);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        std::vector<std::string> envText;
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::strncmp(*e, "ZOLMI_PLUGIN_PATH=", 18) != 0) {
                envText.emplace_back(*e);
            }
        }
        for (const auto& [name, value] : env) {
            envText.push_back(name + "=" + value);
        }
        std::vector<char*> envp;
        for (std::string& e : envText) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        std::vector<std::string> argText{kTool};
        argText.insert(argText.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argText) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);

        pid_t pid = 0;
        ToolRun result;
        const int spawned =
            posix_spawn(&pid, kTool.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0) << "cannot start " << kTool;
        if (spawned != 0) {
            return result;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.out = readFile(out);
        result.err = readFile(err);
        fs::remove(in);
        fs::remove(out);
        fs::remove(err);
        return result;
    }

    fs::path dir_;
};

// ---- Help --------------------------------------------------------------------

TEST_F(ToolTest, HelpOfTheToolAndOfEachCommandSaysWhatItDoesWithAnExample) {
    const std::vector<std::vector<std::string>> helps = {{"--help"},
                                                         {"info", "--help"},
                                                         {"validate", "--help"},
                                                         {"map", "--help"},
                                                         {"render", "--help"}};
    for (const auto& args : helps) {
        SCOPED_TRACE(args.size() == 1 ? args[0] : args[0] + " " + args[1]);
        const ToolRun r = run(args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, "");
        const std::string usage =
            args.size() == 1 ? "usage: zolmi-host [" : "usage: zolmi-host " + args[0];
        EXPECT_EQ(r.out.rfind(usage, 0), 0U) << r.out;
        const std::size_t example = r.out.find("\nexample:\n  ");
        ASSERT_NE(example, std::string::npos) << r.out;
        const std::string command = args.size() == 1 ? "zolmi-host " : "zolmi-host " + args[0];
        EXPECT_NE(r.out.find(command, example), std::string::npos) << r.out;
    }
}

// ---- info --------------------------------------------------------------------

struct ExpectedParameter {
    const char* name;
    const char* kind;
    const char* defaultText;
    const char* description;
};

constexpr ExpectedParameter kExpectedParameters[] = {
    {"prescale", "float", "1", "The prescale that will be applied to the camera"},
    {"postscale", "float", "1", "The postScale that will be applied to the camera"},
    {"transx", "float", "0",
     "The normalized translation along x axis that will be applied to the camera"},
    {"transy", "float", "0",
     "The normalized translation along y axis that will be applied to the camera"},
    {"pivotx", "float", "0", "The rotation pivot x coordinate"},
    {"pivoty", "float", "0", "The rotation pivot y coordinate"},
    {"rotation", "float", "0", "The rotation around the pivot that will be applied to the camera"},
    {"rot_before_trans", "bool", "true",
     "If true, the rotation will be applied before the translation"},
};

TEST_F(ToolTest, InfoListsTheLibraryItsClassAndTheEightParametersInSchemaOrder) {
    const ToolRun r = run({"info", "--plugin", kPlugin});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("library      CameraFilmTransform\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("description  Camera film transform plugin for Zolmi\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("plug-in class CameraFilmTransform\n"), std::string::npos);
    EXPECT_NE(r.out.find("id          2010042200 (0x77CECF58)\n"), std::string::npos);
    EXPECT_NE(r.out.find("interfaces  2004287487 (0x7776FFFF, EXT_ZOLMI_PLUGIN), "
                         "2004287504 (0x77770010)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("parameters  8\n"), std::string::npos);

    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : linesOf(r.out)) {
        std::istringstream fields(line);
        std::string name, kind, defaultText;
        fields >> name >> kind >> defaultText;
        std::string description;
        std::getline(fields >> std::ws, description);
        if (kind == "float" || kind == "bool") {
            rows.push_back({name, kind, defaultText, description});
        }
    }
    ASSERT_EQ(rows.size(), std::size(kExpectedParameters)) << r.out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ExpectedParameter& e = kExpectedParameters[i];
        EXPECT_EQ(rows[i],
                  (std::vector<std::string>{e.name, e.kind, e.defaultText, e.description}));
    }
}

// ---- Where the plug-in comes from -------------------------------------------

TEST_F(ToolTest, PluginIsTakenFromOptionThenEnvironmentThenBesideTheTool) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        const char* expectedLibrary;
    };
    const std::string faulty = faultyPlugin("keeps_camera");
    const std::vector<Case> cases = {
        {"beside the tool", {"info"}, {}, "CameraFilmTransform"},
        {"environment, a file", {"info"}, {{"ZOLMI_PLUGIN_PATH", faulty}}, "FaultyCamera"},
        {"environment, a folder",
         {"info"},
         {{"ZOLMI_PLUGIN_PATH", fs::path(kPlugin).parent_path().string()}},
         "CameraFilmTransform"},
        {"search path: a missing file and a folder without one are skipped",
         {"info"},
         {{"ZOLMI_PLUGIN_PATH",
           path("missing.so").string() + ":" + path("").string() + ":" + faulty + ":" + kPlugin}},
         "FaultyCamera"},
        {"search path: empty entries are skipped, the first match wins",
         {"info"},
         {{"ZOLMI_PLUGIN_PATH", "::" + fs::path(kPlugin).parent_path().string() + ":" + faulty}},
         "CameraFilmTransform"},
        {"option over environment",
         {"info", "--plugin", kPlugin},
         {{"ZOLMI_PLUGIN_PATH", faulty}},
         "CameraFilmTransform"},
        {"option before the command", {"--plugin", faulty, "info"}, {}, "FaultyCamera"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun r = run(c.args, "", c.env);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out.rfind(std::string("library      ") + c.expectedLibrary + "\n", 0), 0U)
            << r.out;
    }
}

// ---- Version -------------------------------------------------------------------

TEST_F(ToolTest, VersionIsTheProjectsWithTheBuildCommitAndInfoShowsIt) {
    const std::string prefix = std::string("zolmi-host ") + ZOLMI_PROJECT_VERSION + " (commit ";
    std::string line;
    for (const char* option : {"--version", "-V"}) {
        SCOPED_TRACE(option);
        const ToolRun r = run({option});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out.rfind(prefix, 0), 0U) << r.out;
        ASSERT_GE(r.out.size(), prefix.size() + 3) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - 2), ")\n") << r.out;
        EXPECT_NE(r.out.substr(prefix.size(), r.out.size() - prefix.size() - 2), "") << r.out;
        line = r.out;
    }
    const ToolRun info = run({"info", "--plugin", kPlugin});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("\nhost         " + line), std::string::npos) << info.out;
}

// ---- validate ----------------------------------------------------------------

TEST_F(ToolTest, ValidatePassesEveryCheckOnThePlugin) {
    const ToolRun r = run({"validate", "--plugin", kPlugin});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> lines = linesOf(r.out);
    ASSERT_GE(lines.size(), 2U);
    std::vector<std::string> names;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        ASSERT_EQ(lines[i].rfind("PASS ", 0), 0U) << lines[i];
        names.push_back(lines[i].substr(5, lines[i].find(' ', 5) - 5));
    }
    EXPECT_EQ(lines.back(), std::to_string(names.size()) + " passed, 0 failed");
    for (const char* expected : {"library-descriptor",
                                 "descriptor-enumeration",
                                 "descriptor-identity",
                                 "host-registration",
                                 "instances-created-and-deleted",
                                 "host-interface",
                                 "parameters-start-at-defaults",
                                 "parameters-set-and-read-back",
                                 "parameters-refuse-wrong-kind-and-unknown-name",
                                 "frame-restores-camera",
                                 "host-frame-begin-runs-before-swap",
                                 "rays-reach-wrapped-camera",
                                 "second-frame-forwards-to-its-camera",
                                 "null-camera-at-frame-begin",
                                 "nested-frames-inner-ends-first",
                                 "nested-frames-outer-ends-first",
                                 "frame-end-without-frame-begin",
                                 "frame-begin-twice",
                                 "frame-begin-again-under-another-instance",
                                 "frame-begin-again-under-another-instance-other-ends-first",
                                 "frame-after-outer-ended-first",
                                 "frame-after-outer-ended-first-under-another-instance",
                                 "frame-end-after-host-switched-camera",
                                 "library-unloads-and-loads-again"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
    }
}

// Each faulty plug-in breaks one rule, and fails exactly the checks that its
// fault explains; every other check passes.
TEST_F(ToolTest, ValidateFailsABrokenPluginInExactlyTheChecksItsFaultExplains) {
    struct Case {
        const char* fault;
        std::vector<std::string> failingChecks;  // in the suite's order
    };
    const Case cases[] = {
        {"keeps_camera",
         {"frame-restores-camera", "second-frame-forwards-to-its-camera",
          "null-camera-at-frame-begin", "nested-frames-inner-ends-first",
          "nested-frames-outer-ends-first", "frame-begin-twice",
          "frame-begin-again-under-another-instance-other-ends-first",
          "frame-after-outer-ended-first", "frame-end-after-host-switched-camera"}},
        {"forwards_to_itself",
         {"frame-begin-twice", "frame-begin-again-under-another-instance",
          "frame-begin-again-under-another-instance-other-ends-first",
          "frame-after-outer-ended-first", "frame-after-outer-ended-first-under-another-instance"}},
        {"drops_rays",
         {"rays-reach-wrapped-camera", "second-frame-forwards-to-its-camera",
          "nested-frames-inner-ends-first", "nested-frames-outer-ends-first", "frame-begin-twice",
          "frame-begin-again-under-another-instance",
          "frame-begin-again-under-another-instance-other-ends-first",
          "frame-after-outer-ended-first", "frame-after-outer-ended-first-under-another-instance",
          "frame-end-after-host-switched-camera"}},
        {"swaps_before_host", {"host-frame-begin-runs-before-swap"}},
        {"accepts_any_parameter", {"parameters-refuse-wrong-kind-and-unknown-name"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const ToolRun r = run({"validate", "--plugin", faultyPlugin(c.fault)});
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        const std::vector<std::string> lines = linesOf(r.out);
        ASSERT_FALSE(lines.empty());
        std::vector<std::string> failed;
        int passedLines = 0;
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            if (lines[i].rfind("FAIL ", 0) == 0) {
                const std::size_t colon = lines[i].find(": ");
                ASSERT_NE(colon, std::string::npos) << "a FAIL line without a reason: " << lines[i];
                failed.push_back(lines[i].substr(5, colon - 5));
            } else {
                EXPECT_EQ(lines[i].rfind("PASS ", 0), 0U) << lines[i];
                ++passedLines;
            }
        }
        EXPECT_EQ(failed, c.failingChecks) << r.out;
        EXPECT_EQ(lines.back(), std::to_string(passedLines) + " passed, " +
                                    std::to_string(failed.size()) + " failed");
    }
}

// ---- map ---------------------------------------------------------------------

std::string hexText(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%a", value);
    return text;
}

std::string floatText(float value) {
    char text[64];
    std::snprintf(text, sizeof text, "%a", static_cast<double>(value));
    return text;
}

bool sameFloat(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// --set arguments for every parameter that differs from its default.
std::vector<std::string> setArguments(const filmtrans::FilmParams& p) {
    const filmtrans::FilmParams& d = filmtrans::kDefaultFilmParams;
    const std::pair<const char*, std::pair<float, float>> floats[] = {
        {"prescale", {p.prescale, d.prescale}}, {"postscale", {p.postscale, d.postscale}},
        {"transx", {p.transx, d.transx}},       {"transy", {p.transy, d.transy}},
        {"pivotx", {p.pivotx, d.pivotx}},       {"pivoty", {p.pivoty, d.pivoty}},
        {"rotation", {p.rotation, d.rotation}},
    };
    std::vector<std::string> args;
    for (const auto& [name, values] : floats) {
        if (!sameFloat(values.first, values.second)) {
            args.push_back("--set");
            args.push_back(std::string(name) + "=" + floatText(values.first));
        }
    }
    if ((p.rot_before_trans != 0) != (d.rot_before_trans != 0)) {
        args.push_back("--set");
        args.push_back(std::string("rot_before_trans=") +
                       (p.rot_before_trans != 0 ? "true" : "false"));
    }
    return args;
}

struct MappedPoint {
    double x;
    double y;
};

std::vector<MappedPoint> parsePoints(const std::string& text) {
    std::vector<MappedPoint> points;
    for (const std::string& line : linesOf(text)) {
        std::istringstream fields(line);
        std::string x, y, extra;
        fields >> x >> y;
        EXPECT_FALSE(fields >> extra) << "more than two fields: " << line;
        char* end = nullptr;
        const double px = std::strtod(x.c_str(), &end);
        EXPECT_EQ(*end, '\0') << line;
        const double py = std::strtod(y.c_str(), &end);
        EXPECT_EQ(*end, '\0') << line;
        points.push_back({px, py});
    }
    return points;
}

std::vector<std::string> withArgs(std::vector<std::string> base,
                                  const std::vector<std::string>& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

TEST_F(ToolTest, MapReproducesTheReferenceTableOnePointAtATimeAndInBundles) {
    for (const testing_support::ReferenceCase& c : testing_support::referenceCases()) {
        SCOPED_TRACE(c.name);
        const std::string input = hexText(c.x) + " " + hexText(c.y) + "\n";
        const ToolRun single =
            run(withArgs({"map", "--plugin", kPlugin}, setArguments(c.params)), input);
        ASSERT_EQ(single.exitCode, 0) << single.err;
        const ToolRun batch =
            run(withArgs({"map", "--plugin", kPlugin, "--batch"}, setArguments(c.params)), input);
        ASSERT_EQ(batch.exitCode, 0) << batch.err;
        const std::vector<MappedPoint> s = parsePoints(single.out);
        const std::vector<MappedPoint> b = parsePoints(batch.out);
        ASSERT_EQ(s.size(), 1U) << single.out;
        ASSERT_EQ(b.size(), 1U) << batch.out;
        EXPECT_TRUE(sameBits(c.singleX, s[0].x));
        EXPECT_TRUE(sameBits(c.singleY, s[0].y));
        EXPECT_TRUE(sameBits(c.batchX, b[0].x));
        EXPECT_TRUE(sameBits(c.batchY, b[0].y));
    }
}

TEST_F(ToolTest, MapShowsTheGroupingRowDifferingBetweenSinglePointsAndBundles) {
    const auto cases = testing_support::referenceCases();
    const auto row = std::find_if(cases.begin(), cases.end(), [](const auto& c) {
        return std::string(c.name) == "grouping differs";
    });
    ASSERT_NE(row, cases.end());
    const std::vector<std::string> args = setArguments(row->params);
    const ToolRun single = run(withArgs({"map", "--plugin", kPlugin}, args), "0 40\n");
    const ToolRun batch = run(withArgs({"map", "--plugin", kPlugin, "--batch"}, args), "0 40\n");
    EXPECT_EQ(single.out, "293.7439894676209 -166.39330625534055\n");
    EXPECT_EQ(batch.out, "293.74398946762085 -166.39330625534055\n");
}

TEST_F(ToolTest, MapSplitsLongInputIntoBundlesWithoutLosingOrReorderingPoints) {
    // 64 + 64 + 22 points: two full bundles and a short one, odd-sized.
    constexpr int kPoints = 150;
    const filmtrans::FilmParams params{1.5F, 0.8F, -0.3F, 0.2F, 0.1F, -0.2F, -0.7F, 1};
    std::vector<double> xs, ys;
    std::string input;
    for (int i = 0; i < kPoints; ++i) {
        xs.push_back(0.37 + 4.25 * i);
        ys.push_back(479.5 - 3.125 * i);
        input += hexText(xs.back()) + " " + hexText(ys.back()) + "\n";
    }
    std::vector<double> batchX(kPoints), batchY(kPoints);
    filmtrans::wrappedFromOutputBatchScalar(xs.data(), ys.data(), kPoints, 640, 480, params,
                                            batchX.data(), batchY.data());

    const ToolRun batch =
        run(withArgs({"map", "--plugin", kPlugin, "--batch"}, setArguments(params)), input);
    const ToolRun single = run(withArgs({"map", "--plugin", kPlugin}, setArguments(params)), input);
    ASSERT_EQ(batch.exitCode, 0) << batch.err;
    ASSERT_EQ(single.exitCode, 0) << single.err;
    const std::vector<MappedPoint> b = parsePoints(batch.out);
    const std::vector<MappedPoint> s = parsePoints(single.out);
    ASSERT_EQ(b.size(), static_cast<std::size_t>(kPoints));
    ASSERT_EQ(s.size(), static_cast<std::size_t>(kPoints));
    for (int i = 0; i < kPoints; ++i) {
        SCOPED_TRACE(i);
        const filmtrans::FilmPoint expected =
            filmtrans::wrappedFromOutput(xs[i], ys[i], 640, 480, params);
        EXPECT_TRUE(sameBits(batchX[i], b[i].x));
        EXPECT_TRUE(sameBits(batchY[i], b[i].y));
        EXPECT_TRUE(sameBits(expected.x, s[i].x));
        EXPECT_TRUE(sameBits(expected.y, s[i].y));
    }
}

TEST_F(ToolTest, MapHexOutputReadsBackAsTheSameDoublesAsDecimalOutput) {
    const std::string input = "100 50\n0x1.8p+6 -0x1p-3\n123.25 456.5\n1e-310 7\n";
    const std::vector<std::string> args = {"--set", "rotation=0.5", "--set", "prescale=1.5"};
    const ToolRun decimal = run(withArgs({"map", "--plugin", kPlugin}, args), input);
    const ToolRun hex = run(withArgs({"map", "--plugin", kPlugin, "--hex"}, args), input);
    ASSERT_EQ(decimal.exitCode, 0) << decimal.err;
    ASSERT_EQ(hex.exitCode, 0) << hex.err;
    EXPECT_NE(hex.out.find("0x"), std::string::npos) << hex.out;
    const std::vector<MappedPoint> d = parsePoints(decimal.out);
    const std::vector<MappedPoint> h = parsePoints(hex.out);
    ASSERT_EQ(d.size(), 4U);
    ASSERT_EQ(h.size(), 4U);
    for (std::size_t i = 0; i < d.size(); ++i) {
        EXPECT_TRUE(sameBits(d[i].x, h[i].x));
        EXPECT_TRUE(sameBits(d[i].y, h[i].y));
    }
    // The hex text read back as input maps like the points it came from.
    const ToolRun identity = run({"map", "--plugin", kPlugin, "--hex"}, hex.out);
    const ToolRun again = run({"map", "--plugin", kPlugin, "--hex"}, decimal.out);
    ASSERT_EQ(identity.exitCode, 0) << identity.err;
    EXPECT_EQ(identity.out, again.out);
}

TEST_F(ToolTest, MapUsesTheFrameSizeGiven) {
    // prescale 2 maps the origin to a quarter of the frame's size.
    const ToolRun r = run(
        {"map", "--plugin", kPlugin, "--set", "prescale=2", "--width", "1000", "--height", "200"},
        "0 0\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "250 50\n");
}

// ---- render ------------------------------------------------------------------

struct Picture {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colourType = 0;
    std::vector<std::uint8_t> rgb;

    const std::uint8_t* at(png_uint_32 x, png_uint_32 y) const {
        return rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
    }
};

// Reads an 8-bit RGB PNG with libpng; nullopt when it is not one.
std::optional<Picture> readPng(const fs::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return std::nullopt;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Picture* picture = new Picture;
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        delete picture;
        return std::nullopt;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    picture->width = png_get_image_width(png, info);
    picture->height = png_get_image_height(png, info);
    picture->bitDepth = png_get_bit_depth(png, info);
    picture->colourType = png_get_color_type(png, info);
    if (picture->bitDepth == 8 && picture->colourType == PNG_COLOR_TYPE_RGB) {
        picture->rgb.resize(static_cast<std::size_t>(picture->width) * picture->height * 3);
        for (png_uint_32 y = 0; y < picture->height; ++y) {
            png_read_row(png,
                         picture->rgb.data() + static_cast<std::size_t>(y) * picture->width * 3,
                         nullptr);
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    Picture result = std::move(*picture);
    delete picture;
    return result;
}

TEST_F(ToolTest, RenderWritesAPngOfTheRequestedSizeAndNothingElse) {
    const ToolRun r = run({"render", "--plugin", kPlugin, "--width", "97", "--height", "61",
                           "--samples", "2", "--set", "rotation=0.3", "-o", path("chart.png")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "") << "no progress bar when standard error is not a terminal";
    EXPECT_EQ(files(), std::vector<std::string>{"chart.png"});
    const std::optional<Picture> picture = readPng(path("chart.png"));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 97U);
    EXPECT_EQ(picture->height, 61U);
    EXPECT_EQ(picture->bitDepth, 8);
    EXPECT_EQ(picture->colourType, PNG_COLOR_TYPE_RGB);
}

TEST_F(ToolTest, RenderThroughThePluginDiffersFromTheRenderWithout) {
    const ToolRun with = run({"render", "--plugin", kPlugin, "--set", "rotation=0.5", "--set",
                              "pivotx=0.3", "--set", "prescale=0.8", "-o", path("with.png")});
    const ToolRun without = run({"render", "--no-plugin", "-o", path("without.png")});
    ASSERT_EQ(with.exitCode, 0) << with.err;
    ASSERT_EQ(without.exitCode, 0) << without.err;
    const std::optional<Picture> a = readPng(path("with.png"));
    const std::optional<Picture> b = readPng(path("without.png"));
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->rgb.size(), b->rgb.size());
    std::size_t differing = 0;
    for (std::size_t p = 0; p < a->rgb.size(); p += 3) {
        differing += std::memcmp(&a->rgb[p], &b->rgb[p], 3) != 0 ? 1 : 0;
    }
    // A turn of half a radian moves most of the chart.
    EXPECT_GT(differing, a->rgb.size() / 3 / 2);
}

// The centre of the chart's red centre mark, in pixels: the mean of the
// pixels of its exact colour.
std::optional<std::pair<double, double>> centreMark(const Picture& picture) {
    double sumX = 0, sumY = 0;
    std::size_t count = 0;
    for (png_uint_32 y = 0; y < picture.height; ++y) {
        for (png_uint_32 x = 0; x < picture.width; ++x) {
            const std::uint8_t* p = picture.at(x, y);
            if (p[0] == 217 && p[1] == 20 && p[2] == 20) {
                sumX += x + 0.5;
                sumY += y + 0.5;
                ++count;
            }
        }
    }
    if (count == 0) {
        return std::nullopt;
    }
    return std::make_pair(sumX / count, sumY / count);
}

TEST_F(ToolTest, RenderMovesThePictureOppositeToTheSampledTranslation) {
    struct Case {
        std::vector<std::string> args;
        double markX;
        double markY;
    };
    // transx 0.5 samples half a half-width (160 pixels) to the right, so the
    // chart moves left; transy 0.25 samples 80 pixels up, so it moves down.
    const std::vector<Case> cases = {
        {{"--no-plugin"}, 320, 240},
        {{"--plugin", kPlugin}, 320, 240},
        {{"--plugin", kPlugin, "--set", "transx=0.5"}, 160, 240},
        {{"--plugin", kPlugin, "--set", "transx=0.5", "--set", "transy=0.25"}, 160, 320},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const ToolRun r = run(withArgs(withArgs({"render"}, c.args), {"-o", path("t.png")}));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::optional<Picture> picture = readPng(path("t.png"));
        ASSERT_TRUE(picture);
        const auto mark = centreMark(*picture);
        ASSERT_TRUE(mark);
        EXPECT_NEAR(mark->first, c.markX, 1.0);
        EXPECT_NEAR(mark->second, c.markY, 1.0);
    }
}

TEST_F(ToolTest, RenderShowsEachCornerOfTheChartWhereTheTransformPutsIt) {
    struct Probe {
        png_uint_32 x;
        png_uint_32 y;
        std::array<std::uint8_t, 3> colour;
    };
    // The corner triangles' colours; each probe sits 12 pixels inside one.
    const std::array<std::uint8_t, 3> topLeft{217, 38, 38}, topRight{26, 153, 38},
        bottomLeft{38, 77, 217}, bottomRight{230, 140, 13};
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<Probe> probes;
    };
    const std::vector<Case> cases = {
        {"upright without the plug-in",
         {"--no-plugin"},
         {{38, 31, topLeft}, {601, 31, topRight}, {38, 448, bottomLeft}, {601, 448, bottomRight}}},
        {"half a turn",
         {"--plugin", kPlugin, "--set", "rotation=3.14159265"},
         {{38, 31, bottomRight}, {601, 31, bottomLeft}, {38, 448, topRight}, {601, 448, topLeft}}},
        // A positive angle turns the sampled position anticlockwise, so the
        // picture turns clockwise: the top-left corner goes to the top right.
        {"a quarter turn of a square image",
         {"--plugin", kPlugin, "--set", "rotation=1.57079633", "--width", "480"},
         {{393, 31, topLeft}, {393, 448, topRight}, {86, 31, bottomLeft}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun r = run(withArgs(withArgs({"render"}, c.args), {"-o", path("c.png")}));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::optional<Picture> picture = readPng(path("c.png"));
        ASSERT_TRUE(picture);
        for (const Probe& p : c.probes) {
            const std::uint8_t* seen = picture->at(p.x, p.y);
            EXPECT_EQ((std::array<std::uint8_t, 3>{seen[0], seen[1], seen[2]}), p.colour)
                << "at (" << p.x << ", " << p.y << ")";
        }
    }
}

TEST_F(ToolTest, RenderGivesTheSameImageWithOneThreadOrMany) {
    const std::vector<std::string> common = {"render",        "--plugin",  kPlugin, "--set",
                                             "rotation=-0.6", "--samples", "3",     "--width",
                                             "203",           "--height",  "117"};
    const ToolRun one = run(withArgs(common, {"--threads", "1", "-o", path("one.png")}));
    const ToolRun many = run(withArgs(common, {"--threads", "7", "-o", path("many.png")}));
    ASSERT_EQ(one.exitCode, 0) << one.err;
    ASSERT_EQ(many.exitCode, 0) << many.err;
    const std::optional<Picture> a = readPng(path("one.png"));
    const std::optional<Picture> b = readPng(path("many.png"));
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->rgb == b->rgb);
}

TEST_F(ToolTest, RenderReplacesAnExistingFileWhole) {
    writeFile(path("old.png"), "not a picture");
    const ToolRun r =
        run({"render", "--no-plugin", "--width", "8", "--height", "6", "-o", path("old.png")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::optional<Picture> picture = readPng(path("old.png"));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 8U);
    EXPECT_EQ(files(), std::vector<std::string>{"old.png"});
}

// ---- Bad input -----------------------------------------------------------------

struct BadInput {
    const char* what;
    std::vector<std::string> args;  // {out}, {dir}, {text}, {missing} are replaced
    std::string input;
    const char* expectedError;  // part of the one line on standard error
    std::map<std::string, std::string> env = {};
};

TEST_F(ToolTest, EveryBadInputGivesOneLineOnStandardErrorAndWritesNothing) {
    const std::string known =
        "(known: prescale, postscale, transx, transy, pivotx, pivoty, rotation, rot_before_trans)";
    const std::vector<BadInput> cases = {
        {"unknown parameter",
         {"map", "--set", "rotaton=1"},
         "1 2\n",
         "unknown parameter 'rotaton' "},
        {"unknown parameter, render",
         {"render", "--set", "scale=2", "-o", "{out}"},
         "",
         "unknown parameter 'scale' "},
        {"malformed number",
         {"map", "--set", "rotation=0.5x"},
         "1 2\n",
         "malformed number '0.5x' for parameter 'rotation'"},
        {"float parameter given a boolean",
         {"map", "--set", "rotation=true"},
         "1 2\n",
         "malformed number 'true' for parameter 'rotation'"},
        {"boolean parameter given a number",
         {"map", "--set", "rot_before_trans=0.5"},
         "1 2\n",
         "malformed boolean '0.5' for parameter 'rot_before_trans'"},
        {"parameter value too large",
         {"map", "--set", "prescale=1e39"},
         "1 2\n",
         "number '1e39' for parameter 'prescale' is out of range"},
        {"--set without a value", {"map", "--set", "rotation"}, "1 2\n", "expected NAME=VALUE"},
        {"--set with --no-plugin",
         {"render", "--no-plugin", "--set", "rotation=1", "-o", "{out}"},
         "",
         "--set has no effect with --no-plugin"},
        {"input line not a number",
         {"map"},
         "1 2\n3 four\n",
         "standard input, line 2: y 'four' is not a number"},
        {"input line with one number", {"map"}, "1\n", "line 1: expected two numbers 'x y', got 1"},
        {"input line with three numbers", {"map"}, "1 2 3\n", "line 1: expected two numbers"},
        {"empty input line",
         {"map"},
         "1 2\n\n3 4\n",
         "line 2: expected two numbers 'x y', got an "
         "empty line"},
        {"input number too large", {"map"}, "1e999 2\n", "line 1: x '1e999' is too large"},
        {"input number with trailing text",
         {"map", "--batch"},
         "0x1p3z 2\n",
         "line 1: x '0x1p3z' is not a number"},
        {"width zero", {"render", "--width", "0", "-o", "{out}"}, "", "--width 0 is out of range"},
        {"width negative",
         {"render", "--width", "-3", "-o", "{out}"},
         "",
         "--width -3 is out of range"},
        {"width too large for memory",
         {"render", "--width", "99999999", "-o", "{out}"},
         "",
         "a 99999999 x 480 image needs 134.1 GiB of memory"},
        {"width beyond any integer",
         {"render", "--width", "99999999999999999999", "-o", "{out}"},
         "",
         "is out of range"},
        {"width not a number",
         {"render", "--width", "wide", "-o", "{out}"},
         "",
         "--width 'wide' is not a whole number"},
        {"height zero",
         {"render", "--height", "0", "-o", "{out}"},
         "",
         "--height 0 is out of range"},
        {"height negative, map", {"map", "--height", "-1"}, "1 2\n", "--height -1 is out of range"},
        {"samples zero",
         {"render", "--samples", "0", "-o", "{out}"},
         "",
         "--samples 0 is out of range"},
        {"threads zero",
         {"render", "--threads", "0", "-o", "{out}"},
         "",
         "--threads 0 is out of range"},
        {"missing plug-in file", {"info", "--plugin", "{missing}"}, "", "cannot read plug-in '"},
        {"missing plug-in file, render",
         {"render", "--plugin", "{missing}", "-o", "{out}"},
         "",
         "No such file or directory"},
        {"missing plug-in from the environment",
         {"validate"},
         "",
         "cannot read plug-in '",
         {{"ZOLMI_PLUGIN_PATH", "{missing}"}}},
        {"no entry of the plug-in search path holds a plug-in",
         {"info"},
         "",
         "no entry of ZOLMI_PLUGIN_PATH holds one (searched '",
         {{"ZOLMI_PLUGIN_PATH", "{missing}:{dir}"}}},
        {"plug-in path is a folder", {"validate", "--plugin", "{dir}"}, "", "is a folder"},
        {"text file as plug-in",
         {"validate", "--plugin", "{text}"},
         "",
         "is not a plug-in library: the loader refused it"},
        {"library without getLibDesc",
         {"map", "--plugin", kHostLibrary},
         "1 2\n",
         "is not a plug-in library: it does not export getLibDesc"},
        {"output folder missing",
         {"render", "-o", "{dir}/no/such/folder/out.png"},
         "",
         "No such file or directory"},
        {"output below a file", {"render", "-o", "{text}/out.png"}, "", "Not a directory"},
        {"output is a folder", {"render", "-o", "{dir}"}, "", "it is a folder"},
        {"unknown command", {"frobnicate"}, "", "unknown command 'frobnicate'"},
        {"no command", {}, "", "no command given"},
        {"unknown option", {"map", "--wdth", "3"}, "", "unknown option '--wdth' for 'map' (known:"},
        {"option without its value", {"render", "--width"}, "", "option '--width' needs a value"},
        {"flag given a value", {"map", "--batch=yes"}, "", "option '--batch' takes no value"},
        {"option given twice",
         {"map", "--width", "3", "--width", "4"},
         "",
         "option '--width' given twice"},
        {"stray argument", {"info", "extra"}, "", "unexpected argument 'extra' for 'info'"},
    };
    writeFile(path("notes.txt"), "not a library\n");
    const std::vector<std::string> before = files();
    for (const BadInput& c : cases) {
        SCOPED_TRACE(c.what);
        const auto fill = [&](std::string text) {
            const std::pair<const char*, std::string> slots[] = {
                {"{out}", path("out.png").string()},
                {"{dir}", dir_.string()},
                {"{text}", path("notes.txt").string()},
                {"{missing}", path("missing.so").string()},
            };
            for (const auto& [slot, value] : slots) {
                for (std::size_t at; (at = text.find(slot)) != std::string::npos;) {
                    text.replace(at, std::strlen(slot), value);
                }
            }
            return text;
        };
        std::vector<std::string> args;
        for (const std::string& a : c.args) {
            args.push_back(fill(a));
        }
        // The built plug-in, as the tool's leading option, unless the case
        // names one of its own.
        const bool namesPlugin = std::find(args.begin(), args.end(), "--plugin") != args.end() ||
                                 std::find(args.begin(), args.end(), "--no-plugin") != args.end() ||
                                 !c.env.empty();
        if (!namesPlugin) {
            args.insert(args.begin(), {"--plugin", kPlugin});
        }
        std::map<std::string, std::string> env;
        for (const auto& [name, value] : c.env) {
            env[name] = fill(value);
        }
        const ToolRun r = run(args, c.input, env);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "") << "nothing may be printed on standard output";
        EXPECT_EQ(r.err.rfind("zolmi-host: ", 0), 0U) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(!r.err.empty() && r.err.back() == '\n') << r.err;
        EXPECT_NE(r.err.find(c.expectedError), std::string::npos) << r.err;
        EXPECT_EQ(files(), before) << "a bad run left a file behind";
    }
    // The unknown-parameter message lists the known names in schema order.
    const ToolRun r = run({"map", "--plugin", kPlugin, "--set", "rotaton=1"}, "1 2\n");
    EXPECT_EQ(r.err, "zolmi-host: unknown parameter 'rotaton' " + known + "\n");
}

}  // namespace
