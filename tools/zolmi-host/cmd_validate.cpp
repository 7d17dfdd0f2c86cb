// zolmi-host validate: the conformance suite for plug-in libraries of this
// host.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host_kit/conformance.h"
#include "host_kit/platform.h"
#include "tools/zolmi-host/cli.h"
#include "tools/zolmi-host/commands.h"
#include "tools/zolmi-host/matrix_json.h"
#include "tools/zolmi-host/plugin_options.h"
#include "tools/zolmi-host/tool_error.h"
#include "tools/zolmi-host/validate_report.h"
#include "tools/zolmi-host/version.h"

namespace zhost {

const char kValidateHelp[] =
    "usage: zolmi-host validate [--plugin PATH] [--timeout SECONDS] [--format text|json|junit]\n"
    "                           [--strict] [--only NAME]... [--skip NAME]...\n"
    "       zolmi-host validate --list [--only NAME]... [--skip NAME]...\n"
    "\n"
    "Checks that a plug-in library behaves as this host expects, through its\n"
    "getLibDesc export and the descriptors' tables alone: the library loads and\n"
    "names itself, the library descriptor answers consistently, each plug-in class\n"
    "makes and deletes instances (several at once), the host-bound interface answers\n"
    "its id and type string, every parameter of the registered schema can be read\n"
    "and set back and refuses values of the wrong kind, a frame begins and ends and\n"
    "leaves the renderer's camera as it was, rays reach the wrapped camera, a null\n"
    "camera and nested frames are handled, and the library unloads and loads again.\n"
    "These are the contract checks: what the host ABI headers promise. --strict adds\n"
    "the robustness checks, of what the headers expect when a careless host steps\n"
    "outside the contract (null arguments, frameEnd without frameBegin, frameBegin\n"
    "twice, an outer frame ending first, the host switching cameras mid-frame);\n"
    "their lines say [robustness]. docs/validate.md explains every check.\n"
    "The library is never loaded in validate's own process: the load and every check\n"
    "run in a process of their own under a time limit, so a crash, an exit or a hang\n"
    "fails only that check, naming what happened and the last call made into the\n"
    "plug-in.\n"
    "\n"
    "Prints one line per check, 'PASS name', 'FAIL name: reason' or 'SKIP name:\n"
    "reason' (a check that cannot run because an earlier one failed), then\n"
    "'N passed, M failed, K skipped'. Exits with 1 when any check failed, in every\n"
    "format. --format json prints one JSON object instead (its format_version, how\n"
    "the run was made, the counts, then each check's name, class, level, status,\n"
    "error, detail, seconds and output; not in builds without nlohmann-json);\n"
    "--format junit a JUnit XML report as CI dashboards read it: one testsuite named\n"
    "after the library's file, with its timestamp, hostname and the run's properties\n"
    "(tool, plugin.path, plugin.name, plugin.description, timeout, strict, only,\n"
    "skip), one testcase per check with the plug-in class (or 'library') as its\n"
    "classname, an error element of type crash or timeout when the check's process\n"
    "crashed or hung, a failure or skipped element with the reason otherwise, and\n"
    "what the check's process wrote to standard error in system-err. Both formats\n"
    "keep that output with its check instead of showing it.\n"
    "\n"
    "--only and --skip take the names --list prints; a check left out is not run and\n"
    "not reported in any format, and a selection of no check is refused. A library\n"
    "of several classes runs each class check once per class, shown as\n"
    "'CLASS.name'; --only and --skip select it for every class. The load of the\n"
    "library always runs, since it finds the classes, and is reported when it fails\n"
    "even if left out.\n"
    "\n"
    "  --plugin PATH      the plug-in library (default: ZOLMI_PLUGIN_PATH, else the\n"
    "                     plug-in beside zolmi-host)\n"
    "  --timeout SECONDS  the time limit of each check (default 30)\n"
    "  --format F         text (default), json or junit\n"
    "  --strict           run the robustness checks too\n"
    "  --only NAME        run this check, and only the checks so named (repeatable)\n"
    "  --skip NAME        do not run this check (repeatable)\n"
    "  --list             print the checks (those --only and --skip select), one a\n"
    "                     line, each name with what it checks, and load nothing\n"
    "\n"
    "example:\n"
    "  zolmi-host validate --plugin build/default/bin/zolmi_CameraFilmTrans.so\n"
    "  zolmi-host validate --format junit --skip library-unloads-and-loads-again > validate.xml\n";

namespace {

constexpr OptionDecl kValidateOptions[] = {
    {"--plugin", "PATH", false}, {"--timeout", "SECONDS", false}, {"--format", "F", false},
    {"--only", "NAME", true},    {"--skip", "NAME", true},        {"--list", nullptr, false},
    {"--strict", nullptr, false}};
// How validate starts itself for one check; not for people, so not in --help.
constexpr char kRunCheckOption[] = "--run-check";
constexpr OptionDecl kRunCheckOptions[] = {
    {"--run-check", "NAME", false}, {"--class", "I", false}, {"--plugin", "PATH", false}};

// Long enough for any sane check under a sanitizer; a plug-in that loops
// forever fails the check instead of stalling the run.
constexpr std::int32_t kDefaultTimeoutSeconds = 30;
constexpr std::int32_t kMaxTimeoutSeconds = 3600;

// A reason may carry a plug-in's own text; each check stays on one line.
std::string oneLine(const std::string& text) {
    return echoed(text, 300);
}

std::string knownChecksText(const std::vector<std::string>& known) {
    std::string text;
    for (const std::string& name : known) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}

// The names given to --only or --skip, each one of `known`.
std::vector<std::string> checkNamesOf(const ParsedOptions& options, const char* option,
                                      const std::vector<std::string>& known) {
    std::vector<std::string> names = options.values(option);
    for (const std::string& name : names) {
        if (std::find(known.begin(), known.end(), name) == known.end()) {
            throw ToolError(std::string(option) + ": unknown check '" + echoed(name) +
                            "' (known: " + knownChecksText(known) + ")");
        }
    }
    return names;
}

// What a report line adds to the name of a robustness check.
constexpr char kRobustnessLabel[] = " [robustness]";

std::string labelled(const hostkit::CheckResult& r) {
    return r.name + (r.level == hostkit::CheckLevel::Robustness ? kRobustnessLabel : "");
}

// One line per check: its name, padded, and its description; a robustness
// check says that it runs with --strict.
std::string listText(const std::vector<hostkit::CheckInfo>& checks,
                     const std::function<bool(const std::string&)>& selected) {
    std::size_t width = 0;
    for (const hostkit::CheckInfo& c : checks) {
        width = std::max(width, c.name.size());
    }
    std::string text;
    for (const hostkit::CheckInfo& c : checks) {
        if (!selected(c.name)) {
            continue;
        }
        text += c.name + std::string(width + 2 - c.name.size(), ' ') +
                (c.level == hostkit::CheckLevel::Robustness ? "(--strict) " : "") + c.description +
                "\n";
    }
    return text;
}

std::string reportText(const std::vector<hostkit::CheckResult>& results) {
    std::string out;
    int passed = 0;
    int failed = 0;
    int skipped = 0;
    for (const hostkit::CheckResult& r : results) {
        switch (r.status) {
            case hostkit::CheckStatus::Passed:
                ++passed;
                out += "PASS " + oneLine(labelled(r)) +
                       (r.detail.empty() ? "" : " (" + oneLine(r.detail) + ")") + "\n";
                break;
            case hostkit::CheckStatus::Failed:
                ++failed;
                out += "FAIL " + oneLine(labelled(r)) + ": " + oneLine(r.detail) + "\n";
                break;
            case hostkit::CheckStatus::Skipped:
                ++skipped;
                out += "SKIP " + oneLine(labelled(r)) + ": " + oneLine(r.detail) + "\n";
                break;
        }
    }
    out += std::to_string(passed) + " passed, " + std::to_string(failed) + " failed, " +
           std::to_string(skipped) + " skipped\n";
    return out;
}

// The time now as "YYYY-MM-DDTHH:MM:SS", UTC.
std::string utcTimestamp() {
    const std::time_t now = std::time(nullptr);
    const std::tm* utc = std::gmtime(&now);
    char text[32] = {};
    if (utc == nullptr || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", utc) == 0) {
        return {};
    }
    return text;
}

std::string absolutePath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

}  // namespace

int runValidate(const std::vector<std::string>& args) {
    if (!args.empty() && args.front() == kRunCheckOption) {
        const ParsedOptions options = parseOptions(args, kRunCheckOptions, "validate");
        const std::int32_t classIndex =
            options.has("--class")
                ? parseCountOption("--class", options.value("--class"), 0, INT32_MAX)
                : -1;
        hostkit::runCheckInThisProcess(options.value("--plugin"), options.value("--run-check"),
                                       classIndex);
    }
    const ParsedOptions options = parseOptions(args, kValidateOptions, "validate");
    const std::vector<hostkit::CheckInfo> checks = hostkit::conformanceChecks();
    const std::vector<std::string> known = hostkit::conformanceCheckNames();
    const std::vector<std::string> only = checkNamesOf(options, "--only", known);
    const std::vector<std::string> skip = checkNamesOf(options, "--skip", known);
    const bool strict = options.has("--strict");
    const auto selected = [&](const std::string& check) {
        const auto has = [&](const std::vector<std::string>& names) {
            return std::find(names.begin(), names.end(), check) != names.end();
        };
        return (only.empty() || has(only)) && !has(skip);
    };
    // A selection of no check would report nothing and pass: refused, as a
    // mistake in the command line. --list lists the checks of every level.
    const auto refuseEmptySelection = [&](bool everyLevel) {
        const bool any =
            std::any_of(checks.begin(), checks.end(), [&](const hostkit::CheckInfo& c) {
                return selected(c.name) &&
                       (everyLevel || strict || c.level == hostkit::CheckLevel::Contract);
            });
        if (!any) {
            throw ToolError(only.empty() ? "--skip leaves no check to run"
                                         : "--only and --skip select no check to run");
        }
    };
    if (options.has("--list")) {
        if (options.has("--format")) {
            throw ToolError("--format does not apply to --list, which prints check names only");
        }
        refuseEmptySelection(true);
        writeStdout(listText(checks, selected));
        return kExitOk;
    }
    if (!strict) {
        for (const hostkit::CheckInfo& c : checks) {
            if (c.level == hostkit::CheckLevel::Robustness &&
                std::find(only.begin(), only.end(), c.name) != only.end()) {
                throw ToolError("--only " + c.name +
                                ": a robustness check, which runs with --strict alone; add "
                                "--strict");
            }
        }
    }
    refuseEmptySelection(false);
    const std::int32_t timeout = parseCountOption(
        "--timeout", options.value("--timeout", std::to_string(kDefaultTimeoutSeconds)), 1,
        kMaxTimeoutSeconds);
    const std::string format = options.value("--format", "text");
    if (format != "text" && format != "json" && format != "junit") {
        throw ToolError("--format '" + echoed(format) +
                        "' is not a format (expected text, json or junit)");
    }
    if (format == "json" && !canWriteJson()) {
        throw ToolError(
            "--format json is not available in this build of zolmi-host (built without "
            "nlohmann-json); use --format text or junit");
    }

    const std::string pluginPath = resolvePluginPath(options.value("--plugin"));
    ValidateReport report{std::filesystem::path(pluginPath).filename().string(),
                          {},
                          0.0,
                          versionLine(),
                          absolutePath(pluginPath),
                          {},
                          timeout,
                          strict,
                          options.values("--only"),
                          options.values("--skip"),
                          utcTimestamp(),
                          hostkit::platform::hostName()};
    hostkit::ConformanceRun run{static_cast<unsigned>(timeout), strict, selected,
                                pluginLoader().launcher()};
    // A report for machines carries what each check's process wrote; the
    // text report leaves it on standard error, where people see it.
    run.captureOutput = format != "text";
    const auto start = std::chrono::steady_clock::now();
    report.results = hostkit::runConformanceChecks(pluginPath, run, &report.identity);
    report.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (format == "json") {
        writeStdout(validateJson(report));
    } else if (format == "junit") {
        writeStdout(validateJunit(report));
    } else {
        writeStdout(reportText(report.results));
    }
    const bool anyFailed =
        std::any_of(report.results.begin(), report.results.end(),
                    [](const auto& r) { return r.status == hostkit::CheckStatus::Failed; });
    return anyFailed ? kExitChecksFailed : kExitOk;
}

}  // namespace zhost
