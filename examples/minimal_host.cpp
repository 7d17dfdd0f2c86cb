// A minimal host for plug-in libraries of the Zolmi renderer: loads each
// library named on the command line by path, finds everything through its
// entry point, registers its classes with a plug-in host, and runs one frame
// of one instance of each class with a camera of its own, printing how many
// ray requests reached that camera. Written from the host ABI headers
// (host_api/) alone; it links the stand-in host library, never plug-in code.

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "host_api/plugin.h"
#include "host_api/plugin_desc.h"
#include "host_api/plugin_entry.h"
#include "host_api/plugin_lib_desc.h"
#include "host_api/zolmi_camera.h"
#include "host_api/zolmi_desc_receiver.h"
#include "host_api/zolmi_plugin_host.h"
#include "host_api/zolmi_plugin_interface.h"
#include "host_api/zolmi_renderer.h"

namespace {

// Keeps the descriptors that enumPluginDescs hands over.
class Receiver final : public ZUtils::ZolmiPluginDescReceiver {
public:
    std::int32_t receivePluginDesc(PluginDesc* desc) override {
        descs.push_back(desc);
        return 1;
    }
    std::vector<PluginDesc*> descs;
};

// The renderer's own camera: counts the rays asked of it.
class CountingCamera final : public ZUtils::ZolmiCamera {
public:
    std::int32_t computeRay(double, double, std::uint64_t, std::uint32_t, std::uint32_t,
                            std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                            std::uint32_t) override {
        ++rays;
        return 1;
    }
    std::int32_t computeRays(ZUtils::PointBundle* bundle, const double*, const double*,
                             std::uint32_t, std::uint32_t, bool) override {
        rays += static_cast<int>(bundle->pointCount);
        return 1;
    }
    std::int32_t queryA() override { return 0; }
    std::int32_t queryB(std::uint32_t, std::uint32_t, std::uint32_t) override { return 0; }
    ZUtils::CameraPair mapPair(const ZUtils::CameraPair& pair) override { return pair; }
    void notifyA(std::uint32_t) override {}
    void notifyB(std::uint32_t) override {}
    void notifyC(std::uint32_t) override {}
    void notifyD(std::uint32_t) override {}
    ZUtils::CameraTriple getTriple() override { return {1.0F, 1.0F, 1.0F}; }

    int rays = 0;
};

// One frame of `desc`'s instance: one ray and a bundle of three points.
bool runOneFrame(PluginDesc* desc) {
    Plugin* instance = desc->newPlugin(nullptr);
    // The id is the promise that the interface found under it has this type.
    auto* iface = static_cast<ZUtils::ZolmiPluginInterface*>(
        instance->getInterface(ZUtils::kZolmiPluginInterfaceId));
    if (iface == nullptr) {
        std::fprintf(stderr, "minimal_host: '%s' has no host-bound interface\n", desc->getName());
        desc->deletePlugin(instance);
        return false;
    }
    CountingCamera own;
    ZUtils::ViewRecord view{&own};
    ZUtils::FrameRecord frame{640, 480};
    ZUtils::ZolmiRenderer renderer{&view, &frame, 0, nullptr};
    iface->frameBegin(&renderer);
    if (view.activeCamera != nullptr) {
        view.activeCamera->computeRay(320.0, 240.0, 0, 0, 0, 0, 0, 0, 0, 0);
        const double xs[3] = {1.0, 2.0, 3.0};
        const double ys[3] = {4.0, 5.0, 6.0};
        ZUtils::PointBundle bundle{3};
        view.activeCamera->computeRays(&bundle, xs, ys, 0, 0, false);
    }
    iface->frameEnd(&renderer);
    const bool restored = view.activeCamera == &own;
    std::printf("%s: %d rays reached the renderer's camera, %s\n", desc->getName(), own.rays,
                restored ? "which is active again" : "which is NOT active again");
    desc->deletePlugin(instance);
    return restored;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: minimal_host PLUGIN_LIBRARY...\n");
        return 2;
    }
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        void* handle = dlopen(argv[i], RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            std::fprintf(stderr, "minimal_host: cannot load '%s': %s\n", argv[i], dlerror());
            return 2;
        }
        auto entry = reinterpret_cast<GetLibDescFunction>(dlsym(handle, kGetLibDescSymbol));
        PluginLibDesc* lib = entry != nullptr ? entry() : nullptr;
        if (lib == nullptr) {
            std::fprintf(stderr, "minimal_host: '%s' is not a plug-in library\n", argv[i]);
            return 2;
        }
        Receiver receiver;
        lib->enumPluginDescs(&receiver);
        ZUtils::ZolmiPluginHost host;
        for (PluginDesc* desc : receiver.descs) {
            desc->registerDesc(&host);
            failures += runOneFrame(desc) ? 0 : 1;
            desc->unregisterDesc(&host);
        }
        // The library stays loaded: a host unloads a library only once
        // nothing of it is in use, here at exit.
    }
    return failures == 0 ? 0 : 1;
}
