// Loads the built plug-in library exactly as a host does (by path, through
// getLibDesc only) and drives one instance along the whole road: load,
// registration, instance, parameters, a frame, deletion, unload.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host_api/plugin.h"
#include "host_api/plugin_desc.h"
#include "host_api/plugin_entry.h"
#include "host_api/plugin_lib_desc.h"
#include "host_api/zolmi_parameters.h"
#include "host_api/zolmi_plugin_host.h"
#include "host_api/zolmi_plugin_interface.h"
#include "host_api/zolmi_renderer.h"
#include "host_kit/collecting_receiver.h"
#include "host_kit/recording_camera.h"
#include "tests/support/bits.h"
#include "tests/support/reference_cases.h"

namespace {

using hostkit::RecordingCamera;
using testing_support::sameBits;

using GetLibDesc = PluginLibDesc* (*)();

// An owned interface the host adds to a descriptor: records its release,
// with what `probe` says about the host at that moment.
class UnloadWitness final : public PluginInterface {
public:
    // The probe is stored and not called here, so its answer describes the host at the moment of
    // release.
    UnloadWitness(std::string name, std::vector<std::string>& log,
                  std::function<std::string()> probe)
        : name_(std::move(name)), log_(log), probe_(std::move(probe)) {}
    InterfaceId getInterfaceID() override { return 0x1234; }
    PluginBase* getPlugin() override { return nullptr; }
    // Does not call the base version, so nothing is handed back to an owner and the log line is
    // the only effect.
    void release() override { log_.push_back(name_ + probe_()); }

private:
    std::string name_;
    std::vector<std::string>& log_;
    std::function<std::string()> probe_;
};

// Every test loads the library for itself. The descriptors belong to the library, so lib and desc
// must not be used once TearDown has closed it.
class LoadedLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW resolves all symbols at once, so an unresolved one fails here and not in the
        // middle of a test. RTLD_LOCAL keeps the library's symbols from serving libraries loaded
        // later.
        handle = dlopen(ZOLMI_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(nullptr, handle) << dlerror();
        getLibDesc = reinterpret_cast<GetLibDesc>(dlsym(handle, kGetLibDescSymbol));
        ASSERT_NE(nullptr, getLibDesc) << dlerror();
        lib = getLibDesc();
        ASSERT_NE(nullptr, lib);
        hostkit::CollectingReceiver receiver(0);
        lib->enumPluginDescs(&receiver);
        // Checked before the element is read, because indexing an empty vector is undefined.
        ASSERT_EQ(1U, receiver.received.size());
        desc = receiver.received[0];
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp, where the handle may still be null.
        if (handle != nullptr) {
            EXPECT_EQ(0, dlclose(handle)) << dlerror();
        }
    }

    void* handle = nullptr;
    GetLibDesc getLibDesc = nullptr;
    PluginLibDesc* lib = nullptr;
    PluginDesc* desc = nullptr;
};

TEST_F(LoadedLibrary, DescriptorsAnswerTheLibrarysIdentity) {
    // Repeated calls must answer the same descriptor and not build a new one.
    EXPECT_EQ(lib, getLibDesc());
    EXPECT_EQ(lib, getLibDesc());
    EXPECT_STREQ("CameraFilmTransform", lib->getName());
    EXPECT_STREQ("Camera film transform plugin for Zolmi", lib->getDescription());
    EXPECT_STREQ(lib->getName(), desc->getName());
    EXPECT_EQ(2010042200ULL, desc->getPluginID());
    EXPECT_EQ(nullptr, lib->getInterface(ZUtils::kZolmiPluginInterfaceId));

    EXPECT_EQ(1, lib->enumPluginDescs(nullptr));
    // Whatever the receiver answers, the library must deliver its one descriptor once and still
    // answer 1.
    for (std::int32_t answer : {0, 1, -1}) {
        hostkit::CollectingReceiver receiver(answer);
        EXPECT_EQ(1, lib->enumPluginDescs(&receiver));
        ASSERT_EQ(1U, receiver.received.size());
        EXPECT_EQ(desc, receiver.received[0]);
    }
}

// Runs every reference case through one instance, one renderer and one camera. State therefore
// carries over from case to case, and the loop has to reset or measure it each time.
TEST_F(LoadedLibrary, WholeRoadFromRegistrationThroughAFrameToDeletion) {
    ZUtils::ZolmiPluginHost host;
    desc->registerDesc(&host);
    ASSERT_EQ(1, host.descCount());
    EXPECT_EQ(desc, host.descAt(0));
    const ZUtils::ZolmiParameterListDesc* schema = host.schemaFor(desc);
    ASSERT_NE(nullptr, schema);
    EXPECT_EQ(8, schema->parameterCount());

    Plugin* plugin = desc->newPlugin(nullptr);
    ASSERT_NE(nullptr, plugin);
    EXPECT_EQ(desc, plugin->getPluginDesc());
    // The cast is not checked at run time. It rests on the rule that this id is answered only by
    // an object of this interface type.
    auto* iface = static_cast<ZUtils::ZolmiPluginInterface*>(
        plugin->getInterface(ZUtils::kZolmiPluginInterfaceId));
    ASSERT_NE(nullptr, iface);
    EXPECT_EQ(ZUtils::kZolmiPluginInterfaceId, iface->getInterfaceID());
    EXPECT_STREQ("EXT_ZOLMI_PLUGIN", iface->getInterfaceName());

    RecordingCamera rendererCamera;
    ZUtils::ViewRecord view{&rendererCamera};
    // The expected results hold for this frame size only, so it has to come from the same table as
    // the cases.
    ZUtils::FrameRecord frame{testing_support::kReferenceWidth, testing_support::kReferenceHeight};
    ZUtils::ZolmiRenderer renderer{&view, &frame, 0, nullptr};

    for (const auto& c : testing_support::referenceCases()) {
        SCOPED_TRACE(c.name);
        // The values and the names below are matched by index, so their order must stay the same.
        // Together with the flag, each case sets all eight parameters, so nothing is left over
        // from the case before.
        const float values[7] = {c.params.prescale, c.params.postscale, c.params.transx,
                                 c.params.transy,   c.params.pivotx,    c.params.pivoty,
                                 c.params.rotation};
        const char* names[7] = {"prescale", "postscale", "transx",  "transy",
                                "pivotx",   "pivoty",    "rotation"};
        for (int i = 0; i < 7; ++i) {
            auto p = ZUtils::ZolmiPluginParameter::makeFloat(names[i], values[i]);
            ASSERT_EQ(1, iface->setParameter(&p));
        }
        auto flag = ZUtils::ZolmiPluginParameter::makeBool("rot_before_trans",
                                                           c.params.rot_before_trans != 0);
        ASSERT_EQ(1, iface->setParameter(&flag));

        // The checks below expect one recorded call of each kind, so the calls of the previous
        // case have to go first.
        rendererCamera.rayCalls.clear();
        rendererCamera.raysCalls.clear();
        // The renderer is shared by all cases and its counter keeps growing, so the step of one is
        // measured from here.
        const std::uint64_t framesBefore = renderer.framesBegun;
        iface->frameBegin(&renderer);
        EXPECT_EQ(framesBefore + 1, renderer.framesBegun);
        EXPECT_EQ(&rendererCamera, renderer.cameraAtFrameBegin);
        ZUtils::ZolmiCamera* active = view.activeCamera;
        // Stops the test if no camera was installed, since the calls below would then reach the
        // recorder directly with unmapped points.
        ASSERT_NE(&rendererCamera, active);

        active->computeRay(c.x, c.y, 0, 0, 0, 0, 0, 0, 0, 0);
        // The table has separate expected results for the single call and the batch, so the same
        // point is sent along both routes and each is judged by its own numbers.
        const double xs[3] = {c.x, c.x, c.x};
        const double ys[3] = {c.y, c.y, c.y};
        ZUtils::PointBundle bundle{3};
        active->computeRays(&bundle, xs, ys, 0, 0, false);
        // The frame ends before the results are read, which works because the recorded calls
        // belong to the renderer's camera.
        iface->frameEnd(&renderer);
        EXPECT_EQ(&rendererCamera, view.activeCamera);

        ASSERT_EQ(1U, rendererCamera.rayCalls.size());
        EXPECT_TRUE(sameBits(c.singleX, rendererCamera.rayCalls[0].x));
        EXPECT_TRUE(sameBits(c.singleY, rendererCamera.rayCalls[0].y));
        ASSERT_EQ(1U, rendererCamera.raysCalls.size());
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(sameBits(c.batchX, rendererCamera.raysCalls[0].mappedXs[i]));
            EXPECT_TRUE(sameBits(c.batchY, rendererCamera.raysCalls[0].mappedYs[i]));
        }
    }

    // The instance goes before its descriptor is unregistered, and both happen while the host and
    // the library still exist. The host is a local, so it ends before TearDown closes the library.
    desc->deletePlugin(plugin);
    desc->unregisterDesc(&host);
    EXPECT_EQ(0, host.descCount());
}

TEST_F(LoadedLibrary, InstancesAreDistinctWithTheirOwnParameters) {
    Plugin* a = desc->newPlugin(nullptr);
    // The address 0x1 is not readable, so the instance can only be made if the argument is never
    // read through.
    Plugin* b = desc->newPlugin(reinterpret_cast<void*>(0x1));
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_NE(a, b);
    auto* ia = static_cast<ZUtils::ZolmiPluginInterface*>(
        a->getInterface(ZUtils::kZolmiPluginInterfaceId));
    auto* ib = static_cast<ZUtils::ZolmiPluginInterface*>(
        b->getInterface(ZUtils::kZolmiPluginInterfaceId));
    auto rotation = ZUtils::ZolmiPluginParameter::makeFloat("rotation", 0.75F);
    EXPECT_EQ(1, ia->setParameter(&rotation));
    EXPECT_EQ(0.75F, ia->getParameter("rotation")->floatValue());
    // Setting 0.75 on one instance must leave the other at its default of 0. The addresses are
    // compared too, because equal ones would mean shared storage.
    EXPECT_EQ(0.0F, ib->getParameter("rotation")->floatValue());
    EXPECT_NE(ia->getParameter("rotation"), ib->getParameter("rotation"));
    a->setPluginName("instance a");
    desc->deletePlugin(a);
    // Deleting null must be accepted and leave the second instance usable for the next call.
    desc->deletePlugin(nullptr);
    desc->deletePlugin(b);
}

// The static objects are destroyed newest first at unload: the library
// descriptor, then the plug-in descriptor while the schema still lives, and
// last the schema, whose host destructor makes the host forget it.
TEST(LibraryUnload, StaticObjectsAreDestroyedNewestFirst) {
    // The log, the host and both witnesses are declared in the test body and outlive the dlclose
    // call, during which the library calls back into them. The fixture is not used because its
    // TearDown would close the library too late to inspect the result.
    std::vector<std::string> log;
    ZUtils::ZolmiPluginHost host;
    PluginDesc* desc = nullptr;
    // Captures by reference, so it sees the value desc receives further down and not the null it
    // holds here.
    const auto schemaState = [&] {
        return host.schemaFor(desc) != nullptr ? " (schema alive)" : " (schema gone)";
    };
    UnloadWitness libWitness("library descriptor", log, schemaState);
    UnloadWitness descWitness("plug-in descriptor", log, schemaState);

    void* handle = dlopen(ZOLMI_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, handle) << dlerror();
    auto getLibDesc = reinterpret_cast<GetLibDesc>(dlsym(handle, kGetLibDescSymbol));
    ASSERT_NE(nullptr, getLibDesc);
    PluginLibDesc* lib = getLibDesc();
    hostkit::CollectingReceiver receiver(1);
    lib->enumPluginDescs(&receiver);
    ASSERT_EQ(1U, receiver.received.size());
    desc = receiver.received[0];
    desc->registerDesc(&host);
    ASSERT_NE(nullptr, host.schemaFor(desc));
    // The owned value 1 makes each descriptor's destructor release its witness, and that release
    // is what writes the log line.
    lib->addInterface(&libWitness, 1);
    desc->addInterface(&descWitness, 1);
    EXPECT_TRUE(log.empty());

    // A zero answer only says that the handle was given up. The static destructors run when the
    // last reference to the library goes, so the log below depends on nobody else holding it open.
    ASSERT_EQ(0, dlclose(handle)) << dlerror();
    EXPECT_EQ((std::vector<std::string>{"library descriptor (schema alive)",
                                        "plug-in descriptor (schema alive)"}),
              log);
    // The descriptor is gone by now, and its address serves only as a lookup key. The host must
    // compare it and not read through it.
    EXPECT_EQ(nullptr, host.schemaFor(desc));
}

}  // namespace
