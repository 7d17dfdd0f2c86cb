// A new instance is built from host calls: the host makes its parameter list
// and binds the eight cells. When one of those calls raises, newPlugin must
// release the instance's storage and let the error pass, returning no
// half-built instance; the list, if it was made, goes back to the schema.
// When the host answers that it has no list, the instance is built without
// one.
//
// This executable replaces the global operator new and operator delete,
// which the host library uses (the plug-in library's own operators stay
// private to it), and fails each host allocation made during newPlugin in
// turn. The plug-in library loaded is the fault-injecting copy, whose ledger
// shows the instance's storage coming back; nothing in it is made to fail.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "host_api/plugin.h"
#include "host_api/plugin_desc.h"
#include "host_api/plugin_entry.h"
#include "host_api/plugin_lib_desc.h"
#include "host_api/zolmi_plugin_host.h"
#include "host_api/zolmi_plugin_interface.h"
#include "host_kit/collecting_receiver.h"
#include "tests/reliability/fault_ledger.h"

// The ledger of the fault-injecting library, exported for it to find.
__attribute__((visibility("default"))) FaultLedger zolmiFaultLedger{};

namespace {

// The host's allocations while armed: counted, and the one numbered
// `failAt` raises. One thread.
struct HostAllocations {
    bool armed;
    std::uint64_t failAt;
    std::uint64_t calls;
    std::int64_t live;  // allocations minus releases while armed
};
HostAllocations gHost{};

}  // namespace

void* operator new(std::size_t size) {
    if (gHost.armed) {
        if (++gHost.calls == gHost.failAt) {
            throw std::bad_alloc();
        }
        ++gHost.live;
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return ::operator new(size);
}
void operator delete(void* p) noexcept {
    if (gHost.armed && p != nullptr) {
        --gHost.live;
    }
    std::free(p);
}
void operator delete[](void* p) noexcept {
    ::operator delete(p);
}
void operator delete(void* p, std::size_t /*size*/) noexcept {
    ::operator delete(p);
}
void operator delete[](void* p, std::size_t /*size*/) noexcept {
    ::operator delete(p);
}

namespace {

TEST(ConstructionFaults, EveryHostFailureWhileBuildingAnInstanceReleasesItsStorage) {
    zolmiFaultLedger = FaultLedger{};
    void* handle = dlopen(ZOLMI_FAULTABLE_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, handle) << dlerror();
    auto entry = reinterpret_cast<PluginLibDesc* (*)()>(dlsym(handle, kGetLibDescSymbol));
    ASSERT_NE(nullptr, entry);
    hostkit::CollectingReceiver receiver;
    entry()->enumPluginDescs(&receiver);
    PluginDesc* desc = receiver.first();
    ASSERT_NE(nullptr, desc);
    ZUtils::ZolmiPluginHost host;
    desc->registerDesc(&host);

    // Dry run: how many host allocations building one instance takes.
    gHost = HostAllocations{true, 0, 0, 0};
    Plugin* plugin = desc->newPlugin(nullptr);
    const std::uint64_t hostCalls = gHost.calls;
    gHost.armed = false;
    ASSERT_NE(nullptr, plugin);
    ASSERT_GT(hostCalls, 0U) << "building an instance made no host allocation";
    desc->deletePlugin(plugin);

    std::uint64_t raised = 0;
    std::uint64_t builtWithoutList = 0;
    for (std::uint64_t j = 1; j <= hostCalls; ++j) {
        SCOPED_TRACE("host allocation " + std::to_string(j) + " of " + std::to_string(hostCalls));
        const std::size_t pluginBlocks = zolmiFaultLedger.liveCount;
        Plugin* made = nullptr;
        bool caught = false;
        gHost = HostAllocations{true, j, 0, 0};
        try {
            made = desc->newPlugin(nullptr);
        } catch (const std::bad_alloc& e) {
            caught = true;
            // The host's own error passes through the plug-in unchanged.
            EXPECT_STREQ(std::bad_alloc().what(), e.what());
        }
        if (caught) {
            // No instance, its storage back through the plug-in's operator
            // delete, and the list (if the host had made one) back with the
            // schema.
            ++raised;
            gHost.armed = false;
            EXPECT_EQ(nullptr, made);
            EXPECT_EQ(pluginBlocks, zolmiFaultLedger.liveCount);
            EXPECT_EQ(0, gHost.live);
        } else {
            // The host answers a list it could not make with null; the
            // instance is then complete but has no parameters.
            ++builtWithoutList;
            ASSERT_NE(nullptr, made);
            auto* iface = static_cast<ZUtils::ZolmiPluginInterface*>(
                made->getInterface(ZUtils::kZolmiPluginInterfaceId));
            ASSERT_NE(nullptr, iface);
            EXPECT_EQ(nullptr, iface->parameterList());
            EXPECT_EQ(nullptr, iface->getParameter("rotation"));
            desc->deletePlugin(made);
            gHost.armed = false;
            EXPECT_EQ(pluginBlocks, zolmiFaultLedger.liveCount);
            EXPECT_EQ(0, gHost.live);
        }
    }
    // Both roads were taken: failures that the host absorbed and failures
    // that raised out of the construction.
    EXPECT_GT(raised, 0U);
    EXPECT_GT(builtWithoutList, 0U);

    // The descriptor still makes instances as before.
    plugin = desc->newPlugin(nullptr);
    ASSERT_NE(nullptr, plugin);
    desc->deletePlugin(plugin);
    desc->unregisterDesc(&host);
    ASSERT_EQ(0, dlclose(handle)) << dlerror();
    EXPECT_EQ(0U, zolmiFaultLedger.liveCount);
    EXPECT_EQ(0U, zolmiFaultLedger.foreignFrees);
    RecordProperty("host_allocation_sites", std::to_string(hostCalls));
    std::printf("%" PRIu64 " host allocations inside newPlugin failed in turn: %" PRIu64
                " raised out of the construction, %" PRIu64 " gave an instance without a list\n",
                hostCalls, raised, builtWithoutList);
}

}  // namespace
