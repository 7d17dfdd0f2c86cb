/*
 * Pins down the rules of the interface registry that plug-in objects and descriptors share: lookup
 * by id, removal, ownership and release order. The recording interfaces append to a string log
 * when released and are not freed by it, so they can live on the stack and still be registered as
 * owned. Most tests fill a registry, look up or remove entries, then compare the log with the
 * expected sequence. Entries are bare pointers, so an interface registered as owned must either
 * outlive the registry or be removed before it dies. The last tests cover the plug-in's name copy
 * and the descriptors' default answers.
 */
#include "host_api/plugin_base.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host_api/plugin.h"
#include "host_api/plugin_desc.h"
#include "host_api/plugin_lib_desc.h"

namespace {

// An interface that reports a chosen id and records every release().
class RecordingInterface final : public PluginInterface {
public:
    // The log is held by reference and must outlive the interface. With no owner given, getPlugin
    // answers null and a release has nobody to go back to.
    RecordingInterface(std::string name, InterfaceId id, std::vector<std::string>& log,
                       PluginBase* owner = nullptr)
        : name_(std::move(name)), id_(id), log_(log), owner_(owner) {}
    // Counting the questions lets a test see how many times a lookup consulted this interface.
    InterfaceId getInterfaceID() override {
        ++idQueries;
        return id_;
    }
    PluginBase* getPlugin() override { return owner_; }
    // Logs first and then runs the base version, which calls releaseInterface on whatever
    // getPlugin answers. That order puts "release A" ahead of "releaseInterface" in the log.
    void release() override {
        log_.push_back("release " + name_);
        PluginInterface::release();
    }
    int idQueries = 0;

private:
    std::string name_;
    InterfaceId id_;
    std::vector<std::string>& log_;
    PluginBase* owner_;
};

// A plug-in object that records the releaseInterface calls reaching it.
class RecordingBase : public PluginBase {
public:
    explicit RecordingBase(std::vector<std::string>& log) : log_(log) {}
    void releaseInterface(PluginInterface* /*iface*/) override {
        log_.push_back("releaseInterface");
    }

private:
    std::vector<std::string>& log_;
};

// The test framework builds a new fixture for each test, so every log starts empty.
class Registry : public ::testing::Test {
protected:
    std::vector<std::string> log;
};

// The ids include both ends of the range, 0 and all bits set, so neither may act as a match for an
// empty registry.
TEST_F(Registry, EmptyRegistryFindsNothingAndRemovesNothing) {
    PluginBase base;
    for (InterfaceId id : {InterfaceId{0}, InterfaceId{2004287487}, ~InterfaceId{0}}) {
        EXPECT_EQ(nullptr, base.getInterface(id));
    }
    RecordingInterface a("A", 1, log);
    EXPECT_EQ(0, base.removeInterface(&a));
    EXPECT_EQ(0, base.removeInterface(nullptr));
}

TEST_F(Registry, SameIdReturnsTheInterfaceRegisteredLastUntilItIsRemoved) {
    PluginBase base;
    // The older interface is still registered when the test ends and, being declared after base,
    // is destroyed before it. The owned value 0 is what keeps the registry's destructor from
    // calling release on it.
    RecordingInterface older("older", 7, log);
    RecordingInterface newer("newer", 7, log);
    EXPECT_EQ(1, base.addInterface(&older, 0));
    EXPECT_EQ(1, base.addInterface(&newer, 0));
    EXPECT_EQ(&newer, base.getInterface(7));
    EXPECT_EQ(1, base.removeInterface(&newer));
    EXPECT_EQ(&older, base.getInterface(7));
    EXPECT_EQ(nullptr, base.getInterface(8));
}

TEST_F(Registry, IdsAreComparedOverAllSixtyFourBits) {
    PluginBase base;
    RecordingInterface high("high", 0x100000007ULL, log);
    base.addInterface(&high, 0);
    // The low 32 bits of 0x100000007 are 7, so a lookup that compared only those would find this
    // interface here.
    EXPECT_EQ(nullptr, base.getInterface(7));
    EXPECT_EQ(&high, base.getInterface(0x100000007ULL));
    base.removeInterface(&high);
}

TEST_F(Registry, SameInterfaceRegisteredTwiceNeedsTwoRemovals) {
    PluginBase base;
    RecordingInterface a("A", 1, log);
    // Two additions make two entries, and each removal takes one away: the answers run 1, 1, 0.
    // Both must be gone before the test ends, because the registry is declared first and would
    // otherwise release an interface that is already destroyed.
    base.addInterface(&a, 1);
    base.addInterface(&a, 1);
    EXPECT_EQ(1, base.removeInterface(&a));
    EXPECT_EQ(&a, base.getInterface(1));
    EXPECT_EQ(1, base.removeInterface(&a));
    EXPECT_EQ(0, base.removeInterface(&a));
    EXPECT_EQ(nullptr, base.getInterface(1));
    EXPECT_TRUE(log.empty());  // removal never releases
}

TEST_F(Registry, NullEntriesArePassedOverAndRemovable) {
    PluginBase base;
    RecordingInterface a("A", 1, log);
    base.addInterface(&a, 0);
    base.addInterface(nullptr, 1);
    EXPECT_EQ(&a, base.getInterface(1));  // walks past the null head without a call
    // Lookups run from the newest entry to the oldest, so the null is met first. This count has to
    // be read before the later lookup asks the interface again.
    EXPECT_EQ(1, a.idQueries);
    // Null is matched like any other pointer: one entry was added, so the first removal answers 1
    // and the second 0.
    EXPECT_EQ(1, base.removeInterface(nullptr));
    EXPECT_EQ(0, base.removeInterface(nullptr));
    EXPECT_EQ(&a, base.getInterface(1));
    base.removeInterface(&a);
}

TEST_F(Registry, RemovingAnOwnedInterfaceNeverReleasesIt) {
    PluginBase base;
    RecordingInterface a("A", 1, log);
    RecordingInterface b("B", 2, log);
    RecordingInterface c("C", 3, log);
    base.addInterface(&a, 1);
    base.addInterface(&b, 1);
    base.addInterface(&c, 1);
    EXPECT_EQ(1, base.removeInterface(&b));  // a middle node
    EXPECT_EQ(1, base.removeInterface(&c));  // the head
    EXPECT_EQ(1, base.removeInterface(&a));  // the last one
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(nullptr, base.getInterface(1));
}

TEST_F(Registry, DestructionReleasesOwnedInterfacesEarliestFirst) {
    // Declared outside the inner block so that the interfaces are still alive when the registry's
    // destructor calls them.
    RecordingInterface a("A", 1, log);
    RecordingInterface b("B", 2, log);
    RecordingInterface c("C", 3, log);
    {
        PluginBase base;
        base.addInterface(&a, 1);
        base.addInterface(&b, 0);
        base.addInterface(&c, 1);
    }
    // Release runs in the order of adding, the reverse of lookup, and B is absent because it was
    // added with 0.
    EXPECT_EQ((std::vector<std::string>{"release A", "release C"}), log);
}

TEST_F(Registry, AnyNonZeroOwnedValueCountsAsOwned) {
    RecordingInterface two("two", 1, log);
    RecordingInterface minusOne("minus one", 2, log);
    RecordingInterface zero("zero", 3, log);
    {
        PluginBase base;
        base.addInterface(&two, 2);
        base.addInterface(&zero, 0);
        base.addInterface(&minusOne, -1);
    }
    // The values 2 and -1 both lead to a release, so ownership is a test against zero and not
    // against 1.
    EXPECT_EQ((std::vector<std::string>{"release two", "release minus one"}), log);
}

TEST_F(Registry, ReleaseReachesTheOwnersHookExceptDuringDestruction) {
    RecordingBase owner(log);
    RecordingInterface iface("A", 1, log, &owner);
    iface.release();
    EXPECT_EQ((std::vector<std::string>{"release A", "releaseInterface"}), log);

    // A registry freed by the destructor reaches the do-nothing base hook: the
    // derived part of the owner is already gone by then.
    std::vector<std::string> destroyLog;
    // Made with new so that the test decides when the destructor runs, with a separate log that
    // does not carry the two entries from above.
    auto* dying = new RecordingBase(destroyLog);
    RecordingInterface pointingBack("P", 2, destroyLog, dying);
    dying->addInterface(&pointingBack, 1);
    delete dying;
    EXPECT_EQ((std::vector<std::string>{"release P"}), destroyLog);
}

TEST_F(Registry, ALongRegistryIsFreedWithoutDeepRecursion) {
    RecordingInterface a("A", 1, log);
    {
        PluginBase base;
        for (int i = 0; i < 1000000; ++i) {
            // Only the first of the million entries is owned, so exactly one release is expected
            // and it lies at the far end of the list. A destructor that called itself once per
            // entry could exhaust the stack.
            base.addInterface(&a, i == 0 ? 1 : 0);
        }
    }
    EXPECT_EQ((std::vector<std::string>{"release A"}), log);
}

TEST(PluginInterfaceDefaults, NoTypeStringAndReleaseWithoutOwnerDoesNothing) {
    std::vector<std::string> log;
    RecordingInterface a("A", 1, log, nullptr);
    EXPECT_EQ(nullptr, a.getInterfaceName());
    a.release();  // getPlugin() is null: nothing to hand back to
    EXPECT_EQ((std::vector<std::string>{"release A"}), log);
}

TEST(PluginName, CopiesAreReplacedAndOwned) {
    Plugin plugin;
    // Before any name is set there is no copy at all, which differs from the empty copy that
    // setting "" leaves behind.
    EXPECT_EQ(nullptr, plugin.pluginNameCopy());
    EXPECT_EQ(nullptr, plugin.getPluginDesc());
    std::string name = "first";
    plugin.setPluginName(name.c_str());
    name[0] = 'X';  // the object keeps its own copy
    EXPECT_STREQ("first", plugin.pluginNameCopy());
    plugin.setPluginName("");
    // An empty name must still produce a real string, so null is ruled out before the contents are
    // compared.
    ASSERT_NE(nullptr, plugin.pluginNameCopy());
    EXPECT_STREQ("", plugin.pluginNameCopy());
    plugin.setPluginName("a longer second name");
    EXPECT_STREQ("a longer second name", plugin.pluginNameCopy());
}

// Descriptors that supply only their abstract operations keep the defaults.
class MinimalDesc final : public PluginDesc {
public:
    PluginId getPluginID() override { return 1; }
    Plugin* newPlugin(void* /*arg*/) override { return nullptr; }
    void deletePlugin(Plugin* /*plugin*/) override {}
    std::int32_t supportsInterface(InterfaceId /*id*/) override { return 0; }
    const char* getName() override { return "minimal"; }
};

class MinimalLibDesc final : public PluginLibDesc {
public:
    const char* getName() override { return "lib"; }
    const char* getDescription() override { return "a library"; }
    std::int32_t enumPluginDescs(ZUtils::ZolmiPluginDescReceiver* /*receiver*/) override {
        return 1;
    }
};

TEST(DescriptorDefaults, MinimalDescriptorsAnswerWithoutEffect) {
    MinimalDesc desc;
    // The default registration hooks have to accept a null host.
    desc.registerDesc(nullptr);
    desc.unregisterDesc(nullptr);
    EXPECT_EQ(nullptr, desc.queryExtra());
    MinimalLibDesc lib;
    std::vector<std::string> log;
    RecordingInterface a("A", 5, log);
    // The interface was never added to either descriptor, so its id 5 finds nothing below.
    EXPECT_EQ(0, lib.removeInterface(&a));
    for (InterfaceId id : {InterfaceId{0}, InterfaceId{5}, InterfaceId{2004287487}}) {
        EXPECT_EQ(nullptr, desc.getInterface(id));
        EXPECT_EQ(nullptr, lib.getInterface(id));
    }
}

TEST(DescriptorDefaults, DestroyingADescriptorReleasesOwnedInterfacesEarliestFirst) {
    std::vector<std::string> log;
    RecordingInterface a("A", 1, log);
    RecordingInterface b("B", 2, log);
    RecordingInterface c("C", 3, log);
    {
        MinimalDesc desc;
        desc.addInterface(&a, 1);
        desc.addInterface(&b, 0);
        desc.addInterface(&c, 1);
        MinimalLibDesc lib;
        lib.addInterface(&b, 1);
    }
    // The library descriptor, built last, is destroyed first.
    EXPECT_EQ((std::vector<std::string>{"release B", "release A", "release C"}), log);
}

}  // namespace
