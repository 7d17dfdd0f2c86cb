// zolmi-host validate: the conformance suite for plug-in libraries of this
// host.

#include <cstdint>
#include <string>
#include <vector>

#include "host_kit/conformance.h"
#include "host_kit/plugin_library.h"
#include "tools/zolmi-host/cli.h"
#include "tools/zolmi-host/commands.h"
#include "tools/zolmi-host/plugin_options.h"
#include "tools/zolmi-host/tool_error.h"

namespace zhost {

// Runs the conformance checks on a plug-in library and prints one line for each result, followed
// by the totals. runValidate has two roles: called normally, it hands the resolved path and the
// time limit to runConformanceChecks and formats what comes back; called with --run-check as its
// first argument, it is the child process that carries out a single check. Both roles parse their
// arguments with their own option table, so the internal options stay unknown to a normal call.
const char kValidateHelp[] =
    "usage: zolmi-host validate [--plugin PATH] [--timeout SECONDS]\n"
    "\n"
    "Checks that a plug-in library behaves as this host expects, through its\n"
    "getLibDesc export and the descriptors' tables alone: the library loads and\n"
    "names itself, the library descriptor answers consistently, each plug-in class\n"
    "makes and deletes instances (several at once), the host-bound interface answers\n"
    "its id and type string, every parameter of the registered schema can be read\n"
    "and set back and refuses values of the wrong kind, a frame begins and ends and\n"
    "leaves the renderer's camera as it was, rays reach the wrapped camera, calls\n"
    "outside the host's order (frameEnd without frameBegin, frameBegin twice, a null\n"
    "camera, nested frames) are survived, and the library unloads and loads again.\n"
    "The library is never loaded in validate's own process: the load and every check\n"
    "run in a process of their own under a time limit, so a crash, an exit or a hang\n"
    "fails only that check, naming what happened.\n"
    "\n"
    "Prints one line per check, 'PASS name', 'FAIL name: reason' or 'SKIP name:\n"
    "reason' (a check that cannot run because an earlier one failed), then\n"
    "'N passed, M failed, K skipped'. Exits with 1 when any check failed.\n"
    "\n"
    "  --plugin PATH      the plug-in library (default: ZOLMI_PLUGIN_PATH, else the\n"
    "                     plug-in beside zolmi-host)\n"
    "  --timeout SECONDS  the time limit of each check (default 30)\n"
    "\n"
    "example:\n"
    "  zolmi-host validate --plugin build/default/bin/zolmi_CameraFilmTrans.so\n";

namespace {

constexpr OptionDecl kValidateOptions[] = {{"--plugin", "PATH", false},
                                           {"--timeout", "SECONDS", false}};
// How validate starts itself for one check; not for people, so not in --help.
constexpr char kRunCheckOption[] = "--run-check";
// Lists --run-check itself as well, because the child parses its arguments from the first word on,
// including the one that selected this role.
constexpr OptionDecl kRunCheckOptions[] = {
    {"--run-check", "NAME", false}, {"--class", "I", false}, {"--plugin", "PATH", false}};

// Long enough for any sane check under a sanitizer; a plug-in that loops
// forever fails the check instead of stalling the run.
constexpr std::int32_t kDefaultTimeoutSeconds = 30;
// An hour at most. The lower bound, given where the option is parsed, is 1, so a check cannot be
// given a limit of zero.
constexpr std::int32_t kMaxTimeoutSeconds = 3600;

// A reason may carry a plug-in's own text; each check stays on one line.
std::string oneLine(const std::string& text) {
    return echoed(text, 300);
}

}  // namespace

int runValidate(const std::vector<std::string>& args) {
    // The option counts only in first place. Anywhere else the arguments go to the normal table,
    // which does not list it. Testing for empty arguments first keeps front() from being called on
    // an empty vector.
    if (!args.empty() && args.front() == kRunCheckOption) {
        const ParsedOptions options = parseOptions(args, kRunCheckOptions, "validate");
        // Class indexes start at 0, so -1 is free to say that no class was given.
        const std::int32_t classIndex =
            options.has("--class")
                ? parseCountOption("--class", options.value("--class"), 0, INT32_MAX)
                : -1;
        // The path is used as it was passed, without the search for a default that the normal role
        // performs through resolvePluginPath.
        hostkit::runCheckInThisProcess(options.value("--plugin"), options.value("--run-check"),
                                       classIndex);
    }
    const ParsedOptions options = parseOptions(args, kValidateOptions, "validate");
    const std::int32_t timeout = parseCountOption(
        "--timeout", options.value("--timeout", std::to_string(kDefaultTimeoutSeconds)), 1,
        kMaxTimeoutSeconds);
    // Returns after the last check, so the report below is built from finished results and nothing
    // is printed while checks are running.
    const std::vector<hostkit::CheckResult> results = hostkit::runConformanceChecks(
        resolvePluginPath(options.value("--plugin")), static_cast<unsigned>(timeout));
    std::string out;
    int passed = 0;
    int failed = 0;
    int skipped = 0;
    for (const hostkit::CheckResult& r : results) {
        switch (r.status) {
            case hostkit::CheckStatus::Passed:
                ++passed;
                // A passed check may have a detail, shown in brackets, as in "PASS name (detail)";
                // with an empty one the line ends after the name. The other two states put their
                // reason after a colon.
                out += "PASS " + r.name + (r.detail.empty() ? "" : " (" + oneLine(r.detail) + ")") +
                       "\n";
                break;
            case hostkit::CheckStatus::Failed:
                ++failed;
                out += "FAIL " + r.name + ": " + oneLine(r.detail) + "\n";
                break;
            case hostkit::CheckStatus::Skipped:
                ++skipped;
                out += "SKIP " + r.name + ": " + oneLine(r.detail) + "\n";
                break;
        }
    }
    out += std::to_string(passed) + " passed, " + std::to_string(failed) + " failed, " +
           std::to_string(skipped) + " skipped\n";
    // The report goes out in one piece. If it cannot be written, writeStdout throws and the exit
    // code below is not reached.
    writeStdout(out);
    // Skipped checks do not change the exit code by themselves: a check is skipped because an
    // earlier one failed, and that failure is already counted.
    return failed == 0 ? kExitOk : kExitChecksFailed;
}

}  // namespace zhost
