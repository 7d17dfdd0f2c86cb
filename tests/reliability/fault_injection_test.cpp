// Every allocation of a whole host session made to fail in turn. A dry run
// counts the malloc calls of the plug-in library's operator new, step by step;
// then the session is run once for every k from 1 to that count with the k-th
// call answered with null. Each time the host must receive the allocation
// failure as a std::bad_alloc carrying the summary, after the four debug lines;
// the operation that failed must leave its object as the object model says;
// the host finishes the session with what it has, and after unloading no
// block of the library is left.
//
// The library loaded here is the fault-injecting copy described in
// fault_ledger.h; the shipped library is the same code without the wrappers.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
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
#include "tests/reliability/fault_ledger.h"

// The ledger of the fault-injecting library, exported for it to find.
__attribute__((visibility("default"))) FaultLedger zolmiFaultLedger{};

namespace {

using hostkit::RecordingCamera;

constexpr char kSummaryStart[] = "Memory allocation failure; ";

// An interface of the host's own, added to plug-in objects.
class HostInterface final : public PluginInterface {
public:
    explicit HostInterface(InterfaceId id) : id_(id) {}
    InterfaceId getInterfaceID() override { return id_; }
    PluginBase* getPlugin() override { return nullptr; }
    void release() override { ++releases; }
    int releases = 0;

private:
    InterfaceId id_;
};

// Everything the host holds during one session.
struct Session {
    void* handle = nullptr;
    PluginLibDesc* lib = nullptr;
    PluginDesc* desc = nullptr;
    ZUtils::ZolmiPluginHost host;
    Plugin* a = nullptr;
    Plugin* b = nullptr;
    HostInterface onA{0x1001};
    HostInterface onLib{0x1002};
    HostInterface onDesc{0x1003};
    bool onAAdded = false;
    bool onLibAdded = false;
    bool onDescAdded = false;
    RecordingCamera own;
    ZUtils::ViewRecord view{&own};
    ZUtils::FrameRecord frame{640, 480};
    ZUtils::ZolmiRenderer renderer{&view, &frame, 0, nullptr};
};

ZUtils::ZolmiPluginInterface* interfaceOf(Plugin* plugin) {
    return static_cast<ZUtils::ZolmiPluginInterface*>(
        plugin->getInterface(ZUtils::kZolmiPluginInterfaceId));
}

// What the host can see of the plug-in's objects before an operation, to
// compare with what a failed operation leaves.
struct Before {
    std::size_t liveBlocks;
    bool aNamed;
    bool bNamed;
};

struct Step {
    const char* name;
    // Blocks that the plug-in takes from its operator new during the step.
    std::uint64_t allocations;
    void (*run)(Session&);
    // The state that the step's operation must leave when its allocation
    // fails.
    void (*afterFailure)(Session&, const Before&);
};

void noState(Session&, const Before&) {
    ADD_FAILURE() << "this step was not expected to allocate";
}

void instanceNotMade(Plugin* made, const Before& before) {
    // No half-built instance reaches the host, and the storage is released.
    EXPECT_EQ(nullptr, made);
    EXPECT_EQ(before.liveBlocks, zolmiFaultLedger.liveCount);
}

void nameGone(Plugin* plugin, bool wasNamed, const Before& before) {
    // The previous copy was given back before the new one was asked for.
    EXPECT_EQ(nullptr, plugin->pluginNameCopy());
    EXPECT_EQ(before.liveBlocks - (wasNamed ? 1 : 0), zolmiFaultLedger.liveCount);
}

void registryUnchanged(PluginBase* object, HostInterface& iface, const Before& before) {
    EXPECT_EQ(nullptr, object->getInterface(iface.getInterfaceID()));
    EXPECT_EQ(0, object->removeInterface(&iface));
    EXPECT_EQ(before.liveBlocks, zolmiFaultLedger.liveCount);
}

const std::vector<Step>& sessionSteps() {
    static const std::vector<Step> steps = {
        {"load the library", 0,
         [](Session& s) {
             s.handle = dlopen(ZOLMI_FAULTABLE_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
             ASSERT_NE(nullptr, s.handle) << dlerror();
             auto entry =
                 reinterpret_cast<PluginLibDesc* (*)()>(dlsym(s.handle, kGetLibDescSymbol));
             ASSERT_NE(nullptr, entry);
             s.lib = entry();
             hostkit::CollectingReceiver receiver;
             s.lib->enumPluginDescs(&receiver);
             s.desc = receiver.first();
             ASSERT_NE(nullptr, s.desc);
         },
         noState},
        {"register the descriptor", 0, [](Session& s) { s.desc->registerDesc(&s.host); }, noState},
        {"create instance A", 1, [](Session& s) { s.a = s.desc->newPlugin(nullptr); },
         [](Session& s, const Before& b) { instanceNotMade(s.a, b); }},
        {"create instance B", 1, [](Session& s) { s.b = s.desc->newPlugin(&s); },
         [](Session& s, const Before& b) { instanceNotMade(s.b, b); }},
        {"name instance A", 1,
         [](Session& s) {
             if (s.a != nullptr) {
                 s.a->setPluginName("first name");
             }
         },
         [](Session& s, const Before& b) { nameGone(s.a, b.aNamed, b); }},
        {"rename instance A", 1,
         [](Session& s) {
             if (s.a != nullptr) {
                 s.a->setPluginName("a second, longer name");
             }
         },
         [](Session& s, const Before& b) { nameGone(s.a, b.aNamed, b); }},
        {"name instance B", 1,
         [](Session& s) {
             if (s.b != nullptr) {
                 s.b->setPluginName("");
             }
         },
         [](Session& s, const Before& b) { nameGone(s.b, b.bNamed, b); }},
        {"add an interface to instance A", 1,
         [](Session& s) {
             if (s.a != nullptr) {
                 EXPECT_EQ(1, s.a->addInterface(&s.onA, 0));
                 s.onAAdded = true;
             }
         },
         [](Session& s, const Before& b) { registryUnchanged(s.a, s.onA, b); }},
        {"add an owned interface to the library descriptor", 1,
         [](Session& s) {
             EXPECT_EQ(1, s.lib->addInterface(&s.onLib, 1));
             s.onLibAdded = true;
         },
         [](Session& s, const Before& b) { registryUnchanged(s.lib, s.onLib, b); }},
        {"add an interface to the plug-in descriptor", 1,
         [](Session& s) {
             EXPECT_EQ(1, s.desc->addInterface(&s.onDesc, 0));
             s.onDescAdded = true;
         },
         [](Session& s, const Before& b) { registryUnchanged(s.desc, s.onDesc, b); }},
        {"set parameters", 0,
         [](Session& s) {
             for (Plugin* p : {s.a, s.b}) {
                 if (p != nullptr) {
                     auto rotation = ZUtils::ZolmiPluginParameter::makeFloat("rotation", 0.5F);
                     EXPECT_EQ(1, interfaceOf(p)->setParameter(&rotation));
                 }
             }
         },
         noState},
        {"render a frame through both instances", 0,
         [](Session& s) {
             std::vector<ZUtils::ZolmiPluginInterface*> installed;
             for (Plugin* p : {s.a, s.b}) {
                 if (p != nullptr) {
                     installed.push_back(interfaceOf(p));
                     installed.back()->frameBegin(&s.renderer);
                 }
             }
             ZUtils::ZolmiCamera* camera = s.view.activeCamera;
             camera->computeRay(10.0, 20.0, 0, 0, 0, 0, 0, 0, 0, 0);
             double xs[ZUtils::kMaxBundlePoints] = {};
             double ys[ZUtils::kMaxBundlePoints] = {};
             for (std::uint32_t n : {1U, 2U, 63U, 64U}) {
                 ZUtils::PointBundle bundle{n};
                 camera->computeRays(&bundle, xs, ys, 0, 0, false);
             }
             for (auto it = installed.rbegin(); it != installed.rend(); ++it) {
                 (*it)->frameEnd(&s.renderer);
             }
             EXPECT_EQ(static_cast<ZUtils::ZolmiCamera*>(&s.own), s.view.activeCamera);
         },
         noState},
        {"remove the interface from instance A", 0,
         [](Session& s) {
             if (s.a != nullptr) {
                 EXPECT_EQ(s.onAAdded ? 1 : 0, s.a->removeInterface(&s.onA));
             }
         },
         noState},
        {"delete the instances", 0,
         [](Session& s) {
             s.desc->deletePlugin(s.a);
             s.desc->deletePlugin(s.b);
             s.a = nullptr;
             s.b = nullptr;
         },
         noState},
        {"unregister the descriptor", 0, [](Session& s) { s.desc->unregisterDesc(&s.host); },
         noState},
        // The interfaces still on the two descriptors are freed by unload.
        {"unload the library", 0,
         [](Session& s) {
             ASSERT_EQ(0, dlclose(s.handle)) << dlerror();
             s.handle = nullptr;
             s.lib = nullptr;
             s.desc = nullptr;
         },
         noState},
    };
    return steps;
}

// Standard error is the debugger output on Linux; it is caught in a file for
// the step in which the failure is expected.
class StandardErrorCapture {
public:
    StandardErrorCapture() {
        std::fflush(stderr);
        file_ = std::tmpfile();
        saved_ = dup(STDERR_FILENO);
        if (file_ != nullptr && saved_ >= 0) {
            dup2(fileno(file_), STDERR_FILENO);
        }
    }
    ~StandardErrorCapture() { finish(); }
    std::string finish() {
        if (saved_ < 0) {
            return text_;
        }
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
        if (file_ != nullptr) {
            std::rewind(file_);
            char buffer[512];
            std::size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) {
                text_.append(buffer, n);
            }
            std::fclose(file_);
            file_ = nullptr;
        }
        return text_;
    }
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

private:
    std::FILE* file_ = nullptr;
    int saved_ = -1;
    std::string text_;
};

struct RunResult {
    std::vector<std::uint64_t> allocationsPerStep;
    int caughtInStep = -1;
    int exceptionsCaught = 0;
    std::string what;
    std::string debugOutput;
};

// Runs the whole session with the given malloc call failing (0: none).
RunResult runSession(std::uint64_t failAt, int expectFailureInStep) {
    zolmiFaultLedger = FaultLedger{};
    zolmiFaultLedger.failAt = failAt;
    RunResult result;
    Session s;
    const std::vector<Step>& steps = sessionSteps();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE(step.name);
        const Before before{zolmiFaultLedger.liveCount,
                            s.a != nullptr && s.a->pluginNameCopy() != nullptr,
                            s.b != nullptr && s.b->pluginNameCopy() != nullptr};
        const std::uint64_t callsBefore = zolmiFaultLedger.mallocCalls;
        std::optional<StandardErrorCapture> stderrCapture;
        if (static_cast<int>(i) == expectFailureInStep) {
            stderrCapture.emplace();
        }
        try {
            step.run(s);
        } catch (const std::bad_alloc& e) {
            const std::string text = stderrCapture ? stderrCapture->finish() : "";
            ++result.exceptionsCaught;
            result.caughtInStep = static_cast<int>(i);
            result.what = e.what();
            result.debugOutput = text;
            step.afterFailure(s, before);
        } catch (...) {
            ADD_FAILURE() << "an exception other than std::bad_alloc reached the host";
        }
        stderrCapture.reset();
        result.allocationsPerStep.push_back(zolmiFaultLedger.mallocCalls - callsBefore);
        if (::testing::Test::HasFatalFailure()) {
            break;
        }
    }
    // Owned interfaces still registered at unload are released once, and
    // only those.
    EXPECT_EQ(s.onLibAdded ? 1 : 0, s.onLib.releases);
    EXPECT_EQ(0, s.onDesc.releases);
    EXPECT_EQ(0, s.onA.releases);
    return result;
}

std::string expectedDebugLines(std::size_t size) {
    return "[operator new] failed (size is " + std::to_string(size) + ")\n";
}

TEST(AllocationFaults, EveryAllocationOfAHostSessionFailsInTurnAndTheHostCarriesOn) {
    // Dry run: nothing fails; count the allocations of each step.
    const RunResult dry = runSession(0, -1);
    ASSERT_FALSE(::testing::Test::HasFailure());
    const std::vector<Step>& steps = sessionSteps();
    ASSERT_EQ(steps.size(), dry.allocationsPerStep.size());
    std::vector<int> stepOfCall;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].allocations, dry.allocationsPerStep[i]) << steps[i].name;
        stepOfCall.insert(stepOfCall.end(), dry.allocationsPerStep[i], static_cast<int>(i));
    }
    EXPECT_EQ(0, dry.exceptionsCaught);
    EXPECT_EQ(0U, zolmiFaultLedger.liveCount) << "blocks of the library left after unload";
    EXPECT_EQ(0U, zolmiFaultLedger.foreignFrees);
    const std::uint64_t sites = stepOfCall.size();
    ASSERT_GT(sites, 0U) << "the plug-in's operator new never reached malloc";

    for (std::uint64_t k = 1; k <= sites; ++k) {
        const int step = stepOfCall[k - 1];
        SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(sites) +
                     ", in step '" + steps[static_cast<std::size_t>(step)].name + "'");
        const RunResult run = runSession(k, step);

        EXPECT_EQ(1U, zolmiFaultLedger.failures);
        EXPECT_EQ(1, run.exceptionsCaught);
        EXPECT_EQ(step, run.caughtInStep);

        // The summary travels in the exception, and names the failed request.
        EXPECT_EQ(0, run.what.compare(0, sizeof kSummaryStart - 1, kSummaryStart)) << run.what;
        unsigned long long requested = 0;
        EXPECT_EQ(1, std::sscanf(run.what.c_str(),
                                 "Memory allocation failure; %llu bytes requested;", &requested))
            << run.what;
        EXPECT_EQ(zolmiFaultLedger.failedSize, requested);

        // The four debug lines, in order, and not the summary.
        const std::string& out = run.debugOutput;
        const std::size_t first = out.find(expectedDebugLines(zolmiFaultLedger.failedSize));
        const std::size_t second = out.find("[getFreeHeapMemory] Getting free heap memory.\n");
        const std::size_t third = out.find("[getFreeHeapMemory] heapstatus=");
        const std::size_t fourth = out.find("[getFreeHeapMemory] Number of blocks visited: ");
        EXPECT_NE(std::string::npos, first) << out;
        EXPECT_LT(first, second) << out;
        EXPECT_LT(second, third) << out;
        EXPECT_LT(third, fourth) << out;
        EXPECT_NE(std::string::npos, fourth) << out;
        EXPECT_EQ(std::string::npos, out.find(kSummaryStart)) << out;

        // Nothing of the library is left once the host has finished.
        EXPECT_EQ(0U, zolmiFaultLedger.liveCount);
        EXPECT_EQ(0U, zolmiFaultLedger.foreignFrees);
        EXPECT_EQ(0U, zolmiFaultLedger.overflow);
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
    RecordProperty("allocation_sites", std::to_string(sites));
    std::printf("%" PRIu64 " allocation sites of the host session failed in turn\n", sites);
}

}  // namespace
