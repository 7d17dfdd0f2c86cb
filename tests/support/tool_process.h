#pragma once

// Runs the built zolmi-host as a separate process, as a user runs it, for the
// tests that check what it prints, exits with and writes. Header-only: each
// test program defines ZOLMI_HOST_TOOL and ZOLMI_PLUGIN_FILE.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "camera_film_trans/film_trans_parameters.h"
#include "camera_film_trans/film_transform.h"

extern char** environ;

namespace tool_process {

namespace fs = std::filesystem;

// The tool of this build, or a host built otherwise (another compiler) that
// runs the same tests against this build's plug-ins.
inline std::string toolUnderTest() {
    const char* other = std::getenv("ZOLMI_HOST_TOOL_UNDER_TEST");
    return other != nullptr && *other != '\0' ? other : ZOLMI_HOST_TOOL;
}

inline const std::string kTool = toolUnderTest();
inline const std::string kPlugin = ZOLMI_PLUGIN_FILE;

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The processes, other than this one, whose command line mentions `text`
// (a fixture's path: every process that loaded it, and whatever those forked).
inline std::vector<std::string> processesMentioning(const std::string& text) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos ||
            pid == std::to_string(getpid())) {
            continue;
        }
        std::string cmdline = readFile(entry.path() / "cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        if (cmdline.find(text) != std::string::npos) {
            found.push_back(pid + ": " + cmdline);
        }
    }
    return found;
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
        for (const char* stream : {"stdin", "stdout", "stderr"}) {
            fs::remove(streamPath(stream), ec);
        }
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
        return runProgram(kTool, args, input, env);
    }

    // The same for another program, given by its path.
    ToolRun runProgram(const std::string& program, const std::vector<std::string>& args,
                       const std::string& input = "",
                       const std::map<std::string, std::string>& env = {}) {
        const pid_t pid = startProgram(program, args, input, env);
        if (pid <= 0) {
            return {};
        }
        return finish(pid);
    }

    // Starts zolmi-host as run() does and returns at once; finish() waits.
    pid_t start(const std::vector<std::string>& args, const std::string& input = "",
                const std::map<std::string, std::string>& env = {}) {
        return startProgram(kTool, args, input, env);
    }

    // Its standard streams are files in the folder above the test's own, so
    // that a listing of the test's folder shows only what the program wrote.
    pid_t startProgram(const std::string& program, const std::vector<std::string>& args,
                       const std::string& input = "",
                       const std::map<std::string, std::string>& env = {}) {
        const fs::path in = streamPath("stdin"), out = streamPath("stdout"),
                       err = streamPath("stderr");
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
        std::vector<std::string> argText{program};
        argText.insert(argText.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argText) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);

        pid_t pid = 0;
        const int spawned =
            posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0) << "cannot start " << program;
        return spawned == 0 ? pid : -1;
    }

    // Waits for a program started with start(). An exit by signal S reads as
    // 128 + S, as a shell shows it.
    ToolRun finish(pid_t pid) {
        ToolRun result;
        int status = 0;
        waitpid(pid, &status, 0);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.out = readFile(streamPath("stdout"));
        result.err = readFile(streamPath("stderr"));
        for (const char* stream : {"stdin", "stdout", "stderr"}) {
            fs::remove(streamPath(stream));
        }
        return result;
    }

    fs::path streamPath(const char* stream) const {
        return dir_.parent_path() / (dir_.filename().string() + "." + stream);
    }

    fs::path dir_;
};

inline std::string hexText(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%a", value);
    return text;
}

inline std::string floatText(float value) {
    char text[64];
    std::snprintf(text, sizeof text, "%a", static_cast<double>(value));
    return text;
}

inline bool sameFloat(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// --set arguments for every parameter that differs from its default.
inline std::vector<std::string> setArguments(const filmtrans::FilmParams& p) {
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

inline std::vector<MappedPoint> parsePoints(const std::string& text) {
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

inline std::vector<std::string> withArgs(std::vector<std::string> base,
                                         const std::vector<std::string>& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

}  // namespace tool_process
