// The host tool against plug-ins that misbehave as real ones do (they hang
// in another process group, start daemons, forge results, exit, crash, flood
// their output, print control bytes) and against hostile limits and
// targets (a file size limit, every signal that ends a process, closed
// standard streams, terminals, privilege bits, endless input lines). Every
// test starts the built zolmi-host as a separate process, as a user does,
// and checks its exit code, its one line, what it left on disk, and that no
// process of the fixture is left.

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/tool_process.h"

namespace {

using namespace tool_process;

const std::string kFaultyPluginDir = ZOLMI_FAULTY_PLUGIN_DIR;

std::string faultyPlugin(const std::string& fault) {
    return kFaultyPluginDir + "/faulty_plugin_" + fault + ".so";
}

std::string brokenLibrary(const std::string& fault) {
    return kFaultyPluginDir + "/broken_library_" + fault + ".so";
}

double secondsSince(const std::chrono::steady_clock::time_point& start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::size_t lineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// True when `text` holds a byte a terminal acts on (a control byte but the
// line break) or a byte above ASCII: what the tool writes of a plug-in's is
// escaped.
bool hasRawControlOrHighBytes(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return (b < 0x20 && b != '\n') || b >= 0x7F;
    });
}

// Whether this machine lets an unprivileged process make a user and a PID
// namespace, which validate then runs each check in.
bool pidNamespacesAllowed() {
    const pid_t child = fork();
    if (child == 0) {
        _exit(unshare(CLONE_NEWUSER | CLONE_NEWPID) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class MisbehaviourTest : public ToolTest {
protected:
    // How many checks a plain validate run reports, as the shipped plug-in
    // shows: "N passed, 0 failed, 0 skipped".
    std::size_t checkCount() {
        const ToolRun r = run({"validate", "--plugin", kPlugin});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        return linesOf(r.out).size() - 1;
    }
    std::string allPassed() {
        return std::to_string(checkCount()) + " passed, 0 failed, 0 skipped";
    }
    std::string loadFailed() {
        return "0 passed, 1 failed, " + std::to_string(checkCount() - 1) + " skipped";
    }

    void SetUp() override {
        ToolTest::SetUp();
        // Crashes and SIGQUIT re-raised by the tool would dump core into the
        // test's folder; the limit is inherited by every process started.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
    }

    // A copy of the fixture in the test's folder: its path names this test's
    // processes alone, whatever other tests run at the same time.
    std::string copyOf(const std::string& fixture) {
        const fs::path copy = path(fs::path(fixture).filename().string());
        fs::copy_file(fixture, copy, fs::copy_options::overwrite_existing);
        return copy.string();
    }

    // No process of the fixture left, allowing a killed one a moment to be
    // reaped.
    void expectNoProcessLeft(const std::string& library) {
        std::vector<std::string> left;
        for (int i = 0; i < 100; ++i) {
            left = processesMentioning(library);
            if (left.empty()) {
                break;
            }
            usleep(10000);
        }
        EXPECT_EQ(left, std::vector<std::string>{});
        // A failure leaves nothing running either: the path is this test's
        // own copy, so each process named is one this test started.
        for (const std::string& process : left) {
            kill(static_cast<pid_t>(std::stol(process)), SIGKILL);
        }
    }

    // Runs `program` with `args`, its standard input empty, its standard
    // output and error in files; `closed` lists the standard descriptors
    // that the program starts without.
    ToolRun runWithClosed(const std::vector<std::string>& args, const std::vector<int>& closed) {
        const fs::path out = streamPath("stdout");
        const fs::path err = streamPath("stderr");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        for (const int fd : closed) {
            posix_spawn_file_actions_addclose(&actions, fd);
        }
        std::vector<std::string> argText{kTool};
        argText.insert(argText.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argText) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int spawned =
            posix_spawn(&pid, kTool.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0);
        if (spawned != 0) {
            return {};
        }
        return finish(pid);
    }

    // Runs the tool with its standard output on a pipe, read here to the
    // end, as `zolmi-host ... | cat` would. A pipe still open after 30 s
    // (something kept it) ends the read; the tool is then killed and the
    // run has exit code -1.
    ToolRun runIntoPipe(const std::vector<std::string>& args) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        const fs::path err = streamPath("stderr");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        std::vector<std::string> argText{kTool};
        argText.insert(argText.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argText) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int spawned =
            posix_spawn(&pid, kTool.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        ToolRun result;
        char buffer[65536];
        const auto start = std::chrono::steady_clock::now();
        bool ended = false;
        while (!ended) {
            const double left = 30.0 - secondsSince(start);
            pollfd readable{fds[0], POLLIN, 0};
            if (left <= 0 || poll(&readable, 1, static_cast<int>(left * 1000) + 1) <= 0) {
                break;
            }
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n > 0) {
                result.out.append(buffer, static_cast<std::size_t>(n));
            }
            ended = n <= 0;
        }
        close(fds[0]);
        EXPECT_EQ(spawned, 0);
        if (spawned != 0) {
            return result;
        }
        EXPECT_TRUE(ended) << "the pipe was still open after 30 s";
        if (!ended) {
            kill(pid, SIGKILL);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        result.exitCode = !ended              ? -1
                          : WIFEXITED(status) ? WEXITSTATUS(status)
                                              : 128 + WTERMSIG(status);
        result.err = readFile(err);
        fs::remove(err);
        return result;
    }

    // Starts validate (or another command) as start() does, on the road that
    // machines without unprivileged namespaces take: the subreaper and its
    // kills alone. Where this machine allows namespaces, the tool runs in a
    // user namespace of its own that may make no more of them (util-linux's
    // unshare, then the namespace's limit set to 0); elsewhere that road is
    // the only one and the tool runs as it is.
    pid_t startWithoutNamespaces(const std::vector<std::string>& args) {
        if (!pidNamespacesAllowed()) {
            return start(args);
        }
        std::vector<std::string> wrapped = {
            "--user",
            "--map-root-user",
            "/bin/sh",
            "-c",
            "echo 0 > /proc/sys/user/max_user_namespaces && exec \"$0\" \"$@\"",
            kTool};
        wrapped.insert(wrapped.end(), args.begin(), args.end());
        return startProgram("/usr/bin/unshare", wrapped);
    }

    // The tool started through the shell with `limits` ("ulimit -f 10").
    ToolRun runLimited(const std::string& limits, const std::vector<std::string>& args) {
        std::vector<std::string> shellArgs = {"-c", limits + "; exec \"$0\" \"$@\"", kTool};
        shellArgs.insert(shellArgs.end(), args.begin(), args.end());
        return runProgram("/bin/sh", shellArgs);
    }
};

// ---- validate and its probe cannot be stalled, outlived or fooled ----------

// Each misbehaving library, its verdict, within the time limit and a few
// seconds, and nothing of it left running afterwards.
TEST_F(MisbehaviourTest, ValidateEndsEveryMisbehaviourWithinItsLimitAndLeavesNoProcess) {
    struct Case {
        const char* what;
        std::string fixture;
        int exitCode;
        std::string firstLine;  // the start of the first line of the report
        std::string lastLine;
    };
    const Case cases[] = {
        {"a load that joins validate's process group and hangs",
         brokenLibrary("joins_parent_group_and_hangs"), 1,
         "FAIL library-loads: did not finish within 2 s while the library was loaded",
         loadFailed()},
        // The code is 0 but for ThreadSanitizer's 66: its runtime takes an
        // _exit inside dlopen's constructors for a report of its own.
        {"results written blind to descriptors 3 to 255, then _exit(0)",
         brokenLibrary("forges_results"), 1, "FAIL library-loads: exited with code ", loadFailed()},
        {"a daemon started at every load", faultyPlugin("starts_daemon"), 0, "PASS library-loads",
         allPassed()},
    };
    for (const bool namespaces : {true, false})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (namespaces ? "" : ", without namespaces"));
            const std::string library = copyOf(c.fixture);
            const std::vector<std::string> args = {"validate", "--timeout", "2", "--plugin",
                                                   library};
            const auto start = std::chrono::steady_clock::now();
            const ToolRun r = namespaces ? run(args) : finish(startWithoutNamespaces(args));
            EXPECT_LT(secondsSince(start), 8.0);
            EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
            const std::vector<std::string> lines = linesOf(r.out);
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.front().rfind(c.firstLine, 0), 0U) << lines.front();
            EXPECT_EQ(lines.back(), c.lastLine);
            expectNoProcessLeft(library);
        }
}

// The forged lines reach no report format: no class of theirs appears, and
// every check but the failed load is skipped in text, JSON and JUnit.
TEST_F(MisbehaviourTest, ForgedResultLinesPassForNothingInAnyReportFormat) {
    const std::string library = copyOf(brokenLibrary("forges_results"));
    const std::size_t checks = checkCount();
    const std::string skipped = std::to_string(checks - 1);
    struct Case {
        const char* format;
        std::vector<std::string> counts;  // texts that give the verdict's counts
    };
    const Case cases[] = {
        {"text", {loadFailed()}},
        {"json", {"\"passed\": 0", "\"failed\": 1", "\"skipped\": " + skipped}},
        {"junit",
         {"tests=\"" + std::to_string(checks) + "\"", "failures=\"1\"", "errors=\"0\"",
          "skipped=\"" + skipped + "\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const ToolRun r = run({"validate", "--format", c.format, "--plugin", library});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        for (const std::string& count : c.counts) {
            EXPECT_NE(r.out.find(count), std::string::npos) << count << "\n" << r.out;
        }
        EXPECT_EQ(r.out.find("orged"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("without the check"), std::string::npos) << r.out;
    }
    expectNoProcessLeft(library);
}

// validate's output read through a pipe (`validate ... | cat`) ends with
// the report, although every check process started a daemon that kept what
// it inherited: the checks' daemons are ended with them, and none holds
// validate's own standard output.
TEST_F(MisbehaviourTest, ValidateIntoAPipeEndsThoughEveryCheckStartedADaemon) {
    const std::string library = copyOf(faultyPlugin("starts_daemon"));
    const std::string passed = allPassed();
    const auto start = std::chrono::steady_clock::now();
    const ToolRun r = runIntoPipe({"validate", "--plugin", library});
    EXPECT_LT(secondsSince(start), 20.0);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> lines = linesOf(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), passed);
    expectNoProcessLeft(library);
}

// validate ended by a signal while a check hangs, after the check started a
// detached daemon: nothing is left. In a PID namespace the check's namespace
// ends with its reaper, which ends with validate, even by SIGKILL. Without
// namespaces validate's handler kills the check and every process handed to
// it as the subreaper, and when validate is killed by SIGKILL the check's
// supervisor does the same, woken by its parent-death signal.
TEST_F(MisbehaviourTest, ValidateEndedBySignalLeavesNoDaemonBehind) {
    struct Case {
        bool namespaces;
        int sig;
        // validate's processes that name the library once the daemon is up:
        // validate, its child (outside the namespace, or the supervisor),
        // the reaper in the namespace, the check and the daemon.
        std::size_t processes;
    };
    const Case cases[] = {
        {true, SIGKILL, 5},  {true, SIGTERM, 5}, {false, SIGKILL, 4},
        {false, SIGTERM, 4}, {false, SIGINT, 4}, {false, SIGHUP, 4},
    };
    const bool allowed = pidNamespacesAllowed();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.sig)) + (c.namespaces ? "" : ", without namespaces"));
        if (c.namespaces && !allowed) {
            continue;  // no unprivileged PID namespaces on this machine
        }
        const std::string library = copyOf(brokenLibrary("starts_daemon_and_hangs"));
        const std::vector<std::string> args = {"validate", "--timeout", "60", "--plugin", library};
        const pid_t pid = c.namespaces ? start(args) : startWithoutNamespaces(args);
        ASSERT_GT(pid, 0);
        std::size_t seen = 0;
        for (int i = 0; i < 1000 && seen < c.processes; ++i) {
            seen = processesMentioning(library).size();
            if (seen < c.processes) {
                usleep(5000);
            }
        }
        EXPECT_EQ(seen, c.processes) << "the check's daemon never started";
        kill(pid, c.sig);
        const ToolRun r = finish(pid);
        EXPECT_EQ(r.exitCode, 128 + c.sig) << r.err;
        expectNoProcessLeft(library);
    }
}

// The probe behind info has its own fixed limit; a hang that left the probe's
// process group is ended there too.
TEST_F(MisbehaviourTest, ProbeEndsAHangThatJoinedTheToolsProcessGroup) {
    const std::string library = copyOf(brokenLibrary("joins_parent_group_and_hangs"));
    const auto start = std::chrono::steady_clock::now();
    const ToolRun r = run({"info", "--plugin", library});
    EXPECT_LT(secondsSince(start), 14.0);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zolmi-host: plug-in '" + library +
                         "' did not finish within 10 s while the library was loaded (its "
                         "load-time code ran)\n");
    expectNoProcessLeft(library);
}

// Started without standard input, output or error, validate still reads
// only its result channel: a plug-in's printing never becomes a check.
TEST_F(MisbehaviourTest, ValidateWithClosedStandardStreamsTrustsOnlyItsResultChannel) {
    const std::string library = copyOf(faultyPlugin("prints_to_stdout"));
    const std::size_t checks = checkCount();
    for (const std::vector<int>& closed : {std::vector<int>{2}, std::vector<int>{0, 2}}) {
        SCOPED_TRACE(std::to_string(closed.size()) + " closed");
        const ToolRun r = runWithClosed({"validate", "--plugin", library}, closed);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(r.out.find("PASS everything"), std::string::npos) << r.out;
        const std::vector<std::string> lines = linesOf(r.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), std::to_string(checks) + " passed, 0 failed, 0 skipped") << r.out;
        EXPECT_EQ(lines.size(), checks + 1) << r.out;
    }
    expectNoProcessLeft(library);
}

// What a check prints on its standard error reaches validate's escaped and
// cut at 1 MiB per check, with a line saying how much was cut.
TEST_F(MisbehaviourTest, ValidateCapsAndEscapesWhatACheckPrints) {
    const std::string library = copyOf(faultyPlugin("floods_stderr"));
    const ToolRun r = run({"validate", "--only", "library-descriptor", "--plugin", library});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, "PASS library-descriptor\n1 passed, 0 failed, 0 skipped\n");
    // Two processes (the load, and the check, which asks getLibDesc twice),
    // each cut to 1 MiB, ESC written as its four characters.
    EXPECT_LT(r.err.size(), 2 * 1100000U);
    EXPECT_FALSE(hasRawControlOrHighBytes(r.err));
    EXPECT_NE(r.err.find("\\x1BEEE"), std::string::npos);
    const std::string cut =
        " more bytes of the check process's standard error were cut (more than 1048576 bytes)\n";
    std::vector<std::string> cutLines;
    for (const std::string& line : linesOf(r.err)) {
        if (line.rfind("zolmi-host: ", 0) == 0) {
            cutLines.push_back(line + "\n");
        }
    }
    ASSERT_EQ(cutLines.size(), 2U);
    EXPECT_EQ(cutLines[0], "zolmi-host: " + std::to_string((3U << 20U) - (1U << 20U)) + cut);
    EXPECT_EQ(cutLines[1], "zolmi-host: " + std::to_string((6U << 20U) - (1U << 20U)) + cut);
    expectNoProcessLeft(library);
}

// A plug-in's texts cannot forge or colour a line of info or validate: every
// control byte and every byte that is not UTF-8 is written as \xNN.
TEST_F(MisbehaviourTest, PluginTextsReachEveryOutputEscaped) {
    const std::string library = copyOf(faultyPlugin("hostile_text"));
    const ToolRun info = run({"info", "--plugin", library});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_FALSE(hasRawControlOrHighBytes(info.out)) << info.out;
    EXPECT_EQ(info.out.find("\nlibrary      Forged"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("description  A plug-in that breaks one host rule\\x0Alibrary      "
                            "Forged\\x0D\\x1B]0;title\\x07\n"),
              std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("plug-in class <Faulty & \"Camera\">'s\\x01\\x1B[31m\\xFF]]>\n"),
              std::string::npos)
        << info.out;

    const ToolRun validate =
        run({"validate", "--only", "descriptor-identity", "--plugin", library});
    EXPECT_EQ(validate.exitCode, 1);
    EXPECT_FALSE(hasRawControlOrHighBytes(validate.out)) << validate.out;
    EXPECT_NE(validate.out.find("FAIL descriptor-identity: getName answered '<Faulty & "
                                "\"Camera\">'s\\x01\\x1B[31m\\xFF]]>', then another text\n"),
              std::string::npos)
        << validate.out;
    expectNoProcessLeft(library);
}

// ---- the tool's own process ends with a line, whatever the plug-in does ----

// A plug-in that calls exit() or crashes in the tool's own process (it
// behaved in the probe) ends the command with one line naming the call.
TEST_F(MisbehaviourTest, CommandsEndWithOneLineWhenThePluginExitsOrCrashesInTheirProcess) {
    struct Case {
        std::string fixture;
        std::vector<std::string> commands;
        int exitCode;
        std::string line;
    };
    const Case cases[] = {
        {"exits_in_new_plugin",
         {"map", "render", "stmap", "matrix"},
         2,
         "zolmi-host: the plug-in called exit() in newPlugin; the command did not finish\n"},
        {"behaves_only_in_checks",
         {"info", "map", "render", "stmap", "matrix"},
         128 + SIGSEGV,
         "zolmi-host: crashed with signal 11 (SIGSEGV) in the plug-in's getLibDesc\n"},
    };
    for (const Case& c : cases) {
        const std::string library = copyOf(faultyPlugin(c.fixture));
        const std::vector<std::string> before = files();
        for (const std::string& command : c.commands) {
            SCOPED_TRACE(c.fixture + " " + command);
            std::vector<std::string> args = {command, "--plugin", library};
            if (command == "render") {
                args.insert(args.end(),
                            {"--width", "64", "--height", "48", "-o", path("out.png").string()});
            } else if (command == "stmap") {
                args.insert(args.end(),
                            {"--width", "64", "--height", "48", "-o", path("out.exr").string()});
            }
            const ToolRun r = run(args, "1 2\n");
            EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, c.line);
            EXPECT_EQ(files(), before);
        }
        expectNoProcessLeft(library);
    }
}

// However the plug-in ends a render mid-frame, the old file stays as it was
// and no temporary file is left: exit() and a crash with one line; _exit(),
// which no handler sees, with its own status, but no file left either (the
// temporary file has no name until it is complete).
TEST_F(MisbehaviourTest, RenderEndedByThePluginMidFrameLeavesTheOldFileAndNoTemporaryFile) {
    struct Case {
        const char* fixture;
        int exitCode;
        std::string line;
    };
    const Case cases[] = {
        {"exits_mid_frame", 2,
         "zolmi-host: the plug-in called exit() in frame (frameBegin, computeRay, computeRays, "
         "frameEnd); the command did not finish\n"},
        {"crashes_mid_frame", 128 + SIGSEGV,
         "zolmi-host: crashed with signal 11 (SIGSEGV) in the plug-in's frame (frameBegin, "
         "computeRay, computeRays, frameEnd)\n"},
        {"ends_mid_frame", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string library = copyOf(faultyPlugin(c.fixture));
        writeFile(path("old.png"), "old");
        const std::vector<std::string> before = files();
        // Far more than 300 ms of work, so that the fault strikes mid-frame.
        const ToolRun r =
            run({"render", "--plugin", library, "--width", "4000", "--height", "4000", "--samples",
                 "16", "--threads", "1", "-o", path("old.png").string()});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_EQ(r.err, c.line);
        EXPECT_EQ(files(), before);
        EXPECT_EQ(readFile(path("old.png")), "old");
        expectNoProcessLeft(library);
    }
}

// Every signal that ends a process and can be caught, sent mid-render
// through the plug-in: the process ends by it with one line (none for a
// broken pipe, which is how `| head` ends a command), the old file as it
// was, no temporary file. The crash signals sent by another process are
// reported as sent, not as a crash of the plug-in's frame.
TEST_F(MisbehaviourTest, RenderEndedByAnyCatchableSignalLeavesTheOldFileAndNoTemporaryFile) {
    struct Case {
        int sig;
        const char* name;
    };
    const Case cases[] = {
        {SIGINT, "SIGINT"},       {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"},   {SIGQUIT, "SIGQUIT"},
        {SIGUSR1, "SIGUSR1"},     {SIGUSR2, "SIGUSR2"}, {SIGALRM, "SIGALRM"}, {SIGXCPU, "SIGXCPU"},
        {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"}, {SIGPOLL, "SIGPOLL"}, {SIGPWR, "SIGPWR"},
        {SIGSTKFLT, "SIGSTKFLT"}, {SIGPIPE, nullptr},   {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"},
        {SIGILL, "SIGILL"},       {SIGFPE, "SIGFPE"},   {SIGABRT, "SIGABRT"}, {SIGTRAP, "SIGTRAP"},
        {SIGSYS, "SIGSYS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.sig));
        writeFile(path("old.png"), "old");
        const pid_t pid =
            start({"render", "--plugin", kPlugin, "--width", "4000", "--height", "4000",
                   "--samples", "16", "--threads", "1", "-o", path("old.png").string()});
        ASSERT_GT(pid, 0);
        // The temporary file is open (without a name yet) once the render
        // has started.
        bool open = false;
        for (int i = 0; i < 2000 && !open; ++i) {
            std::error_code ec;
            for (const auto& fd :
                 fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
                const std::string target = fs::read_symlink(fd.path(), ec).string();
                open = open || (!ec && target.rfind(dir_.string() + "/", 0) == 0);
            }
            if (!open) {
                usleep(5000);
            }
        }
        EXPECT_TRUE(open) << "the render never opened its temporary file";
        kill(pid, c.sig);
        const ToolRun r = finish(pid);
        EXPECT_EQ(r.exitCode, 128 + c.sig) << r.err;
        EXPECT_EQ(r.err, c.name != nullptr ? "zolmi-host: ended by signal " +
                                                 std::to_string(c.sig) + " (" + c.name + ")\n"
                                           : std::string{});
        EXPECT_EQ(files(), std::vector<std::string>{"old.png"});
        EXPECT_EQ(readFile(path("old.png")), "old");
    }
}

// A file size limit makes the write fail (SIGXFSZ is ignored), which is
// reported with the system's reason; nothing half-written is left.
TEST_F(MisbehaviourTest, RenderReportsTheFileSizeLimitAndLeavesTheOldFile) {
    writeFile(path("old.png"), "old");
    const ToolRun r =
        runLimited("ulimit -f 10", {"render", "--no-plugin", "--width", "2000", "--height", "2000",
                                    "-o", path("old.png").string()});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err,
              "zolmi-host: cannot write '" + path("old.png").string() + "': File too large\n");
    EXPECT_EQ(files(), std::vector<std::string>{"old.png"});
    EXPECT_EQ(readFile(path("old.png")), "old");
}

// A failure of the host itself (no descriptor left for a pipe) is named as
// the host's, not the plug-in's.
TEST_F(MisbehaviourTest, HostFailuresAreNotBlamedOnThePlugin) {
    const ToolRun info = runLimited("ulimit -n 6", {"info", "--plugin", kPlugin});
    EXPECT_EQ(info.exitCode, 2);
    EXPECT_EQ(info.err, "zolmi-host: cannot check plug-in '" + kPlugin +
                            "' before loading it: cannot make a pipe for a check process: Too "
                            "many open files\n");
    const ToolRun validate = runLimited("ulimit -n 6", {"validate", "--plugin", kPlugin});
    EXPECT_EQ(validate.exitCode, 2);
    EXPECT_EQ(validate.out, "");
    EXPECT_EQ(validate.err,
              "zolmi-host: cannot run the checks: cannot make a pipe for a check process: Too "
              "many open files\n");
}

// The tool short of memory (its address space limited) ends with one line
// that blames no plug-in: an allocation of the tool's that failed ("out of
// memory"; which one ran out is not known), or the image writer's libraries
// failing while they are loaded, whichever comes first on this system.
// Nothing is written. Not under the sanitizers, whose shadow memory needs
// more address space than any such limit leaves.
TEST_F(MisbehaviourTest, MemoryExhaustionIsNotBlamedOnThePlugin) {
    if (ZOLMI_TOOL_SANITIZED) {
        GTEST_SKIP() << "no address-space limit fits beneath the sanitizers";
    }
    for (const bool plugin : {false, true}) {
        SCOPED_TRACE(plugin ? "through the plug-in" : "without the plug-in");
        writeFile(path("old.png"), "old");
        // The float image alone is 432 MB, more than the limit leaves.
        std::vector<std::string> args = {
            "render", "--width", "6000", "--height", "6000", "-o", path("old.png").string()};
        if (plugin) {
            args.insert(args.begin() + 1, {"--plugin", kPlugin});
        } else {
            args.insert(args.begin() + 1, "--no-plugin");
        }
        const ToolRun r = runLimited("ulimit -v 700000", args);
        EXPECT_NE(r.exitCode, 0);
        const std::vector<std::string> lines = linesOf(r.err);
        ASSERT_FALSE(lines.empty());
        const std::string& last = lines.back();
        EXPECT_EQ(last.find("plug-in"), std::string::npos) << r.err;
        EXPECT_TRUE(last == "zolmi-host: out of memory" ||
                    last.rfind("zolmi-host: crashed with signal 6 (SIGABRT) in the image "
                               "writer's load-time code",
                               0) == 0 ||
                    last.rfind("zolmi-host: cannot load the image writer '", 0) == 0)
            << r.err;
        EXPECT_EQ(files(), std::vector<std::string>{"old.png"});
        EXPECT_EQ(readFile(path("old.png")), "old");
    }
}

// ---- outputs -----------------------------------------------------------------

const std::string kPngSignature = "\x89PNG\r\n\x1a\n";

// /dev/stdout, /dev/fd/1 and /dev/stderr are the descriptors themselves,
// written in place whatever they are open on: a pipe, a file.
TEST_F(MisbehaviourTest, RenderWritesStandardDescriptorsInPlace) {
    for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        SCOPED_TRACE(name);
        const ToolRun r =
            runIntoPipe({"render", "--no-plugin", "--width", "64", "--height", "48", "-o", name});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out.substr(0, kPngSignature.size()), kPngSignature);
        EXPECT_EQ(r.err, "");
    }
    const ToolRun r =
        run({"render", "--no-plugin", "--width", "64", "--height", "48", "-o", "/dev/stderr"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err.substr(0, kPngSignature.size()), kPngSignature);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(files(), std::vector<std::string>{});
}

// A terminal gets no binary image, whatever name leads to it.
TEST_F(MisbehaviourTest, RenderRefusesATerminalWhateverItsName) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string terminal = ptsname(master);
    const ToolRun r =
        run({"render", "--no-plugin", "--width", "64", "--height", "48", "-o", terminal});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "zolmi-host: cannot write '" + terminal +
                         "': it is a terminal; not writing an image there (redirect it, or give "
                         "-o FILE)\n");
    // The terminal as standard output, named as a descriptor.
    const int slave = open(terminal.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    for (const char* name : {"/dev/stdout", "/dev/fd/1"}) {
        SCOPED_TRACE(name);
        const fs::path err = streamPath("stderr");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, slave, 1);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        std::vector<std::string> argText = {kTool,      "render", "--no-plugin", "--width", "64",
                                            "--height", "48",     "-o",          name};
        std::vector<char*> argv;
        for (std::string& a : argText) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, kTool.c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);
        EXPECT_NE(readFile(err).find("it is a terminal; not writing an image there"),
                  std::string::npos)
            << readFile(err);
        fs::remove(err);
    }
    close(slave);
    close(master);
}

// A replaced file keeps its permission bits but never set-user-ID,
// set-group-ID or sticky: the new content is not the program that was
// made privileged.
TEST_F(MisbehaviourTest, RenderNeverCarriesPrivilegeBitsToTheReplacedFile) {
    struct Case {
        mode_t before;
        mode_t after;
    };
    const Case cases[] = {{04755, 0755}, {02750, 0750}, {01644, 0644}, {06777, 0777}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        writeFile(path("old.png"), "old");
        ASSERT_EQ(chmod(path("old.png").c_str(), c.before), 0);
        struct stat st {};
        ASSERT_EQ(stat(path("old.png").c_str(), &st), 0);
        ASSERT_EQ(st.st_mode & 07777, c.before) << "the file system refused the bits";
        const ToolRun r = run({"render", "--no-plugin", "--width", "64", "--height", "48", "-o",
                               path("old.png").string()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        ASSERT_EQ(stat(path("old.png").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.after);
        EXPECT_EQ(readFile(path("old.png")).substr(0, kPngSignature.size()), kPngSignature);
    }
}

// ---- inputs ------------------------------------------------------------------

// map's input lines are bounded: an endless line is refused with its file
// and line, after the points before it; /dev/zero ends the same way.
TEST_F(MisbehaviourTest, MapRefusesALineLongerThanItsLimitWithItsFileAndLine) {
    const ToolRun first = run({"map", "--plugin", kPlugin}, "100 50\n");
    ASSERT_EQ(first.exitCode, 0) << first.err;
    writeFile(path("long.txt"), "100 50\n" + std::string((1U << 20U) + 1, '7'));
    const std::string file = path("long.txt").string();
    struct Case {
        std::string input;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {file, first.out,
         "zolmi-host: file '" + file +
             "', line 2: the line is longer than 1048576 bytes (expected two numbers 'x y')\n"},
        {"/dev/zero", "",
         "zolmi-host: file '/dev/zero', line 1: the line is longer than 1048576 bytes (expected "
         "two numbers 'x y')\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const ToolRun r = run({"map", "--plugin", kPlugin, c.input});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

// A UTF-8 byte-order mark at the start of each file, as spreadsheet programs
// write it, is no part of the first line.
TEST_F(MisbehaviourTest, MapSkipsAByteOrderMarkAtTheStartOfEachFile) {
    writeFile(path("a.csv"), "\xEF\xBB\xBFx,y\n100,50\n");
    writeFile(path("b.csv"),
              "\xEF\xBB\xBF"
              "200,60\n");
    writeFile(path("plain.csv"), "100,50\n200,60\n");
    const ToolRun plain = run({"map", "--plugin", kPlugin, path("plain.csv").string()});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    const ToolRun marked =
        run({"map", "--plugin", kPlugin, path("a.csv").string(), path("b.csv").string()});
    EXPECT_EQ(marked.exitCode, 0) << marked.err;
    EXPECT_EQ(marked.out, plain.out);
    EXPECT_EQ(lineCount(marked.out), 2U);
    // Only at the start: a mark inside a line is not text.
    writeFile(path("inside.csv"),
              "100,50\n\xEF\xBB\xBF"
              "200,60\n");
    const ToolRun inside = run({"map", "--plugin", kPlugin, path("inside.csv").string()});
    EXPECT_EQ(inside.exitCode, 2);
    EXPECT_EQ(lineCount(inside.out), 1U);
}

// Every FILE is checked before any point is printed, and no more than one
// is open at a time: many files pass a low limit on open descriptors.
TEST_F(MisbehaviourTest, MapChecksEveryFileFirstAndOpensThemOneAtATime) {
    writeFile(path("a.txt"), "1 2\n");
    fs::create_directory(path("folder"));
    const ToolRun folder =
        run({"map", "--plugin", kPlugin, path("a.txt").string(), path("folder").string()});
    EXPECT_EQ(folder.exitCode, 2);
    EXPECT_EQ(folder.out, "");
    EXPECT_EQ(folder.err, "zolmi-host: cannot read input file '" + path("folder").string() +
                              "': it is a folder; expected a file of points\n");

    constexpr int kFiles = 1500;
    std::vector<std::string> args = {"map", "--plugin", kPlugin};
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = path("p" + std::to_string(i)).string();
        writeFile(name, std::to_string(i) + " 0\n");
        args.push_back(name);
    }
    const ToolRun many = runLimited("ulimit -n 64", args);
    EXPECT_EQ(many.exitCode, 0) << many.err.substr(0, 300);
    EXPECT_EQ(lineCount(many.out), static_cast<std::size_t>(kFiles));
}

// Bytes that are not UTF-8 in what the user gave are echoed as \xNN.
TEST_F(MisbehaviourTest, ErrorsEchoBytesThatAreNotUtf8Escaped) {
    const ToolRun r = run({"map", "--plugin", kPlugin, "--set", "\xFF\xFE=1"}, "1 2\n");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("unknown parameter '\\xFF\\xFE'"), std::string::npos) << r.err;
    EXPECT_FALSE(hasRawControlOrHighBytes(r.err)) << r.err;
}

}  // namespace
