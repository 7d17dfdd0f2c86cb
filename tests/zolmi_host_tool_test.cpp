// The host tool as a user runs it: every test starts the built zolmi-host as
// a separate process and reads what it prints, exits with and writes.

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "camera_film_trans/film_trans_parameters.h"
#include "camera_film_trans/film_transform.h"
#include "tests/support/bits.h"
#include "tests/support/reference_cases.h"
#include "tests/support/tool_process.h"

namespace {

using namespace tool_process;
using testing_support::sameBits;

// A real shared library that exports no getLibDesc. The bad-input cases pass it as a plug-in to
// reach the refusal that comes after the loader has accepted a file.
const std::string kHostLibrary = ZOLMI_HOST_LIBRARY_FILE;
const std::string kFaultyPluginDir = ZOLMI_FAULTY_PLUGIN_DIR;

// Builds the path of one fixture library from the name of its fault: "drops_rays" gives
// faulty_plugin_drops_rays.so in the fixture folder.
std::string faultyPlugin(const std::string& fault) {
    return kFaultyPluginDir + "/faulty_plugin_" + fault + ".so";
}

// ---- Help --------------------------------------------------------------------

TEST_F(ToolTest, HelpOfTheToolAndOfEachCommandSaysWhatItDoesWithAnExample) {
    const std::vector<std::vector<std::string>> helps = {
        {"--help"},           {"info", "--help"},  {"validate", "--help"}, {"map", "--help"},
        {"render", "--help"}, {"stmap", "--help"}, {"matrix", "--help"}};
    for (const auto& args : helps) {
        // The trace shows the arguments of the current case, so a failure in this loop can be
        // placed. The option alone is the tool's own help; two arguments are the help of one
        // command.
        SCOPED_TRACE(args.size() == 1 ? args[0] : args[0] + " " + args[1]);
        const ToolRun r = run(args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, "");
        // The tool's usage goes on with a bracket and a command's usage with the command's name,
        // so a command that printed the general help would fail here.
        const std::string usage =
            args.size() == 1 ? "usage: zolmi-host [" : "usage: zolmi-host " + args[0];
        EXPECT_EQ(r.out.rfind(usage, 0), 0U) << r.out;
        // The position is kept because the command is searched from there onward. Searching the
        // whole text would already be satisfied by the usage line at the top.
        const std::size_t example = r.out.find("\nexample:\n  ");
        ASSERT_NE(example, std::string::npos) << r.out;
        const std::string command = args.size() == 1 ? "zolmi-host " : "zolmi-host " + args[0];
        EXPECT_NE(r.out.find(command, example), std::string::npos) << r.out;
    }
}

// ---- The command line ------------------------------------------------------------

// Each slip a user makes on the command line is named for what it is, on one
// line, before anything is loaded or written.
TEST_F(ToolTest, MisreadCommandLinesAreNamedForWhatTheyAre) {
    // A valid output path in the test's folder. Many cases pass it so that the slip under test is
    // the one thing wrong, and the empty folder checked at the end of the loop shows that it was
    // never opened.
    const std::string out = path("a.png").string();
    struct Case {
        std::vector<std::string> args;
        std::string error;  // the whole line, without "zolmi-host: "
    };
    // Some pairs differ in one detail. "--width -o" is read as an option that lacks its value,
    // while "--width=-o" takes "-o" as the value and fails as a number. "--widht" is close enough
    // to a known name to get a suggestion, and "--frobnicate" gets the list of known options
    // instead.
    const std::vector<Case> cases = {
        {{"render", "--set", "rotation", "0.5", "-o", out},
         "option '--set' needs NAME=VALUE, got 'rotation' (missing '='; did you mean --set "
         "rotation=0.5?)"},
        {{"render", "--set", "rotation"},
         "option '--set' needs NAME=VALUE, got 'rotation' (missing '='; e.g. --set rotation=0.5)"},
        {{"render", "--set", "=0.5"},
         "option '--set' needs NAME=VALUE, got '=0.5' (no name before '=')"},
        {{"render", "--width", "-o", out},
         "option '--width' needs a value (--width W); '-o' after it is an option, not its value"},
        {{"map", "--format", "--hex"},
         "option '--format' needs a value (--format FORMAT); '--hex' after it is an option, not "
         "its value"},
        {{"render", "--width=-o", "-o", out},
         "--width '-o' is not a whole number (expected a whole number from 1 to 2147483647)"},
        {{"render", "--widht", "3"},
         "unknown option '--widht' for 'render'; did you mean '--width'?"},
        {{"stmap", "-width", "3"}, "unknown option '-width' for 'stmap'; did you mean '--width'?"},
        {{"map", "--frobnicate"},
         "unknown option '--frobnicate' for 'map' (known: --plugin, --set, --width, --height, "
         "--batch, --inverse, --hex, --format, --origin, --anim, --frames)"},
        {{"info", "--frames", "1-3"},
         "option '--frames' does not apply to 'info' (map, render, stmap and matrix take it)"},
        {{"valdate"}, "unknown command 'valdate'; did you mean 'validate'?"},
        {{"help", "redner"}, "unknown command 'redner'; did you mean 'render'?"},
        {{"frobnicate"},
         "unknown command 'frobnicate' (expected one of: info, validate, map, render, stmap, "
         "matrix)"},
        {{"help", "--format"}, "option '--format' needs a value (help --format json)"},
        {{"help", "--format", "xml"}, "--format 'xml' is not a help format (expected json)"},
        {{"--quiet"},
         "no command given (expected one of: info, validate, map, render, stmap, matrix; see "
         "'zolmi-host --help')"},
        {{"help", "render", "map"},
         "help takes one command, got 'map' after 'render' (zolmi-host help COMMAND)"},
        {{"-v", "info"},
         "option '-v' does not apply to 'info' (validate, render and stmap take it)"},
        {{"map", "--quiet"},
         "option '--quiet' does not apply to 'map' (validate, render and stmap take it)"},
        {{"--width", "3", "map"},
         "option '--width' goes after the command (zolmi-host COMMAND --width ...); only "
         "--plugin, --quiet and --verbose may come before it"},
        {{"render", "-q", "--verbose", "-o", out},
         "--quiet and --verbose ask for opposite things; give one of them"},
        {{"validate", "--verbose", "--format", "junit"},
         "--verbose applies to the text report; --format junit reports every check with its "
         "time"},
        {{"--quiet", "validate", "--list"},
         "--quiet does not apply to --list, which prints check names only"},
        {{"validate", "--format", "jsn"},
         "--format 'jsn' is not a format (expected text, json or junit); did you mean 'json'?"},
        {{"render", "--set", "rotaton=1", "-o", out},
         "unknown parameter 'rotaton' (known: prescale, postscale, transx, transy, pivotx, "
         "pivoty, rotation, rot_before_trans); did you mean 'rotation'?"},
        {{"render", "--samples", "17", "-o", out},
         "--samples 17 is out of range (expected a whole number from 1 to 16)"},
    };
    for (const Case& c : cases) {
        // The plug-in is given before the command word in each case. The arguments of the case
        // follow, so cases that start with an option, such as "-v info", also test what may stand
        // before a command.
        std::vector<std::string> args = {"--plugin", kPlugin};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string shown;
        for (const std::string& a : c.args) {
            shown += a + " ";
        }
        SCOPED_TRACE(shown);
        const ToolRun r = run(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        // The whole of standard error is compared, not a part of it. This fixes the wording, the
        // prefix and the fact that a single line is printed.
        EXPECT_EQ(r.err, "zolmi-host: " + c.error + "\n");
        EXPECT_EQ(files(), std::vector<std::string>{});
    }
}

TEST_F(ToolTest, HelpCommandPrintsWhatHelpOptionsPrint) {
    const ToolRun tool = run({"--help"});
    EXPECT_EQ(run({"help"}).out, tool.out);
    EXPECT_NE(tool.out.find("\ncommands:\n  info "), std::string::npos) << tool.out;
    for (const char* command : {"info", "validate", "map", "render", "stmap", "matrix"}) {
        SCOPED_TRACE(command);
        const ToolRun direct = run({command, "--help"});
        const ToolRun viaHelp = run({"help", command});
        EXPECT_EQ(viaHelp.exitCode, 0);
        EXPECT_EQ(viaHelp.err, "");
        EXPECT_EQ(viaHelp.out, direct.out);
        // Without this check, a "help" that ignored its argument, together with a "--help" that
        // ignored its command, would pass, since both would print the same general text.
        EXPECT_NE(viaHelp.out, tool.out);
        EXPECT_EQ(viaHelp.out.rfind(std::string("usage: zolmi-host ") + command + " [", 0), 0U);
    }
}

// The tables the manual page and the completion are written from are the
// ones the parser reads: each option they list is taken, with its range.
TEST_F(ToolTest, HelpTablesAreTheOptionsTheParserTakes) {
    const ToolRun r = run({"help", "--format", "json"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const nlohmann::json table = nlohmann::json::parse(r.out);
    // The names are collected in the order of the JSON table and compared at the end, so a command
    // that is missing, added or moved in the table is noticed even when its options are right.
    std::vector<std::string> commands;
    for (const nlohmann::json& command : table.at("commands")) {
        const std::string name = command.at("name");
        commands.push_back(name);
        const std::string help = run({name, "--help"}).out;
        for (const nlohmann::json& option : command.at("options")) {
            const std::string first = option.at("names").at(0);
            SCOPED_TRACE(name + " " + first);
            // The first name in the table is the one that messages use. When there is a second,
            // the help line shows the second in front, then a comma and the first. The leading
            // newline and the two blanks tie the match to the start of an option's line.
            EXPECT_NE(help.find("\n  " +
                                std::string(option.at("names").size() > 1
                                                ? option.at("names").at(1).get<std::string>() + ", "
                                                : "") +
                                first),
                      std::string::npos)
                << help;
            if (option.at("kind") != "count") {
                continue;
            }
            // One past the top of its range is refused by name, for every
            // command that takes the option.
            const std::int64_t over = option.at("max").get<std::int64_t>() + 1;
            // The option is the sole argument after the command, so the range has to be reported
            // even though nothing else has been given.
            const ToolRun refused = run({"--plugin", kPlugin, name, first, std::to_string(over)});
            EXPECT_EQ(refused.exitCode, 2);
            EXPECT_NE(refused.err.find(first + " " + std::to_string(over) + " is out of range"),
                      std::string::npos)
                << refused.err;
        }
    }
    EXPECT_EQ(commands,
              (std::vector<std::string>{"info", "validate", "map", "render", "stmap", "matrix"}));
}

// --quiet leaves validate's failures and counts; --verbose adds each check's
// time, and the run's. Before the command word they mean the same.
TEST_F(ToolTest, ValidateQuietKeepsTheFailuresAndVerboseAddsTheTimes) {
    const std::vector<std::string> base = {"--plugin", faultyPlugin("accepts_any_parameter"),
                                           "validate", "--timeout", "10"};
    // The plain run is the reference: what --quiet and --verbose print is worked out from its
    // lines rather than written down here.
    const ToolRun full = run(base);
    ASSERT_EQ(full.exitCode, 1) << full.out << full.err;
    const std::vector<std::string> lines = linesOf(full.out);
    std::vector<std::string> failures;
    for (const std::string& line : lines) {
        // Kept are the FAIL lines and the last line, which holds the counts. The size check below
        // asks for at least two lines, so that a report without any failure can't make the
        // comparison with --quiet trivial.
        if (line.rfind("FAIL ", 0) == 0 || line == lines.back()) {
            failures.push_back(line);
        }
    }
    ASSERT_GE(failures.size(), 2U) << full.out;
    // Three ways to ask for the same thing: the long option, the short one, and the short one in
    // front of the command word. Each must give the same lines.
    for (const std::vector<std::string>& quiet :
         {withArgs(base, {"--quiet"}), withArgs(base, {"-q"}),
          std::vector<std::string>{"-q", "--plugin", faultyPlugin("accepts_any_parameter"),
                                   "validate", "--timeout", "10"}}) {
        const ToolRun r = run(quiet);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(linesOf(r.out), failures);
    }
    const ToolRun verbose = run(withArgs(base, {"--verbose"}));
    EXPECT_EQ(verbose.exitCode, 1) << verbose.err;
    const std::vector<std::string> timed = linesOf(verbose.out);
    ASSERT_EQ(timed.size(), lines.size()) << verbose.out;
    const std::regex seconds(R"( \[[0-9]+\.[0-9]{3} s\]$)");
    // Taking the time off the end of a verbose line must give back the plain line, and the time
    // has to be there in the first place. The pattern wants three decimals, as in " [0.012 s]",
    // and is anchored at the end of the line, so brackets inside a reason are left alone.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(std::regex_replace(timed[i], seconds, ""), lines[i]);
        EXPECT_TRUE(std::regex_search(timed[i], seconds)) << timed[i];
    }
}

// --verbose names every file as it is written, terminal or not; without it
// a run that is not on a terminal prints nothing on standard error.
TEST_F(ToolTest, RenderAndStmapVerboseNameEachFileWritten) {
    const std::string chart = path("chart.#.png").string();
    // One thread makes the frames finish in order, which lets the three "wrote" lines be compared
    // as one fixed text.
    const ToolRun render = run({"--plugin", kPlugin, "-v", "render", "--width", "16", "--height",
                                "12", "--frames", "1-3", "--threads", "1", "-o", chart});
    EXPECT_EQ(render.exitCode, 0) << render.err;
    EXPECT_EQ(render.err, "wrote " + path("chart.0001.png").string() + "\nwrote " +
                              path("chart.0002.png").string() + "\nwrote " +
                              path("chart.0003.png").string() + "\n");
    const std::string stmap = path("map.exr").string();
    const ToolRun verbose = run(
        {"stmap", "--plugin", kPlugin, "--width", "8", "--height", "8", "--verbose", "-o", stmap});
    EXPECT_EQ(verbose.exitCode, 0) << verbose.err;
    EXPECT_EQ(verbose.err, "wrote " + stmap + "\n");
    // The same kind of run without --verbose. Standard error is a pipe here and not a terminal, so
    // neither file names nor progress may appear.
    const ToolRun quiet = run({"stmap", "--plugin", kPlugin, "--width", "8", "--height", "8", "-o",
                               path("quiet.exr").string()});
    EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
}

// ---- info --------------------------------------------------------------------

struct ExpectedParameter {
    const char* name;
    const char* kind;
    const char* defaultText;
    const char* description;
};

// The order is part of the expectation: both info tests compare by index, so a parameter that
// changes places fails them just as a changed text does.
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
    // An interface that has a known name is printed with it, and one without is printed by number
    // alone. The JSON form shows the same two cases as a name and as null.
    EXPECT_NE(r.out.find("interfaces  2004287487 (0x7776FFFF, EXT_ZOLMI_PLUGIN), "
                         "2004287504 (0x77770010)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("parameters  8\n"), std::string::npos);

    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : linesOf(r.out)) {
        // The first three words of a line are the name, the kind and the default, and the rest of
        // the line after the blanks is the description. Lines of the report that are not about
        // parameters go through this too; they drop out because their second word is neither
        // "float" nor "bool".
        std::istringstream fields(line);
        std::string name, kind, defaultText;
        fields >> name >> kind >> defaultText;
        std::string description;
        std::getline(fields >> std::ws, description);
        if (kind == "float" || kind == "bool") {
            rows.push_back({name, kind, defaultText, description});
        }
    }
    // The number of rows is asserted first, since the loop below uses the row index for the
    // expected table as well.
    ASSERT_EQ(rows.size(), std::size(kExpectedParameters)) << r.out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ExpectedParameter& e = kExpectedParameters[i];
        EXPECT_EQ(rows[i],
                  (std::vector<std::string>{e.name, e.kind, e.defaultText, e.description}));
    }
}

// info --format json gives what the text form gives, read back by
// nlohmann-json: the library's lines, each class's id and interfaces, and
// the parameters in schema order with their kinds, typed defaults and
// descriptions. A plug-in's hostile texts are escaped as the text form
// escapes them.
TEST_F(ToolTest, InfoAsJsonGivesWhatTheTextFormGives) {
    const ToolRun text = run({"info", "--plugin", kPlugin});
    const ToolRun json = run({"info", "--format", "json", "--plugin", kPlugin});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.err, "");
    // Asking for text by name must be the same as giving no format at all.
    EXPECT_EQ(run({"info", "--format", "text", "--plugin", kPlugin}).out, text.out);
    const nlohmann::json info = nlohmann::json::parse(json.out);
    EXPECT_EQ(info.at("format_version"), 1);
    for (const char* field : {"library", "description", "file", "host"}) {
        SCOPED_TRACE(field);
        // The text form pads its labels to 13 columns, so the blanks are worked out from the
        // label: "library" takes 6, "file" takes 9. The value from the JSON is put behind them and
        // looked for as a line of the text form.
        EXPECT_NE(text.out.find(std::string(field) + std::string(13 - std::strlen(field), ' ') +
                                info.at(field).get<std::string>() + "\n"),
                  std::string::npos)
            << text.out;
    }
    ASSERT_EQ(info.at("classes").size(), 1U);
    const nlohmann::json& cls = info.at("classes").at(0);
    EXPECT_EQ(cls.at("name"), "CameraFilmTransform");
    EXPECT_EQ(cls.at("id"), 2010042200U);
    EXPECT_EQ(cls.at("interfaces"),
              nlohmann::json::parse(R"([{"id": 2004287487, "name": "EXT_ZOLMI_PLUGIN"},
                                        {"id": 2004287504, "name": null}])"));
    ASSERT_EQ(cls.at("parameters").size(), std::size(kExpectedParameters));
    for (std::size_t i = 0; i < std::size(kExpectedParameters); ++i) {
        const ExpectedParameter& e = kExpectedParameters[i];
        const nlohmann::json& p = cls.at("parameters").at(i);
        SCOPED_TRACE(e.name);
        EXPECT_EQ(p.at("name"), e.name);
        EXPECT_EQ(p.at("kind"), e.kind);
        // The default must have the type that fits its kind: the text "true" becomes a JSON
        // boolean, and "1" a number. nlohmann-json compares numbers by value, so 1 and 1.0 count
        // as equal.
        EXPECT_EQ(p.at("default"), std::string(e.kind) == "bool"
                                       ? nlohmann::json(std::string(e.defaultText) == "true")
                                       : nlohmann::json(std::stod(e.defaultText)));
        EXPECT_EQ(p.at("description"), e.description);
    }

    const ToolRun hostile =
        run({"info", "--format", "json", "--plugin", faultyPlugin("hostile_text")});
    ASSERT_EQ(hostile.exitCode, 0) << hostile.err;
    const ToolRun hostileText = run({"info", "--plugin", faultyPlugin("hostile_text")});
    // The parser has already undone the escapes of the JSON itself. If an escape byte were still
    // in the name now, the tool would have passed it on; instead it must have been turned into
    // visible characters first, the same ones that the text form prints.
    const std::string name =
        nlohmann::json::parse(hostile.out).at("classes").at(0).at("name").get<std::string>();
    EXPECT_EQ(name.find('\x1b'), std::string::npos) << name;
    EXPECT_NE(hostileText.out.find("plug-in class " + name + "\n"), std::string::npos)
        << hostileText.out << name;
}

// ---- Where the plug-in comes from -------------------------------------------

TEST_F(ToolTest, PluginIsTakenFromOptionThenEnvironmentThenBesideTheTool) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        const char* expectedLibrary;
    };
    // This fixture calls itself FaultyCamera while the real plug-in is CameraFilmTransform, so the
    // first line of info shows which of the two was loaded.
    const std::string faulty = faultyPlugin("keeps_camera");
    // The search-path cases put both libraries on one path, separated by colons, with the wanted
    // one first. A missing file, a folder with no plug-in in it and empty entries ahead of it must
    // be passed over without ending the search.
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
        // The environment is passed for this run alone, so a case without ZOLMI_PLUGIN_PATH checks
        // the place beside the tool.
        const ToolRun r = run(c.args, "", c.env);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out.rfind(std::string("library      ") + c.expectedLibrary + "\n", 0), 0U)
            << r.out;
    }
}

// ---- Version -------------------------------------------------------------------

TEST_F(ToolTest, VersionIsTheProjectsWithTheBuildCommitAndInfoShowsIt) {
    // ZOLMI_PROJECT_VERSION comes from the build, so the expected text follows the project's
    // version by itself. The commit after it changes between builds and is checked for its shape
    // alone.
    const std::string prefix = std::string("zolmi-host ") + ZOLMI_PROJECT_VERSION + " (commit ";
    std::string line;
    for (const char* option : {"--version", "-V"}) {
        SCOPED_TRACE(option);
        const ToolRun r = run({option});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out.rfind(prefix, 0), 0U) << r.out;
        // Three more characters are the least that fits: one of the commit, the closing bracket
        // and the newline. This is asserted because the substr calls below subtract from the size,
        // and an unsigned subtraction would wrap around for a shorter text.
        ASSERT_GE(r.out.size(), prefix.size() + 3) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - 2), ")\n") << r.out;
        EXPECT_NE(r.out.substr(prefix.size(), r.out.size() - prefix.size() - 2), "") << r.out;
        line = r.out;
    }
    const ToolRun info = run({"info", "--plugin", kPlugin});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    // The version line is used whole, with its newline, behind the label "host" padded to 13
    // columns. Info and --version must therefore agree on the version and on the commit.
    EXPECT_NE(info.out.find("\nhost         " + line), std::string::npos) << info.out;
}

// ---- validate ----------------------------------------------------------------

// The contract checks, in the suite's order, and the robustness checks that
// --strict adds among them.
const std::vector<std::string>& contractChecks() {
    // Built once, on the first call, and handed out by reference afterwards. The order counts: the
    // selection test compares a run with this list as it stands, while other tests sort both sides
    // first.
    static const std::vector<std::string> names = {"library-loads",
                                                   "library-descriptor",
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
                                                   "library-unloads-and-loads-again"};
    return names;
}

const std::vector<std::string>& robustnessChecks() {
    // These names are told apart from the contract checks because the tool runs them with --strict
    // only. The report tests use this list to decide which level a check should carry.
    static const std::vector<std::string> names = {
        "descriptor-enumeration-null-receiver",
        "null-arguments-ignored",
        "nested-frames-outer-ends-first",
        "frame-end-without-frame-begin",
        "frame-begin-twice",
        "frame-begin-again-under-another-instance",
        "frame-begin-again-under-another-instance-other-ends-first",
        "frame-after-outer-ended-first",
        "frame-after-outer-ended-first-under-another-instance",
        "frame-end-after-host-switched-camera"};
    return names;
}

// The lines of a text report, split into the checks' names by status, with
// the robustness label taken off and counted.
struct TextLines {
    // A check that passed or failed stands in one of the first two lists, and a labelled one
    // stands in robustness as well. The names are stored without the label, so they can be
    // compared with the lists above.
    std::vector<std::string> passed;
    std::vector<std::string> failed;
    std::vector<std::string> robustness;  // every check whose line carries the label
    std::string countLine;
};

TextLines splitReport(const std::string& out) {
    static const std::string kLabel = " [robustness]";
    TextLines report;
    std::vector<std::string> lines = linesOf(out);
    if (lines.empty()) {
        return report;
    }
    // The last line is the count and is taken off before the others are read. What remains has to
    // be PASS or FAIL lines, so a skipped check in a report split here fails the test.
    report.countLine = lines.back();
    lines.pop_back();
    for (const std::string& line : lines) {
        const bool pass = line.rfind("PASS ", 0) == 0;
        const bool fail = line.rfind("FAIL ", 0) == 0;
        EXPECT_TRUE(pass || fail) << line;
        // The status word and its blank take five characters. A FAIL line then has the name up to
        // the first ": ", and a PASS line has it up to a " (" if there is one. "FAIL
        // frame-begin-twice [robustness]: reason" leaves "frame-begin-twice [robustness]".
        std::string name = line.substr(5);
        if (fail) {
            const std::size_t colon = name.find(": ");
            EXPECT_NE(colon, std::string::npos) << "a FAIL line without a reason: " << line;
            name = name.substr(0, colon);
        } else {
            name = name.substr(0, name.find(" ("));
        }
        // The label is removed only from the end of the name, and the size is compared first so
        // that the subtraction can't go below zero. "frame-begin-twice [robustness]" is noted as a
        // robustness check and goes on as "frame-begin-twice".
        if (name.size() > kLabel.size() &&
            name.compare(name.size() - kLabel.size(), kLabel.size(), kLabel) == 0) {
            name.resize(name.size() - kLabel.size());
            report.robustness.push_back(name);
        }
        (pass ? report.passed : report.failed).push_back(name);
    }
    return report;
}

// Takes its argument by value and sorts the copy, so a shared list such as contractChecks() keeps
// its order.
std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// A plug-in that keeps to the headers passes the default run, which runs
// the contract checks alone; --strict adds the robustness checks, each line
// labelled, and this plug-in passes them too.
TEST_F(ToolTest, ValidatePassesEveryCheckOnThePlugin) {
    for (bool strict : {false, true}) {
        SCOPED_TRACE(strict ? "--strict" : "default");
        std::vector<std::string> args = {"validate", "--plugin", kPlugin};
        if (strict) {
            args.push_back("--strict");
        }
        const ToolRun r = run(args);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(r.err, "");
        const TextLines report = splitReport(r.out);
        EXPECT_EQ(report.failed, std::vector<std::string>{}) << r.out;
        std::vector<std::string> expected = contractChecks();
        if (strict) {
            expected.insert(expected.end(), robustnessChecks().begin(), robustnessChecks().end());
        }
        // Comparing full lists catches a check that did not run as well as one that was not
        // expected, which the absence of failures would not show.
        EXPECT_EQ(sorted(report.passed), sorted(expected)) << r.out;
        EXPECT_EQ(sorted(report.robustness),
                  strict ? sorted(robustnessChecks()) : std::vector<std::string>{});
        // The count line has to agree with the lists: 17 contract checks in the default run and 27
        // checks with --strict.
        EXPECT_EQ(report.countLine,
                  std::to_string(expected.size()) + " passed, 0 failed, 0 skipped");
    }
}

// Each faulty plug-in breaks one rule, and fails exactly the checks that its
// fault explains; every other check passes. The contract failures show in
// the default run; the robustness ones, listed apart, only with --strict.
TEST_F(ToolTest, ValidateFailsABrokenPluginInExactlyTheChecksItsFaultExplains) {
    struct Case {
        const char* fault;
        std::vector<std::string> contractFailures;    // in the suite's order
        std::vector<std::string> robustnessFailures;  // added by --strict, in order
    };
    const Case cases[] = {
        // The renderer keeps the plug-in's camera after the frame.
        {"keeps_camera",
         {"frame-restores-camera", "second-frame-forwards-to-its-camera",
          "null-camera-at-frame-begin", "nested-frames-inner-ends-first"},
         {}},
        // Only out of the host's order does its own camera come to be active
        // at its frameBegin.
        {"forwards_to_itself",
         {},
         {"frame-begin-twice", "frame-begin-again-under-another-instance",
          "frame-begin-again-under-another-instance-other-ends-first",
          "frame-after-outer-ended-first", "frame-after-outer-ended-first-under-another-instance"}},
        {"drops_rays",
         {"rays-reach-wrapped-camera", "second-frame-forwards-to-its-camera",
          "nested-frames-inner-ends-first"},
         {"nested-frames-outer-ends-first", "frame-begin-twice",
          "frame-begin-again-under-another-instance",
          "frame-begin-again-under-another-instance-other-ends-first",
          "frame-after-outer-ended-first", "frame-after-outer-ended-first-under-another-instance",
          "frame-end-after-host-switched-camera"}},
        {"swaps_before_host", {"host-frame-begin-runs-before-swap"}, {}},
        // It takes a null parameter as well as a wrong one.
        {"accepts_any_parameter",
         {"parameters-refuse-wrong-kind-and-unknown-name"},
         {"null-arguments-ignored"}},
        {"hangs_without_camera", {"null-camera-at-frame-begin"}, {}},
    };
    // The limit is two seconds because the fixture that hangs uses all of it in each run. The
    // expected message is built from the same constant.
    constexpr int kTimeout = 2;
    for (const Case& c : cases) {
        for (bool strict : {false, true}) {
            SCOPED_TRACE(std::string(c.fault) + (strict ? " --strict" : ""));
            std::vector<std::string> args = {"validate", "--timeout", std::to_string(kTimeout),
                                             "--plugin", faultyPlugin(c.fault)};
            if (strict) {
                args.push_back("--strict");
            }
            const ToolRun r = run(args);
            const TextLines report = splitReport(r.out);
            // The default run may show the contract failures alone, and --strict adds the others.
            // A fixture with robustness failures only, such as forwards_to_itself, must therefore
            // pass the default run with exit code 0.
            std::vector<std::string> expected = c.contractFailures;
            if (strict) {
                expected.insert(expected.end(), c.robustnessFailures.begin(),
                                c.robustnessFailures.end());
            }
            EXPECT_EQ(r.exitCode, expected.empty() ? 0 : 1) << r.out << r.err;
            // The names are compared as sets in sorted order. A check that fails without being
            // listed for the fault is as much an error here as a listed one that passes.
            EXPECT_EQ(sorted(report.failed), sorted(expected)) << r.out;
            for (const std::string& name : c.robustnessFailures) {
                if (strict) {
                    EXPECT_NE(std::find(report.robustness.begin(), report.robustness.end(), name),
                              report.robustness.end())
                        << name << " is not labelled a robustness check";
                }
            }
            // The numbers are counted from the lines read above, so this checks that the tool's
            // total agrees with what it printed, and that nothing was skipped.
            EXPECT_EQ(report.countLine, std::to_string(report.passed.size()) + " passed, " +
                                            std::to_string(report.failed.size()) +
                                            " failed, 0 skipped");
            // A check that hangs or crashes fails naming what happened and
            // the last call made into the plug-in.
            if (std::string(c.fault) == "hangs_without_camera") {
                EXPECT_NE(r.out.find("FAIL null-camera-at-frame-begin: did not finish within " +
                                     std::to_string(kTimeout) +
                                     " s in A.frameBegin with no active camera (the last call "
                                     "into the plug-in)\n"),
                          std::string::npos)
                    << r.out;
            }
            if (std::string(c.fault) == "forwards_to_itself" && strict) {
                // A sanitizer's handler may report the crash as an exit: the
                // step is what the line must name.
                const std::size_t at = r.out.find("FAIL frame-begin-twice [robustness]: ");
                ASSERT_NE(at, std::string::npos) << r.out;
                // Cuts the one line out of the report, from the FAIL word up to the next newline,
                // so that the step is looked for in this check's own reason and not in another's.
                const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
                EXPECT_NE(line.find(" in computeRay on the active camera after A.frameBegin, "
                                    "A.frameBegin (the last call into the plug-in)"),
                          std::string::npos)
                    << line;
            }
        }
    }
}

// A plug-in written to the plain contract alone, as the headers allow:
// the default run passes it whole; --strict fails exactly the robustness
// it leaves out, each labelled, a crash naming the call it happened in.
TEST_F(ToolTest, APluginOfThePlainContractPassesAndStrictFindsOnlyWhatItLeavesOut) {
    const std::string plugin = kFaultyPluginDir + "/contract_only_plugin.so";
    // The default run, without --strict, must pass the whole contract list for this library, which
    // shows that the contract checks ask nothing of a plug-in beyond the contract.
    const ToolRun plain = run({"validate", "--plugin", plugin});
    EXPECT_EQ(plain.exitCode, 0) << plain.out << plain.err;
    const TextLines plainReport = splitReport(plain.out);
    EXPECT_EQ(sorted(plainReport.passed), sorted(contractChecks())) << plain.out;

    // A check that gets stuck may use up to five seconds here. The exit code is 1 because the
    // robustness failures count like any others once --strict has asked for them.
    const ToolRun strict = run({"validate", "--strict", "--timeout", "5", "--plugin", plugin});
    EXPECT_EQ(strict.exitCode, 1) << strict.out << strict.err;
    const TextLines strictReport = splitReport(strict.out);
    // No test of the receiver; no guard against frame calls out of order.
    const std::vector<std::string> leftOut = {
        "descriptor-enumeration-null-receiver",
        "frame-end-without-frame-begin",
        "frame-begin-twice",
        "frame-begin-again-under-another-instance",
        "frame-begin-again-under-another-instance-other-ends-first",
        "frame-after-outer-ended-first",
        "frame-after-outer-ended-first-under-another-instance"};
    EXPECT_EQ(sorted(strictReport.failed), sorted(leftOut)) << strict.out;
    // The failures found are walked through once more to see that each line carried the label, so
    // that a reader of the report can tell them from breaches of the contract.
    for (const std::string& name : strictReport.failed) {
        EXPECT_NE(std::find(strictReport.robustness.begin(), strictReport.robustness.end(), name),
                  strictReport.robustness.end())
            << name;
    }
    const std::size_t at = strict.out.find("FAIL descriptor-enumeration-null-receiver");
    ASSERT_NE(at, std::string::npos) << strict.out;
    const std::string line = strict.out.substr(at, strict.out.find('\n', at) - at);
    EXPECT_NE(line.find(" in enumPluginDescs(null) (the last call into the plug-in)"),
              std::string::npos)
        << line;
}

// ---- Broken libraries --------------------------------------------------------------

std::string brokenLibrary(const std::string& fault) {
    // The broken libraries follow the same naming as the faulty plug-ins with another prefix:
    // "constructor_hangs" gives broken_library_constructor_hangs.so.
    return kFaultyPluginDir + "/broken_library_" + fault + ".so";
}

// Uses the steady clock, which doesn't jump when the system's time is set, since the result is
// compared with a time limit.
double secondsSince(const std::chrono::steady_clock::time_point& start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A library that crashes, exits or hangs while it loads or answers
// getLibDesc. What the line names: the step (while loaded / in getLibDesc)
// and what happened; a crash may be reported by a sanitizer's handler as an
// exit instead of a signal, so a crash case names the step alone.
struct BrokenCase {
    // One library and the two pieces of text expected for it. The same pieces are looked for in
    // validate's FAIL line and in the error line of the other commands, so both have to describe
    // the failure alike.
    const char* what;
    std::string library;   // "{truncated}": a truncated copy of the plug-in
    std::string happened;  // part of the FAIL line and of the one error line
    std::string where;     // the step, also part of both
};

std::vector<BrokenCase> brokenCases(bool hanging) {
    // The libraries that hang are kept apart because each run with one of them lasts until a time
    // limit ends it. The tests that try many commands use the quick ones.
    if (hanging) {
        return {
            {"constructor that hangs", brokenLibrary("constructor_hangs"), "did not finish within",
             "while the library was loaded"},
            {"getLibDesc that hangs", brokenLibrary("getlibdesc_hangs"), "did not finish within",
             "in getLibDesc"},
        };
    }
    return {
        {"truncated copy of the plug-in", "{truncated}", "", "while the library was loaded"},
        // exit(0): code 0 in a plain build; a sanitizer's exit hook may change
        // the status (ThreadSanitizer's 66), never the verdict.
        {"constructor that exits with 0", brokenLibrary("constructor_exits"), "exited with code ",
         "while the library was loaded"},
        {"constructor that aborts", brokenLibrary("constructor_aborts"),
         "crashed with signal 6 (Aborted)", "while the library was loaded"},
        {"getLibDesc that answers null", brokenLibrary("getlibdesc_null"),
         "getLibDesc returned no library descriptor", ""},
        {"getLibDesc that is not a function", brokenLibrary("getlibdesc_not_a_function"), "",
         "in getLibDesc"},
    };
}

// Shared by the tests that give the tool a library it can't load. One helper holds what validate
// must do with it, and the other what the remaining commands must do.
class BrokenLibraryTest : public ToolTest {
protected:
    // A copy in the test's folder: its path names this test's processes
    // alone, whatever other tests run at the same time.
    std::string libraryPath(const BrokenCase& c) {
        if (c.library != "{truncated}") {
            const fs::path copy = path(fs::path(c.library).filename().string());
            // Overwriting is allowed because the path is asked for more than once per test, and
            // each call copies the library again under the same name.
            fs::copy_file(c.library, copy, fs::copy_options::overwrite_existing);
            return copy.string();
        }
        // The ELF headers whole, the segments they describe cut short: the
        // loader maps pages beyond the end of the file and touches them.
        const std::string whole = readFile(kPlugin);
        // Keeps half of the file or its first 16384 bytes, whichever is less.
        writeFile(path("truncated.so"),
                  whole.substr(0, std::min<std::size_t>(whole.size() / 2, 16384)));
        return path("truncated.so").string();
    }

    // validate: one FAIL line for the load naming what happened, every other
    // check skipped for that reason, the count line, exit 1, within the time
    // limit and a second, and no process left behind.
    void expectValidateFails(const BrokenCase& c, int timeout) {
        // The copy is made before the folder is listed, so the library itself belongs to the
        // listing that must be unchanged at the end.
        const std::string library = libraryPath(c);
        const std::vector<std::string> before = files();
        const auto start = std::chrono::steady_clock::now();
        const ToolRun r =
            run({"validate", "--timeout", std::to_string(timeout), "--plugin", library});
        // The measured time covers the whole run of validate, so one extra second is allowed for
        // starting processes and writing the report on top of the limit.
        EXPECT_LT(secondsSince(start), timeout + 1.0);
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        const std::vector<std::string> lines = linesOf(r.out);
        ASSERT_GE(lines.size(), 3U) << r.out;
        EXPECT_EQ(lines[0].rfind("FAIL library-loads: ", 0), 0U) << lines[0];
        EXPECT_NE(lines[0].find(c.happened), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.where), std::string::npos) << lines[0];
        // The loop takes the lines between the first, which is the failed load, and the last,
        // which is the count. Each has to be a SKIP that gives the failed load as its reason.
        for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
            EXPECT_EQ(lines[i].rfind("SKIP ", 0), 0U) << lines[i];
            EXPECT_NE(lines[i].find(": library-loads failed"), std::string::npos) << lines[i];
        }
        // Two lines are not skipped checks: the FAIL line and this count line. A report of 18
        // lines must therefore end with "0 passed, 1 failed, 16 skipped".
        EXPECT_EQ(lines.back(),
                  "0 passed, 1 failed, " + std::to_string(lines.size() - 2) + " skipped");
        // The library's path lies in this test's folder, so a process with that path on its
        // command line was started by this test. None may be left once validate has ended.
        EXPECT_EQ(processesMentioning(library), std::vector<std::string>{});
        EXPECT_EQ(files(), before);
    }

    // info, map and render: one line, exit 2, nothing on standard output,
    // nothing written.
    void expectCommandsRefuse(const BrokenCase& c, const std::vector<std::string>& commands) {
        const std::string library = libraryPath(c);
        const std::vector<std::string> before = files();
        for (const std::string& command : commands) {
            SCOPED_TRACE(command);
            // render and stmap get an output file so that the library is what they are refused
            // for, and the unchanged folder shows that it was not created. The point given as
            // input below is meant for map.
            std::vector<std::string> args = {command, "--plugin", library};
            if (command == "render") {
                args.insert(args.end(), {"-o", path("out.png").string()});
            }
            if (command == "stmap") {
                args.insert(args.end(), {"-o", path("out.exr").string()});
            }
            const ToolRun r = run(args, "1 2\n");
            EXPECT_EQ(r.exitCode, 2) << r.err;
            EXPECT_EQ(r.out, "");
            // The message has to begin with the path of the library as it was given, so that the
            // user can see which file is meant.
            EXPECT_EQ(r.err.rfind("zolmi-host: plug-in '" + library + "' ", 0), 0U) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_NE(r.err.find(c.happened), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(c.where), std::string::npos) << r.err;
            EXPECT_EQ(files(), before);
        }
        EXPECT_EQ(processesMentioning(library), std::vector<std::string>{});
    }
};

TEST_F(BrokenLibraryTest, ValidateFailsTheLoadOfABrokenLibraryNamingWhatHappened) {
    for (const BrokenCase& c : brokenCases(false)) {
        SCOPED_TRACE(c.what);
        // None of these libraries hangs by design, so the five seconds are an upper bound that a
        // run should stay well below.
        expectValidateFails(c, 5);
    }
}

TEST_F(BrokenLibraryTest, ValidateEndsAHangingLoadAtItsTimeLimit) {
    for (const BrokenCase& c : brokenCases(true)) {
        SCOPED_TRACE(c.what);
        // Each of these runs lasts for its whole limit, so the limit is kept at two seconds. The
        // helper then sees that validate ends within a second after it.
        expectValidateFails(c, 2);
    }
}

TEST_F(BrokenLibraryTest, InfoMapAndRenderRefuseABrokenLibraryWithOneLine) {
    for (const BrokenCase& c : brokenCases(false)) {
        SCOPED_TRACE(c.what);
        expectCommandsRefuse(c, {"info", "map", "render"});
    }
}

// Every command gets its plug-in through the one loader, which probes the
// library in a child before loading it: stmap, matrix and the inverse map
// (through the matrix) refuse a broken library as info does.
TEST_F(BrokenLibraryTest, StmapMatrixAndInverseMapProbeBeforeTheyLoad) {
    for (const BrokenCase& c : brokenCases(false)) {
        SCOPED_TRACE(c.what);
        expectCommandsRefuse(c, {"stmap", "matrix"});
        // This copies the library again over the one the helper has just used and gives the same
        // path.
        const std::string library = libraryPath(c);
        const ToolRun r = run({"map", "--inverse", "--plugin", library}, "1 2\n");
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("zolmi-host: plug-in '" + library + "' ", 0), 0U) << r.err;
        EXPECT_NE(r.err.find(c.happened), std::string::npos) << r.err;
    }
}

// The probe's time limit is fixed; one command shows it for each hang.
TEST_F(BrokenLibraryTest, InfoRefusesALibraryThatHangsWhileLoaded) {
    for (const BrokenCase& c : brokenCases(true)) {
        SCOPED_TRACE(c.what);
        expectCommandsRefuse(c, {"info"});
    }
}

// SIGTERM, SIGINT or SIGKILL to validate while a check hangs ends the check's
// process too (SIGKILL through the child's parent-death signal): nothing is
// left running.
TEST_F(BrokenLibraryTest, ValidateEndedBySignalLeavesNoCheckProcessBehind) {
    // Only the name and the library of the case matter here. The copy's unique path is what the
    // process list is searched for below.
    const std::string library =
        libraryPath({"constructor that hangs", brokenLibrary("constructor_hangs"), "", ""});
    for (const int sig : {SIGTERM, SIGINT, SIGKILL}) {
        SCOPED_TRACE(strsignal(sig));
        // The limit of a minute is far above what the test waits, so a check process that
        // disappears was ended by the signal and not by the time limit.
        const pid_t pid = start({"validate", "--timeout", "60", "--plugin", library});
        ASSERT_GT(pid, 0);
        bool childSeen = false;
        // Waits up to five seconds, 1000 times 5 milliseconds, for the check's process. validate
        // itself also has the library's path on its command line, so the child is told from it by
        // "--run-check". Sending the signal before the child exists would prove nothing.
        for (int i = 0; i < 1000 && !childSeen; ++i) {
            for (const std::string& p : processesMentioning(library)) {
                childSeen = childSeen || p.find("--run-check") != std::string::npos;
            }
            if (!childSeen) {
                usleep(5000);
            }
        }
        EXPECT_TRUE(childSeen) << "validate started no check process";
        kill(pid, sig);
        const ToolRun r = finish(pid);
        // finish reports an end by signal as 128 plus its number, as a shell does: SIGTERM, number
        // 15, gives 143. validate must therefore die of the signal and not turn it into an
        // ordinary exit.
        EXPECT_EQ(r.exitCode, 128 + sig);
        // The killed child may take a moment to be reaped by init.
        std::vector<std::string> left;
        for (int i = 0; i < 200; ++i) {
            left = processesMentioning(library);
            if (left.empty()) {
                break;
            }
            usleep(10000);
        }
        EXPECT_EQ(left, std::vector<std::string>{});
    }
}

// What a plug-in prints on standard output goes to standard error in the
// check's process: validate's own lines stay the only ones on its output.
TEST_F(ToolTest, ValidateOutputCannotBeForgedByThePluginPrinting) {
    // This fixture prints lines that look like validate's own, a PASS line and a count line, on
    // its standard output.
    const ToolRun r = run({"validate", "--plugin", faultyPlugin("prints_to_stdout")});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("PASS everything"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("1 passed, 0 failed, 0 skipped"), std::string::npos) << r.out;
    // The printed text must not be lost either. It is expected on standard error, which also
    // proves that the plug-in did print and that the two checks above had something to catch.
    EXPECT_NE(r.err.find("PASS everything"), std::string::npos) << r.err;
    const std::vector<std::string> lines = linesOf(r.out);
    ASSERT_FALSE(lines.empty());
    // Everything before the last line must be a passed check, so the count is the number of lines
    // less one. A stray line from the plug-in would upset this sum.
    EXPECT_EQ(lines.back(), std::to_string(lines.size() - 1) + " passed, 0 failed, 0 skipped");
}

// ---- validate reports and check selection ------------------------------------

// One check as a report gives it: the text report's line, or what Python's
// parsers read from the JSON and JUnit reports (tests/scripts/
// read_validate_report.py), with the class of the check where the format
// names it.
struct ReportedCheck {
    // The tests fill this type by position, so the order of the fields matters: status, name,
    // message, class. The text report doesn't say the class, and textReport leaves it blank.
    std::string status;  // passed, failed or skipped
    std::string name;
    std::string message;  // the reason of a failed or skipped check
    std::string className;
};

struct ReadReport {
    // Filled in by parsed() alone. textReport leaves it blank, and the test that compares the two
    // works out the expected line from the checks it read.
    std::string suiteLine;  // "suite NAME tests=N failures=M skipped=K"
    std::vector<ReportedCheck> checks;
};

ReadReport textReport(const std::string& out) {
    ReadReport report;
    const std::vector<std::string> lines = linesOf(out);
    // The condition i + 1 < size leaves out the count line at the end, and it also holds for an
    // empty report, where size - 1 would wrap around.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::string word = line.substr(0, 4);
        const std::size_t colon = line.find(": ");
        if (word == "PASS") {
            // The name runs from column 5 to the next blank, so a label or a remark behind it is
            // left out: "PASS frame-begin-twice [robustness]" gives "frame-begin-twice".
            report.checks.push_back({"passed", line.substr(5, line.find(' ', 5) - 5), "", ""});
        } else {
            EXPECT_TRUE(word == "FAIL" || word == "SKIP") << line;
            EXPECT_NE(colon, std::string::npos) << line;
            // A robustness check's name carries its label up to the colon.
            std::string name = line.substr(5, colon - 5);
            const std::size_t label = name.find(" [robustness]");
            // A failed or skipped check also has a reason, which starts two characters after the
            // colon. When the name has no label, find answers npos and substr keeps the whole
            // name.
            report.checks.push_back({word == "FAIL" ? "failed" : "skipped", name.substr(0, label),
                                     line.substr(colon + 2), ""});
        }
    }
    return report;
}

// Adds the way back from a machine-read report to the list of checks, so that it can be compared
// with the list read from the text report.
class ValidateReportTest : public ToolTest {
protected:
    // Reads `report`, written as `format`, with the parsers of Python's
    // standard library.
    ReadReport parsed(const std::string& format, const std::string& report) {
        // The report goes through a file in the test's folder, which each call replaces.
        writeFile(path("report"), report);
        const ToolRun r = runProgram(ZOLMI_PYTHON3,
                                     {ZOLMI_READ_VALIDATE_REPORT, format, path("report").string()});
        EXPECT_EQ(r.exitCode, 0) << r.err << report;
        ReadReport read;
        const std::vector<std::string> lines = linesOf(r.out);
        if (lines.empty()) {
            // An empty answer is reported and an empty result returned, because front() on an
            // empty list is undefined.
            ADD_FAILURE() << "no report read from " << report;
            return read;
        }
        read.suiteLine = lines.front();
        for (std::size_t i = 1; i < lines.size(); ++i) {
            // The script prints one check per line with tabs between the fields. getline gives no
            // field after a final tab, so a check with an empty message comes out one field short,
            // and resize(4) fills it in again.
            std::vector<std::string> fields;
            std::istringstream in(lines[i]);
            for (std::string field; std::getline(in, field, '\t');) {
                fields.push_back(field);
            }
            fields.resize(4);
            // The script's order is status, name, class, message, while ReportedCheck wants the
            // message before the class. That is why field 3 comes ahead of field 2.
            read.checks.push_back({fields[0], fields[1], fields[3], fields[2]});
        }
        return read;
    }
};

// Reasons name objects by address, which differs from one run to the next.
std::string withoutAddresses(const std::string& text) {
    // The pattern takes 0x and the hexadecimal digits after it, so "0x7f12ab" and "0x5500" both
    // become "0x...". Both sides of a comparison go through this.
    static const std::regex kAddress("0x[0-9a-fA-F]+");
    return std::regex_replace(text, kAddress, "0x...");
}

// These checks look at the library as a whole and not at one of its classes, so the reports file
// them under "library" even when a class is known.
bool isLibraryCheck(const std::string& name) {
    return name == "library-loads" || name == "library-descriptor" ||
           name == "descriptor-enumeration" || name == "library-unloads-and-loads-again";
}

// The JSON and JUnit reports carry the checks of the text report, in its
// order, with its statuses, reasons and counts, and the same exit code; each
// check names its class, or "library". A passing plug-in, faulty ones, and a
// library whose load fails so that every other check is skipped.
TEST_F(ValidateReportTest, JsonAndJunitReportTheChecksOfTheTextReportAndParsersReadThem) {
    struct Case {
        std::string library;
        std::string className;  // of the class checks
        int exitCode;
    };
    const Case cases[] = {
        {kPlugin, "CameraFilmTransform", 0},
        {faultyPlugin("accepts_any_parameter"), "FaultyCamera", 1},
        {faultyPlugin("swaps_before_host"), "FaultyCamera", 1},
        {kFaultyPluginDir + "/broken_library_constructor_exits.so", "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        const std::vector<std::string> base = {"validate", "--timeout", "5", "--plugin", c.library};
        // The text report is the reference for the other two formats. Its exit code is asserted
        // first, because a wrong run would give a wrong list to compare with.
        const ToolRun text = run(base);
        ASSERT_EQ(text.exitCode, c.exitCode) << text.out << text.err;
        const ReadReport expected = textReport(text.out);
        ASSERT_FALSE(expected.checks.empty());
        // The totals of the suite line are counted from the text report's checks, so the JSON and
        // JUnit totals are tested against the lines and not against the count line.
        int failed = 0;
        int skipped = 0;
        for (const ReportedCheck& check : expected.checks) {
            failed += check.status == "failed" ? 1 : 0;
            skipped += check.status == "skipped" ? 1 : 0;
        }
        const std::string suiteLine = "suite " + fs::path(c.library).filename().string() +
                                      " tests=" + std::to_string(expected.checks.size()) +
                                      " failures=" + std::to_string(failed) +
                                      " skipped=" + std::to_string(skipped);
        for (const char* format : {"json", "junit"}) {
            SCOPED_TRACE(format);
            const ToolRun r = run(withArgs(base, {"--format", format}));
            EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
            const ReadReport read = parsed(format, r.out);
            EXPECT_EQ(read.suiteLine, suiteLine);
            // Asserted before the loop, because the loop takes the same index in both lists. It
            // also shows that no check was dropped or added by the format.
            ASSERT_EQ(read.checks.size(), expected.checks.size()) << r.out;
            for (std::size_t i = 0; i < read.checks.size(); ++i) {
                const ReportedCheck& got = read.checks[i];
                const ReportedCheck& want = expected.checks[i];
                EXPECT_EQ(got.name, want.name);
                EXPECT_EQ(got.status, want.status) << got.name;
                EXPECT_EQ(withoutAddresses(got.message), withoutAddresses(want.message))
                    << got.name;
                // The class is known once the library has loaded. For the library that exits while
                // it loads there is none, so the skipped class checks are filed under "library" as
                // well.
                const bool ofClass = !isLibraryCheck(got.name) && !c.className.empty();
                EXPECT_EQ(got.className, ofClass ? c.className : "library") << got.name;
            }
        }
    }
}

// A plug-in's text in a reason reaches every report as the text it was:
// markup characters and quotes escaped, a control byte escaped in JSON and
// written as \xNN in XML, which cannot hold it, and a byte that is not UTF-8
// replaced (JSON) or written as \xNN (XML). Python's parsers read both.
// Each check's level travels in the machine-read reports too: JSON's
// "level", JUnit's testcase property, robustness exactly for the checks
// that --strict adds.
TEST_F(ValidateReportTest, JsonAndJunitGiveEveryCheckItsLevel) {
    const std::string plugin = kFaultyPluginDir + "/contract_only_plugin.so";
    // Looks the name up in the list of robustness checks. Both halves of this test use it to
    // decide which level each check should carry.
    const auto isRobustness = [](const std::string& name) {
        return std::find(robustnessChecks().begin(), robustnessChecks().end(), name) !=
               robustnessChecks().end();
    };
    const ToolRun json =
        run({"validate", "--strict", "--timeout", "5", "--format", "json", "--plugin", plugin});
    EXPECT_EQ(json.exitCode, 1) << json.err;
    const nlohmann::json report = nlohmann::json::parse(json.out);
    std::size_t robust = 0;
    for (const nlohmann::json& check : report.at("checks")) {
        const std::string name = check.at("name");
        SCOPED_TRACE(name);
        EXPECT_EQ(check.at("level"), isRobustness(name) ? "robustness" : "contract");
        robust += isRobustness(name) ? 1 : 0;
    }
    // The loop alone would pass if robustness checks were missing from the report. This count
    // shows that each of them was there.
    EXPECT_EQ(robust, robustnessChecks().size());

    const ToolRun junit =
        run({"validate", "--strict", "--timeout", "5", "--format", "junit", "--plugin", plugin});
    EXPECT_EQ(junit.exitCode, 1) << junit.err;
    std::size_t cases = 0;
    // The JUnit report is searched as text here. Each pass finds the next testcase, and starting
    // again at at + 1 keeps the search from finding the same one twice.
    for (std::size_t at = junit.out.find("<testcase name=\""); at != std::string::npos;
         at = junit.out.find("<testcase name=\"", at + 1)) {
        const std::size_t nameStart = at + std::strlen("<testcase name=\"");
        const std::string name =
            junit.out.substr(nameStart, junit.out.find('"', nameStart) - nameStart);
        SCOPED_TRACE(name);
        // The search for the level is limited to the text up to this testcase's end tag, so the
        // property of the next one can't be taken for it.
        const std::size_t end = junit.out.find("</testcase>", at);
        const std::string body = junit.out.substr(at, end - at);
        EXPECT_NE(body.find(std::string("<property name=\"level\" value=\"") +
                            (isRobustness(name) ? "robustness" : "contract") + "\"/>"),
                  std::string::npos)
            << body;
        ++cases;
    }
    EXPECT_EQ(cases, contractChecks().size() + robustnessChecks().size());
}

TEST_F(ValidateReportTest, ReportsCarryAPluginsHostileTextEscaped) {
    // One check is enough: descriptor-identity puts the text that the plug-in answered into its
    // reason, and the same text serves as the class name.
    const std::vector<std::string> args = {"validate", "--only", "descriptor-identity", "--plugin",
                                           faultyPlugin("hostile_text")};
    struct Case {
        const char* format;
        std::string message;
        std::string className;
    };
    // The plug-in's control bytes and its byte that is not UTF-8 reach every
    // report as the four characters \xNN, the same in each format; the
    // markup and quotes are the report format's to escape, and the parser
    // gives them back.
    const std::string escapedName = R"(<Faulty & "Camera">'s\x01\x1B[31m\xFF]]>)";
    // Both formats are expected to give the same message after parsing. The characters that each
    // format has to escape in its own way are back to what they were by then.
    const Case cases[] = {
        {"json", "getName answered '" + escapedName + "', then another text", escapedName},
        {"junit", "getName answered '" + escapedName + "', then another text", escapedName},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const ToolRun r = run(withArgs(args, {"--format", c.format}));
        EXPECT_EQ(r.exitCode, 1) << r.err;
        const ReadReport read = parsed(c.format, r.out);
        ASSERT_EQ(read.checks.size(), 1U) << r.out;
        EXPECT_EQ(read.checks[0].status, "failed");
        EXPECT_EQ(read.checks[0].message, c.message);
        EXPECT_EQ(read.checks[0].className, c.className);
    }
}

// ---- What a CI dashboard reads from the reports -----------------------------

class JunitSchemaTest : public ValidateReportTest {
protected:
    // xmllint's answer to an XPath expression on `report`: a string or a
    // number, as a text.
    std::string xpath(const fs::path& report, const std::string& expression) {
        // xmllint evaluates the expression and prints the answer with a newline behind it. That
        // one newline is taken off below, so a newline that belongs to the value itself stays.
        const ToolRun r = runProgram(ZOLMI_XMLLINT, {"--xpath", expression, report.string()});
        EXPECT_EQ(r.exitCode, 0) << expression << ": " << r.err;
        std::string out = r.out;
        if (!out.empty() && out.back() == '\n') {
            out.pop_back();
        }
        return out;
    }
    // Writes `report` to a file of the test's folder and answers its path.
    fs::path saved(const std::string& name, const std::string& report) {
        // Calling this again with the same name replaces the file, so a loop can use one name for
        // each of its reports.
        writeFile(path(name), report);
        return path(name);
    }
    // xmllint's verdict on `report` against the JUnit schema: its exit code,
    // with what it said.
    ToolRun checkedAgainstSchema(const fs::path& report) {
        // --noout keeps xmllint from printing the document again; what it has to say about the
        // schema arrives on standard error. An exit code of 0 means that the document is valid.
        return runProgram(ZOLMI_XMLLINT,
                          {"--noout", "--schema", ZOLMI_JUNIT_SCHEMA, report.string()});
    }
};

// Every JUnit report is valid against the schema of the common JUnit format
// (tests/schemas/junit.xsd), checked by libxml2: a passing run, failures,
// a crash, a hang, skipped checks, a plug-in's hostile text, and a flood of
// captured output with control bytes, cut at the tool's cap. A report
// doctored to break the format is refused, so the schema does check.
TEST_F(JunitSchemaTest, JunitReportsAreValidAgainstTheJunitSchema) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
    };
    // The fixtures are chosen for the different elements they bring into the report: passed,
    // failed and skipped checks, a crash, a time limit reached, text to escape, and captured
    // output.
    const Case cases[] = {
        {"passing, strict", {"--strict", "--plugin", kPlugin}, 0},
        {"failures, strict", {"--strict", "--plugin", faultyPlugin("swaps_before_host")}, 1},
        {"crash at load, the rest skipped", {"--plugin", brokenLibrary("constructor_aborts")}, 1},
        {"hang",
         {"--only", "null-camera-at-frame-begin", "--plugin", faultyPlugin("hangs_without_camera")},
         1},
        {"hostile text", {"--plugin", faultyPlugin("hostile_text")}, 1},
        {"flood of standard error",
         {"--only", "library-loads", "--plugin", faultyPlugin("floods_stderr")},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun r =
            run(withArgs({"validate", "--timeout", "2", "--format", "junit"}, c.args));
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        const ToolRun verdict = checkedAgainstSchema(saved("report.xml", r.out));
        EXPECT_EQ(verdict.exitCode, 0) << verdict.err;
    }

    const ToolRun r = run({"validate", "--format", "junit", "--plugin", kPlugin});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Replaces the first place where the text stands in a valid report. If the text isn't there,
    // the EXPECT fails and the report comes back unchanged, so a change of the tool's output can't
    // quietly turn this into a test of nothing.
    const auto doctored = [&](const std::string& from, const std::string& to) {
        std::string text = r.out;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    const std::pair<std::string, std::string> breaks[] = {
        {" classname=\"library\"", ""},                 // a testcase without its class
        {"time=\"", "time=\"-"},                        // a negative time
        {"<properties>", "<system-err/><properties>"},  // elements out of order
    };
    // Each entry breaks one rule on its own, so the schema is shown to notice a missing attribute,
    // a value out of range and a wrong order separately.
    for (const auto& [from, to] : breaks) {
        SCOPED_TRACE(from + " -> " + to);
        EXPECT_NE(checkedAgainstSchema(saved("doctored.xml", doctored(from, to))).exitCode, 0);
    }
}

// Both reports say how the run was made, read back by nlohmann-json and by
// libxml2: the tool and its version, the plug-in's absolute path (given
// relative here) and what the library says of itself (as info says it), the
// time limit, the selection with --strict, when the run began (UTC) and on
// which machine; JSON with its format_version.
TEST_F(JunitSchemaTest, ReportsSayHowTheRunWasMade) {
    // Relative to the working folder, which the system gives without links.
    const fs::path plugin = fs::canonical(kPlugin);
    // The link-free path is made relative to the working folder. The reports must turn it back
    // into the absolute path, which is compared with the canonical one below.
    const fs::path relative = fs::relative(plugin);
    ASSERT_FALSE(relative.is_absolute());
    const ToolRun info = run({"info", "--format", "json", "--plugin", kPlugin});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    const nlohmann::json library = nlohmann::json::parse(info.out);
    // The buffer is zeroed and gethostname is given one byte less than its size, so the name is
    // terminated even if it fills the space.
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    const std::regex timestamp(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2})");
    const auto utcNow = [] {
        return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    };
    // timegm reads the broken-down time as UTC, whereas mktime would read it in the local zone and
    // shift the comparison by the zone's offset.
    const auto utcSeconds = [](const std::string& text) {
        std::tm tm = {};
        std::istringstream in(text);
        in >> std::get_time(&tm, "%Y-%m-%dT%H:%M:%S");
        return timegm(&tm);
    };
    // --only and --skip are repeated to see that the reports list each value. library-descriptor
    // is skipped although --only doesn't name it, so it has to appear in the report as it was
    // given. frame-begin-twice is a robustness check and needs the --strict.
    const std::vector<std::string> args = {
        "validate", "--strict",           "--timeout", "7",
        "--only",   "library-loads",      "--only",    "frame-begin-twice",
        "--skip",   "library-descriptor", "--plugin",  relative.string()};
    const std::string tool = "zolmi-host " ZOLMI_PROJECT_VERSION " (commit ";

    // Reading the clock before and after the run brackets the time in the report. The clock values
    // and the timestamp are in whole seconds, so the bounds include both ends.
    const std::time_t jsonBefore = utcNow();
    const ToolRun json = run(withArgs(args, {"--format", "json"}));
    const std::time_t jsonAfter = utcNow();
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const nlohmann::json report = nlohmann::json::parse(json.out);
    EXPECT_EQ(report.at("format_version"), 1);
    EXPECT_EQ(report.at("tool").get<std::string>().rfind(tool, 0), 0U) << report.at("tool");
    EXPECT_EQ(report.at("plugin").at("path"), plugin.string());
    EXPECT_EQ(report.at("plugin").at("name"), library.at("library"));
    EXPECT_EQ(report.at("plugin").at("description"), library.at("description"));
    EXPECT_EQ(report.at("timeout"), 7);
    EXPECT_EQ(report.at("strict"), true);
    EXPECT_EQ(report.at("only"), (nlohmann::json{"library-loads", "frame-begin-twice"}));
    EXPECT_EQ(report.at("skip"), (nlohmann::json{"library-descriptor"}));
    EXPECT_EQ(report.at("hostname"), host);
    const std::string jsonTime = report.at("timestamp");
    // The JSON time has 20 characters: 19 for the date and time and a final Z for UTC. The size is
    // tested first, so back() and substr see a text of the right length. The JUnit time further
    // down has no Z and is matched as it is.
    ASSERT_TRUE(jsonTime.size() == 20 && jsonTime.back() == 'Z' &&
                std::regex_match(jsonTime.substr(0, 19), timestamp))
        << jsonTime;
    EXPECT_GE(utcSeconds(jsonTime.substr(0, 19)), jsonBefore);
    EXPECT_LE(utcSeconds(jsonTime.substr(0, 19)), jsonAfter);

    const std::time_t junitBefore = utcNow();
    const ToolRun junit = run(withArgs(args, {"--format", "junit"}));
    const std::time_t junitAfter = utcNow();
    ASSERT_EQ(junit.exitCode, 0) << junit.err;
    const fs::path file = saved("report.xml", junit.out);
    // Fetches one of the suite's properties by name from the saved report. Attributes are text, so
    // the time limit comes back as "7" and the flag as "true", and the lists are joined with
    // commas.
    const auto property = [&](const std::string& name) {
        return xpath(
            file, "string(/testsuites/testsuite/properties/property[@name='" + name + "']/@value)");
    };
    EXPECT_EQ(property("tool").rfind(tool, 0), 0U) << property("tool");
    EXPECT_EQ(property("plugin.path"), plugin.string());
    EXPECT_EQ(property("plugin.name"), library.at("library"));
    EXPECT_EQ(property("plugin.description"), library.at("description"));
    EXPECT_EQ(property("timeout"), "7");
    EXPECT_EQ(property("strict"), "true");
    EXPECT_EQ(property("only"), "library-loads,frame-begin-twice");
    EXPECT_EQ(property("skip"), "library-descriptor");
    EXPECT_EQ(xpath(file, "string(/testsuites/testsuite/@hostname)"), host);
    const std::string junitTime = xpath(file, "string(/testsuites/testsuite/@timestamp)");
    ASSERT_TRUE(std::regex_match(junitTime, timestamp)) << junitTime;
    EXPECT_GE(utcSeconds(junitTime), junitBefore);
    EXPECT_LE(utcSeconds(junitTime), junitAfter);
}

// A check whose process crashed or hung is an error of its kind in JUnit
// (the plug-in broke; no answer was judged) and says so in JSON's "error";
// a wrong answer stays a failure. The counts of both formats follow.
TEST_F(JunitSchemaTest, CrashesAndHangsAreErrorsAndWrongAnswersStayFailures) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string check;
        const char* errorType;  // null: a failure
    };
    const Case cases[] = {
        {"crash while loaded",
         {"--plugin", brokenLibrary("constructor_aborts")},
         "library-loads",
         "crash"},
        {"hang in frameBegin",
         {"--only", "null-camera-at-frame-begin", "--plugin", faultyPlugin("hangs_without_camera")},
         "null-camera-at-frame-begin",
         "timeout"},
        {"a wrong answer",
         {"--only", "parameters-refuse-wrong-kind-and-unknown-name", "--plugin",
          faultyPlugin("accepts_any_parameter")},
         "parameters-refuse-wrong-kind-and-unknown-name",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> args = withArgs({"validate", "--timeout", "2"}, c.args);
        const ToolRun json = run(withArgs(args, {"--format", "json"}));
        EXPECT_EQ(json.exitCode, 1) << json.err;
        const nlohmann::json report = nlohmann::json::parse(json.out);
        // Points at the entry with the wanted name, inside report, which stays alive for the rest
        // of the pass. The loop leaves the pointer alone for other names, so null afterwards means
        // that the check was not reported.
        const nlohmann::json* check = nullptr;
        for (const nlohmann::json& entry : report.at("checks")) {
            check = entry.at("name") == c.check ? &entry : check;
        }
        ASSERT_NE(check, nullptr) << json.out;
        EXPECT_EQ(check->at("status"), "failed");
        EXPECT_EQ(check->at("error"),
                  c.errorType != nullptr ? nlohmann::json(c.errorType) : nlohmann::json(nullptr));
        // In the JSON report a crash or a hang counts as failed and is also counted under errors.
        // JUnit keeps the two apart: for the same crash its errors are 1 and its failures 0, as
        // the last checks of this loop show.
        EXPECT_EQ(report.at("failed"), 1);
        EXPECT_EQ(report.at("errors"), c.errorType != nullptr ? 1 : 0);

        const ToolRun junit = run(withArgs(args, {"--format", "junit"}));
        EXPECT_EQ(junit.exitCode, 1) << junit.err;
        const fs::path file = saved("report.xml", junit.out);
        // The path picks the testcase by its name, and the queries below put their own ending
        // behind it. XPath's string() of a node that isn't there is an empty text, so the query
        // for the error type also works for a plain failure.
        const std::string testcase = "/testsuites/testsuite/testcase[@name='" + c.check + "']";
        EXPECT_EQ(xpath(file, "string(" + testcase + "/error/@type)"),
                  c.errorType != nullptr ? c.errorType : "");
        EXPECT_EQ(xpath(file, "count(" + testcase + "/failure)"), c.errorType ? "0" : "1");
        // Takes the message from whichever of the two elements is there, and it must be the same
        // sentence that JSON gives as "detail".
        EXPECT_EQ(xpath(file, "string(" + testcase + "/*[self::error or self::failure]/@message)"),
                  check->at("detail"));
        EXPECT_EQ(xpath(file, "string(/testsuites/testsuite/@errors)"), c.errorType ? "1" : "0");
        EXPECT_EQ(xpath(file, "string(/testsuites/testsuite/@failures)"), c.errorType ? "0" : "1");
    }
}

// In the JSON and JUnit reports, what each check's process wrote to standard
// error (the plug-in's standard output goes there) is kept with that check,
// not written to validate's standard error: escaped, and cut where the tool
// cuts it, with the line that says so.
TEST_F(JunitSchemaTest, ReportsKeepEachChecksCapturedOutput) {
    const std::vector<std::string> printing = {"validate",
                                               "--only",
                                               "library-loads",
                                               "--only",
                                               "descriptor-identity",
                                               "--plugin",
                                               faultyPlugin("prints_to_stdout")};
    const ToolRun json = run(withArgs(printing, {"--format", "json"}));
    ASSERT_EQ(json.exitCode, 0) << json.err;
    // In these formats the captured text belongs to the check, so it must be gone from the tool's
    // standard error. The text format treats the same fixture the other way round.
    EXPECT_EQ(json.err.find("PASS everything"), std::string::npos) << json.err;
    const nlohmann::json report = nlohmann::json::parse(json.out);
    ASSERT_EQ(report.at("checks").size(), 2U);
    for (const nlohmann::json& check : report.at("checks")) {
        SCOPED_TRACE(check.at("name").get<std::string>());
        // Both selected checks must have the text, since each runs in a process of its own and the
        // fixture prints again in each.
        EXPECT_NE(check.at("output").get<std::string>().find("PASS everything\n"),
                  std::string::npos)
            << check;
    }
    const ToolRun junit = run(withArgs(printing, {"--format", "junit"}));
    ASSERT_EQ(junit.exitCode, 0) << junit.err;
    EXPECT_EQ(junit.err.find("PASS everything"), std::string::npos) << junit.err;
    const fs::path file = saved("report.xml", junit.out);
    for (const char* name : {"library-loads", "descriptor-identity"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(xpath(file, std::string("string(//testcase[@name='") + name + "']/system-err)")
                      .find("PASS everything\n"),
                  std::string::npos)
            << junit.out;
    }

    // 3 MiB with control bytes, from the load.
    const ToolRun flood = run({"validate", "--format", "json", "--only", "library-loads",
                               "--plugin", faultyPlugin("floods_stderr")});
    ASSERT_EQ(flood.exitCode, 0) << flood.err;
    EXPECT_EQ(flood.err, "");
    const std::string output = nlohmann::json::parse(flood.out).at("checks").at(0).at("output");
    // The literal is a backslash and an x, the start of an escaped control byte. The count that
    // follows shows that no raw control byte other than the newline is left. The cast to unsigned
    // char is needed because char may be signed, and bytes from 0x80 up would then be negative and
    // count as below 0x20.
    EXPECT_NE(output.find("\\x"), std::string::npos);
    EXPECT_EQ(
        std::count_if(output.begin(), output.end(),
                      [](char ch) { return ch != '\n' && static_cast<unsigned char>(ch) < 0x20; }),
        0);
    EXPECT_NE(output.find(" more bytes of the check process's standard error were cut (more "
                          "than 1048576 bytes)\n"),
              std::string::npos);
}

// --list names the checks without loading a plug-in; --only and --skip run
// and report the checks they select, in the suite's order, whatever the
// order of the options; a faulty plug-in passes when its failing check is
// left out. The load runs in any case and is reported when it fails.
TEST_F(ToolTest, ValidateRunsAndListsOnlyTheSelectedChecks) {
    // --list: each check's name, then what it checks.
    const auto listedNames = [](const std::string& out) {
        // Reads the list that --list prints. The name ends at the first pair of blanks, so a line
        // with no description behind its name fails the check.
        std::vector<std::string> names;
        for (const std::string& line : linesOf(out)) {
            const std::size_t space = line.find("  ");
            EXPECT_NE(space, std::string::npos)
                << "a check listed without its description: " << line;
            names.push_back(line.substr(0, space));
        }
        return names;
    };
    // The environment names a plug-in that doesn't exist. Any attempt to load one would be
    // refused, so a list with exit code 0 shows that none was made.
    const ToolRun list =
        run({"validate", "--list"}, "", {{"ZOLMI_PLUGIN_PATH", path("missing.so").string()}});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    const std::vector<std::string> all = listedNames(list.out);
    // --list without --strict must still name the robustness checks, in their places. The strict
    // run of the real plug-in gives the order to compare with.
    const ToolRun full = run({"validate", "--strict", "--plugin", kPlugin});
    std::vector<std::string> ran;
    for (const ReportedCheck& check : textReport(full.out).checks) {
        ran.push_back(check.name);
    }
    EXPECT_EQ(all, ran);
    const auto allBut = [&](const std::string& left) {
        // The list without one name, in the suite's order. It gives what --list should print when
        // that check is skipped.
        std::vector<std::string> names;
        std::copy_if(all.begin(), all.end(), std::back_inserter(names),
                     [&](const std::string& n) { return n != left; });
        return names;
    };

    const std::string refusal = "parameters-refuse-wrong-kind-and-unknown-name";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string library;
        std::vector<std::string> expected;  // "status name", in order
        int exitCode;
        std::vector<std::string> listed;  // by --list with the same selection
    };
    // Without --strict only the contract checks run.
    std::vector<std::string> allButRefusal;
    // The expected lines are built from contractChecks() in its own order, because the results
    // below are compared in order and not sorted.
    for (const std::string& n : contractChecks()) {
        if (n != refusal) {
            allButRefusal.push_back("passed " + n);
        }
    }
    const Case cases[] = {
        {"two checks, given out of order",
         {"--strict", "--only", "frame-begin-twice", "--only", "library-descriptor"},
         kPlugin,
         {"passed library-descriptor", "passed frame-begin-twice"},
         0,
         {"library-descriptor", "frame-begin-twice"}},
        {"the failing check alone",
         {"--only", refusal},
         faultyPlugin("accepts_any_parameter"),
         {"failed " + refusal},
         1,
         {refusal}},
        {"all but the failing check",
         {"--skip", refusal},
         faultyPlugin("accepts_any_parameter"),
         allButRefusal,
         0,
         allBut(refusal)},
        // Nothing selected: refused, not a run that passes with nothing checked.
        {"the same check kept and skipped",
         {"--only", refusal, "--skip", refusal},
         kPlugin,
         {},
         2,
         {}},
        {"a failed load left out",
         {"--only", "library-descriptor"},
         kFaultyPluginDir + "/broken_library_constructor_exits.so",
         {"failed library-loads", "skipped library-descriptor"},
         1,
         {"library-descriptor"}},
    };
    // The library-loads check can show up in a run without being selected, as the last case
    // expects, because its failure explains the skipped check. The same selection with --list
    // names the selected check alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun r = run(
            withArgs(withArgs({"validate", "--plugin", c.library}, c.args), {"--timeout", "5"}));
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
        std::vector<std::string> got;
        for (const ReportedCheck& check : textReport(r.out).checks) {
            got.push_back(check.status + " " + check.name);
        }
        EXPECT_EQ(got, c.expected) << r.out;
        // The listing gets the selection of the case but no library. For the case that keeps and
        // skips the same check the listing is refused too, so no names come back.
        EXPECT_EQ(listedNames(run(withArgs({"validate", "--list"}, c.args)).out), c.listed);
    }
}

// ---- map ---------------------------------------------------------------------

TEST_F(ToolTest, MapReproducesTheReferenceTableOnePointAtATimeAndInBundles) {
    for (const testing_support::ReferenceCase& c : testing_support::referenceCases()) {
        SCOPED_TRACE(c.name);
        // The coordinates go in as hexadecimal floating-point text, which holds a double exactly.
        // Any difference found below therefore comes from the mapping and not from reading the
        // input.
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
        // The table has separate results for single points and for bundles, and each must match to
        // the last bit. One set of values couldn't serve both, as the next test shows.
        EXPECT_TRUE(sameBits(c.singleX, s[0].x));
        EXPECT_TRUE(sameBits(c.singleY, s[0].y));
        EXPECT_TRUE(sameBits(c.batchX, b[0].x));
        EXPECT_TRUE(sameBits(c.batchY, b[0].y));
    }
}

TEST_F(ToolTest, MapShowsTheGroupingRowDifferingBetweenSinglePointsAndBundles) {
    const auto cases = testing_support::referenceCases();
    // The row is found by its name, so the table can be reordered or extended. If the row is gone,
    // the ASSERT below stops the test before the iterator is used.
    const auto row = std::find_if(cases.begin(), cases.end(), [](const auto& c) {
        return std::string(c.name) == "grouping differs";
    });
    ASSERT_NE(row, cases.end());
    const std::vector<std::string> args = setArguments(row->params);
    const ToolRun single = run(withArgs({"map", "--plugin", kPlugin}, args), "0 40\n");
    const ToolRun batch = run(withArgs({"map", "--plugin", kPlugin, "--batch"}, args), "0 40\n");
    // The two x values differ in the last digits only, ...676209 against ...6762085. Mapping one
    // point and mapping a bundle group the arithmetic differently, and the tool has to show each
    // result as it is instead of making them agree.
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
        // The coordinates differ from point to point, so a point that was lost, doubled or put in
        // the wrong place would be noticed at its index.
        xs.push_back(0.37 + 4.25 * i);
        ys.push_back(479.5 - 3.125 * i);
        input += hexText(xs.back()) + " " + hexText(ys.back()) + "\n";
    }
    std::vector<double> batchX(kPoints), batchY(kPoints);
    // The expected bundle values come from calling the library directly with the whole input at
    // once. The tool cuts the same input into pieces, and the result of a point must not depend on
    // where the cuts fall. The size 640 x 480 is what the tool uses when neither --width nor
    // --height is given.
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
        // The single-point run is compared with the library function for one point, and the bundle
        // run with the bundle function, so each mode has its own reference.
        const filmtrans::FilmPoint expected =
            filmtrans::wrappedFromOutput(xs[i], ys[i], 640, 480, params);
        EXPECT_TRUE(sameBits(batchX[i], b[i].x));
        EXPECT_TRUE(sameBits(batchY[i], b[i].y));
        EXPECT_TRUE(sameBits(expected.x, s[i].x));
        EXPECT_TRUE(sameBits(expected.y, s[i].y));
    }
}

TEST_F(ToolTest, MapHexOutputReadsBackAsTheSameDoublesAsDecimalOutput) {
    // The input mixes notations and sizes: 0x1.8p+6 is 96, -0x1p-3 is -0.125, and 1e-310 lies
    // below the smallest normal double, so values with reduced precision are covered too.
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
    // The decimal output is used as input in the same way. If both texts stand for the same
    // doubles, the two second runs must print the same thing.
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
    // The frame's centre is (500, 100), and the origin is a full half-frame away from it. Dividing
    // that distance by 2 leaves 500 - 250 = 250 and 100 - 50 = 50. With the default size the
    // numbers would be others, so both options must have been used.
    EXPECT_EQ(r.out, "250 50\n");
}

// The points of a CSV output: a header line "x,y", then one "x,y" line each.
std::vector<MappedPoint> csvPoints(const std::string& text) {
    std::vector<std::string> lines = linesOf(text);
    // The check is followed by a return because an ASSERT can't be used in a function that returns
    // a value, and front() needs a line to read.
    EXPECT_FALSE(lines.empty());
    if (lines.empty()) {
        return {};
    }
    EXPECT_EQ(lines.front(), "x,y");
    std::string spaced;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string line = lines[i];
        // One comma means two fields. The comma is then replaced by a blank, so parsePoints can
        // read the line like the tool's text output.
        EXPECT_EQ(std::count(line.begin(), line.end(), ','), 1) << line;
        std::replace(line.begin(), line.end(), ',', ' ');
        spaced += line + "\n";
    }
    return parsePoints(spaced);
}

// The points of a JSON output, read by a JSON parser: an array of [x, y].
std::vector<MappedPoint> jsonPoints(const std::string& text) {
    std::vector<MappedPoint> points;
    // Text that isn't JSON makes parse throw, and GoogleTest reports that as a failed test. An
    // output that was cut off therefore can't be taken for a short list.
    const nlohmann::json array = nlohmann::json::parse(text);
    EXPECT_TRUE(array.is_array());
    for (const nlohmann::json& pair : array) {
        EXPECT_TRUE(pair.is_array() && pair.size() == 2) << pair.dump();
        points.push_back({pair.at(0).get<double>(), pair.at(1).get<double>()});
    }
    return points;
}

void expectSamePoints(const std::vector<MappedPoint>& expected,
                      const std::vector<MappedPoint>& got) {
    // The ASSERT leaves this helper but not the test that called it. It keeps the loop from
    // reading past the end of the shorter list.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(sameBits(expected[i].x, got[i].x)) << expected[i].x << " " << got[i].x;
        EXPECT_TRUE(sameBits(expected[i].y, got[i].y)) << expected[i].y << " " << got[i].y;
    }
}

TEST_F(ToolTest, MapCsvAndJsonOutputsReadBackAsTheSameDoublesAsText) {
    // 70 points: a full bundle and a short one, with values whose shortest
    // decimals are long, tiny and large.
    std::string input = "100 50\n0x1.8p+6 -0x1p-3\n1e-310 7\n123456789.125 -2.5e20\n";
    // Four points above and 66 here make the 70. The text comes from std::to_string with six
    // decimals, and the mapped results then have long fractions of their own.
    for (int i = 0; i < 66; ++i) {
        input += std::to_string(i * 9.7) + " " + std::to_string(479.3 - i * 7.1) + "\n";
    }
    const std::vector<std::string> args = {"--set", "rotation=0.3", "--set", "prescale=1.37"};
    // The third entry is no mode at all: it sets the width to its default, so the plain
    // single-point mode can go through the same loop.
    for (const char* mode : {"--inverse", "--batch", "--width=640"}) {
        SCOPED_TRACE(mode);
        const auto mapped = [&](const char* format, const std::string& in) {
            return run(withArgs({"map", "--plugin", kPlugin, mode, "--format", format}, args), in);
        };
        const ToolRun text = mapped("text", input);
        const ToolRun csv = mapped("csv", input);
        const ToolRun json = mapped("json", input);
        ASSERT_EQ(text.exitCode, 0) << text.err;
        ASSERT_EQ(csv.exitCode, 0) << csv.err;
        ASSERT_EQ(json.exitCode, 0) << json.err;
        const std::vector<MappedPoint> expected = parsePoints(text.out);
        ASSERT_EQ(expected.size(), 70U);
        expectSamePoints(expected, csvPoints(csv.out));
        expectSamePoints(expected, jsonPoints(json.out));
        // The CSV output, header and all, is input map reads as the text.
        EXPECT_EQ(mapped("text", csv.out).out, mapped("text", text.out).out);
    }
    // No points: the header alone, an empty array.
    const ToolRun csv = run({"map", "--plugin", kPlugin, "--format", "csv"}, "# nothing\n");
    // Input without a point is not an error. Each format still has to give something its reader
    // accepts: CSV prints its header and JSON an array with nothing in it.
    const ToolRun json = run({"map", "--plugin", kPlugin, "--format", "json"}, "");
    EXPECT_EQ(csv.out, "x,y\n");
    EXPECT_TRUE(jsonPoints(json.out).empty()) << json.out;
}

TEST_F(ToolTest, MapReadsFilesInOrderSkippingCommentsBlankLinesAndTheCsvHeader) {
    writeFile(path("a.txt"), "# from the tracker\n1 2\n\n   # indented comment\n3\t4\r\n");
    writeFile(path("b.csv"), "x,y\n5,6\n 7 , 8 \n");
    writeFile(path("c.txt"), "11 12");  // no line break at the end
    const std::string same = "1 2\n3 4\n9 10\n5 6\n7 8\n11 12\n";
    for (const char* mode : {"--batch", "--inverse", "--hex"}) {
        SCOPED_TRACE(mode);
        // The dash stands for standard input and is placed between the files, so its point 9,10
        // has to come third, after the two of a.txt. The list called same holds the points in that
        // order, and mapping it as plain input must give identical output.
        const ToolRun files = run({"map", "--plugin", kPlugin, mode, path("a.txt").string(), "-",
                                   path("b.csv").string(), path("c.txt").string()},
                                  "9,10\n");
        const ToolRun plain = run({"map", "--plugin", kPlugin, mode}, same);
        ASSERT_EQ(files.exitCode, 0) << files.err;
        EXPECT_EQ(linesOf(files.out).size(), 6U);
        EXPECT_EQ(files.out, plain.out);
    }
}

// A bad line stops the run with its file and line; the points of the lines
// before it have been printed, nothing after it.
TEST_F(ToolTest, MapStopsAtABadLineNamingItsFileAfterPrintingTheLinesBefore) {
    writeFile(path("good.txt"), "1 2\n3 4\n");
    writeFile(path("bad.txt"), "# points\n5 6\n7 seven\n9 10\n");
    // "x,y" counts as a header as long as no point has come before it. Here it follows a point, so
    // it is read as a line of data and refused because x isn't a number.
    writeFile(path("late-header.csv"), "5,6\nx,y\n");
    struct Case {
        const char* what;
        std::vector<std::string> files;  // in the test's folder; "-" for standard input
        std::string input;
        std::string printed;  // the good points before the bad line
        const char* errorPart;
    };
    const Case cases[] = {
        {"second file",
         {"good.txt", "bad.txt"},
         "",
         "1 2\n3 4\n5 6\n",
         "file '{dir}/bad.txt', line 3: y 'seven' is not a number"},
        {"standard input after a file",
         {"good.txt", "-"},
         "8 8\n\n1 2 3\n",
         "1 2\n3 4\n8 8\n",
         "standard input, line 3: expected two numbers 'x y', got 3 fields"},
        {"CSV line with three fields",
         {"-"},
         "1,2\n1,2,3\n",
         "1 2\n",
         "standard input, line 2: expected two numbers 'x,y', got 3 fields"},
        {"CSV header below the first point",
         {"late-header.csv"},
         "",
         "5 6\n",
         "file '{dir}/late-header.csv', line 2: x 'x' is not a number"},
        {"empty CSV field", {"-"}, "1,\n", "", "standard input, line 1: y '' is empty"},
    };
    // The line number restarts with each input, so an error in the second input counts from that
    // input's first line. Blank lines and comments are counted as well.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> names;
        for (const std::string& f : c.files) {
            names.push_back(f == "-" ? f : path(f).string());
        }
        std::string error = c.errorPart;
        // The folder is different for each run, so the expected text has a slot for it that is
        // filled in here.
        if (const std::size_t at = error.find("{dir}"); at != std::string::npos) {
            error.replace(at, 5, dir_.string());
        }
        for (const char* mode : {"--batch", "--inverse", "--format=json"}) {
            SCOPED_TRACE(mode);
            const ToolRun r = run(withArgs({"map", "--plugin", kPlugin, mode}, names), c.input);
            // The good points are mapped on their own in the same mode, which gives the exact
            // output that should stand before the error.
            const ToolRun before = run({"map", "--plugin", kPlugin, mode}, c.printed);
            EXPECT_EQ(r.exitCode, 2);
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_NE(r.err.find(error), std::string::npos) << r.err;
            // JSON output that stops early has no closing bracket. Adding a newline and the
            // bracket must give the output of the good points alone. When there were none, a full
            // run prints "[]", while the stopped run has printed just the opening bracket.
            if (std::string(mode) == "--format=json") {
                // The array stops where the run did.
                EXPECT_EQ(r.out + "\n]\n", before.out == "[]\n" ? "[\n]\n" : before.out);
            } else {
                EXPECT_EQ(r.out, before.out);
            }
        }
    }
    // A file that cannot be opened is refused before anything is printed.
    const ToolRun r =
        run({"map", "--plugin", kPlugin, path("good.txt").string(), path("missing.txt").string()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("cannot open input file '" + path("missing.txt").string() + "'"),
              std::string::npos)
        << r.err;
}

TEST_F(ToolTest, MapJsonOutputStopsAtAPointThatHasNoJsonNumber) {
    // A tiny prescale sends 1e308 to infinity.
    const ToolRun r =
        run({"map", "--plugin", kPlugin, "--format", "json", "--set", "prescale=1e-30"},
            "1 2\n1e308 1\n3 4\n");
    // The same input as text runs to its end with three lines, because text can print an infinity.
    // JSON has no number for it, so the run has to stop there.
    const ToolRun text =
        run({"map", "--plugin", kPlugin, "--set", "prescale=1e-30"}, "1 2\n1e308 1\n3 4\n");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("standard input, line 2: the point maps to (inf, "), std::string::npos)
        << r.err;
    EXPECT_EQ(linesOf(text.out).size(), 3U);
    // One point was printed before the refusal. The array is closed by hand so that the parser can
    // read it, and it must hold exactly the first point of the text output.
    expectSamePoints({parsePoints(text.out).front()}, jsonPoints(r.out + "\n]"));
}

// ---- render ------------------------------------------------------------------

struct Picture {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colourType = 0;
    std::vector<std::uint8_t> rgb;

    // Three bytes per pixel, rows one after another from the top. The cast makes the offset a
    // std::size_t calculation. The position isn't checked, so it has to lie inside the picture.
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
    // libpng reports an error by jumping back to the setjmp below, which skips destructors and
    // leaves the value of a local changed since then undefined. The picture is therefore allocated
    // here, and the pointer to it is set before the setjmp and not changed after it, so the error
    // path can delete it.
    Picture* picture = new Picture;
    // setjmp returns 0 the first time, and something else when a later libpng call has failed.
    // That second return frees the reader, the file and the picture, whichever of the calls below
    // went wrong.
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
            // Each row is decoded straight into its place, width * 3 bytes after the one before.
            // The vector has its full size already, so these pointers stay valid.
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
    // The file is decoded again with libpng directly, so the size and the format are judged by
    // another reader than the tool itself.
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
    // Counts the pixels in which any of the three bytes differs, stepping one pixel at a time. At
    // the default size of 640 x 480 there are 307200, and more than half of them, 153600, have to
    // change.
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
            // The exact colour leaves out pixels at the edge of the mark that are mixed with the
            // background. As the mark is symmetrical, the mean of the remaining ones is still its
            // centre. The added 0.5 refers to the middle of a pixel, so a centred mark gives 320
            // and not 319.5.
            if (p[0] == 217 && p[1] == 20 && p[2] == 20) {
                sumX += x + 0.5;
                sumY += y + 0.5;
                ++count;
            }
        }
    }
    // Without a single pixel of the colour there is no mean, and the division below would be by
    // zero.
    if (count == 0) {
        return std::nullopt;
    }
    return std::make_pair(sumX / count, sumY / count);
}

TEST_F(ToolTest, RenderMovesThePictureOppositeToTheSampledTranslation) {
    // The expected centre of the mark after the render. Both translations are measured in
    // half-widths, the vertical one too: transy 0.25 is 0.25 * 320 = 80 pixels, which takes the
    // mark from 240 to 320. Measured by the half-height it would be 60.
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
        // One pixel of tolerance is enough for the sampling at the edges of the mark, and far less
        // than the smallest shift tested, which is 80 pixels.
        EXPECT_NEAR(mark->first, c.markX, 1.0);
        EXPECT_NEAR(mark->second, c.markY, 1.0);
    }
}

TEST_F(ToolTest, RenderShowsEachCornerOfTheChartWhereTheTransformPutsIt) {
    // A pixel of the rendered picture and the colour that has to be found there. The point lies
    // well inside a triangle of one colour, so smoothed edges don't reach it.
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
    // For the half turn, pixel (38, 31) has its centre at (38.5, 31.5) and samples (640 - 38.5,
    // 480 - 31.5), which is pixel (601, 448) of the upright chart, the bottom right corner. For
    // the quarter turn of the 480 x 480 image, pixel (393, 31) samples pixel (31, 86), which is in
    // the top left.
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
            // The three bytes are put into an array so that they are compared, and printed on
            // failure, as one colour.
            EXPECT_EQ((std::array<std::uint8_t, 3>{seen[0], seen[1], seen[2]}), p.colour)
                << "at (" << p.x << ", " << p.y << ")";
        }
    }
}

TEST_F(ToolTest, RenderGivesTheSameImageWithOneThreadOrMany) {
    const std::vector<std::string> common = {"render",        "--plugin",  kPlugin, "--set",
                                             "rotation=-0.6", "--samples", "3",     "--width",
                                             "203",           "--height",  "117"};
    // The 117 rows can't be shared out evenly among seven threads, so the last parts of the work
    // differ in size, and the picture must not show it.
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
    // The old content is no picture at all. If it were merely written over in part, or kept, the
    // PNG reader would refuse the file.
    writeFile(path("old.png"), "not a picture");
    const ToolRun r =
        run({"render", "--no-plugin", "--width", "8", "--height", "6", "-o", path("old.png")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::optional<Picture> picture = readPng(path("old.png"));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 8U);
    EXPECT_EQ(files(), std::vector<std::string>{"old.png"});
}

// ---- render sequences ------------------------------------------------------------

// A roll over frames 1..4 in --anim's CSV rows.
void writeRoll(const fs::path& file) {
    // Rotation runs from 0 to 0.45 in steps of 0.15 per frame. transy has a single key, so its 0.1
    // holds for the whole roll.
    writeFile(file, "frame,name,value\n1,rotation,0\n4,rotation,0.45\n1,transy,0.1\n");
}

TEST_F(ToolTest, RenderedFramesHaveTheSameBytesWhateverTheThreadCount) {
    writeRoll(path("roll.csv"));
    for (const char* threads : {"1", "2", "5"}) {
        const ToolRun r =
            run({"render", "--plugin", kPlugin, "--anim", path("roll.csv").string(), "--width",
                 "83", "--height", "47", "--samples", "2", "--frames", "1-4", "--threads", threads,
                 "-o", path(std::string("t") + threads + ".#.png").string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    for (const char* frame : {"0001", "0002", "0003", "0004"}) {
        SCOPED_TRACE(frame);
        // The files are compared byte for byte and not just by their pixels, so the headers and
        // the compressed data must not depend on the thread count either.
        const std::string one = readFile(path(std::string("t1.") + frame + ".png"));
        EXPECT_FALSE(one.empty());
        EXPECT_EQ(readFile(path(std::string("t2.") + frame + ".png")), one);
        EXPECT_EQ(readFile(path(std::string("t5.") + frame + ".png")), one);
    }
    // A roll that had no effect would pass the loop above, because all its files would be equal
    // anyway. This shows that the frames do change.
    EXPECT_NE(readFile(path("t1.0001.png")), readFile(path("t1.0004.png")));
}

TEST_F(ToolTest, ASequenceEndedBySignalLeavesWholeFramesAndNoTemporaryFile) {
    for (const char* threads : {"1", "3"}) {
        SCOPED_TRACE(threads);
        std::error_code ec;
        // The second pass starts with an empty folder. Otherwise the frames of the first would end
        // the wait below at once and be counted as this run's.
        for (const std::string& name : files()) {
            fs::remove(path(name), ec);
        }
        // Twelve frames of 700 x 700 with 6 as the sample setting are meant to take long enough
        // for the signal to arrive in the middle of the sequence. The last check, fewer than
        // twelve files, depends on that.
        const pid_t pid =
            start({"render", "--plugin", kPlugin, "--width", "700", "--height", "700", "--samples",
                   "6", "--frames", "1-12", "--threads", threads, "-o", path("r.#.png").string()});
        ASSERT_GT(pid, 0);
        // Until the first frame is there, or ten seconds.
        for (int i = 0; i < 2000 && !fs::exists(path("r.0001.png")) &&
                        !fs::exists(path("r.0002.png")) && !fs::exists(path("r.0003.png"));
             ++i) {
            usleep(5000);
        }
        // At least one frame is complete at this point, unless the wait ran out. With several
        // threads the second or the third frame may be finished first, which is why the loop
        // looked for any of the three.
        kill(pid, SIGTERM);
        const ToolRun r = finish(pid);
        for (const std::string& name : files()) {
            SCOPED_TRACE(name);
            // The names of the twelve frames start with "r.00". A temporary file under another
            // name fails here, and a frame cut short fails in the PNG reader below.
            EXPECT_EQ(name.rfind("r.00", 0), 0U);
            const std::optional<Picture> picture = readPng(path(name));
            ASSERT_TRUE(picture);
            EXPECT_EQ(picture->width, 700U);
            EXPECT_EQ(picture->height, 700U);
        }
        // Ended mid-sequence: some frames, not all.
        EXPECT_EQ(r.exitCode, 128 + SIGTERM) << r.err;
        EXPECT_FALSE(files().empty());
        EXPECT_LT(files().size(), 12U);
    }
}

// ---- Output targets --------------------------------------------------------------

// What a path names, as the test sees it afterwards.
std::string kindOf(const fs::path& p) {
    // symlink_status looks at the link itself, so a link to a file is called "link" here. That is
    // how the test sees that writing through a link has left the link in place.
    std::error_code ec;
    const fs::file_status link = fs::symlink_status(p, ec);
    if (ec || link.type() == fs::file_type::not_found) {
        return "missing";
    }
    switch (link.type()) {
        case fs::file_type::symlink:
            return "link";
        case fs::file_type::regular:
            return "file";
        case fs::file_type::character:
            return "character device";
        case fs::file_type::fifo:
            return "fifo";
        case fs::file_type::socket:
            return "socket";
        default:
            return "other";
    }
}

unsigned modeOf(const fs::path& p) {
    // stat follows links, unlike kindOf, so for a link this is the mode of the file behind it. The
    // mask keeps the permission bits with set-user-ID, set-group-ID and sticky, and drops the file
    // type. A path that can't be read gives 0.
    struct stat st {};
    return stat(p.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0U;
}

// Binds a Unix socket at `p` and keeps it bound while the object lives.
class BoundSocket {
public:
    // A failure isn't thrown but kept in bound_, which the test asserts. The path has to fit into
    // sun_path; snprintf would cut a longer one to the size of the field.
    explicit BoundSocket(const fs::path& p) : fd_(socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", p.c_str());
        bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    // Closing the descriptor doesn't remove the socket's entry from the folder. The test clears
    // the folder itself at the start of each case.
    ~BoundSocket() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    // The object owns the descriptor. A copy would close it a second time, so copying is ruled
    // out.
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;
    bool bound() const { return bound_; }

private:
    int fd_;
    bool bound_ = false;
};

// Every kind of path -o may name: the exit code, the one line, and what the
// path is afterwards. A file (also through a link) is replaced whole and
// keeps its mode; a device or FIFO is written in place and stays what it
// was; a socket is refused and left alone.
TEST_F(ToolTest, RenderOutputTargetsAreReplacedWrittenInPlaceOrRefusedNeverTurnedIntoFiles) {
    // File names are usually limited to 255 bytes, so there is room for no more than five
    // characters behind this name. A temporary name made by adding a longer ending to the target's
    // name would be refused.
    const std::string longName = std::string(250, 'n');
    struct Case {
        const char* what;
        std::string target;  // the -o value; "{dir}/" is the test's folder
        int exitCode;
        const char* errorPart;  // part of the one line, or "" for none
        std::string checkPath;  // the path inspected afterwards
        const char* kindAfter;
        bool pngAfter;       // checkPath (followed) holds the new image
        unsigned modeAfter;  // of checkPath, followed; 0: not checked
    };
    const std::vector<Case> cases = {
        {"new file", "{dir}/new.png", 0, "", "{dir}/new.png", "file", true, 0},
        {"file of mode 600 keeps its mode", "{dir}/private.png", 0, "", "{dir}/private.png", "file",
         true, 0600},
        {"file of mode 640 keeps its mode", "{dir}/shared.png", 0, "", "{dir}/shared.png", "file",
         true, 0640},
        {"link to a file: the file is replaced, the link stays", "{dir}/link.png", 0, "",
         "{dir}/link.png", "link", true, 0600},
        {"dangling link: its target is made", "{dir}/dangling.png", 0, "", "{dir}/made.png", "file",
         true, 0},
        {"name of 250 characters", "{dir}/" + longName, 0, "", "{dir}/" + longName, "file", true,
         0},
        {"/dev/null is written in place", "/dev/null", 0, "", "/dev/null", "character device",
         false, 0},
        {"/dev/full fails with the system's reason", "/dev/full", 2,
         "cannot write '/dev/full': No space left on device", "/dev/full", "character device",
         false, 0},
        {"FIFO with a reader is written in place", "{dir}/pipe", 0, "", "{dir}/pipe", "fifo", false,
         0},
        {"socket is refused", "{dir}/socket", 2, "it is a socket", "{dir}/socket", "socket", false,
         0},
    };
    // Puts the test's folder in place of "{dir}/" at the start. Other targets, such as /dev/null,
    // are passed on as they are.
    const auto fill = [&](std::string text) {
        if (text.rfind("{dir}/", 0) == 0) {
            text = (dir_ / text.substr(6)).string();
        }
        return text;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case begins with the same set of files, links, FIFO and socket, whatever the case
        // before has replaced. The listing is taken after they have been made, so it is the state
        // to compare with.
        for (const auto& entry : fs::directory_iterator(dir_)) {
            fs::remove_all(entry.path());
        }
        writeFile(path("private.png"), "old");
        chmod(path("private.png").c_str(), 0600);
        writeFile(path("shared.png"), "old");
        chmod(path("shared.png").c_str(), 0640);
        fs::create_symlink("private.png", path("link.png"));
        fs::create_symlink("made.png", path("dangling.png"));
        ASSERT_EQ(mkfifo(path("pipe").c_str(), 0644), 0);
        const BoundSocket socket(path("socket"));
        ASSERT_TRUE(socket.bound());
        const std::vector<std::string> before = files();

        const std::vector<std::string> args = {
            "render", "--no-plugin", "--width", "8", "--height", "6", "-o", fill(c.target)};
        ToolRun r;
        std::string readThroughPipe;
        // Opening a FIFO to write waits until someone opens it to read. The tool is therefore
        // started without waiting for it, the test reads the FIFO to its end, and only then
        // collects the exit code. A plain run() would wait forever.
        if (c.target == "{dir}/pipe") {
            const pid_t pid = start(args);
            readThroughPipe = readFile(path("pipe"));  // opens as the reader
            r = finish(pid);
        } else {
            r = run(args);
        }
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        // A case without an expected message must leave standard error empty; the others must give
        // one line, with the tool's name in front and the expected part in it.
        if (*c.errorPart == '\0') {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.err.rfind("zolmi-host: ", 0), 0U) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_NE(r.err.find(c.errorPart), std::string::npos) << r.err;
        }
        const fs::path after = fill(c.checkPath);
        EXPECT_EQ(kindOf(after), c.kindAfter);
        // The picture is read through the path, so for the link it is the file behind the link
        // that must hold the new image.
        if (c.pngAfter) {
            const std::optional<Picture> picture = readPng(after);
            ASSERT_TRUE(picture) << "no PNG at " << after;
            EXPECT_EQ(picture->width, 8U);
        }
        if (c.modeAfter != 0) {
            EXPECT_EQ(modeOf(after), c.modeAfter);
        }
        if (c.target == "{dir}/pipe") {
            // The first eight bytes are the fixed signature of a PNG file, which is enough to show
            // that the image went through the FIFO.
            EXPECT_EQ(readThroughPipe.rfind("\x89PNG\r\n\x1a\n", 0), 0U)
                << "the FIFO's reader got no PNG";
        }
        // No temporary file or anything else is left beside the target.
        std::vector<std::string> expected = before;
        // A target that wasn't there before and is a regular file now has to be added to the
        // expected names: this applies to new.png and to the long name. The dangling link is still
        // a link, so the file made behind it is added separately below.
        if (fill(c.target).find(dir_.string()) == 0 && kindOf(fill(c.target)) == "file" &&
            std::find(before.begin(), before.end(), fs::path(fill(c.target)).filename().string()) ==
                before.end()) {
            expected.push_back(fs::path(fill(c.target)).filename().string());
        }
        if (c.target == "{dir}/dangling.png") {
            expected.push_back("made.png");
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(files(), expected);
    }
}

TEST_F(ToolTest, RenderToADashWritesThePngToStandardOutputAndNoFile) {
    const ToolRun r = run({"render", "--no-plugin", "--width", "8", "--height", "6", "-o", "-"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The folder is checked before the test writes its own copy of the output into it. A file
    // named "-" would show up here.
    EXPECT_TRUE(files().empty());
    // Standard output has to be the PNG and nothing else, because any extra byte at its start
    // would make the decoder refuse the copy.
    writeFile(path("from-stdout.png"), r.out);
    const std::optional<Picture> picture = readPng(path("from-stdout.png"));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 8U);
    EXPECT_EQ(picture->height, 6U);
}

// True once the process `pid` has a file of the test's folder open for
// writing: its temporary file, named or not yet (an unnamed one shows in
// /proc as "FOLDER/#INODE (deleted)").
bool holdsFileIn(pid_t pid, const fs::path& folder) {
    std::error_code ec;
    // The entries of /proc/PID/fd are links to the open files. The error code keeps the calls from
    // throwing: a process that has ended gives no entries, and a descriptor closed in the meantime
    // is passed over.
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const fs::path target = fs::read_symlink(fd.path(), ec);
        if (!ec && target.string().rfind(folder.string() + "/", 0) == 0) {
            return true;
        }
    }
    return false;
}

bool waitForTemporaryFile(pid_t pid, const fs::path& folder) {
    // Looks every 5 milliseconds, up to 2000 times, which is ten seconds. It returns false at the
    // end instead of failing, so the caller can say what was missing.
    for (int i = 0; i < 2000; ++i) {
        if (holdsFileIn(pid, folder)) {
            return true;
        }
        usleep(5000);
    }
    return false;
}

// A render ended by SIGINT, SIGTERM or SIGHUP while it works ends by that
// signal, leaves the old file as it was and no temporary file beside it.
TEST_F(ToolTest, RenderEndedBySignalLeavesTheOldFileAndNoTemporaryFile) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        // The old content is written again for each signal, so each pass starts from the same
        // file.
        writeFile(path("old.png"), "old");
        // Large enough to take seconds on any machine.
        const pid_t pid =
            start({"render", "--no-plugin", "--width", "4000", "--height", "4000", "--samples",
                   "16", "--threads", "1", "-o", path("old.png").string()});
        ASSERT_GT(pid, 0);
        // The signal is sent after the temporary file is seen to be open. An earlier signal would
        // end the process before there was anything to clean up, and the test would show nothing.
        EXPECT_TRUE(waitForTemporaryFile(pid, path("old.png").parent_path()))
            << "the render never started its temporary file";
        kill(pid, sig);
        const ToolRun r = finish(pid);
        // As with validate, an end by signal shows up as 128 plus its number. The handler, if any,
        // must therefore clean up and still let the process die of the signal.
        EXPECT_EQ(r.exitCode, 128 + sig) << r.err;
        EXPECT_EQ(files(), std::vector<std::string>{"old.png"});
        EXPECT_EQ(readFile(path("old.png")), "old");
    }
}

// Every limit on the image size is checked before any work, and its message
// names the limit; the case below the memory limit only without the
// writer's per-row bytes shows that they are counted.
TEST_F(ToolTest, RenderRefusesSizesBeyondItsLimitsBeforeAnyWork) {
    struct Case {
        std::string width;
        std::string height;
        const char* errorPart;
    };
    const Case cases[] = {
        {"1", "300000000",
         "--height 300000000 is more than the image writer's limit of 1000000 "
         "pixels a side"},
        {"1000001", "1", "--width 1000001 is more than the image writer's limit of 1000000"},
        {"20000", "20000", "a 20000 x 20000 image needs 6866.8 MiB"},
        {"59", "1000000", "a 59 x 1000000 image needs 1028.1 MiB"},
    };
    // The limits on each side are tested with the other side at 1, so the number of pixels is
    // small or moderate there. The last two cases stay within the limit for a side and are refused
    // for their memory alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width + " x " + c.height);
        const ToolRun r = run({"render", "--no-plugin", "--width", c.width, "--height", c.height,
                               "-o", path("big.png").string()});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(c.errorPart), std::string::npos) << r.err;
        // The expected messages about memory start with "a", and those about a side start with
        // "--". The memory ones must also name the limit, which 59 x 1000000 passes by just 4.1
        // MiB.
        if (c.errorPart[0] == 'a') {
            EXPECT_NE(r.err.find("more than render's limit of 1024.0 MiB"), std::string::npos)
                << r.err;
        }
        EXPECT_TRUE(files().empty());
    }
}

// ---- Input that is not text, and what errors echo ------------------------------

// Input with a NUL or another control byte outside the line ending is
// refused with its line and column; the points of the lines before it have
// been printed already, nothing after it.
TEST_F(ToolTest, MapRefusesInputThatIsNotTextWithItsLineNumber) {
    using namespace std::string_literals;
    // The goodLines are mapped on their own in the loop below to get the output expected before
    // the error.
    struct Case {
        const char* what;
        std::string input;
        std::string goodLines;  // the lines before the bad one
        const char* errorPart;
    };
    // The suffix s keeps the NUL inside the string; without it the text would end there. An octal
    // escape takes at most three digits, so "\0000" is a NUL followed by the character 0, and
    // "\0005" a NUL followed by 5. In "100 5" with the NUL behind it, the NUL is the sixth
    // character, which gives column 6.
    const Case cases[] = {
        {"NUL inside a field", "100 5\0000\n"s, "", "line 1: byte 0x00 at column 6 is not text"},
        {"NUL on a later line", "1 2\n3 4\n\0005 6\n7 8\n"s, "1 2\n3 4\n",
         "line 3: byte 0x00 at column 1"},
        {"escape sequence", "1 2\x1b[31m\n", "", "line 1: byte 0x1B at column 4"},
        {"bell between the numbers", "5 6\n1\a2\n", "5 6\n", "line 2: byte 0x07 at column 2"},
        {"carriage return inside the line", "1\r 2\n", "", "line 1: byte 0x0D at column 2"},
        {"DEL after the numbers", "1 2\x7f\n", "", "line 1: byte 0x7F at column 4"},
        {"form feed at the end", "1 2\f\n", "", "line 1: byte 0x0C at column 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool batch : {false, true}) {
            std::vector<std::string> args = {"map", "--plugin", kPlugin};
            if (batch) {
                args.push_back("--batch");
            }
            const ToolRun r = run(args, c.input);
            EXPECT_EQ(r.exitCode, 2);
            // The expected output comes from a second run with the good lines alone and the same
            // options, so it holds for single points and for bundles.
            EXPECT_EQ(r.out, run(args, c.goodLines).out);
            EXPECT_EQ(linesOf(r.out).size(), linesOf(c.goodLines).size());
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_NE(r.err.find(c.errorPart), std::string::npos) << r.err;
            EXPECT_TRUE(files().empty());
        }
    }
    // Tabs and CRLF line endings are text.
    const ToolRun r = run({"map", "--plugin", kPlugin}, "1\t2\r\n3 4\r\n");
    // A carriage return is accepted directly before the newline, where it belongs to the line
    // ending. The cases above show it refused inside a line.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(linesOf(r.out).size(), 2U);
}

// An error shows at most a short prefix of the text it complains about, with
// control bytes written as \xNN: a huge argument or input line gives a short
// line, and no escape sequence reaches the terminal.
TEST_F(ToolTest, ErrorsEchoAShortPrefixOfTheOffendingTextWithControlBytesEscaped) {
    // One argument may be at most 128 KiB long, an input line 1 MiB.
    const std::string huge(100000, 'z');
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        std::string errorPart;
    };
    // The long input line has (1 << 20) - 8 letters and two characters in front, 1048570 in all,
    // which is just under 1 MiB. It is therefore refused as a number and not for its length. The
    // expected texts show the first 40 characters and three dots.
    const std::vector<Case> cases = {
        {"huge input field",
         {"map"},
         "1 " + std::string((1 << 20) - 8, 'z') + "\n",
         "line 1: y '" + huge.substr(0, 40) + "...' is not a number"},
        {"huge unknown command", {huge}, "", "unknown command '" + huge.substr(0, 40) + "...'"},
        {"huge --width",
         {"render", "--width", huge},
         "",
         "--width '" + huge.substr(0, 40) + "...' is not a whole number"},
        {"huge stray argument", {"info", huge}, "", "unexpected argument '" + huge.substr(0, 40)},
        {"escape sequence in a parameter name",
         {"map", "--set", "ro\x1b[2Jt=1"},
         "1 2\n",
         "unknown parameter 'ro\\x1B[2Jt'"},
        {"line break in an option", {"map", "--wi\ndth", "3"}, "", "unknown option '--wi\\x0Adth'"},
        {"escape sequence in a parameter value",
         {"map", "--set", "rotation=1\x1b[2J"},
         "1 2\n",
         "malformed number '1\\x1B[2J' for parameter 'rotation'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"--plugin", kPlugin};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun r = run(args, c.input);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        // The bound holds for each case, although the offending text has 100000 characters or more
        // in some. It leaves room for the fixed wording and for a list of known names.
        EXPECT_LT(r.err.size(), 400U);
        EXPECT_NE(r.err.find(c.errorPart), std::string::npos) << r.err;
        // Needed before the next check, which goes up to end() - 1: on an empty text that would
        // lie before the start. The last character is left out because it is the newline that ends
        // the message.
        ASSERT_FALSE(r.err.empty());
        EXPECT_TRUE(std::none_of(r.err.begin(), r.err.end() - 1, [](char ch) {
            return static_cast<unsigned char>(ch) < 0x20;
        })) << r.err;
    }
}

TEST_F(ToolTest, PluginOptionWorksBeforeTheCommandInBothSpellings) {
    // The value may be joined to the option with an equals sign or follow as an argument of its
    // own. Both have to be understood before the command word has been read.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--plugin=" + kPlugin, "info"},
          std::vector<std::string>{"--plugin", kPlugin, "info"}}) {
        SCOPED_TRACE(args[0]);
        const ToolRun r = run(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out.rfind("library      CameraFilmTransform\n", 0), 0U) << r.out;
    }
}

// ---- Bad input -----------------------------------------------------------------

struct BadInput {
    // One wrong call of the tool and a part of the line it must print. env stands last and has a
    // default, so the cases that don't need it can leave it out.
    const char* what;
    std::vector<std::string> args;  // {out}, {dir}, {text}, {missing} are replaced
    std::string input;
    const char* expectedError;  // part of the one line on standard error
    std::map<std::string, std::string> env = {};
};

TEST_F(ToolTest, EveryBadInputGivesOneLineOnStandardErrorAndWritesNothing) {
    // The list of parameter names is long, so it is spelled out once and used in the exact
    // comparison at the end. The cases in the table look for shorter parts.
    const std::string known =
        "(known: prescale, postscale, transx, transy, pivotx, pivoty, rotation, rot_before_trans)";
    // The order of the tool's checks shows in some cases: a missing second input file is reported
    // before the first, good one is mapped, and a selection that leaves no check is refused
    // instead of passing with nothing done. A robustness check named by --only needs --strict for
    // a run, while --list accepts the name without it.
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
        {"--set without a value",
         {"map", "--set", "rotation"},
         "1 2\n",
         "option '--set' needs NAME=VALUE, got 'rotation' (missing '='"},
        {"--set with --no-plugin",
         {"render", "--no-plugin", "--set", "rotation=1", "-o", "{out}"},
         "",
         "--set has no effect with --no-plugin"},
        {"input line not a number",
         {"map"},
         "3 four\n",
         "standard input, line 1: y 'four' is not a number"},
        {"input line with one number", {"map"}, "1\n", "line 1: expected two numbers 'x y', got 1"},
        {"input line with three numbers", {"map"}, "1 2 3\n", "line 1: expected two numbers"},
        {"input number too large", {"map"}, "1e999 2\n", "line 1: x '1e999' is too large"},
        {"hex exponent with two signs", {"map"}, "0x1p+-2 2\n", "x '0x1p+-2' is not a number"},
        {"sign after the hex prefix", {"map"}, "1 0x-1p2\n", "y '0x-1p2' is not a number"},
        {"two leading signs", {"map"}, "+-1 2\n", "x '+-1' is not a number"},
        {"missing input file, after a good one",
         {"map", "{text}", "{missing}"},
         "",
         "cannot open input file '"},
        {"unknown output format", {"map", "--format", "xml"}, "1 2\n", "--format 'xml' is not"},
        {"hex output as JSON", {"map", "--hex", "--format", "json"}, "1 2\n", "--hex has no JSON"},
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
         "--width 99999999 is more than the image writer's limit of 1000000 pixels a side"},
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
        {"unknown check to run",
         {"validate", "--only", "frame-begin"},
         "",
         "--only: unknown check 'frame-begin' (known: library-loads, library-descriptor, "},
        {"unknown check to skip, listing",
         {"validate", "--list", "--skip", "rays"},
         "",
         "--skip: unknown check 'rays' (known: library-loads, "},
        {"robustness check without --strict",
         {"validate", "--only", "frame-begin-twice"},
         "",
         "--only frame-begin-twice: a robustness check, which runs with --strict alone; add "
         "--strict"},
        {"unknown report format",
         {"validate", "--format", "xml"},
         "",
         "--format 'xml' is not a format (expected text, json or junit)"},
        {"format of a list",
         {"validate", "--list", "--format", "json"},
         "",
         "does not apply to --list"},
        // A selection of no check would pass with nothing checked.
        {"check both run and skipped",
         {"validate", "--skip", "library-loads", "--only", "library-loads"},
         "",
         "--only and --skip select no check to run"},
        {"checks both listed and skipped",
         {"validate", "--list", "--only", "frame-begin-twice", "--skip", "frame-begin-twice"},
         "",
         "--only and --skip select no check to run"},
        {"every contract check skipped",
         [] {
             // The list is built in place by a function that is called at once, so it follows
             // contractChecks() when that changes. Skipping each contract check leaves a run
             // without --strict with nothing to do.
             std::vector<std::string> args = {"validate"};
             for (const std::string& name : contractChecks()) {
                 args.insert(args.end(), {"--skip", name});
             }
             return args;
         }(),
         "", "--skip leaves no check to run"},
        {"unknown info format",
         {"info", "--format", "junit"},
         "",
         "--format 'junit' is not a format (expected text or json)"},
        {"unknown command", {"frobnicate"}, "", "unknown command 'frobnicate'"},
        {"no command", {}, "", "no command given"},
        {"unknown option", {"map", "--wdth", "3"}, "", "unknown option '--wdth' for 'map'; did"},
        {"option without its value", {"render", "--width"}, "", "option '--width' needs a value"},
        {"flag given a value", {"map", "--batch=yes"}, "", "option '--batch' takes no value"},
        {"option given twice",
         {"map", "--width", "3", "--width", "4"},
         "",
         "option '--width' given twice"},
        {"stray argument", {"info", "extra"}, "", "unexpected argument 'extra' for 'info'"},
        {"empty --plugin",
         {"info", "--plugin", ""},
         "",
         "option '--plugin' was given an empty value"},
        {"empty --plugin before the command",
         {"--plugin", "", "validate"},
         "",
         "option '--plugin' was given an empty value"},
        {"empty output name", {"render", "-o", ""}, "", "option '-o' was given an empty value"},
        {"option of a command before the command",
         {"--width", "3", "map"},
         "",
         "option '--width' goes after the command"},
    };
    // A file that can be read but isn't a library. It serves as a wrong plug-in, as a good input
    // file name, and as a parent that isn't a folder.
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
                // Replaces each occurrence, starting from the beginning of the text each time.
                // This ends because a replaced slot is gone, so a value must not contain its own
                // slot.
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
        // A case that sets ZOLMI_PLUGIN_PATH counts as naming its plug-in too: the option wins
        // over the environment, so adding it would hide the fault that the case is about.
        if (!namesPlugin) {
            args.insert(args.begin(), {"--plugin", kPlugin});
        }
        std::map<std::string, std::string> env;
        // The slots are filled in the environment's values as well, which lets a search path be
        // written as "{missing}:{dir}".
        for (const auto& [name, value] : c.env) {
            env[name] = fill(value);
        }
        const ToolRun r = run(args, c.input, env);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "") << "nothing may be printed on standard output";
        EXPECT_EQ(r.err.rfind("zolmi-host: ", 0), 0U) << r.err;
        // Exactly one newline, and it is the last character: the two checks together mean a
        // single, finished line.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(!r.err.empty() && r.err.back() == '\n') << r.err;
        EXPECT_NE(r.err.find(c.expectedError), std::string::npos) << r.err;
        // This covers output files, temporary files and folders that a failed run might leave.
        // notes.txt is part of the listing, so its removal would be noticed as well.
        EXPECT_EQ(files(), before) << "a bad run left a file behind";
    }
    // The unknown-parameter message lists the known names in schema order.
    const ToolRun r = run({"map", "--plugin", kPlugin, "--set", "rotaton=1"}, "1 2\n");
    // Here the whole line is compared, with the full list of names in their order and the
    // suggestion behind it.
    EXPECT_EQ(r.err,
              "zolmi-host: unknown parameter 'rotaton' " + known + "; did you mean 'rotation'?\n");
}

}  // namespace
