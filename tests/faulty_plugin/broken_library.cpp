// A deliberately broken library for the host tool's isolation: not a faulty
// plug-in that breaks a host rule, but a library that crashes, exits or hangs
// while it is loaded or asked for its descriptor. Built once per fault, chosen
// by ZOLMI_BROKEN, the name of one enumerator of Broken.

#include <unistd.h>

#include <cstdlib>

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
};

constexpr Broken kBroken = Broken::ZOLMI_BROKEN;

void hang() {
    for (;;) {
        pause();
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
    }
};

const AtLoad gAtLoad;

}  // namespace

#define ZOLMI_EXPORT extern "C" __attribute__((visibility("default")))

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
