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
#include "host_api/zolmi_camera.h"
#include "host_api/zolmi_desc_receiver.h"
#include "host_api/zolmi_plugin_host.h"
#include "host_api/zolmi_renderer.h"
#include "host_binding/zolmi_plugin.h"
#include "host_binding/zolmi_plugin_desc.h"
#include "host_binding/zolmi_plugin_interface.h"
#include "plugin_base/plugin.h"
#include "plugin_base/plugin_base.h"
#include "plugin_base/plugin_desc.h"
#include "plugin_base/plugin_lib_desc.h"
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

// Slot numbers count table entries. A virtual destructor fills two entries on
// the Itanium ABI (the complete and the deleting destructor), so in a table
// that begins with the destructor the first named operation is in slot 2.
#define ROW(Class, operation, slot)                             \
    Row {                                                       \
#operation, slot, 0, slotIn < Class>(&Class::operation) \
    }
// An operation of the second base of `Class`, which begins right behind the
// first base `First`.
#define SECOND_SIDE_ROW(Class, First, Side, operation, slot)            \
    Row {                                                               \
#operation, slot, static_cast < std::ptrdiff_t>(sizeof(First)), \
            slotIn < Class>(&Side::operation)                           \
    }

#define PLUGIN_BASE_ROWS(Class)                                                                \
    ROW(Class, getInterface, 2), ROW(Class, releaseInterface, 3), ROW(Class, addInterface, 4), \
        ROW(Class, removeInterface, 5)

#define PLUGIN_DESC_ROWS(Class)                                                                 \
    PLUGIN_BASE_ROWS(Class), ROW(Class, getPluginID, 6), ROW(Class, newPlugin, 7),              \
        ROW(Class, deletePlugin, 8), ROW(Class, supportsInterface, 9), ROW(Class, getName, 10), \
        ROW(Class, registerDesc, 11), ROW(Class, unregisterDesc, 12), ROW(Class, queryExtra, 13)

#define PLUGIN_LIB_DESC_ROWS(Class)                                                 \
    PLUGIN_BASE_ROWS(Class), ROW(Class, getName, 6), ROW(Class, getDescription, 7), \
        ROW(Class, enumPluginDescs, 8)

#define PLUGIN_ROWS(Class) \
    PLUGIN_BASE_ROWS(Class), ROW(Class, getPluginDesc, 6), ROW(Class, setPluginName, 7)

#define ZOLMI_INTERFACE_ROWS(Class)                                                           \
    ROW(Class, getInterfaceID, 2), ROW(Class, getPlugin, 3), ROW(Class, getInterfaceName, 4), \
        ROW(Class, release, 5), ROW(Class, hostNotifyA, 6), ROW(Class, hostNotifyB, 7),       \
        ROW(Class, frameBegin, 8), ROW(Class, frameEnd, 9), ROW(Class, setParameter, 10),     \
        ROW(Class, getParameter, 11)

#define INTERFACE_SIDE_ROWS(Class)                                                 \
    SECOND_SIDE_ROW(Class, Plugin, ZolmiPluginInterface, getInterfaceID, 2),       \
        SECOND_SIDE_ROW(Class, Plugin, ZolmiPluginInterface, getPlugin, 3),        \
        SECOND_SIDE_ROW(Class, Plugin, ZolmiPluginInterface, getInterfaceName, 4), \
        SECOND_SIDE_ROW(Class, Plugin, ZolmiPluginInterface, release, 5),          \
        SECOND_SIDE_ROW(Class, Plugin, ZolmiPluginInterface, hostNotifyA, 6),      \
        SECOND_SIDE_ROW(Class, Plugin, ZolmiPluginInterface, hostNotifyB, 7),      \
        SECOND_SIDE_ROW(Class, Plugin, ZolmiPluginInterface, frameBegin, 8),       \
        SECOND_SIDE_ROW(Class, Plugin, ZolmiPluginInterface, frameEnd, 9),         \
        SECOND_SIDE_ROW(Class, Plugin, ZolmiPluginInterface, setParameter, 10),    \
        SECOND_SIDE_ROW(Class, Plugin, ZolmiPluginInterface, getParameter, 11)

// The camera interface has no virtual destructor: its table starts with
// computeRay.
#define CAMERA_ROWS(Class)                                                        \
    ROW(Class, computeRay, 0), ROW(Class, computeRays, 1), ROW(Class, queryA, 2), \
        ROW(Class, queryB, 3), ROW(Class, mapPair, 4), ROW(Class, notifyA, 5),    \
        ROW(Class, notifyB, 6), ROW(Class, notifyC, 7), ROW(Class, notifyD, 8),   \
        ROW(Class, getTriple, 9)

std::vector<ClassTable> classTables() {
    return {
        {"PluginBase", {PLUGIN_BASE_ROWS(PluginBase)}},
        {"PluginInterface",
         {ROW(PluginInterface, getInterfaceID, 2), ROW(PluginInterface, getPlugin, 3),
          ROW(PluginInterface, getInterfaceName, 4), ROW(PluginInterface, release, 5)}},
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
        {"ZolmiPluginDescReceiver", {ROW(ZUtils::ZolmiPluginDescReceiver, receivePluginDesc, 0)}},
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
    const SlotOf reg = slotOf(&ZUtils::ZolmiPluginHost::registerPluginDesc);
    const SlotOf unreg = slotOf(&ZUtils::ZolmiPluginHost::unregisterPluginDesc);
    ASSERT_TRUE(reg.isVirtual);
    ASSERT_TRUE(unreg.isVirtual);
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
