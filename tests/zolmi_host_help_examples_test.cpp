// Every example in every --help text of zolmi-host, run as written: the
// command lines are taken from the help itself and run by the shell in a
// folder of their own, with the files they name provided, so that an
// example a user copies cannot go stale.

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/tool_process.h"

namespace {

using namespace tool_process;

const std::string kIdiff = ZOLMI_IDIFF;

struct Example {
    std::string command;              // one shell line, continuations joined
    std::vector<std::string> output;  // the lines the help shows it printing, if any
};

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

// The examples of one help text: in its "example:" block, every line
// indented by two spaces that starts with a lower-case word is a command,
// and the lines below a command that do not are what it prints; elsewhere,
// lines indented by two spaces that start with the name of zolmi-host or
// oiiotool are commands too (a step shown beside the text that explains
// it). A command line ending in a backslash goes on on the next line.
std::vector<Example> examplesOf(const std::string& help) {
    const std::vector<std::string> lines = linesOf(help);
    std::vector<Example> examples;
    bool inExampleBlock = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line == "example:") {
            inExampleBlock = true;
            continue;
        }
        if (!startsWith(line, "  ") || startsWith(line, "   ")) {
            inExampleBlock = inExampleBlock && !line.empty();
            continue;
        }
        const std::string text = line.substr(2);
        const bool isCommand =
            inExampleBlock ? (text[0] >= 'a' && text[0] <= 'z')
                           : startsWith(text, "zolmi-host ") || startsWith(text, "oiiotool ");
        if (isCommand) {
            Example example{text, {}};
            while (!example.command.empty() && example.command.back() == '\\' &&
                   i + 1 < lines.size()) {
                example.command.pop_back();
                const std::string& next = lines[++i];
                example.command += next.substr(next.find_first_not_of(' '));
            }
            examples.push_back(example);
        } else if (inExampleBlock && !examples.empty()) {
            examples.back().output.push_back(text);
        }
    }
    return examples;
}

// The files a command writes: each word after -o or >.
std::vector<std::string> filesWritten(const std::string& command) {
    std::vector<std::string> words;
    std::istringstream in(command);
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    std::vector<std::string> written;
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        if (words[i] == "-o" || words[i] == ">") {
            written.push_back(words[i + 1]);
        }
    }
    return written;
}

// The names a file-name pattern of -o stands for: '#' four digits, each '@'
// one, %0Nd N of them, as a regular expression over file names.
std::regex namesOfPattern(const std::string& pattern) {
    static const std::regex kPlaces(R"(#|@+|%0(\d)d)");
    static const std::regex kSpecial(R"([.^$|()\[\]{}*+?\\])");
    std::string expression;
    std::size_t last = 0;
    for (auto m = std::sregex_iterator(pattern.begin(), pattern.end(), kPlaces);
         m != std::sregex_iterator(); ++m) {
        expression += std::regex_replace(
            pattern.substr(last, static_cast<std::size_t>(m->position()) - last), kSpecial, "\\$&");
        const std::string place = m->str();
        const std::size_t digits = place == "#"      ? 4
                                   : place[0] == '@' ? place.size()
                                                     : std::stoul(m->str(1));
        expression += "[0-9]{" + std::to_string(digits) + "}";
        last = static_cast<std::size_t>(m->position() + m->length());
    }
    expression += std::regex_replace(pattern.substr(last), kSpecial, "\\$&");
    return std::regex(expression);
}

class HelpExamplesTest : public ToolTest {
protected:
    // Runs `command` with bash in the test's folder, zolmi-host first on the
    // PATH, as a user runs a line copied from the help.
    ToolRun shell(const std::string& command) {
        const std::string toolFolder = fs::path(kTool).parent_path().string();
        const std::string script = "set -euo pipefail; export PATH='" + toolFolder +
                                   "':\"$PATH\"; cd '" + dir_.string() + "'; " + command;
        return runProgram("/bin/bash", {"-c", script});
    }

    // The files in the test's folder that `written` names: itself, or every
    // frame's file of a pattern.
    std::vector<fs::path> filesNamed(const std::string& written) {
        const fs::path target = path(written);
        if (fs::exists(target)) {
            return {target};
        }
        std::vector<fs::path> found;
        const std::regex names = namesOfPattern(target.filename().string());
        if (fs::is_directory(target.parent_path())) {
            for (const fs::directory_entry& entry : fs::directory_iterator(target.parent_path())) {
                if (std::regex_match(entry.path().filename().string(), names)) {
                    found.push_back(entry.path());
                }
            }
        }
        return found;
    }

    // The files the examples name, where they would be: the plug-in where a
    // default build puts it, the folder a render writes into, a plate
    // rendered without the plug-in and the ST-map of the default parameters,
    // under which a warp gives the plate back.
    void provideInputs() {
        fs::create_directories(path("build/default/bin"));
        fs::create_symlink(kPlugin, path("build/default/bin/zolmi_CameraFilmTrans.so"));
        fs::create_directories(path("out"));
        const ToolRun plate = shell("zolmi-host render --no-plugin --depth float -o plate.exr");
        ASSERT_EQ(plate.exitCode, 0) << plate.err;
        const ToolRun map = shell("zolmi-host stmap -o stmap.exr");
        ASSERT_EQ(map.exitCode, 0) << map.err;
    }
};

TEST_F(HelpExamplesTest, EveryExampleInEveryHelpTextRunsAsWritten) {
    provideInputs();
    std::size_t ran = 0;
    for (const char* command : {"", "info", "validate", "map", "render", "stmap", "matrix"}) {
        const std::string helpCommand = std::string("zolmi-host ") + command + " --help";
        SCOPED_TRACE(helpCommand);
        const ToolRun help = run(*command == '\0' ? std::vector<std::string>{"--help"}
                                                  : std::vector<std::string>{command, "--help"});
        ASSERT_EQ(help.exitCode, 0) << help.err;
        const std::vector<Example> examples = examplesOf(help.out);
        EXPECT_FALSE(examples.empty()) << help.out;
        for (const Example& example : examples) {
            SCOPED_TRACE(example.command);
            for (const std::string& file : filesWritten(example.command)) {
                for (const fs::path& named : filesNamed(file)) {
                    fs::remove(named);
                }
            }
            const ToolRun r = shell(example.command);
            EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
            EXPECT_EQ(r.err, "");
            if (!example.output.empty()) {
                std::string shown;
                for (const std::string& line : example.output) {
                    shown += line + "\n";
                }
                EXPECT_EQ(r.out, shown);
            }
            for (const std::string& file : filesWritten(example.command)) {
                const std::vector<fs::path> named = filesNamed(file);
                EXPECT_FALSE(named.empty()) << file;
                for (const fs::path& one : named) {
                    EXPECT_GT(fs::file_size(one), 0U) << one;
                }
            }
            ++ran;
        }
    }
    // The map of the default parameters moves nothing: stmap's warp line,
    // run on it above, gives the plate back (t read the right way up).
    ASSERT_TRUE(fs::exists(path("plate-moved.exr")));
    const ToolRun same =
        runProgram(kIdiff, {"-fail", "0.05", "-failpercent", "1", path("plate.exr").string(),
                            path("plate-moved.exr").string()});
    EXPECT_EQ(same.exitCode, 0) << same.out << same.err;
    std::printf("[ figures  ] %zu help examples ran\n", ran);
}

}  // namespace
