// The shipped plug-in library driven the way a host drives it: loaded by path,
// reached through getLibDesc, and every operation called by its slot number
// alone, with fields read at the offsets their declared order gives. Nothing
// here calls the plug-in by name, so what passes is what a host compiled
// against its own header gets.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host_api/plugin.h"
#include "host_api/plugin_base.h"
#include "host_api/plugin_desc.h"
#include "host_api/plugin_entry.h"
#include "host_api/plugin_lib_desc.h"
#include "host_api/zolmi_camera.h"
#include "host_api/zolmi_desc_receiver.h"
#include "host_api/zolmi_parameters.h"
#include "host_api/zolmi_plugin_host.h"
#include "host_api/zolmi_plugin_interface.h"
#include "host_api/zolmi_renderer.h"
#include "host_kit/collecting_receiver.h"
#include "host_kit/recording_camera.h"
#include "tests/reliability/itanium_slots.h"

namespace {

using hostkit::RecordingCamera;
using reliability::callSlot;
using reliability::fieldAt;
using ZUtils::CameraPair;
using ZUtils::CameraTriple;
using ZUtils::FrameRecord;
using ZUtils::PointBundle;
using ZUtils::ViewRecord;
using ZUtils::ZolmiCamera;
using ZUtils::ZolmiParameterList;
using ZUtils::ZolmiPluginInterface;
using ZUtils::ZolmiPluginParameter;
using ZUtils::ZolmiRenderer;

// Offsets below are counted in pointer-sized words: word 0 of an object with virtual functions is
// its table pointer, and its fields follow.
constexpr std::size_t kWord = sizeof(void*);

// Table entries of the operations, from the slot numbers of the host ABI
// headers: what a host compiled against them calls.
constexpr std::ptrdiff_t entry(int slot) {
    return reliability::itaniumEntry(slot, true);
}
namespace base_slot {
constexpr std::ptrdiff_t getInterface = entry(PluginBase::Slots::getInterface);
constexpr std::ptrdiff_t releaseInterface = entry(PluginBase::Slots::releaseInterface);
constexpr std::ptrdiff_t addInterface = entry(PluginBase::Slots::addInterface);
constexpr std::ptrdiff_t removeInterface = entry(PluginBase::Slots::removeInterface);
}  // namespace base_slot
namespace lib_slot {
constexpr std::ptrdiff_t getName = entry(PluginLibDesc::Slots::getName);
constexpr std::ptrdiff_t getDescription = entry(PluginLibDesc::Slots::getDescription);
constexpr std::ptrdiff_t enumPluginDescs = entry(PluginLibDesc::Slots::enumPluginDescs);
}  // namespace lib_slot
namespace desc_slot {
constexpr std::ptrdiff_t getPluginID = entry(PluginDesc::Slots::getPluginID);
constexpr std::ptrdiff_t newPlugin = entry(PluginDesc::Slots::newPlugin);
constexpr std::ptrdiff_t deletePlugin = entry(PluginDesc::Slots::deletePlugin);
constexpr std::ptrdiff_t supportsInterface = entry(PluginDesc::Slots::supportsInterface);
constexpr std::ptrdiff_t getName = entry(PluginDesc::Slots::getName);
constexpr std::ptrdiff_t registerDesc = entry(PluginDesc::Slots::registerDesc);
constexpr std::ptrdiff_t unregisterDesc = entry(PluginDesc::Slots::unregisterDesc);
constexpr std::ptrdiff_t queryExtra = entry(PluginDesc::Slots::queryExtra);
}  // namespace desc_slot
namespace plugin_slot {
constexpr std::ptrdiff_t getPluginDesc = entry(Plugin::Slots::getPluginDesc);
constexpr std::ptrdiff_t setPluginName = entry(Plugin::Slots::setPluginName);
}  // namespace plugin_slot
namespace iface_slot {
constexpr std::ptrdiff_t getInterfaceID = entry(PluginInterface::Slots::getInterfaceID);
constexpr std::ptrdiff_t getPlugin = entry(PluginInterface::Slots::getPlugin);
constexpr std::ptrdiff_t getInterfaceName = entry(PluginInterface::Slots::getInterfaceName);
constexpr std::ptrdiff_t release = entry(PluginInterface::Slots::release);
constexpr std::ptrdiff_t hostNotifyA = entry(ZolmiPluginInterface::Slots::hostNotifyA);
constexpr std::ptrdiff_t hostNotifyB = entry(ZolmiPluginInterface::Slots::hostNotifyB);
constexpr std::ptrdiff_t frameBegin = entry(ZolmiPluginInterface::Slots::frameBegin);
constexpr std::ptrdiff_t frameEnd = entry(ZolmiPluginInterface::Slots::frameEnd);
constexpr std::ptrdiff_t setParameter = entry(ZolmiPluginInterface::Slots::setParameter);
constexpr std::ptrdiff_t getParameter = entry(ZolmiPluginInterface::Slots::getParameter);
}  // namespace iface_slot
namespace camera_slot {
constexpr std::ptrdiff_t computeRay = ZolmiCamera::Slots::computeRay;
constexpr std::ptrdiff_t computeRays = ZolmiCamera::Slots::computeRays;
constexpr std::ptrdiff_t queryA = ZolmiCamera::Slots::queryA;
constexpr std::ptrdiff_t queryB = ZolmiCamera::Slots::queryB;
constexpr std::ptrdiff_t mapPair = ZolmiCamera::Slots::mapPair;
constexpr std::ptrdiff_t notifyA = ZolmiCamera::Slots::notifyA;
constexpr std::ptrdiff_t notifyB = ZolmiCamera::Slots::notifyB;
constexpr std::ptrdiff_t notifyC = ZolmiCamera::Slots::notifyC;
constexpr std::ptrdiff_t notifyD = ZolmiCamera::Slots::notifyD;
constexpr std::ptrdiff_t getTriple = ZolmiCamera::Slots::getTriple;
}  // namespace camera_slot

// The id under which an instance registers its host-side interface.
constexpr InterfaceId kHostBoundId = 2004287487;
// The descriptor says yes to this id as well, yet an instance returns no interface for it.
constexpr InterfaceId kSecondSupportedId = 2004287504;
constexpr PluginId kPluginId = 2010042200;

// A bare interface standing in for one that the host supplies. Its id differs from the plug-in's
// ids, so a lookup can only find this object, and it names no owner.
class HostInterface final : public PluginInterface {
public:
    InterfaceId getInterfaceID() override { return 0xABCDULL; }
    PluginBase* getPlugin() override { return nullptr; }
};

class HostView : public ::testing::Test {
protected:
    void SetUp() override {
        if (!reliability::kItaniumMemberPointers) {
            GTEST_SKIP() << "slot calls are built as Itanium pointers to member";
        }
        handle = dlopen(ZOLMI_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(nullptr, handle) << dlerror();
        using GetLibDesc = PluginLibDesc* (*)();
        auto getLibDesc = reinterpret_cast<GetLibDesc>(dlsym(handle, kGetLibDescSymbol));
        ASSERT_NE(nullptr, getLibDesc) << dlerror();
        lib = getLibDesc();
        ASSERT_NE(nullptr, lib);
        // The receiver answers 0; the library ignores that and answers 1.
        hostkit::CollectingReceiver receiver(0);
        ASSERT_EQ(1, (callSlot<std::int32_t, PluginLibDesc, ZUtils::ZolmiPluginDescReceiver*>(
                         lib, lib_slot::enumPluginDescs, &receiver)));
        ASSERT_EQ(1U, receiver.received.size());
        desc = receiver.received[0];
    }
    void TearDown() override {
        if (handle != nullptr) {
            EXPECT_EQ(0, dlclose(handle)) << dlerror();
        }
    }

    // The three helpers go through the slots as well, so the tests that use them never fall back
    // on an ordinary virtual call to create, delete or look up.
    Plugin* newPlugin() {
        return callSlot<Plugin*, PluginDesc, void*>(desc, desc_slot::newPlugin, nullptr);
    }
    void deletePlugin(Plugin* plugin) {
        callSlot<void, PluginDesc, Plugin*>(desc, desc_slot::deletePlugin, plugin);
    }
    ZolmiPluginInterface* interfaceOf(Plugin* plugin) {
        // The lookup answers with the base type, and the cast is justified by the id. A failed
        // lookup stays null through the cast, so callers check the result.
        return static_cast<ZolmiPluginInterface*>(
            callSlot<PluginInterface*, PluginBase, InterfaceId>(plugin, base_slot::getInterface,
                                                                kHostBoundId));
    }

    void* handle = nullptr;
    PluginLibDesc* lib = nullptr;
    PluginDesc* desc = nullptr;
};

TEST_F(HostView, LibraryDescriptorAnswersInItsSlots) {
    EXPECT_STREQ("CameraFilmTransform",
                 (callSlot<const char*, PluginLibDesc>(lib, lib_slot::getName)));
    EXPECT_STREQ("Camera film transform plugin for Zolmi",
                 (callSlot<const char*, PluginLibDesc>(lib, lib_slot::getDescription)));
    EXPECT_EQ(1, (callSlot<std::int32_t, PluginLibDesc, ZUtils::ZolmiPluginDescReceiver*>(
                     lib, lib_slot::enumPluginDescs, nullptr)));

    // The registry slots of the PluginBase part, with an interface of the host.
    HostInterface iface;
    EXPECT_EQ(nullptr, (callSlot<PluginInterface*, PluginBase, InterfaceId>(
                           lib, base_slot::getInterface, 0xABCDULL)));
    // Registered as not owned: the descriptor outlives this test body, while iface lives on its
    // stack. For the same reason it has to be removed before the body ends.
    EXPECT_EQ(1, (callSlot<std::int32_t, PluginBase, PluginInterface*, std::int32_t>(
                     lib, base_slot::addInterface, &iface, 0)));
    EXPECT_EQ(&iface, (callSlot<PluginInterface*, PluginBase, InterfaceId>(
                          lib, base_slot::getInterface, 0xABCDULL)));
    // This hook leaves the registry alone, which the next check shows: the interface is still
    // there to be removed.
    callSlot<void, PluginBase, PluginInterface*>(lib, base_slot::releaseInterface, &iface);
    EXPECT_EQ(1, (callSlot<std::int32_t, PluginBase, PluginInterface*>(
                     lib, base_slot::removeInterface, &iface)));
    // The entry is gone, so the second removal answers 0.
    EXPECT_EQ(0, (callSlot<std::int32_t, PluginBase, PluginInterface*>(
                     lib, base_slot::removeInterface, &iface)));
}

TEST_F(HostView, PluginDescriptorAnswersInItsSlotsAndHoldsItsSchemaBehindTheRegistry) {
    EXPECT_EQ(kPluginId, (callSlot<PluginId, PluginDesc>(desc, desc_slot::getPluginID)));
    EXPECT_STREQ("CameraFilmTransform",
                 (callSlot<const char*, PluginDesc>(desc, desc_slot::getName)));
    EXPECT_EQ(nullptr, (callSlot<void*, PluginDesc>(desc, desc_slot::queryExtra)));
    for (const InterfaceId id : {kHostBoundId, kSecondSupportedId}) {
        EXPECT_EQ(1, (callSlot<std::int32_t, PluginDesc, InterfaceId>(
                         desc, desc_slot::supportsInterface, id)));
    }
    // The last id equals the host-bound one in its low 32 bits and differs only in bit 32, so an
    // implementation that compares 32 bits would accept it. The plug-in's own id is not an
    // interface id and is refused as well.
    for (const InterfaceId id :
         {InterfaceId{0}, kPluginId, InterfaceId{kHostBoundId | (1ULL << 32)}}) {
        EXPECT_EQ(0, (callSlot<std::int32_t, PluginDesc, InterfaceId>(
                         desc, desc_slot::supportsInterface, id)));
    }

    ZUtils::ZolmiPluginHost host;
    callSlot<void, PluginDesc, ZUtils::ZolmiPluginHost*>(desc, desc_slot::registerDesc, &host);
    ASSERT_EQ(1, host.descCount());
    EXPECT_EQ(desc, host.descAt(0));
    const ZUtils::ZolmiParameterListDesc* schema = host.schemaFor(desc);
    ASSERT_NE(nullptr, schema);
    // The host-bound descriptor's one field, the schema, follows the table
    // pointer and the registry head.
    EXPECT_EQ(schema, (fieldAt<const void*>(*desc, 2 * kWord)));
    // Undone before the host goes out of scope, so that it no longer lists the descriptor.
    callSlot<void, PluginDesc, ZUtils::ZolmiPluginHost*>(desc, desc_slot::unregisterDesc, &host);
    EXPECT_EQ(0, host.descCount());
}

TEST_F(HostView, InstanceAnswersOnBothSidesInTheirSlots) {
    ZUtils::ZolmiPluginHost host;
    // Registration comes first because the schema the host then holds is compared below with the
    // one behind the instance's parameter list.
    callSlot<void, PluginDesc, ZUtils::ZolmiPluginHost*>(desc, desc_slot::registerDesc, &host);
    Plugin* plugin = newPlugin();
    ASSERT_NE(nullptr, plugin);

    // Plugin side.
    EXPECT_EQ(desc, (callSlot<PluginDesc*, Plugin>(plugin, plugin_slot::getPluginDesc)));
    // The name pointer is the third word, after the table pointer and the registry head, and is
    // null until a name is set.
    EXPECT_EQ(nullptr, (fieldAt<const char*>(*plugin, 2 * kWord)));
    // A local array, so its address is known and the check below can tell a copy from a kept
    // pointer.
    char name[] = "instance one";
    callSlot<void, Plugin, const char*>(plugin, plugin_slot::setPluginName, name);
    const char* copy = fieldAt<const char*>(*plugin, 2 * kWord);
    ASSERT_NE(nullptr, copy);
    EXPECT_NE(static_cast<const char*>(name), copy);
    EXPECT_STREQ("instance one", copy);
    // Support declared by the descriptor does not mean an entry in the instance's registry.
    EXPECT_EQ(nullptr, (callSlot<PluginInterface*, PluginBase, InterfaceId>(
                           plugin, base_slot::getInterface, kSecondSupportedId)));

    // Interface side, found at the host-bound id, right behind the Plugin part.
    ZolmiPluginInterface* iface = interfaceOf(plugin);
    ASSERT_NE(nullptr, iface);
    // The Plugin part is three words long: table pointer, registry head and name. With 8-byte
    // pointers the interface therefore starts 24 bytes into the instance.
    EXPECT_EQ(3 * kWord, static_cast<std::size_t>(reinterpret_cast<unsigned char*>(iface) -
                                                  reinterpret_cast<unsigned char*>(plugin)));
    EXPECT_EQ(kHostBoundId,
              (callSlot<InterfaceId, PluginInterface>(iface, iface_slot::getInterfaceID)));
    // The answer is the start of the instance, three words before the interface pointer the call
    // was made on.
    EXPECT_EQ(static_cast<PluginBase*>(plugin),
              (callSlot<PluginBase*, PluginInterface>(iface, iface_slot::getPlugin)));
    EXPECT_STREQ("EXT_ZOLMI_PLUGIN",
                 (callSlot<const char*, PluginInterface>(iface, iface_slot::getInterfaceName)));
    // Both notifications accept null, and the instance stays usable afterwards.
    callSlot<void, ZolmiPluginInterface, void*>(iface, iface_slot::hostNotifyA, nullptr);
    callSlot<void, ZolmiPluginInterface, void*>(iface, iface_slot::hostNotifyB, nullptr);
    // release hands the interface back to the instance, which keeps it.
    callSlot<void, PluginInterface>(iface, iface_slot::release);
    EXPECT_EQ(iface, interfaceOf(plugin));

    // The interface side's fields: the descriptor, then the parameter list.
    EXPECT_EQ(static_cast<const void*>(desc), (fieldAt<const void*>(*iface, kWord)));
    // Word 0 of the interface side is its own table pointer, word 1 the descriptor, and word 2
    // this list.
    auto* list = fieldAt<ZolmiParameterList*>(*iface, 2 * kWord);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(host.schemaFor(desc), list->schema());

    ZolmiPluginParameter* rotation =
        callSlot<ZolmiPluginParameter*, ZolmiPluginInterface, const char*>(
            iface, iface_slot::getParameter, "rotation");
    ASSERT_NE(nullptr, rotation);
    // getParameter gives out the object stored in the list, not a copy of it.
    EXPECT_EQ(list->getParam("rotation"), rotation);
    auto value = ZolmiPluginParameter::makeFloat("rotation", 0.5F);
    EXPECT_EQ(1, (callSlot<std::int32_t, ZolmiPluginInterface, ZolmiPluginParameter*>(
                     iface, iface_slot::setParameter, &value)));
    // Read through the list pointer fetched before the change, so setParameter must have written
    // into that same list rather than replaced it.
    EXPECT_EQ(0.5F, list->getParam("rotation")->floatValue());

    deletePlugin(plugin);
    callSlot<void, PluginDesc, ZUtils::ZolmiPluginHost*>(desc, desc_slot::unregisterDesc, &host);
}

// The frame protocol and every camera slot, on the camera that the instance
// installs in the renderer: each slot must run its own operation, which the
// recording camera behind it tells apart.
TEST_F(HostView, InstalledCameraRunsEachOperationInItsSlot) {
    ZUtils::ZolmiPluginHost host;
    callSlot<void, PluginDesc, ZUtils::ZolmiPluginHost*>(desc, desc_slot::registerDesc, &host);
    Plugin* plugin = newPlugin();
    ZolmiPluginInterface* iface = interfaceOf(plugin);
    ASSERT_NE(nullptr, iface);

    // Distinct parameter values, so that each cell can be found at its offset.
    const char* names[] = {"prescale", "postscale", "transx",  "transy",
                           "pivotx",   "pivoty",    "rotation"};
    // Sums of powers of two, so each value is held exactly in a float and the cells can be
    // compared with plain equality.
    const float values[] = {1.5F, 0.75F, 0.125F, -0.25F, 0.0625F, -0.5F, 0.25F};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        auto p = ZolmiPluginParameter::makeFloat(names[i], values[i]);
        ASSERT_EQ(1, (callSlot<std::int32_t, ZolmiPluginInterface, ZolmiPluginParameter*>(
                         iface, iface_slot::setParameter, &p)));
    }
    // The flag has a cell of its own after the seven floats, read further down as an integer that
    // must be 0.
    auto flag = ZolmiPluginParameter::makeBool("rot_before_trans", false);
    ASSERT_EQ(1, (callSlot<std::int32_t, ZolmiPluginInterface, ZolmiPluginParameter*>(
                     iface, iface_slot::setParameter, &flag)));

    RecordingCamera own;
    ViewRecord view{&own};
    FrameRecord frame{640, 480};
    ZolmiRenderer renderer{&view, &frame, 0, nullptr};
    // From here until frameEnd the view points to the instance's camera, which wraps the one the
    // renderer came with.
    callSlot<void, ZolmiPluginInterface, ZolmiRenderer*>(iface, iface_slot::frameBegin, &renderer);
    EXPECT_EQ(1U, renderer.framesBegun);  // the host's own frame-start work ran
    ZolmiCamera* camera = view.activeCamera;
    ASSERT_NE(nullptr, camera);
    ASSERT_NE(static_cast<ZolmiCamera*>(&own), camera);

    // The camera's fields: frame record, wrapped camera, then the eight cells.
    EXPECT_EQ(&frame, (fieldAt<FrameRecord*>(*camera, kWord)));
    EXPECT_EQ(static_cast<ZolmiCamera*>(&own), (fieldAt<ZolmiCamera*>(*camera, 2 * kWord)));
    for (std::size_t i = 0; i < std::size(values); ++i) {
        SCOPED_TRACE(names[i]);
        // The cells start after three words and are 4 bytes each. With 8-byte pointers transy, at
        // index 3, lies at 24 + 12 = 36, and the flag, at index 7, at 24 + 28 = 52.
        EXPECT_EQ(values[i], (fieldAt<float>(*camera, 3 * kWord + 4 * i)));
    }
    EXPECT_EQ(0, (fieldAt<std::int32_t>(*camera, 3 * kWord + 4 * 7)));

    // Each forwarded operation that returns something gets a result of its own (11, 12, 15, then
    // the pair 16 and 17), so a call that landed in the wrong slot would show.
    own.rayResult = 11;
    EXPECT_EQ(11, (callSlot<std::int32_t, ZolmiCamera, double, double, std::uint64_t, std::uint32_t,
                            std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                            std::uint32_t, std::uint32_t>(camera, camera_slot::computeRay, 1.0, 2.0,
                                                          3ULL, 4U, 5U, 6U, 7U, 8U, 9U, 10U)));
    ASSERT_EQ(1U, own.rayCalls.size());
    EXPECT_EQ(3U, own.rayCalls[0].context);
    // The arguments 4 to 10 arrive as args[0] to args[6]; finding 10 in the last place shows that
    // none was dropped or shifted. The coordinates are left out here because the camera transforms
    // them.
    EXPECT_EQ(10U, own.rayCalls[0].args[6]);

    own.raysResult = 12;
    // The count matches the length of the two coordinate arrays below.
    PointBundle bundle{2};
    const double xs[] = {10.0, 20.0};
    const double ys[] = {30.0, 40.0};
    EXPECT_EQ(12, (callSlot<std::int32_t, ZolmiCamera, PointBundle*, const double*, const double*,
                            std::uint32_t, std::uint32_t, bool>(camera, camera_slot::computeRays,
                                                                &bundle, xs, ys, 13U, 14U, true)));
    ASSERT_EQ(1U, own.raysCalls.size());
    // The same bundle object is passed on to the wrapped camera, not a copy.
    EXPECT_EQ(&bundle, own.raysCalls[0].bundle);
    EXPECT_EQ(13U, own.raysCalls[0].a);
    EXPECT_TRUE(own.raysCalls[0].flag);

    own.queryAResult = 15;
    EXPECT_EQ(15, (callSlot<std::int32_t, ZolmiCamera>(camera, camera_slot::queryA)));
    // Not forwarded: the installed camera answers 0 itself, and the wrapped one counts no call.
    EXPECT_EQ(0, (callSlot<std::int32_t, ZolmiCamera, std::uint32_t, std::uint32_t, std::uint32_t>(
                     camera, camera_slot::queryB, 1U, 2U, 3U)));
    EXPECT_EQ(0, own.queryBCalls);

    own.mapPairResult = CameraPair{16, 17};
    const CameraPair pair{18, 19};
    const CameraPair mapped =
        callSlot<CameraPair, ZolmiCamera, const CameraPair&>(camera, camera_slot::mapPair, pair);
    EXPECT_EQ(16U, mapped.first);
    EXPECT_EQ(17U, mapped.second);
    // The address is compared, not the contents: the wrapped camera receives the caller's own pair
    // by reference.
    EXPECT_EQ(&pair, own.mapPairArgument);

    const std::ptrdiff_t notifySlots[] = {camera_slot::notifyA, camera_slot::notifyB,
                                          camera_slot::notifyC, camera_slot::notifyD};
    // Sends 20 to 23 through the four slots in turn. A pair of swapped slots would show up as a
    // letter standing with the wrong value.
    for (std::size_t i = 0; i < std::size(notifySlots); ++i) {
        callSlot<void, ZolmiCamera, std::uint32_t>(camera, notifySlots[i],
                                                   static_cast<std::uint32_t>(20 + i));
    }
    ASSERT_EQ(4U, own.notifications.size());
    for (std::size_t i = 0; i < 4; ++i) {
        // Picks the letter by position: index 0 must have arrived as A, index 3 as D.
        EXPECT_EQ("ABCD"[i], own.notifications[i].which);
        EXPECT_EQ(20 + i, own.notifications[i].value);
    }

    // Like queryB, this is answered by the installed camera itself, with three ones, and never
    // reaches the wrapped camera.
    const CameraTriple triple = callSlot<CameraTriple, ZolmiCamera>(camera, camera_slot::getTriple);
    EXPECT_EQ(1.0F, triple.a);
    EXPECT_EQ(1.0F, triple.b);
    EXPECT_EQ(1.0F, triple.c);
    EXPECT_EQ(0, own.getTripleCalls);

    callSlot<void, ZolmiPluginInterface, ZolmiRenderer*>(iface, iface_slot::frameEnd, &renderer);
    EXPECT_EQ(static_cast<ZolmiCamera*>(&own), view.activeCamera);

    // Deleted only after frameEnd, when the view points to the host's own camera again and no
    // longer to the one the instance installed.
    deletePlugin(plugin);
}

// The deleting destructor of the interface side (its slot 1) destroys and
// frees the whole instance: the parameter list goes back to the schema, which
// a later instance can then be made from as usual. Under AddressSanitizer a
// wrong adjustment or a double free stops the test here.
TEST_F(HostView, InterfaceSideDeletingDestructorFreesTheWholeInstance) {
    ZUtils::ZolmiPluginHost host;
    callSlot<void, PluginDesc, ZUtils::ZolmiPluginHost*>(desc, desc_slot::registerDesc, &host);
    Plugin* plugin = newPlugin();
    // Gives the instance a name copy, so that the Plugin side also holds something to free when
    // destruction starts from the interface side.
    callSlot<void, Plugin, const char*>(plugin, plugin_slot::setPluginName, "to be freed");
    ZolmiPluginInterface* iface = interfaceOf(plugin);
    ASSERT_NE(nullptr, iface);
    // iface points three words into the instance, so the destructor must step back to the start of
    // the object before the memory is freed. After this line, plugin is as dead as iface and must
    // not go to deletePlugin.
    delete iface;  // the host's own delete goes through slot 1 of the side's table
    // The descriptor and its schema must have survived the deletion, as this instance is made from
    // them.
    Plugin* next = newPlugin();
    ASSERT_NE(nullptr, next);
    deletePlugin(next);
}

}  // namespace
