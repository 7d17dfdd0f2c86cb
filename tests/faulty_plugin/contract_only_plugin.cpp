// A plug-in written to the plain contract of the host ABI headers and no
// more: it relies on the host's order and on non-null arguments, as the
// headers allow. validate passes it without --strict; --strict finds
// exactly the robustness it leaves out (no test of the receiver, no guard
// against frame calls out of order).

#include <cstdint>

#include "host_api/plugin_entry.h"
#include "host_api/plugin_lib_desc.h"
#include "host_api/zolmi_camera.h"
#include "host_api/zolmi_desc_receiver.h"
#include "host_api/zolmi_parameters.h"
#include "host_api/zolmi_renderer.h"
#include "host_binding/zolmi_plugin.h"
#include "host_binding/zolmi_plugin_desc.h"

namespace {

class ForwardingCamera final : public ZUtils::ZolmiCamera {
public:
    std::int32_t computeRay(double x, double y, std::uint64_t context, std::uint32_t arg0,
                            std::uint32_t arg1, std::uint32_t arg2, std::uint32_t arg3,
                            std::uint32_t arg4, std::uint32_t arg5, std::uint32_t arg6) override {
        // Stack in use on every level, so that forwarding to itself runs out
        // of stack quickly instead of turning into a loop.
        volatile char frame[256];
        frame[0] = 0;
        const std::int32_t result =
            wrapped != nullptr
                ? wrapped->computeRay(x, y, context, arg0, arg1, arg2, arg3, arg4, arg5, arg6)
                : 0;
        return result + frame[0];
    }
    std::int32_t computeRays(ZUtils::PointBundle* bundle, const double* xs, const double* ys,
                             std::uint32_t a, std::uint32_t b, bool flag) override {
        return wrapped != nullptr ? wrapped->computeRays(bundle, xs, ys, a, b, flag) : 0;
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
};

class Schema final : public ZUtils::ZolmiParameterListDesc {
public:
    Schema() { addParamFloat("gain", 1.0F, -1, "A parameter to set and read back", nullptr); }
};

class ContractOnlyPlugin final : public ZUtils::ZolmiPlugin {
public:
    explicit ContractOnlyPlugin(ZUtils::ZolmiPluginDesc* desc) : ZolmiPlugin(desc) {}

    PluginBase* getPlugin() override { return this; }

    // As the headers describe it: take the active camera, put this one in
    // its place; give the taken camera back at frameEnd.
    void frameBegin(ZUtils::ZolmiRenderer* renderer) override {
        ZolmiPluginInterface::frameBegin(renderer);
        camera_.wrapped = renderer->viewRecord->activeCamera;
        renderer->viewRecord->activeCamera = &camera_;
    }
    void frameEnd(ZUtils::ZolmiRenderer* renderer) override {
        renderer->viewRecord->activeCamera = camera_.wrapped;
    }

private:
    ForwardingCamera camera_;
};

class Desc final : public ZUtils::ZolmiPluginDesc {
public:
    explicit Desc(ZUtils::ZolmiParameterListDesc* schema) : ZolmiPluginDesc(schema) {}

    PluginId getPluginID() override { return 0x7FA0C0DE; }
    Plugin* newPlugin(void* /*arg*/) override { return new ContractOnlyPlugin(this); }
    void deletePlugin(Plugin* plugin) override { delete plugin; }
    std::int32_t supportsInterface(InterfaceId id) override {
        return id == ZUtils::kZolmiPluginInterfaceId ? 1 : 0;
    }
    const char* getName() override { return "ContractOnlyCamera"; }
};

class LibDesc final : public PluginLibDesc {
public:
    explicit LibDesc(PluginDesc* desc) : desc_(desc) {}

    const char* getName() override { return "ContractOnlyCamera"; }
    const char* getDescription() override { return "A plug-in of the plain contract"; }
    // The receiver is the host's and never null in the contract.
    std::int32_t enumPluginDescs(ZUtils::ZolmiPluginDescReceiver* receiver) override {
        receiver->receivePluginDesc(desc_);
        return 1;
    }

private:
    PluginDesc* desc_;
};

Schema gSchema;
Desc gDesc(&gSchema);
LibDesc gLibDesc(&gDesc);

}  // namespace

ZOLMI_PLUGIN_EXPORT PluginLibDesc* getLibDesc() {
    return &gLibDesc;
}
