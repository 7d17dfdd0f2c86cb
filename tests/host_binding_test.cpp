// The host-bound layer: descriptor registration, the parameter interface and
// the two-sided instance base.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host_api/zolmi_parameters.h"
#include "host_api/zolmi_plugin_host.h"
#include "host_api/zolmi_renderer.h"
#include "host_binding/zolmi_plugin.h"
#include "host_binding/zolmi_plugin_desc.h"
#include "host_kit/recording_camera.h"

namespace {

using ZUtils::kZolmiPluginInterfaceId;
using ZUtils::ZolmiParameterListDesc;
using ZUtils::ZolmiPlugin;
using ZUtils::ZolmiPluginDesc;
using ZUtils::ZolmiPluginHost;
using ZUtils::ZolmiPluginInterface;

// A plug-in host that records the calls reaching its table.
class RecordingHost final : public ZolmiPluginHost {
public:
    // Notes the call first and then forwards to the base, so the host's real bookkeeping still
    // happens and schemaFor can be asked afterwards.
    std::int32_t registerPluginDesc(PluginDesc* desc) override {
        calls.push_back("register " + std::string(desc->getName()));
        return ZolmiPluginHost::registerPluginDesc(desc);
    }
    std::int32_t unregisterPluginDesc(PluginDesc* desc) override {
        calls.push_back("unregister " + std::string(desc->getName()));
        return ZolmiPluginHost::unregisterPluginDesc(desc);
    }
    // Kept in call order, so tests can compare whole sequences.
    std::vector<std::string> calls;
};

// One known name is enough to tell an accepted parameter, "gain", from a refused one, "loss".
class OneParameterSchema final : public ZolmiParameterListDesc {
public:
    OneParameterSchema() { addParamFloat("gain", 1.0F, -1, "gain", nullptr); }
};

// Pairs newPlugin with deletePlugin for TestPlugin. The tests declare the schema before the
// descriptor, so it outlives the descriptor that points to it.
class TestDesc final : public ZolmiPluginDesc {
public:
    explicit TestDesc(ZolmiParameterListDesc* schema) : ZolmiPluginDesc(schema) {}
    PluginId getPluginID() override { return 42; }
    // Defined further down because TestPlugin is not yet a complete type here.
    Plugin* newPlugin(void* /*arg*/) override;
    void deletePlugin(Plugin* plugin) override { delete plugin; }
    std::int32_t supportsInterface(InterfaceId id) override {
        return id == kZolmiPluginInterfaceId ? 1 : 0;
    }
    const char* getName() override { return "test class"; }
};

// The smallest concrete instance: gives only getPlugin.
class TestPlugin final : public ZolmiPlugin {
public:
    // The descriptor may be null; the instance then has no parameter list.
    explicit TestPlugin(ZolmiPluginDesc* desc) : ZolmiPlugin(desc) {}
    PluginBase* getPlugin() override { return this; }
};

// The caller owns the result and gives it back through deletePlugin, or deletes it once by another
// base. The argument is ignored, so tests pass null.
Plugin* TestDesc::newPlugin(void* /*arg*/) {
    return new TestPlugin(this);
}

// Reports whatever id it is given, so a test can add a rival under an id of its choice.
class FixedIdInterface final : public PluginInterface {
public:
    explicit FixedIdInterface(InterfaceId id) : id_(id) {}
    InterfaceId getInterfaceID() override { return id_; }
    PluginBase* getPlugin() override { return nullptr; }

private:
    InterfaceId id_;
};

TEST(HostBoundDescriptor, RegistersItselfThenItsSchemaAndUnregistersOnlyItself) {
    OneParameterSchema schema;
    TestDesc desc(&schema);
    RecordingHost host;
    desc.registerDesc(&host);
    // The schema does not pass through registerPluginDesc, so the log shows a single entry and the
    // schema has to be looked up with schemaFor.
    EXPECT_EQ((std::vector<std::string>{"register test class"}), host.calls);
    EXPECT_EQ(&schema, host.schemaFor(&desc));
    desc.unregisterDesc(&host);
    EXPECT_EQ((std::vector<std::string>{"register test class", "unregister test class"}),
              host.calls);
    // A null host is accepted in both directions and reaches no table, so the log stays at two
    // entries.
    desc.registerDesc(nullptr);
    desc.unregisterDesc(nullptr);
    EXPECT_EQ(2U, host.calls.size());
}

TEST(HostBoundDescriptor, WithoutSchemaRegistersOnlyItselfAndMakesNoLists) {
    TestDesc desc(nullptr);
    RecordingHost host;
    desc.registerDesc(&host);
    EXPECT_EQ((std::vector<std::string>{"register test class"}), host.calls);
    EXPECT_EQ(nullptr, host.schemaFor(&desc));
    EXPECT_EQ(nullptr, desc.newParamList());
    // With no schema newPlugin's counterpart for lists yields null, and handing that null back
    // must be harmless.
    desc.deleteParamList(nullptr);
    EXPECT_EQ(nullptr, desc.queryExtra());
}

TEST(HostBoundInstance, InterfaceSideAnswersItsIdAndTypeString) {
    OneParameterSchema schema;
    TestDesc desc(&schema);
    Plugin* plugin = desc.newPlugin(nullptr);
    auto* side = static_cast<ZolmiPluginInterface*>(plugin->getInterface(kZolmiPluginInterfaceId));
    ASSERT_NE(nullptr, side);
    // 2004287487 is 0x7776FFFF, so the id fits in the low 32 bits and the upper half of the 64-bit
    // value must be zero.
    EXPECT_EQ(2004287487ULL, side->getInterfaceID());
    EXPECT_EQ(0U, side->getInterfaceID() >> 32);
    EXPECT_STREQ("EXT_ZOLMI_PLUGIN", side->getInterfaceName());
    // The instance has several base subobjects whose addresses can differ, so both sides are
    // compared as the same base type.
    EXPECT_EQ(static_cast<PluginBase*>(plugin), side->getPlugin());
    EXPECT_EQ(static_cast<PluginDesc*>(&desc), plugin->getPluginDesc());
    desc.deletePlugin(plugin);
}

TEST(HostBoundInstance, OnlyTheExactIdFindsTheInterfaceSideBeforeTheRegistry) {
    OneParameterSchema schema;
    TestDesc desc(&schema);
    Plugin* plugin = desc.newPlugin(nullptr);
    // The downcast is valid because newPlugin made a TestPlugin; the conversion to the interface
    // base then gives the address that getInterface must return.
    ZolmiPluginInterface* side = static_cast<TestPlugin*>(plugin);
    FixedIdInterface sameId(kZolmiPluginInterfaceId);
    // Shares its low 32 bits with the instance's own id. A lookup that cut ids to 32 bits would
    // return the instance's side instead of this object.
    FixedIdInterface highWord(0x100000000ULL | 0x7776FFFFULL);
    plugin->addInterface(&sameId, 0);
    plugin->addInterface(&highWord, 0);
    // sameId was added under this very id, yet the instance's own side must win, so the registry
    // is consulted second.
    EXPECT_EQ(side, plugin->getInterface(kZolmiPluginInterfaceId));
    EXPECT_EQ(&highWord, plugin->getInterface(0x100000000ULL | 0x7776FFFFULL));
    // Nothing was added under this id, and matching low bits alone must not find either candidate.
    EXPECT_EQ(nullptr, plugin->getInterface(0xFFFFFFFF00000000ULL | 0x7776FFFFULL));
    // The added interfaces are locals of the test, so they are taken out before the instance is
    // destroyed.
    plugin->removeInterface(&highWord);
    plugin->removeInterface(&sameId);
    desc.deletePlugin(plugin);
}

TEST(HostBoundInstance, ParametersGoThroughTheInstancesOwnList) {
    OneParameterSchema schema;
    TestDesc desc(&schema);
    Plugin* plugin = desc.newPlugin(nullptr);
    auto* side = static_cast<ZolmiPluginInterface*>(plugin->getInterface(kZolmiPluginInterfaceId));
    // 3.0 differs from the 1.0 in the schema, so reading it back proves that the write reached the
    // list.
    auto gain = ZUtils::ZolmiPluginParameter::makeFloat("gain", 3.0F);
    EXPECT_EQ(1, side->setParameter(&gain));
    // Asserted, not just expected, because the next line dereferences the result.
    ASSERT_NE(nullptr, side->getParameter("gain"));
    EXPECT_EQ(3.0F, side->getParameter("gain")->floatValue());
    auto unknown = ZUtils::ZolmiPluginParameter::makeFloat("loss", 3.0F);
    EXPECT_EQ(0, side->setParameter(&unknown));  // the list's answer, passed on
    EXPECT_EQ(nullptr, side->getParameter("loss"));
    desc.deletePlugin(plugin);
}

// Without a descriptor, or with one that has no schema, there is no list:
// parameter calls answer 0 and null and nothing goes back at destruction.
TEST(HostBoundInstance, WithoutAListParameterCallsAnswerZeroAndNull) {
    TestDesc schemaless(nullptr);
    // Declared after its descriptor and so destroyed before it, which keeps the descriptor alive
    // through the instance's destructor.
    TestPlugin withoutSchema(&schemaless);
    TestPlugin withoutDesc(nullptr);
    for (TestPlugin* p : {&withoutSchema, &withoutDesc}) {
        EXPECT_EQ(nullptr, p->parameterList());
        auto value = ZUtils::ZolmiPluginParameter::makeFloat("gain", 1.0F);
        EXPECT_EQ(0, p->setParameter(&value));
        EXPECT_EQ(nullptr, p->getParameter("gain"));
    }
    EXPECT_EQ(nullptr, withoutDesc.getPluginDesc());
    // Lacking a list does not mean lacking a descriptor: this instance still reports the one it
    // was built with.
    EXPECT_EQ(static_cast<PluginDesc*>(&schemaless), withoutSchema.getPluginDesc());
}

TEST(HostBoundInstance, DeletingThroughTheInterfaceSideFreesOnceAndReturnsTheListOnce) {
    OneParameterSchema schema;
    TestDesc desc(&schema);
    Plugin* plugin = desc.newPlugin(nullptr);
    plugin->setPluginName("named");
    // The list exists from construction on, before any parameter call, and the schema's count of
    // live lists is the witness for its return.
    EXPECT_EQ(1, schema.liveListCount());
    ZolmiPluginInterface* side = static_cast<TestPlugin*>(plugin);
    // Deleting by this base runs the full destructor only because it is virtual there too. It
    // replaces deletePlugin, which must not follow, and the descriptor and schema must still be
    // alive to take the list back.
    delete side;
    EXPECT_EQ(0, schema.liveListCount());
}

TEST(HostBoundInstance, UnreplacedFrameCallsRunOnlyTheHostsWork) {
    OneParameterSchema schema;
    TestDesc desc(&schema);
    // Lives on the stack, so it must not go to deletePlugin.
    TestPlugin plugin(&desc);
    hostkit::RecordingCamera camera;
    ZUtils::ViewRecord view{&camera};
    // Width and height differ so that a swap would be noticed as well as a change.
    ZUtils::FrameRecord frame{8, 6};
    ZUtils::ZolmiRenderer renderer{&view, &frame, 0, nullptr};
    // Starting the frame counts it and notes the view's active camera in the renderer; the calls
    // after it must leave both records as they are.
    plugin.frameBegin(&renderer);
    EXPECT_EQ(1U, renderer.framesBegun);
    EXPECT_EQ(&camera, renderer.cameraAtFrameBegin);
    plugin.frameEnd(&renderer);
    plugin.hostNotifyA(&renderer);
    // The base version accepts a null argument.
    plugin.hostNotifyB(nullptr);
    EXPECT_EQ(&camera, view.activeCamera);
    // Still 1 after frameEnd and both notifications, so none of them counts as a frame start.
    EXPECT_EQ(1U, renderer.framesBegun);
    EXPECT_EQ(8, frame.width);
    EXPECT_EQ(6, frame.height);
}

}  // namespace
