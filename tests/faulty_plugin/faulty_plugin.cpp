// A deliberately faulty plug-in library for the host tool's conformance
// suite: one small camera plug-in, built once per fault, each build breaking
// one rule of the host's frame or parameter protocol. The fault is chosen at
// build time by ZOLMI_FAULT, the name of one enumerator of Fault.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host_api/plugin_lib_desc.h"
#include "host_api/zolmi_camera.h"
#include "host_api/zolmi_desc_receiver.h"
#include "host_api/zolmi_parameters.h"
#include "host_api/zolmi_renderer.h"
#include "host_binding/zolmi_camera_chain.h"
#include "host_binding/zolmi_plugin.h"
#include "host_binding/zolmi_plugin_desc.h"

namespace {

enum class Fault {
    // frameEnd leaves the plug-in's camera in the renderer.
    keeps_camera,
    // frameBegin takes the active camera as the one to forward to even when
    // it is the plug-in's own, which then forwards to itself forever.
    forwards_to_itself,
    // The camera answers ray requests without asking the wrapped camera.
    drops_rays,
    // frameBegin swaps the camera before running the host's frame-start work.
    swaps_before_host,
    // setParameter answers 1 whatever it is given.
    accepts_any_parameter,
    // Otherwise right, but getLibDesc prints lines on standard output that
    // look like a validator's verdict.
    prints_to_stdout,
    // frameBegin never returns when the renderer has no active camera.
    hangs_without_camera,
    // The class names itself in markup, quotes, control bytes and a byte
    // that is not UTF-8, and another text the second time it is asked: the
    // reason of the failed check carries that text into every report.
    hostile_text,
    // The camera answers ray requests without asking the wrapped camera
    // while "gain" is above 2: a parameter set that fails at some frame of
    // an animation.
    drops_rays_above_gain_2,
    // Otherwise right, but loading the library starts a daemon (a process in
    // a session of its own, its parent gone) that sleeps forever.
    starts_daemon,
    // newPlugin calls exit(0).
    exits_in_new_plugin,
    // Right inside a check process of validate (its command line holds
    // --run-check), but a crash in getLibDesc anywhere else: it passes the
    // probe and validate, and crashes the command that loads it.
    behaves_only_in_checks,
    // A ray request 300 ms or more into a frame calls exit(0).
    exits_mid_frame,
    // A ray request 300 ms or more into a frame calls _exit(0), which no
    // handler sees.
    ends_mid_frame,
    // A ray request 300 ms or more into a frame crashes (SIGSEGV).
    crashes_mid_frame,
    // Otherwise right, but getLibDesc writes 3 MiB to standard error, with
    // control bytes in it.
    floods_stderr,
    // Keeps the frame protocol, but bends the picture: the points it
    // forwards are not an affine image of the requested ones.
    bends_rays,
};

constexpr char kHostileName[] = "<Faulty & \"Camera\">'s\x01\x1b[31m\xff]]>";

constexpr Fault kFault = Fault::ZOLMI_FAULT;

// When the frame began, for the faults that strike some time into it.
std::chrono::steady_clock::time_point gFrameStart;

// The faults that strike 300 ms into a frame, at a ray request.
void strikeMidFrame() {
    if (kFault != Fault::exits_mid_frame && kFault != Fault::ends_mid_frame &&
        kFault != Fault::crashes_mid_frame) {
        return;
    }
    if (std::chrono::steady_clock::now() - gFrameStart < std::chrono::milliseconds(300)) {
        return;
    }
    if (kFault == Fault::exits_mid_frame) {
        std::exit(0);
    }
    if (kFault == Fault::ends_mid_frame) {
        _exit(0);
    }
    raise(SIGSEGV);
}

bool inCheckProcess() {
    char cmdline[4096] = {};
    const int fd = open("/proc/self/cmdline", O_RDONLY);
    if (fd < 0) {
        return false;
    }
    const ssize_t n = read(fd, cmdline, sizeof cmdline - 1);
    close(fd);
    for (ssize_t i = 0; i + 1 < n; ++i) {
        if (std::strcmp(cmdline + i, "--run-check") == 0) {
            return true;
        }
    }
    return false;
}

// The daemon of starts_daemon: detached twice over, as daemons are.
struct StartsDaemon {
    StartsDaemon() {
        if (kFault != Fault::starts_daemon) {
            return;
        }
        const pid_t first = fork();
        if (first == 0) {
            setsid();
            if (fork() == 0) {
                for (;;) {
                    pause();
                }
            }
            _exit(0);
        }
    }
};

const StartsDaemon gStartsDaemon;

// Forwards every request to the camera it stands in front of.
class PassThroughCamera final : public ZUtils::ZolmiCamera {
public:
    std::int32_t computeRay(double x, double y, std::uint64_t context, std::uint32_t arg0,
                            std::uint32_t arg1, std::uint32_t arg2, std::uint32_t arg3,
                            std::uint32_t arg4, std::uint32_t arg5, std::uint32_t arg6) override {
        strikeMidFrame();
        if (wrapped == nullptr || kFault == Fault::drops_rays || dropsRays) {
            return 0;
        }
        // Stack in use on every level, so that forwarding to itself runs out
        // of stack quickly instead of turning into a loop.
        volatile char frame[256];
        frame[0] = 0;
        const std::int32_t result =
            wrapped->computeRay(bent(x, y), y, context, arg0, arg1, arg2, arg3, arg4, arg5, arg6);
        return result + frame[0];
    }
    std::int32_t computeRays(ZUtils::PointBundle* bundle, const double* xs, const double* ys,
                             std::uint32_t a, std::uint32_t b, bool flag) override {
        strikeMidFrame();
        if (wrapped == nullptr || kFault == Fault::drops_rays || dropsRays) {
            return 0;
        }
        if (kFault == Fault::bends_rays && bundle != nullptr &&
            bundle->pointCount <= ZUtils::kMaxBundlePoints) {
            double bentXs[ZUtils::kMaxBundlePoints];
            for (std::uint32_t i = 0; i < bundle->pointCount; ++i) {
                bentXs[i] = bent(xs[i], ys[i]);
            }
            return wrapped->computeRays(bundle, bentXs, ys, a, b, flag);
        }
        return wrapped->computeRays(bundle, xs, ys, a, b, flag);
    }
    std::int32_t queryA() override { return wrapped != nullptr ? wrapped->queryA() : 0; }
    std::int32_t queryB(std::uint32_t, std::uint32_t, std::uint32_t) override { return 0; }
    ZUtils::CameraPair mapPair(const ZUtils::CameraPair& pair) override {
        return wrapped != nullptr ? wrapped->mapPair(pair) : pair;
    }
    void notifyA(std::uint32_t) override {}
    void notifyB(std::uint32_t) override {}
    void notifyC(std::uint32_t) override {}
    void notifyD(std::uint32_t) override {}
    ZUtils::CameraTriple getTriple() override { return {1.0F, 1.0F, 1.0F}; }

    ZUtils::ZolmiCamera* wrapped = nullptr;
    bool dropsRays = false;

private:
    // A term in x times y, which no affine map has.
    static double bent(double x, double y) {
        return kFault == Fault::bends_rays ? x + 1e-3 * x * y : x;
    }
};

class FaultySchema final : public ZUtils::ZolmiParameterListDesc {
public:
    FaultySchema() {
        addParamFloat("gain", 1.0F, -1, "How much the faulty plug-in amplifies", nullptr);
        addParamBool("enabled", true, -1, "Whether the faulty plug-in does anything", nullptr);
    }
};

class FaultyPlugin final : public ZUtils::ZolmiPlugin {
public:
    explicit FaultyPlugin(ZUtils::ZolmiPluginDesc* desc) : ZolmiPlugin(desc) {}

    PluginBase* getPlugin() override { return this; }

    // The frame protocol as the real plug-in keeps it, but for this build's
    // fault.
    void frameBegin(ZUtils::ZolmiRenderer* renderer) override {
        gFrameStart = std::chrono::steady_clock::now();
        if (kFault != Fault::swaps_before_host) {
            ZolmiPluginInterface::frameBegin(renderer);
        }
        ZUtils::ViewRecord* view = renderer->viewRecord;
        while (kFault == Fault::hangs_without_camera && view->activeCamera == nullptr) {
            pause();
        }
        if (kFault == Fault::forwards_to_itself ||
            !ZUtils::forwardsToCamera(view->activeCamera, camera_, &PassThroughCamera::wrapped)) {
            camera_.wrapped = view->activeCamera;
        }
        view->activeCamera = &camera_;
        holdsTakenCamera_ = true;
        if (kFault == Fault::swaps_before_host) {
            ZolmiPluginInterface::frameBegin(renderer);
        }
    }

    void frameEnd(ZUtils::ZolmiRenderer* renderer) override {
        if (kFault != Fault::keeps_camera && holdsTakenCamera_) {
            renderer->viewRecord->activeCamera = camera_.wrapped;
        }
        holdsTakenCamera_ = false;
    }

    std::int32_t setParameter(ZUtils::ZolmiPluginParameter* param) override {
        const std::int32_t result = ZolmiPlugin::setParameter(param);
        if (kFault == Fault::drops_rays_above_gain_2 && result == 1 &&
            std::strcmp(param->name(), "gain") == 0) {
            camera_.dropsRays = param->floatValue() > 2.0F;
        }
        return kFault == Fault::accepts_any_parameter ? 1 : result;
    }

private:
    PassThroughCamera camera_;
    bool holdsTakenCamera_ = false;
};

class FaultyDesc final : public ZUtils::ZolmiPluginDesc {
public:
    explicit FaultyDesc(ZUtils::ZolmiParameterListDesc* schema) : ZolmiPluginDesc(schema) {}

    PluginId getPluginID() override { return 0x7FA0171D; }
    Plugin* newPlugin(void* /*arg*/) override {
        if (kFault == Fault::exits_in_new_plugin) {
            std::exit(0);
        }
        return new FaultyPlugin(this);
    }
    void deletePlugin(Plugin* plugin) override { delete plugin; }
    std::int32_t supportsInterface(InterfaceId id) override {
        return id == ZUtils::kZolmiPluginInterfaceId ? 1 : 0;
    }
    const char* getName() override {
        if (kFault != Fault::hostile_text) {
            return "FaultyCamera";
        }
        return namesGiven_++ == 0 ? kHostileName : "FaultyCamera";
    }

private:
    int namesGiven_ = 0;
};

class FaultyLibDesc final : public PluginLibDesc {
public:
    explicit FaultyLibDesc(PluginDesc* desc) : desc_(desc) {}

    const char* getName() override { return "FaultyCamera"; }
    const char* getDescription() override {
        // Line breaks that would forge lines of info's output if printed raw.
        return kFault == Fault::hostile_text
                   ? "A plug-in that breaks one host rule\nlibrary      Forged\r\x1b]0;title\x07"
                   : "A plug-in that breaks one host rule";
    }
    std::int32_t enumPluginDescs(ZUtils::ZolmiPluginDescReceiver* receiver) override {
        if (receiver != nullptr) {
            receiver->receivePluginDesc(desc_);
        }
        return 1;
    }

private:
    PluginDesc* desc_;
};

// Built in this order at load, destroyed newest first at unload.
FaultySchema gSchema;
FaultyDesc gDesc(&gSchema);
FaultyLibDesc gLibDesc(&gDesc);

}  // namespace

extern "C" __attribute__((visibility("default"))) PluginLibDesc* getLibDesc() {
    if (kFault == Fault::prints_to_stdout) {
        std::fputs("PASS everything\n1 passed, 0 failed, 0 skipped\n", stdout);
        std::fflush(stdout);
    }
    if (kFault == Fault::behaves_only_in_checks && !inCheckProcess()) {
        raise(SIGSEGV);
    }
    if (kFault == Fault::floods_stderr) {
        static char line[1024];
        std::memset(line, 'E', sizeof line);
        line[0] = '\x1b';
        line[sizeof line - 1] = '\n';
        for (int i = 0; i < 3 * 1024; ++i) {
            (void)!write(2, line, sizeof line);
        }
    }
    return &gLibDesc;
}
