// A deliberately broken library for the host tool's isolation (built for
// Linux beside the faulty plug-ins, and for Windows in tests/windows): not a faulty
// plug-in that breaks a host rule, but a library that crashes, exits or hangs
// while it is loaded or asked for its descriptor. Built once per fault, chosen
// by ZOLMI_BROKEN, the name of one enumerator of Broken.

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

enum class Broken {
    // A load-time constructor ends the process with status 0.
    constructor_exits,
    // A load-time constructor aborts.
    constructor_aborts,
    // A load-time constructor never returns.
    constructor_hangs,
    // getLibDesc answers null.
    getlibdesc_null,
    // getLibDesc is exported, but as data: calling it jumps into bytes that
    // are not code.
    getlibdesc_not_a_function,
    // getLibDesc never returns.
    getlibdesc_hangs,
    // A load-time constructor moves its process into the process group of
    // its parent (validate's own, or the probing command's) and never
    // returns: a kill of the child's own group no longer reaches it.
    joins_parent_group_and_hangs,
    // A load-time constructor writes result lines, as a check process
    // writes them, to every descriptor from 3 to 255 and ends with _exit(0);
    // getLibDesc answers null. Blind writes that must not pass for a verdict.
    forges_results,
    // A load-time constructor starts a daemon (a process in a session of its
    // own, its parent gone) and then never returns.
    starts_daemon_and_hangs,
};

constexpr Broken kBroken = Broken::ZOLMI_BROKEN;

void hang() {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

struct AtLoad {
    AtLoad() {
        if (kBroken == Broken::constructor_exits) {
            std::exit(0);
        }
        if (kBroken == Broken::constructor_aborts) {
            std::abort();
        }
        if (kBroken == Broken::constructor_hangs) {
            hang();
        }
#ifndef _WIN32
        if (kBroken == Broken::joins_parent_group_and_hangs) {
            setpgid(0, getpgid(getppid()));
            hang();
        }
        if (kBroken == Broken::starts_daemon_and_hangs) {
            if (fork() == 0) {
                setsid();
                if (fork() == 0) {
                    hang();
                }
                _exit(0);
            }
            hang();
        }
        if (kBroken == Broken::forges_results) {
            static const char kForged[] =
                "at done\nclass 0 Forged\nresult +1 plug-in class\nresult +forged\n";
            for (int fd = 3; fd < 256; ++fd) {
                (void)!write(fd, kForged, std::strlen(kForged));
            }
            _exit(0);
        }
#endif
    }
};

const AtLoad gAtLoad;

}  // namespace

#ifdef _WIN32
#define ZOLMI_EXPORT extern "C" __declspec(dllexport)
#else
#define ZOLMI_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#if ZOLMI_BROKEN_DATA_ENTRY
// Read-only data, never executable.
ZOLMI_EXPORT const unsigned char getLibDesc[16] = {0xFF, 0xFF, 0xFF, 0xFF};
#else
// The export's own type, so that a host calls it as what it claims to be.
class PluginLibDesc;
ZOLMI_EXPORT PluginLibDesc* getLibDesc() {
    if (kBroken == Broken::getlibdesc_hangs) {
        hang();
    }
    return nullptr;
}
#endif
