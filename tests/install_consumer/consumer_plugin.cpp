// The smallest plug-in library a developer writes against the installed
// stand-in host: one class, "ConsumerSample", with one float parameter.

#include <cstdint>

#include "host_api/plugin_lib_desc.h"
#include "host_api/zolmi_desc_receiver.h"
#include "host_api/zolmi_parameters.h"
#include "host_binding/zolmi_plugin.h"
#include "host_binding/zolmi_plugin_desc.h"

namespace {

// The exported getLibDesc hands the host a library descriptor, whose enumPluginDescs offers one
// class descriptor to the host's receiver. That descriptor carries the parameter schema, answers
// the class's name and id, and makes and deletes the instances.
constexpr PluginId kSampleId = 0x5A4D0001;

class SamplePlugin final : public ZUtils::ZolmiPlugin {
public:
    using ZUtils::ZolmiPlugin::ZolmiPlugin;
    PluginBase* getPlugin() override { return this; }
};

class SampleSchema final : public ZUtils::ZolmiParameterListDesc {
public:
    SampleSchema() {
        addParamFloat("gain", 2.0F, 0, "How much brighter the sample makes it", nullptr);
    }
};

class SampleDesc final : public ZUtils::ZolmiPluginDesc {
public:
    explicit SampleDesc(ZUtils::ZolmiParameterListDesc* schema) : ZolmiPluginDesc(schema) {}
    PluginId getPluginID() override { return kSampleId; }
    Plugin* newPlugin(void* /*arg*/) override { return new SamplePlugin(this); }
    // Pairs with newPlugin: the instance came from this library's new, so it is deleted here and
    // not by the host.
    void deletePlugin(Plugin* plugin) override { delete plugin; }
    std::int32_t supportsInterface(InterfaceId id) override {
        return id == ZUtils::kZolmiPluginInterfaceId ? 1 : 0;
    }
    const char* getName() override { return "ConsumerSample"; }
};

class SampleLibDesc final : public PluginLibDesc {
public:
    explicit SampleLibDesc(PluginDesc* desc) : desc_(desc) {}
    const char* getName() override { return "ConsumerSample"; }
    const char* getDescription() override { return "A plug-in built against the installed host"; }
    // A null receiver is skipped and still answers 1.
    std::int32_t enumPluginDescs(ZUtils::ZolmiPluginDescReceiver* receiver) override {
        if (receiver != nullptr) {
            receiver->receivePluginDesc(desc_);
        }
        return 1;
    }

private:
    // Borrowed, never deleted here; it must outlive this object.
    PluginDesc* desc_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) PluginLibDesc* getLibDesc() {
    // Each static takes the address of the one before it, so this order matters. They are built on
    // the first call, and later calls return the same lib.
    static SampleSchema schema;
    static SampleDesc desc(&schema);
    static SampleLibDesc lib(&desc);
    return &lib;
}
