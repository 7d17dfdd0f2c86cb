// A minimal camera plug-in for the Zolmi renderer: one plug-in class,
// "PassThroughCamera", whose instances put a camera of their own in front of
// the renderer's for each frame and hand every request on unchanged. Copy it
// and put your own work in PassThroughCamera::computeRay and computeRays.
//
// It is written from the host ABI headers (host_api/) and the host-bound
// layer (host_binding/) alone, and passes `zolmi-host validate` with and
// without --strict.

#include <cstdint>

#include "host_api/plugin_entry.h"
#include "host_api/plugin_lib_desc.h"
#include "host_api/zolmi_camera.h"
#include "host_api/zolmi_desc_receiver.h"
#include "host_api/zolmi_parameters.h"
#include "host_api/zolmi_renderer.h"
#include "host_binding/zolmi_camera_chain.h"
#include "host_binding/zolmi_plugin.h"
#include "host_binding/zolmi_plugin_desc.h"

namespace {

// Any id of your own; hosts tell plug-in classes apart by it.
constexpr PluginId kPassThroughId = 0x50A55001;
constexpr char kName[] = "PassThroughCamera";

// The camera the renderer calls during a frame. It writes nothing but each
// call's own storage, since the renderer calls it from many threads at once.
class PassThroughCamera final : public ZUtils::ZolmiCamera {
public:
    std::int32_t computeRay(double x, double y, std::uint64_t context, std::uint32_t arg0,
                            std::uint32_t arg1, std::uint32_t arg2, std::uint32_t arg3,
                            std::uint32_t arg4, std::uint32_t arg5, std::uint32_t arg6) override {
        // Your mapping of (x, y) goes here.
        return wrapped != nullptr
                   ? wrapped->computeRay(x, y, context, arg0, arg1, arg2, arg3, arg4, arg5, arg6)
                   : 0;
    }
    std::int32_t computeRays(ZUtils::PointBundle* bundle, const double* xs, const double* ys,
                             std::uint32_t a, std::uint32_t b, bool flag) override {
        // A camera that moves the points maps them into arrays of its own
        // (room for ZUtils::kMaxBundlePoints) and passes those on.
        return wrapped != nullptr ? wrapped->computeRays(bundle, xs, ys, a, b, flag) : 0;
    }
    std::int32_t queryA() override { return wrapped != nullptr ? wrapped->queryA() : 0; }
    std::int32_t queryB(std::uint32_t, std::uint32_t, std::uint32_t) override { return 0; }
    ZUtils::CameraPair mapPair(const ZUtils::CameraPair& pair) override {
        return wrapped != nullptr ? wrapped->mapPair(pair) : pair;
    }
    void notifyA(std::uint32_t value) override {
        if (wrapped != nullptr) {
            wrapped->notifyA(value);
        }
    }
    void notifyB(std::uint32_t value) override {
        if (wrapped != nullptr) {
            wrapped->notifyB(value);
        }
    }
    void notifyC(std::uint32_t value) override {
        if (wrapped != nullptr) {
            wrapped->notifyC(value);
        }
    }
    void notifyD(std::uint32_t value) override {
        if (wrapped != nullptr) {
            wrapped->notifyD(value);
        }
    }
    ZUtils::CameraTriple getTriple() override { return {1.0F, 1.0F, 1.0F}; }

    // The camera that was active when the frame began; not owned.
    ZUtils::ZolmiCamera* wrapped = nullptr;
};

// The parameters every instance has. One static schema of the library.
class PassThroughSchema final : public ZUtils::ZolmiParameterListDesc {
public:
    PassThroughSchema() { addParamFloat("strength", 1.0F, -1, "How strongly it acts", nullptr); }
};

class PassThroughPlugin final : public ZUtils::ZolmiPlugin {
public:
    explicit PassThroughPlugin(ZUtils::ZolmiPluginDesc* desc) : ZolmiPlugin(desc) {
        parameterList()->setParamCache("strength", &strength_);
    }

    PluginBase* getPlugin() override { return this; }

    void frameBegin(ZUtils::ZolmiRenderer* renderer) override {
        // The host's own frame-start work first, while the renderer's camera
        // is still active.
        ZolmiPluginInterface::frameBegin(renderer);
        ZUtils::ViewRecord* view = renderer->viewRecord;
        // Out of the host's order (frameBegin twice, or under an instance
        // that forwards to this one) the active camera may lead back here:
        // keep forwarding to the camera taken before instead of to itself.
        if (!ZUtils::forwardsToCamera(view->activeCamera, camera_, &PassThroughCamera::wrapped)) {
            camera_.wrapped = view->activeCamera;
        }
        view->activeCamera = &camera_;
        inFrame_ = true;
    }

    void frameEnd(ZUtils::ZolmiRenderer* renderer) override {
        // Give back the camera taken at frameBegin; without a frame begun
        // there is nothing to give back.
        if (inFrame_) {
            renderer->viewRecord->activeCamera = camera_.wrapped;
            inFrame_ = false;
        }
    }

private:
    PassThroughCamera camera_;
    float strength_ = 1.0F;  // kept at the parameter's value by the host
    bool inFrame_ = false;
};

class PassThroughDesc final : public ZUtils::ZolmiPluginDesc {
public:
    explicit PassThroughDesc(ZUtils::ZolmiParameterListDesc* schema) : ZolmiPluginDesc(schema) {}

    PluginId getPluginID() override { return kPassThroughId; }
    Plugin* newPlugin(void* /*arg*/) override { return new PassThroughPlugin(this); }
    void deletePlugin(Plugin* plugin) override { delete plugin; }
    std::int32_t supportsInterface(InterfaceId id) override {
        return id == ZUtils::kZolmiPluginInterfaceId ? 1 : 0;
    }
    const char* getName() override { return kName; }
};

class PassThroughLibDesc final : public PluginLibDesc {
public:
    explicit PassThroughLibDesc(PluginDesc* desc) : desc_(desc) {}

    const char* getName() override { return kName; }
    const char* getDescription() override { return "A camera that changes nothing"; }
    std::int32_t enumPluginDescs(ZUtils::ZolmiPluginDescReceiver* receiver) override {
        if (receiver != nullptr) {
            receiver->receivePluginDesc(desc_);
        }
        return 1;
    }

private:
    PluginDesc* desc_;
};

// Built in this order when the library is loaded, destroyed newest first
// when it is unloaded; nothing registers itself with the host at load.
PassThroughSchema gSchema;
PassThroughDesc gDesc(&gSchema);
PassThroughLibDesc gLibDesc(&gDesc);

}  // namespace

ZOLMI_PLUGIN_EXPORT PluginLibDesc* getLibDesc() {
    return &gLibDesc;
}
