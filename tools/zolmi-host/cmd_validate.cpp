// zolmi-host validate: the conformance suite for plug-in libraries of this
// host.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iterator>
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

namespace {

// Long enough for any sane check under a sanitizer; a plug-in that loops
// forever fails the check instead of stalling the run.
constexpr OptionDecl kValidateOptions[] = {
    kPluginOption,
    countOption("--timeout", "SECONDS", 1, 3600, "the time limit of each check, in seconds")
        .withDefault("30"),
    choiceOption("--format", "FORMAT", "text|json|junit", "a format",
                 "the report: text lines, a JSON object or a JUnit XML report")
        .withDefault("text"),
    flagOption("--strict", "run the robustness checks too"),
    textOption("--only", "NAME", "run this check, and only the checks so named").repeated(),
    textOption("--skip", "NAME", "do not run this check").repeated(),
    flagOption("--list",
               "print the checks (those --only and --skip select), one a line, each name with "
               "what it checks, and load nothing"),
    flagOption("--quiet", "print only the checks that failed, then the counts (text report)")
        .withAlias("-q"),
    flagOption("--verbose", "print each check's time after its line, and the run's (text report)")
        .withAlias("-v"),
};

}  // namespace

// The public face of a program that plays two parts. Started by a user, runValidate settles which
// checks to run, has runConformanceChecks run them and prints the results in one of three formats.
// Started with --run-check it runs a single check in its own process, with the separate option
// table further down, so that option is missing here.
const CommandDecl kValidateCommand = {
    "validate",
    "check a plug-in library against this host's conventions",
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
    "keep that output with its check instead of showing it.\n",
    kValidateOptions,
    std::size(kValidateOptions),
    nullptr,  // operands
    "--list [--only NAME]... [--skip NAME]...",
    "--only and --skip take the names --list prints; a check left out is not run and\n"
    "not reported in any format, and a selection of no check is refused. A library\n"
    "of several classes runs each class check once per class, shown as\n"
    "'CLASS.name'; --only and --skip select it for every class. The load of the\n"
    "library always runs, since it finds the classes, and is reported when it fails\n"
    "even if left out.\n",
    "zolmi-host validate --plugin build/default/bin/zolmi_CameraFilmTrans.so\n"
    "zolmi-host validate --format junit --skip library-unloads-and-loads-again > validate.xml",
    false,  // takes operands
    runValidate,
};

namespace {

// How validate starts itself for one check; not for people, so not in --help.
constexpr char kRunCheckOption[] = "--run-check";
// The first name repeats kRunCheckOption, which runValidate compares with the first argument, so
// both have to change together. The class index starts at 0, which leaves -1 free to mean that no
// class was given.
constexpr OptionDecl kRunCheckOptions[] = {
    textOption("--run-check", "NAME", "the check to run"),
    countOption("--class", "I", 0, INT32_MAX, "the index of the plug-in class to check"),
    kPluginOption,
};

// A reason may carry a plug-in's own text; each check stays on one line.
std::string oneLine(const std::string& text) {
    return echoed(text, 300);
}

// Puts the separator before each name but the first, so a, b and c become "a, b, c", and an empty
// list gives an empty text.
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
    // Without the option the list is empty and passes through unchanged; the caller reads an empty
    // --only as no restriction.
    std::vector<std::string> names = options.values(option);
    for (const std::string& name : names) {
        // The whole name has to match, case included. A misspelt --skip would otherwise leave the
        // check running without a word.
        if (std::find(known.begin(), known.end(), name) == known.end()) {
            throw ToolError(std::string(option) + ": unknown check '" + echoed(name) +
                            "' (known: " + knownChecksText(known) + ")");
        }
    }
    // A name given twice stays in the list twice, which changes nothing because the caller only
    // asks whether a name is present.
    return names;
}

// What a report line adds to the name of a robustness check.
constexpr char kRobustnessLabel[] = " [robustness]";

// The label is added for the text report alone; the name in the result stays as it is for --only,
// --skip and the other formats.
std::string labelled(const hostkit::CheckResult& r) {
    return r.name + (r.level == hostkit::CheckLevel::Robustness ? kRobustnessLabel : "");
}

// One line per check: its name, padded, and its description; a robustness
// check says that it runs with --strict.
std::string listText(const std::vector<hostkit::CheckInfo>& checks,
                     const std::function<bool(const std::string&)>& selected) {
    // Measured over all the checks, also those the selection leaves out, so the column stays in
    // the same place whatever is selected.
    std::size_t width = 0;
    for (const hostkit::CheckInfo& c : checks) {
        width = std::max(width, c.name.size());
    }
    std::string text;
    for (const hostkit::CheckInfo& c : checks) {
        if (!selected(c.name)) {
            continue;
        }
        // With a longest name of 20 characters, a name of 12 gets 20 + 2 - 12 = 10 spaces and the
        // longest gets 2. The unsigned subtraction cannot wrap, because width is at least the size
        // of every name.
        text += c.name + std::string(width + 2 - c.name.size(), ' ') +
                (c.level == hostkit::CheckLevel::Robustness ? "(--strict) " : "") + c.description +
                "\n";
    }
    return text;
}

// How much the text report says: only the failures, every check, or every
// check with its time.
enum class ReportDetail { failures, checks, timed };

// Gives 0.25 as " [0.250 s]", with the leading space that lets callers append it directly.
// snprintf cuts a text too long for the buffer instead of writing past it.
std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, " [%.3f s]", seconds);
    return text;
}

// Builds the whole report as one string and prints nothing itself. The seconds passed in are the
// time of the whole run, measured by the caller, and not a sum of the times of the checks.
std::string reportText(const std::vector<hostkit::CheckResult>& results, ReportDetail detail,
                       double seconds) {
    std::string out;
    int passed = 0;
    int failed = 0;
    int skipped = 0;
    for (const hostkit::CheckResult& r : results) {
        std::string line;
        switch (r.status) {
            // A passed check shows its detail in brackets and only when it has one, while a failed
            // or skipped check always has a colon and its reason.
            case hostkit::CheckStatus::Passed:
                ++passed;
                line = "PASS " + oneLine(labelled(r)) +
                       (r.detail.empty() ? "" : " (" + oneLine(r.detail) + ")");
                break;
            case hostkit::CheckStatus::Failed:
                ++failed;
                line = "FAIL " + oneLine(labelled(r)) + ": " + oneLine(r.detail);
                break;
            case hostkit::CheckStatus::Skipped:
                ++skipped;
                line = "SKIP " + oneLine(labelled(r)) + ": " + oneLine(r.detail);
                break;
        }
        // Comes after the switch so that hidden checks are still counted: with --quiet, 10 passed
        // and 1 failed print one FAIL line and then "10 passed, 1 failed, 0 skipped". Skipped
        // checks are hidden too.
        if (detail == ReportDetail::failures && r.status != hostkit::CheckStatus::Failed) {
            continue;
        }
        out += line + (detail == ReportDetail::timed ? secondsText(r.seconds) : "") + "\n";
    }
    out += std::to_string(passed) + " passed, " + std::to_string(failed) + " failed, " +
           std::to_string(skipped) + " skipped" +
           (detail == ReportDetail::timed ? secondsText(seconds) : "") + "\n";
    return out;
}

// The time now as "YYYY-MM-DDTHH:MM:SS", UTC.
std::string utcTimestamp() {
    const std::time_t now = std::time(nullptr);
    // The result points into storage that later calls of the time functions may overwrite, so it
    // is formatted at once and not kept.
    const std::tm* utc = std::gmtime(&now);
    char text[32] = {};
    // Both failures give an empty string instead of an error, so a missing time does not stop the
    // checks. The text is 19 characters long and fits the buffer with its end mark.
    if (utc == nullptr || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", utc) == 0) {
        return {};
    }
    return text;
}

// Takes the overload with an error code, so a failure gives back the path as it came instead of
// throwing. The normalising works on the text alone: /a/b/../c becomes /a/c without a look at the
// disk, even where b is a symbolic link.
std::string absolutePath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

}  // namespace

// Runs in two kinds of process: the one the user starts, and the one that holds a single check.
// The exit code says whether a check failed; mistakes in the command line leave as a ToolError
// before any check runs.
int runValidate(const std::vector<std::string>& args) {
    // Tested before the ordinary parse, whose table does not know this option, and recognised only
    // as the first argument, so whatever starts the process has to put it there.
    if (!args.empty() && args.front() == kRunCheckOption) {
        const ParsedOptions options = parseOptions(args, kRunCheckOptions, "validate");
        const std::int32_t classIndex = options.has("--class") ? options.count("--class") : -1;
        // This call must not return: the branch has no return of its own, and the code after it
        // would parse the same arguments again as an ordinary command line.
        hostkit::runCheckInThisProcess(options.value("--plugin"), options.value("--run-check"),
                                       classIndex);
    }
    const ParsedOptions options = parseOptions(args, kValidateCommand);
    const std::vector<hostkit::CheckInfo> checks = hostkit::conformanceChecks();
    const std::vector<std::string> known = hostkit::conformanceCheckNames();
    const std::vector<std::string> only = checkNamesOf(options, "--only", known);
    const std::vector<std::string> skip = checkNamesOf(options, "--skip", known);
    const bool strict = options.has("--strict");
    // An empty --only selects every check, and --skip wins over --only: with --only a, --only b
    // and --skip b, just a runs. The run gets this function too, and since it holds references to
    // only and skip, they have to outlive the run.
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
                // Without --strict a robustness check does not count, so skipping every contract
                // check is refused even though robustness checks are still selected by name.
                return selected(c.name) &&
                       (everyLevel || strict || c.level == hostkit::CheckLevel::Contract);
            });
        if (!any) {
            throw ToolError(only.empty() ? "--skip leaves no check to run"
                                         : "--only and --skip select no check to run");
        }
    };
    // Returns before the plug-in path is resolved, so the list can be had without a library.
    if (options.has("--list")) {
        // Asks whether the option was given and not what its value is, since --format has a
        // default and its value is never missing.
        for (const char* option : {"--format", "--quiet", "--verbose"}) {
            if (options.has(option)) {
                throw ToolError(std::string(option) +
                                " does not apply to --list, which prints check names only");
            }
        }
        refuseEmptySelection(true);
        writeStdout(listText(checks, selected));
        return kExitOk;
    }
    // Has to come before the test for an empty selection. A robustness check named alone would get
    // the vaguer message there, and one named beside a contract check would pass that test and
    // then be left out of the run silently.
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
    // Still needed after the test above, for example when --only and --skip name the same check.
    refuseEmptySelection(false);
    const std::int32_t timeout = options.count("--timeout");
    const std::string format = options.value("--format");
    for (const char* level : {"--quiet", "--verbose"}) {
        if (options.has(level) && format != "text") {
            throw ToolError(std::string(level) + " applies to the text report; --format " + format +
                            " reports every check with its time");
        }
    }
    // Asked before the run, so that nobody waits for all the checks only to learn that the report
    // cannot be written.
    if (format == "json" && !canWriteJson()) {
        throw ToolError(
            "--format json is not available in this build of zolmi-host (built without "
            "nlohmann-json); use --format text or junit");
    }

    const std::string pluginPath = resolvePluginPath(options.value("--plugin"));
    // The fields are filled by position, and neighbours of the same type, such as the --only and
    // --skip lists, would change places without an error from the compiler. The empty braces and
    // the 0.0 hold the places of what the run fills in later. The timestamp is taken here and so
    // marks the time just before the checks start.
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
    // The cast loses nothing, because the option table keeps the timeout between 1 and 3600.
    hostkit::ConformanceRun run{static_cast<unsigned>(timeout), strict, selected,
                                pluginLoader().launcher()};
    // A report for machines carries what each check's process wrote; the
    // text report leaves it on standard error, where people see it.
    run.captureOutput = format != "text";
    // A steady clock, since an adjustment of the system time during the run would falsify a
    // duration taken from the wall clock.
    const auto start = std::chrono::steady_clock::now();
    // Gives the results as its return value and the identity through the pointer, so the report is
    // complete only after this call and the time taken next.
    report.results = hostkit::runConformanceChecks(pluginPath, run, &report.identity);
    report.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (format == "json") {
        writeStdout(validateJson(report));
    } else if (format == "junit") {
        writeStdout(validateJunit(report));
    } else {
        // --quiet and --verbose may be given together; --quiet is tested first and wins, so no
        // times are shown.
        const ReportDetail detail = options.has("--quiet")     ? ReportDetail::failures
                                    : options.has("--verbose") ? ReportDetail::timed
                                                               : ReportDetail::checks;
        writeStdout(reportText(report.results, detail, report.seconds));
    }
    // Judged from the results and not from the printed text, so the exit code is the same in every
    // format and with --quiet. Skipped checks alone do not make the run fail.
    const bool anyFailed =
        std::any_of(report.results.begin(), report.results.end(),
                    [](const auto& r) { return r.status == hostkit::CheckStatus::Failed; });
    return anyFailed ? kExitChecksFailed : kExitOk;
}

}  // namespace zhost
