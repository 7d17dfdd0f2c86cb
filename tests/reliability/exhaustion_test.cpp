// Real exhaustion: a host in a child process loads the shipped plug-in
// library, lowers its own address-space limit and makes named instances until
// memory runs out. The names are long, so the plug-in's operator new is the
// allocation that meets the limit. The host must get the allocation failure
// as a std::bad_alloc carrying the summary, the debugger output (standard
// error, caught here through a pipe) must hold the four debug lines in order,
// and the host must then delete every instance it made, unregister and unload
// cleanly: the child exits with 0 only if all of that held.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host_api/plugin.h"
#include "host_api/plugin_desc.h"
#include "host_api/plugin_entry.h"
#include "host_api/plugin_lib_desc.h"
#include "host_api/zolmi_plugin_host.h"
#include "host_kit/collecting_receiver.h"

namespace {

constexpr char kSummaryStart[] = "Memory allocation failure; ";
// Room above the address space in use when the limit is set: enough for the
// host to go on after the failure, small enough to be used up quickly.
constexpr std::size_t kHeadroomBytes = std::size_t{64} << 20;
constexpr std::size_t kNameBytes = std::size_t{1} << 20;
constexpr std::size_t kMaxInstances = 100000;

// Exit codes of the child host; 0 means every step held.
enum ChildExit : int {
    kChildOk = 0,
    kLoadFailed = 10,
    kLimitFailed = 11,
    kNoPluginFailure = 12,
    kWrongException = 13,
    kUnloadFailed = 14,
    kNoRecovery = 15,
};

std::size_t addressSpaceInUse() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (f != nullptr) {
        if (std::fscanf(f, "%lu", &pages) != 1) {
            pages = 0;
        }
        std::fclose(f);
    }
    return static_cast<std::size_t>(pages) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

void report(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

// The child host. Answers its exit code; writes what it saw to `reportFd`.
int runChildHost(int reportFd) {
    void* handle = dlopen(ZOLMI_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        report(reportFd, std::string("dlopen: ") + dlerror() + "\n");
        return kLoadFailed;
    }
    auto entry = reinterpret_cast<PluginLibDesc* (*)()>(dlsym(handle, kGetLibDescSymbol));
    if (entry == nullptr) {
        return kLoadFailed;
    }
    hostkit::CollectingReceiver receiver;
    entry()->enumPluginDescs(&receiver);
    PluginDesc* desc = receiver.first();
    if (desc == nullptr) {
        return kLoadFailed;
    }
    ZUtils::ZolmiPluginHost host;
    desc->registerDesc(&host);

    // Everything the host needs after the failure is taken before the limit.
    std::vector<Plugin*> made;
    made.reserve(kMaxInstances);
    const std::string name(kNameBytes - 1, 'n');
    std::string summary;
    summary.reserve(1024);

    const rlimit limit{addressSpaceInUse() + kHeadroomBytes, RLIM_INFINITY};
    if (setrlimit(RLIMIT_AS, &limit) != 0) {
        return kLimitFailed;
    }
    std::size_t hostFailures = 0;
    while (made.size() < kMaxInstances && summary.empty()) {
        try {
            Plugin* plugin = desc->newPlugin(nullptr);
            made.push_back(plugin);
            plugin->setPluginName(name.c_str());
        } catch (const std::bad_alloc& e) {
            if (std::strncmp(e.what(), kSummaryStart, sizeof kSummaryStart - 1) == 0) {
                summary = e.what();
            } else if (++hostFailures > 1000) {
                // Only the host's own allocations keep failing.
                break;
            }
        } catch (...) {
            return kWrongException;
        }
    }
    if (summary.empty()) {
        return kNoPluginFailure;
    }
    // The damage note ends in a line break of its own; the report keeps the
    // summary on one line.
    while (summary.back() == '\n') {
        summary.pop_back();
    }

    // The host carries on: it deletes what it made, and memory is usable again.
    for (Plugin* plugin : made) {
        desc->deletePlugin(plugin);
    }
    const std::size_t instances = made.size();
    made.clear();
    try {
        Plugin* again = desc->newPlugin(nullptr);
        again->setPluginName(name.c_str());
        desc->deletePlugin(again);
    } catch (...) {
        return kNoRecovery;
    }
    desc->unregisterDesc(&host);
    if (dlclose(handle) != 0) {
        return kUnloadFailed;
    }
    std::ostringstream out;
    out << summary << "\ninstances " << instances << "\nhost failures " << hostFailures << "\n";
    report(reportFd, out.str());
    return kChildOk;
}

std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(AddressSpaceExhaustion, HostGetsTheSummaryAfterFourDebugLinesAndUnloadsCleanly) {
    int errPipe[2];
    int reportPipe[2];
    ASSERT_EQ(0, pipe(errPipe));
    ASSERT_EQ(0, pipe(reportPipe));
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(errPipe[0]);
        close(reportPipe[0]);
        dup2(errPipe[1], STDERR_FILENO);
        close(errPipe[1]);
        _exit(runChildHost(reportPipe[1]));
    }
    close(errPipe[1]);
    close(reportPipe[1]);
    const std::string debugOutput = readAll(errPipe[0]);
    const std::string childReport = readAll(reportPipe[0]);
    close(errPipe[0]);
    close(reportPipe[0]);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status))
        << "child host ended by signal " << WTERMSIG(status) << "\nits standard error:\n"
        << debugOutput;
    ASSERT_EQ(kChildOk, WEXITSTATUS(status)) << childReport << debugOutput;

    const std::vector<std::string> report = linesOf(childReport);
    ASSERT_EQ(3U, report.size()) << childReport;
    const std::string& summary = report[0];
    std::smatch m;
    ASSERT_TRUE(std::regex_match(summary, m,
                                 std::regex("Memory allocation failure; ([0-9]+) bytes requested; "
                                            "[0-9]+ bytes already in heap; [0-9]+ bytes free heap "
                                            "space\\.( Heap is reported damaged\\.)?")))
        << summary;
    const std::string requested = m[1];

    const std::vector<std::string> lines = linesOf(debugOutput);
    ASSERT_EQ(4U, lines.size()) << debugOutput;
    EXPECT_EQ("[operator new] failed (size is " + requested + ")", lines[0]);
    EXPECT_EQ("[getFreeHeapMemory] Getting free heap memory.", lines[1]);
    EXPECT_TRUE(
        std::regex_match(lines[2], std::regex("\\[getFreeHeapMemory\\] heapstatus=-?[0-9]+")))
        << lines[2];
    EXPECT_TRUE(std::regex_match(
        lines[3], std::regex("\\[getFreeHeapMemory\\] Number of blocks visited: [0-9]+")))
        << lines[3];
    RecordProperty("child_report", childReport);
    std::printf("%s", childReport.c_str());
}

}  // namespace
