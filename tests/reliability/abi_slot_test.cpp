// The slot order of every table that the host and the plug-in call each other
// through, and the order of the fields that either side reads directly. A host
// compiled against its own header calls slot k and reads field offsets; a
// reordered declaration here would still compile and pass every behavioural
// test, and then call the wrong operation inside the host's process.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "camera_film_trans/film_trans_camera.h"
#include "camera_film_trans/film_trans_camera_plugin.h"
#include "camera_film_trans/film_trans_param_desc.h"
#include "camera_film_trans/lib_desc.h"
#include "camera_film_trans/user_plugin_desc.h"
#include "host_api/plugin.h"
#include "host_api/plugin_base.h"
#include "host_api/plugin_desc.h"
#include "host_api/plugin_lib_desc.h"
#include "host_api/zolmi_camera.h"
#include "host_api/zolmi_desc_receiver.h"
#include "host_api/zolmi_plugin_host.h"
#include "host_api/zolmi_plugin_interface.h"
#include "host_api/zolmi_renderer.h"
#include "host_binding/zolmi_plugin.h"
#include "host_binding/zolmi_plugin_desc.h"
#include "tests/reliability/itanium_slots.h"

namespace {

using reliability::fieldAt;
using reliability::SlotOf;
using reliability::slotOf;
using ZUtils::ZolmiCamera;
using ZUtils::ZolmiPlugin;
using ZUtils::ZolmiPluginDesc;
using ZUtils::ZolmiPluginInterface;

// The pointer to member of an operation as seen from `Class`: the slot and the
// adjustment that a call through a `Class` pointer uses. For an operation of a
// second base the adjustment is that base's offset inside `Class`.
template <class Class, class Result, class Base, class... Args>
SlotOf slotIn(Result (Base::*pmf)(Args...)) {
    Result (Class::*asClass)(Args...) = pmf;
    return slotOf(asClass);
}

struct Row {
    const char* operation;
    std::ptrdiff_t expectedSlot;
    std::ptrdiff_t expectedAdjustment;
    SlotOf actual;
};

struct ClassTable {
    const char* name;
    std::vector<Row> rows;
};

// The expected slots are the host ABI headers' own numbers (each table's
// Slots), turned into Itanium table entries; the test holds the compiler's
// placement of every declared operation against them.
#define ROW(Class, Numbered, operation)                                             \
    Row {                                                                           \
#operation, reliability::itaniumEntry(Numbered::Slots::operation, true), 0, \
            slotIn < Class>(&Class::operation)                                      \
    }
// A table without a destructor (the camera, the receiver).
#define ROW_NO_DESTRUCTOR(Class, Numbered, operation)                                \
    Row {                                                                            \
#operation, reliability::itaniumEntry(Numbered::Slots::operation, false), 0, \
            slotIn < Class>(&Class::operation)                                       \
    }
// An operation of the second base of `Class`, which begins right behind the
// first base `First`.
#define SECOND_SIDE_ROW(Class, First, Side, Numbered, operation)                            \
    Row {                                                                                   \
#operation, reliability::itaniumEntry(Numbered::Slots::operation, true),            \
            static_cast < std::ptrdiff_t>(sizeof(First)), slotIn < Class>(&Side::operation) \
    }

#define PLUGIN_BASE_ROWS(Class)                                                     \
    ROW(Class, PluginBase, getInterface), ROW(Class, PluginBase, releaseInterface), \
        ROW(Class, PluginBase, addInterface), ROW(Class, PluginBase, removeInterface)

#define PLUGIN_DESC_ROWS(Class)                                                       \
    PLUGIN_BASE_ROWS(Class), ROW(Class, PluginDesc, getPluginID),                     \
        ROW(Class, PluginDesc, newPlugin), ROW(Class, PluginDesc, deletePlugin),      \
        ROW(Class, PluginDesc, supportsInterface), ROW(Class, PluginDesc, getName),   \
        ROW(Class, PluginDesc, registerDesc), ROW(Class, PluginDesc, unregisterDesc), \
        ROW(Class, PluginDesc, queryExtra)

#define PLUGIN_LIB_DESC_ROWS(Class)                              \
    PLUGIN_BASE_ROWS(Class), ROW(Class, PluginLibDesc, getName), \
        ROW(Class, PluginLibDesc, getDescription), ROW(Class, PluginLibDesc, enumPluginDescs)

#define PLUGIN_ROWS(Class) \
    PLUGIN_BASE_ROWS(Class), ROW(Class, Plugin, getPluginDesc), ROW(Class, Plugin, setPluginName)

#define INTERFACE_ROWS(Class)                                                            \
    ROW(Class, PluginInterface, getInterfaceID), ROW(Class, PluginInterface, getPlugin), \
        ROW(Class, PluginInterface, getInterfaceName), ROW(Class, PluginInterface, release)

#define ZOLMI_INTERFACE_ROWS(Class)                                                               \
    INTERFACE_ROWS(Class), ROW(Class, ZolmiPluginInterface, hostNotifyA),                         \
        ROW(Class, ZolmiPluginInterface, hostNotifyB),                                            \
        ROW(Class, ZolmiPluginInterface, frameBegin), ROW(Class, ZolmiPluginInterface, frameEnd), \
        ROW(Class, ZolmiPluginInterface, setParameter),                                           \
        ROW(Class, ZolmiPluginInterface, getParameter)

#define SIDE(Class, Numbered, operation) \
    SECOND_SIDE_ROW(Class, Plugin, ZolmiPluginInterface, Numbered, operation)
#define INTERFACE_SIDE_ROWS(Class)                                                             \
    SIDE(Class, PluginInterface, getInterfaceID), SIDE(Class, PluginInterface, getPlugin),     \
        SIDE(Class, PluginInterface, getInterfaceName), SIDE(Class, PluginInterface, release), \
        SIDE(Class, ZolmiPluginInterface, hostNotifyA),                                        \
        SIDE(Class, ZolmiPluginInterface, hostNotifyB),                                        \
        SIDE(Class, ZolmiPluginInterface, frameBegin),                                         \
        SIDE(Class, ZolmiPluginInterface, frameEnd),                                           \
        SIDE(Class, ZolmiPluginInterface, setParameter),                                       \
        SIDE(Class, ZolmiPluginInterface, getParameter)

// The camera interface has no virtual destructor: its table starts with
// computeRay.
#define CAMERA_ROWS(Class)                                  \
    ROW_NO_DESTRUCTOR(Class, ZolmiCamera, computeRay),      \
        ROW_NO_DESTRUCTOR(Class, ZolmiCamera, computeRays), \
        ROW_NO_DESTRUCTOR(Class, ZolmiCamera, queryA),      \
        ROW_NO_DESTRUCTOR(Class, ZolmiCamera, queryB),      \
        ROW_NO_DESTRUCTOR(Class, ZolmiCamera, mapPair),     \
        ROW_NO_DESTRUCTOR(Class, ZolmiCamera, notifyA),     \
        ROW_NO_DESTRUCTOR(Class, ZolmiCamera, notifyB),     \
        ROW_NO_DESTRUCTOR(Class, ZolmiCamera, notifyC),     \
        ROW_NO_DESTRUCTOR(Class, ZolmiCamera, notifyD),     \
        ROW_NO_DESTRUCTOR(Class, ZolmiCamera, getTriple)

std::vector<ClassTable> classTables() {
    return {
        {"PluginBase", {PLUGIN_BASE_ROWS(PluginBase)}},
        {"PluginInterface", {INTERFACE_ROWS(PluginInterface)}},
        {"Plugin", {PLUGIN_ROWS(Plugin)}},
        {"PluginDesc", {PLUGIN_DESC_ROWS(PluginDesc)}},
        {"PluginLibDesc", {PLUGIN_LIB_DESC_ROWS(PluginLibDesc)}},
        {"ZolmiPluginDesc", {PLUGIN_DESC_ROWS(ZolmiPluginDesc)}},
        {"UserPluginDesc", {PLUGIN_DESC_ROWS(UserPluginDesc)}},
        {"LibDesc", {PLUGIN_LIB_DESC_ROWS(LibDesc)}},
        {"ZolmiPluginInterface", {ZOLMI_INTERFACE_ROWS(ZolmiPluginInterface)}},
        {"ZolmiPlugin", {PLUGIN_ROWS(ZolmiPlugin), INTERFACE_SIDE_ROWS(ZolmiPlugin)}},
        {"FilmTransCamera_Plugin",
         {PLUGIN_ROWS(FilmTransCamera_Plugin), INTERFACE_SIDE_ROWS(FilmTransCamera_Plugin)}},
        {"ZolmiCamera", {CAMERA_ROWS(ZolmiCamera)}},
        {"FilmTransCamera", {CAMERA_ROWS(FilmTransCamera)}},
        // The receiver of enumPluginDescs is the host's; the library calls its
        // first operation.
        {"ZolmiPluginDescReceiver",
         {ROW_NO_DESTRUCTOR(ZUtils::ZolmiPluginDescReceiver, ZUtils::ZolmiPluginDescReceiver,
                            receivePluginDesc)}},
    };
}

// Names the table in test output instead of printing its bytes.
void PrintTo(const ClassTable& table, std::ostream* out) {
    *out << table.name;
}

class SlotTable : public ::testing::TestWithParam<ClassTable> {};

TEST_P(SlotTable, EveryOperationSitsInItsSlotOnItsSide) {
    if (!reliability::kItaniumMemberPointers) {
        GTEST_SKIP() << "slot numbers are read off Itanium pointers to member";
    }
    for (const Row& row : GetParam().rows) {
        SCOPED_TRACE(std::string(GetParam().name) + "::" + row.operation);
        ASSERT_TRUE(row.actual.isVirtual);
        EXPECT_EQ(row.expectedSlot, row.actual.slot);
        EXPECT_EQ(row.expectedAdjustment, row.actual.adjustment);
    }
}

INSTANTIATE_TEST_SUITE_P(HostTables, SlotTable, ::testing::ValuesIn(classTables()),
                         [](const ::testing::TestParamInfo<ClassTable>& info) {
                             return std::string(info.param.name);
                         });

// The plug-in host's table is the host's own; what the plug-in relies on is
// that unregistering sits right behind registering.
TEST(SlotTable, PluginHostRegistersAndUnregistersInAdjacentSlots) {
    if (!reliability::kItaniumMemberPointers) {
        GTEST_SKIP() << "slot numbers are read off Itanium pointers to member";
    }
    using Host = ZUtils::ZolmiPluginHost;
    const SlotOf reg = slotOf(&Host::registerPluginDesc);
    const SlotOf unreg = slotOf(&Host::unregisterPluginDesc);
    ASSERT_TRUE(reg.isVirtual);
    ASSERT_TRUE(unreg.isVirtual);
    EXPECT_EQ(reliability::itaniumEntry(Host::Slots::registerPluginDesc, true), reg.slot);
    EXPECT_EQ(reliability::itaniumEntry(Host::Slots::unregisterPluginDesc, true), unreg.slot);
    EXPECT_EQ(reg.slot + 1, unreg.slot);
    EXPECT_EQ(0, reg.adjustment);
    EXPECT_EQ(0, unreg.adjustment);
}

// Every class that the host reaches through one of these tables is
// polymorphic with a virtual destructor, except the camera interface, which
// nobody destroys through it.
TEST(SlotTable, DestructorsAreVirtualWhereTheTableBeginsWithOne) {
    EXPECT_TRUE(std::has_virtual_destructor_v<PluginBase>);
    EXPECT_TRUE(std::has_virtual_destructor_v<PluginInterface>);
    EXPECT_TRUE(std::has_virtual_destructor_v<Plugin>);
    EXPECT_TRUE(std::has_virtual_destructor_v<PluginDesc>);
    EXPECT_TRUE(std::has_virtual_destructor_v<PluginLibDesc>);
    EXPECT_TRUE(std::has_virtual_destructor_v<ZolmiPluginInterface>);
    EXPECT_TRUE(std::has_virtual_destructor_v<ZolmiPlugin>);
    EXPECT_FALSE(std::has_virtual_destructor_v<ZolmiCamera>);
    EXPECT_TRUE(std::is_polymorphic_v<ZolmiCamera>);
}

// --- Fields in their declared order ----------------------------------------

TEST(FieldOrder, InterfaceNodeHoldsInterfaceOwnedFlagAndNextInThatOrder) {
    static_assert(std::is_standard_layout_v<InterfaceNode>);
    EXPECT_EQ(0U, offsetof(InterfaceNode, iface));
    EXPECT_LT(offsetof(InterfaceNode, iface), offsetof(InterfaceNode, owned));
    EXPECT_LT(offsetof(InterfaceNode, owned), offsetof(InterfaceNode, next));
    EXPECT_EQ(4U, sizeof(InterfaceNode::owned));
}

TEST(FieldOrder, HostRecordsBeginWithTheFieldsThePluginReads) {
    static_assert(std::is_standard_layout_v<ZUtils::PointBundle>);
    static_assert(std::is_standard_layout_v<ZUtils::FrameRecord>);
    static_assert(std::is_standard_layout_v<ZUtils::ViewRecord>);
    EXPECT_EQ(0U, offsetof(ZUtils::PointBundle, pointCount));
    EXPECT_EQ(4U, sizeof(ZUtils::PointBundle::pointCount));
    EXPECT_EQ(0U, offsetof(ZUtils::FrameRecord, width));
    EXPECT_EQ(4U, offsetof(ZUtils::FrameRecord, height));
    EXPECT_EQ(0U, offsetof(ZUtils::ViewRecord, activeCamera));
    EXPECT_EQ(8U, sizeof(ZUtils::CameraPair));
}

// FilmTransCamera is not standard layout (it has a table pointer), so the
// order is read from the members' addresses: the two pointers right behind
// the table pointer, then the eight cells back to back, then the setup the
// instance forms, which no host reads and which ends the object.
TEST(FieldOrder, FilmTransCameraFieldsFollowTheTablePointerInDeclaredOrder) {
    FilmTransCamera camera;
    const auto offset = [&camera](const void* member) {
        return static_cast<std::size_t>(static_cast<const unsigned char*>(member) -
                                        reinterpret_cast<const unsigned char*>(&camera));
    };
    const std::size_t word = sizeof(void*);
    EXPECT_EQ(word, offset(&camera.frameRecord));
    EXPECT_EQ(2 * word, offset(&camera.wrappedCamera));
    const filmtrans::FilmParams& p = camera.params;
    const void* cells[] = {&p.prescale, &p.postscale, &p.transx,   &p.transy,
                           &p.pivotx,   &p.pivoty,    &p.rotation, &p.rot_before_trans};
    for (std::size_t i = 0; i < std::size(cells); ++i) {
        SCOPED_TRACE("cell " + std::to_string(i));
        EXPECT_EQ(3 * word + 4 * i, offset(cells[i]));
    }
    EXPECT_EQ(4U, sizeof p.rot_before_trans);
    const std::size_t afterCells = 3 * word + 4 * std::size(cells);
    const std::size_t setupAlign = alignof(filmtrans::BatchSetup);
    EXPECT_EQ((afterCells + setupAlign - 1) / setupAlign * setupAlign, offset(&camera.formedSetup));
    EXPECT_EQ(offset(&camera.formedSetup) + sizeof camera.formedSetup, sizeof(FilmTransCamera));
}

// The object-model classes carry exactly the fields their tables give, right
// behind the table pointer.
TEST(FieldOrder, ObjectModelClassesHoldOnlyTheirDeclaredFields) {
    const std::size_t word = sizeof(void*);
    EXPECT_EQ(2 * word, sizeof(PluginBase));            // table, interfaceList
    EXPECT_EQ(3 * word, sizeof(Plugin));                // + pluginName
    EXPECT_EQ(2 * word, sizeof(PluginDesc));            // no fields of its own
    EXPECT_EQ(2 * word, sizeof(PluginLibDesc));         // no fields of its own
    EXPECT_EQ(3 * word, sizeof(ZolmiPluginDesc));       // + schema
    EXPECT_EQ(3 * word, sizeof(UserPluginDesc));        // no fields of its own
    EXPECT_EQ(2 * word, sizeof(LibDesc));               // no fields of its own
    EXPECT_EQ(3 * word, sizeof(ZolmiPluginInterface));  // table, descriptor, list
    EXPECT_EQ(sizeof(Plugin) + sizeof(ZolmiPluginInterface), sizeof(ZolmiPlugin));
    // The instance: its ZolmiPlugin part, the camera right behind it, then
    // only the flag that a frame is open (padded to a word).
    const FilmTransCamera_Plugin instance(nullptr);
    EXPECT_EQ(sizeof(ZolmiPlugin),
              static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(&instance.camera) -
                                       reinterpret_cast<const unsigned char*>(&instance)));
    EXPECT_EQ(sizeof(ZolmiPlugin) + sizeof(FilmTransCamera) + word, sizeof(FilmTransCamera_Plugin));
}

}  // namespace
