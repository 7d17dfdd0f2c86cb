// The plug-in instance and its descriptor, built in process from their own
// schema and descriptor objects. This file is compiled without type
// information (-fno-rtti), so the renderer's cameras here carry none, as in
// renderers built that way.

#include "camera_film_trans/film_trans_camera_plugin.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "camera_film_trans/film_trans_param_desc.h"
#include "camera_film_trans/film_trans_parameters.h"
#include "camera_film_trans/user_plugin_desc.h"
#include "host_api/zolmi_parameters.h"
#include "host_api/zolmi_renderer.h"
#include "host_kit/recording_camera.h"
#include "tests/support/bits.h"

namespace {

using hostkit::RecordingCamera;
using ZUtils::FrameRecord;
using ZUtils::ViewRecord;
using ZUtils::ZolmiPluginInterface;
using ZUtils::ZolmiRenderer;

// Gives each test a schema, a descriptor over it, and a renderer whose view starts with a
// recording camera active. Declaration order matters: the descriptor, view and renderer hold
// addresses of members declared above them, which are built earlier and destroyed later.
class PluginInstance : public ::testing::Test {
protected:
    PluginInstance() : desc(&schema) {}

    // The cast is static because dynamic_cast needs the type information this build leaves out.
    // The caller owns the result and hands it back through deletePlugin, or deletes it.
    FilmTransCamera_Plugin* make() {
        return static_cast<FilmTransCamera_Plugin*>(desc.newPlugin(nullptr));
    }

    FilmTransCamera_ParamDesc schema;
    UserPluginDesc desc;
    RecordingCamera rendererCamera;
    ViewRecord view{&rendererCamera};
    FrameRecord frame{640, 480};
    ZolmiRenderer renderer{&view, &frame, 0, nullptr};
};

// Building an instance may not touch the renderer; the camera swap belongs to frameBegin alone.
TEST_F(PluginInstance, NewInstanceIsUnboundAndLeavesTheRendererAlone) {
    FilmTransCamera_Plugin* plugin = make();
    EXPECT_EQ(nullptr, plugin->camera.wrappedCamera);
    EXPECT_EQ(&rendererCamera, view.activeCamera);
    EXPECT_EQ(0U, renderer.framesBegun);
    desc.deletePlugin(plugin);
}

TEST_F(PluginInstance, CellsHoldTheSchemaDefaultsOnceBound) {
    FilmTransCamera_Plugin* plugin = make();
    const filmtrans::FilmParams p = plugin->camera.params;
    const filmtrans::FilmParams d = filmtrans::kDefaultFilmParams;
    // A byte comparison is stricter than comparing numbers: a cell holding -0.0 where the default
    // is 0.0 would fail.
    EXPECT_EQ(0, std::memcmp(&d, &p, sizeof p));
    desc.deletePlugin(plugin);
}

TEST_F(PluginInstance, EachParameterSetThroughTheInterfaceReachesItsOwnCell) {
    FilmTransCamera_Plugin* plugin = make();
    auto* iface =
        static_cast<ZolmiPluginInterface*>(plugin->getInterface(ZUtils::kZolmiPluginInterfaceId));
    ASSERT_NE(nullptr, iface);
    // Doubling is exact, so the float parameters get 0.125, 0.25, 0.5 and so on, all different.
    // The fourth gets 1.0, which is also the default of prescale and postscale; those two may not
    // come after it in the table, or the search for strays below would report their untouched
    // defaults.
    float value = 0.125F;
    for (const FilmTransParameter& p : kFilmTransParameters) {
        SCOPED_TRACE(p.name);
        if (p.isFlag) {
            // Off comes first because the flag is on by default: setting it to true first would
            // pass even if the call did nothing.
            ZUtils::ZolmiPluginParameter off =
                ZUtils::ZolmiPluginParameter::makeBool(p.name, false);
            EXPECT_EQ(1, iface->setParameter(&off));
            EXPECT_EQ(0, plugin->camera.params.*p.flagCell);
            ZUtils::ZolmiPluginParameter on = ZUtils::ZolmiPluginParameter::makeBool(p.name, true);
            EXPECT_EQ(1, iface->setParameter(&on));
            // The flag cell is an integer, and only zero or nonzero is required of it.
            EXPECT_NE(0, plugin->camera.params.*p.flagCell);
        } else {
            ZUtils::ZolmiPluginParameter param =
                ZUtils::ZolmiPluginParameter::makeFloat(p.name, value);
            EXPECT_EQ(1, iface->setParameter(&param));
            EXPECT_EQ(value, plugin->camera.params.*p.floatCell);
            // No other float cell took the value.
            for (const FilmTransParameter& other : kFilmTransParameters) {
                // Compares pointers to members, that is, which cell each entry names. The flag
                // test comes first, so the float pointer of a flag entry is never looked at.
                if (!other.isFlag && other.floatCell != p.floatCell) {
                    EXPECT_NE(value, plugin->camera.params.*other.floatCell) << other.name;
                }
            }
            value *= 2.0F;
        }
    }
    desc.deletePlugin(plugin);
}

// Follows one whole frame. The host's own frame start must run while its camera is still active,
// so the swap comes second; the frame's end then undoes the swap but leaves the wrapped pointer
// set.
TEST_F(PluginInstance, HostFrameStartRunsBeforeTheSwapAndFrameEndRestoresThePointer) {
    FilmTransCamera_Plugin* plugin = make();
    plugin->frameBegin(&renderer);
    EXPECT_EQ(1U, renderer.framesBegun);
    EXPECT_EQ(&rendererCamera, renderer.cameraAtFrameBegin);  // saw the old camera
    EXPECT_EQ(&plugin->camera, view.activeCamera);
    EXPECT_EQ(&rendererCamera, plugin->camera.wrappedCamera);
    EXPECT_EQ(&frame, plugin->camera.frameRecord);

    view.activeCamera->computeRay(100, 50, 0, 0, 0, 0, 0, 0, 0, 0);
    ASSERT_EQ(1U, rendererCamera.rayCalls.size());
    // Even the default cells leave a rounding trace in y: 50 arrives as 50.00000000000001. An
    // exact 50 would mean the ray went past the mapping.
    EXPECT_TRUE(testing_support::sameBits(50.00000000000001, rendererCamera.rayCalls[0].y));

    plugin->frameEnd(&renderer);
    EXPECT_EQ(&rendererCamera, view.activeCamera);
    // The camera stays bound to the last frame's camera between frames.
    EXPECT_EQ(&rendererCamera, plugin->camera.wrappedCamera);
    desc.deletePlugin(plugin);
}

// The camera's ray calls use a setup formed for the cells and the frame, and
// the instance forms it at every point where either may change under its
// eyes: construction, a parameter set through its interface, frameBegin.
TEST_F(PluginInstance, SetupIsFormedWhereTheCellsOrTheFrameChange) {
    FilmTransCamera_Plugin* plugin = make();
    // Tells whether the setup matches the cells as they are at the time of the call, byte for
    // byte, and the given size. The lambda captures the instance by pointer, so each use reads
    // current values.
    const auto formedFor = [plugin](std::int32_t width, std::int32_t height) {
        const filmtrans::FilmInputs& formed = plugin->camera.formedSetup.inputs;
        return std::memcmp(&formed.params, &plugin->camera.params, sizeof formed.params) == 0 &&
               formed.width == width && formed.height == height;
    };
    EXPECT_TRUE(formedFor(0, 0));  // no frame yet
    auto* iface =
        static_cast<ZolmiPluginInterface*>(plugin->getInterface(ZUtils::kZolmiPluginInterfaceId));
    auto rotation = ZUtils::ZolmiPluginParameter::makeFloat("rotation", 0.5F);
    EXPECT_EQ(1, iface->setParameter(&rotation));
    EXPECT_EQ(0.5F, plugin->camera.params.rotation);
    // The new rotation is in the setup, while the size stays at 0 x 0 because no frame has begun.
    EXPECT_TRUE(formedFor(0, 0));

    // The frame record lives only as long as the frame here, as a renderer
    // may keep it; setting a parameter between frames must not read it.
    auto* record = new FrameRecord{1920, 1080};
    renderer.frameRecord = record;
    iface->frameBegin(&renderer);
    EXPECT_TRUE(formedFor(1920, 1080));
    iface->frameEnd(&renderer);
    // Freed before the next parameter is set. From here on the size can only come from the setup
    // formed in frameBegin, since the record it was read from is gone.
    delete record;
    renderer.frameRecord = &frame;
    // Misspelled on purpose, so the schema has no such parameter.
    auto unknown = ZUtils::ZolmiPluginParameter::makeFloat("rotaton", 1.0F);
    const std::int32_t refused = iface->setParameter(&unknown);
    // Asks the list directly and compares, instead of fixing a number: the instance adds no answer
    // of its own for a name the list does not know.
    EXPECT_EQ(plugin->parameterList()->setParameter(&unknown), refused);  // passed on unchanged
    auto pivot = ZUtils::ZolmiPluginParameter::makeFloat("pivotx", 0.25F);
    EXPECT_EQ(1, iface->setParameter(&pivot));
    // The new pivot is included and the size is still 1920 x 1080, although the record that
    // supplied it no longer exists.
    EXPECT_TRUE(formedFor(1920, 1080));
    desc.deletePlugin(plugin);
}

// A renderer that hands over no frame record gets the swap, and nothing is
// read through the missing record.
TEST_F(PluginInstance, FrameBeginWithoutAFrameRecordReadsNoFrameSize) {
    // The swap needs only the view, so it goes ahead without a record, and the end of the frame
    // can restore the camera as usual.
    FilmTransCamera_Plugin* plugin = make();
    renderer.frameRecord = nullptr;
    plugin->frameBegin(&renderer);
    EXPECT_EQ(&plugin->camera, view.activeCamera);
    EXPECT_EQ(nullptr, plugin->camera.frameRecord);
    plugin->frameEnd(&renderer);
    EXPECT_EQ(&rendererCamera, view.activeCamera);
    desc.deletePlugin(plugin);
}

// Null is a legitimate camera to take over and give back. A null wrapped pointer therefore cannot
// by itself mean that no frame has begun.
TEST_F(PluginInstance, NullActiveCameraIsPutBackAndAnsweredWithFallbacks) {
    FilmTransCamera_Plugin* plugin = make();
    view.activeCamera = nullptr;
    plugin->frameBegin(&renderer);
    // An assertion rather than an expectation, because the pointer is dereferenced two lines
    // below.
    ASSERT_EQ(&plugin->camera, view.activeCamera);
    EXPECT_EQ(nullptr, plugin->camera.wrappedCamera);
    EXPECT_EQ(0, view.activeCamera->computeRay(1, 2, 0, 0, 0, 0, 0, 0, 0, 0));
    plugin->frameEnd(&renderer);
    EXPECT_EQ(nullptr, view.activeCamera);
    desc.deletePlugin(plugin);
}

// Each instance puts back the camera it found, whatever is active at that moment. Ending B then A
// unwinds to the renderer's camera; ending A then B first restores the renderer's camera and then
// B puts A's back, so A's camera stays active after both frames.
TEST_F(PluginInstance, NestedInstancesChainAndUnwindInEitherOrder) {
    struct Case {
        const char* name;
        bool endBFirst;
        bool expectRendererCamera;  // else A's camera stays active
    };
    for (const Case& c : {Case{"B then A", true, true}, Case{"A then B", false, false}}) {
        SCOPED_TRACE(c.name);
        view.activeCamera = &rendererCamera;
        FilmTransCamera_Plugin* a = make();
        FilmTransCamera_Plugin* b = make();
        // Beginning A and then B builds the chain B, A, renderer camera: B finds A's camera active
        // and wraps it.
        a->frameBegin(&renderer);
        b->frameBegin(&renderer);
        EXPECT_EQ(&b->camera, view.activeCamera);
        EXPECT_EQ(&a->camera, b->camera.wrappedCamera);
        EXPECT_EQ(&rendererCamera, a->camera.wrappedCamera);
        if (c.endBFirst) {
            b->frameEnd(&renderer);
            a->frameEnd(&renderer);
        } else {
            a->frameEnd(&renderer);
            b->frameEnd(&renderer);
        }
        // The cast gives both branches of the conditional a common pointer type.
        EXPECT_EQ(c.expectRendererCamera ? static_cast<ZUtils::ZolmiCamera*>(&rendererCamera)
                                         : &a->camera,
                  view.activeCamera);
        // After the A-then-B order the view still points at A's camera, so nothing may be called
        // through it once A is deleted. The top of the loop sets the pointer again before another
        // case uses it.
        desc.deletePlugin(b);
        desc.deletePlugin(a);
    }
}

// Without a begun frame the wrapped pointer is null. Were frameEnd to write it back regardless,
// the renderer would lose its camera in the first half of this test.
TEST_F(PluginInstance, FrameEndWithoutFrameBeginLeavesTheRendererAlone) {
    FilmTransCamera_Plugin* plugin = make();
    plugin->frameEnd(&renderer);
    EXPECT_EQ(&rendererCamera, view.activeCamera);
    view.activeCamera = nullptr;
    plugin->frameEnd(&renderer);
    EXPECT_EQ(nullptr, view.activeCamera);
    desc.deletePlugin(plugin);
}

// On the second begin the active camera is already the instance's own. Wrapping it again would
// make computeRay call itself without end, so the first wrapped camera is kept while the frame
// record is replaced.
TEST_F(PluginInstance, SecondFrameBeginNeverMakesTheCameraForwardToItself) {
    FilmTransCamera_Plugin* plugin = make();
    FrameRecord bigger{1280, 960};
    plugin->frameBegin(&renderer);
    renderer.frameRecord = &bigger;
    plugin->frameBegin(&renderer);
    // The host's frame start runs on each begin, including the repeated one.
    EXPECT_EQ(2U, renderer.framesBegun);
    EXPECT_EQ(&rendererCamera, plugin->camera.wrappedCamera);
    EXPECT_EQ(&bigger, plugin->camera.frameRecord);  // refreshed
    view.activeCamera->computeRay(0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(1U, rendererCamera.rayCalls.size());
    plugin->frameEnd(&renderer);
    EXPECT_EQ(&rendererCamera, view.activeCamera);
    desc.deletePlugin(plugin);
}

// A begins, B begins over it, then A begins again while B is installed: A
// must not take B (which forwards to A) as its camera, or the chain would
// loop and the renderer's own camera would be lost.
TEST_F(PluginInstance, BeginningAgainUnderAnotherInstanceNeverClosesALoop) {
    FilmTransCamera_Plugin* a = make();
    FilmTransCamera_Plugin* b = make();
    a->frameBegin(&renderer);
    b->frameBegin(&renderer);
    a->frameBegin(&renderer);
    EXPECT_EQ(&rendererCamera, a->camera.wrappedCamera);
    EXPECT_EQ(&a->camera, view.activeCamera);
    view.activeCamera->computeRay(1, 2, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(1U, rendererCamera.rayCalls.size());  // reached, once, without recursion
    a->frameEnd(&renderer);
    EXPECT_EQ(&rendererCamera, view.activeCamera);  // the camera A took
    // B wrapped A's camera and restores it even though A has ended. That still leads to the
    // renderer, because A keeps its wrapped camera after its frame.
    b->frameEnd(&renderer);
    EXPECT_EQ(&a->camera, view.activeCamera);  // the camera B took
    desc.deletePlugin(b);
    desc.deletePlugin(a);
}

// Two instances A and B on one renderer, in the host's order and out of it.
// `calls`: "A+" begins A's frame, "A-" ends it (B likewise), "S" is the host
// switching the renderer to a second camera of its own mid-frame, "0" the
// renderer starting with no camera. `active`: the active camera after each
// call: R the renderer's own, S the switched one, A or B an instance's, 0
// none. After every call one ray through the active camera reaches the
// host's cameras exactly once (never, for the renderer without a camera), and
// the forwarding chain never loops.
TEST_F(PluginInstance, FrameOrdersLeaveTheRendererAWorkingCameraAfterEveryCall) {
    // The two strings run in step, one camera letter for each call, separated by blanks. In "A+ B+
    // A- B-" with "A B R A", the third call ends A's frame and must leave the renderer's own
    // camera active.
    struct Case {
        const char* name;
        const char* calls;
        const char* active;
    };
    const Case cases[] = {
        {"A", "A+ A-", "A R"},
        {"A A", "A+ A+ A-", "A A R"},
        {"A B, B ends first", "A+ B+ B- A-", "A B A R"},
        {"A B, A ends first", "A+ B+ A- B-", "A B R A"},
        {"A B A, A ends first", "A+ B+ A+ A- B-", "A B A R A"},
        {"A B A, B ends first", "A+ B+ A+ B- A-", "A B A A R"},
        {"end without begin", "A-", "R"},
        {"end twice", "A+ A- A-", "A R R"},
        {"null active camera", "0 A+ A-", "0 A 0"},
        {"host switch mid-frame", "A+ S A-", "A S R"},
        {"after A B, A ends first, B ends: A again", "A+ B+ A- B- A+ A-", "A B R A A R"},
        {"after A B, A ends first, B ends: B then A", "A+ B+ A- B- B+ A+ A- B-", "A B R A B A R A"},
    };
    RecordingCamera switchedCamera;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both recordings and the active camera are reset for each case, because some orders end
        // with an instance's camera still active.
        view.activeCamera = &rendererCamera;
        rendererCamera.rayCalls.clear();
        switchedCamera.rayCalls.clear();
        FilmTransCamera_Plugin* a = make();
        FilmTransCamera_Plugin* b = make();
        // Turns a letter of the table into an address for this round's instances. The return type
        // is spelled out because the branches yield different pointer types.
        const auto cameraNamed = [&](char name) -> ZUtils::ZolmiCamera* {
            switch (name) {
                case 'R':
                    return &rendererCamera;
                case 'S':
                    return &switchedCamera;
                case 'A':
                    return &a->camera;
                case 'B':
                    return &b->camera;
                default:
                    return nullptr;
            }
        };
        // The host camera that the active camera forwards to in the end, or
        // null; a chain of more cameras than there are is a loop.
        const auto chainEnd = [&](ZUtils::ZolmiCamera* camera, bool& loops) {
            loops = false;
            // With two instances, a sound chain passes at most two of their cameras, so the third
            // look must find something else. For B, A, renderer camera it returns at depth 2;
            // using up all three looks means a camera came round again. A null pointer also counts
            // as an end.
            for (int depth = 0; depth < 3; ++depth) {
                if (camera != &a->camera && camera != &b->camera) {
                    return camera;
                }
                // This downcast is valid only because the check above has established that the
                // camera belongs to one of the two instances.
                camera = static_cast<FilmTransCamera*>(camera)->wrappedCamera;
            }
            loops = true;
            return camera;
        };
        std::istringstream calls(c.calls);
        std::istringstream active(c.active);
        std::string call;
        std::string expected;
        while (calls >> call) {
            ASSERT_TRUE(active >> expected) << "the case lists fewer cameras than calls";
            SCOPED_TRACE("after " + call);
            // For "S" and "0" this picks B, but those branches do not use it.
            FilmTransCamera_Plugin* instance = call[0] == 'A' ? a : b;
            if (call == "S") {
                // Done behind the instance's back, as a host would. In "A+ S A-" the end of A's
                // frame still restores R, the camera A took, and not the one switched in.
                view.activeCamera = &switchedCamera;
            } else if (call == "0") {
                view.activeCamera = nullptr;
            } else if (call[1] == '+') {
                // In "A+ B+ A- B- A+ A-" the second "A+" finds A's own camera already active, left
                // there by B's end. A must go on wrapping the renderer's camera, which works
                // because ending a frame does not clear the wrapped pointer.
                instance->frameBegin(&renderer);
            } else {
                instance->frameEnd(&renderer);
            }
            EXPECT_EQ(cameraNamed(expected[0]), view.activeCamera);
            // No camera means no ray to cast; the chain checks below need an active one.
            if (view.activeCamera == nullptr) {
                continue;
            }
            bool loops = false;
            ZUtils::ZolmiCamera* end = chainEnd(view.activeCamera, loops);
            // Has to stop the test before the ray is cast, since computeRay on a looping chain
            // would recurse until the stack runs out.
            ASSERT_FALSE(loops);
            // Sums both host cameras, since after a switch either may be the end of the chain, and
            // a ray that reached both would count twice.
            const std::size_t before =
                rendererCamera.rayCalls.size() + switchedCamera.rayCalls.size();
            view.activeCamera->computeRay(100, 50, 0, 0, 0, 0, 0, 0, 0, 0);
            const std::size_t reached =
                rendererCamera.rayCalls.size() + switchedCamera.rayCalls.size() - before;
            EXPECT_EQ(end != nullptr ? 1U : 0U, reached);
            // Ties a null end to the cases that start with "0". Elsewhere, a chain ending in null
            // means an instance lost its camera, which the count above would accept as zero rays.
            EXPECT_EQ(std::string(c.calls).find('0') == std::string::npos, end != nullptr);
        }
        // The loop stops when the calls run out, so a camera left over here means the row's two
        // strings have different lengths.
        EXPECT_FALSE(active >> expected) << "the case lists more cameras than calls";
        desc.deletePlugin(b);
        desc.deletePlugin(a);
    }
}

TEST_F(PluginInstance, InterfaceLookupAnswersOnlyTheHostBoundIdExactly) {
    FilmTransCamera_Plugin* plugin = make();
    PluginInterface* side = plugin->getInterface(ZUtils::kZolmiPluginInterfaceId);
    // The instance has several base classes, so its interface part may lie at another address than
    // the object itself. The conversion yields that address, and getInterface must return the same
    // one.
    EXPECT_EQ(static_cast<ZolmiPluginInterface*>(plugin), side);
    ASSERT_NE(nullptr, side);
    EXPECT_EQ(ZUtils::kZolmiPluginInterfaceId, side->getInterfaceID());
    EXPECT_STREQ("EXT_ZOLMI_PLUGIN", side->getInterfaceName());
    EXPECT_EQ(static_cast<PluginBase*>(plugin), side->getPlugin());
    // 0x7776FFFF equals 2004287487, an id the descriptor supports. The last two ids carry it in
    // the low half under an extra high bit and in the high half, so a lookup that looks at only 32
    // bits would wrongly accept one of them.
    for (InterfaceId id :
         {InterfaceId{0}, kFilmTransExtraInterfaceId, InterfaceId{0x100000000ULL | 0x7776FFFFULL},
          InterfaceId{0x7776FFFF00000000ULL}}) {
        EXPECT_EQ(nullptr, plugin->getInterface(id)) << std::hex << id;
    }
    EXPECT_EQ(static_cast<PluginDesc*>(&desc), plugin->getPluginDesc());
    ZUtils::ZolmiPluginParameter* rotation =
        side == nullptr ? nullptr
                        : static_cast<ZolmiPluginInterface*>(side)->getParameter("rotation");
    ASSERT_NE(nullptr, rotation);
    EXPECT_STREQ("rotation", rotation->name());
    // The interface hands out the list's own parameter object, not a copy, so both routes must
    // give the same address.
    EXPECT_EQ(rotation, plugin->parameterList()->getParam("rotation"));
    desc.deletePlugin(plugin);
}

// The schema's count of live lists shows the release: two instances hold two lists, and each
// deletion must return exactly one, going 2, 1, 0. A list returned twice would take the count
// below zero.
TEST_F(PluginInstance, DeletingThroughEitherSideReturnsTheListOnce) {
    FilmTransCamera_Plugin* viaPlugin = make();
    FilmTransCamera_Plugin* viaInterface = make();
    EXPECT_EQ(2, schema.liveListCount());
    viaInterface->setPluginName("freed with the instance");
    desc.deletePlugin(viaPlugin);  // through the Plugin side
    EXPECT_EQ(1, schema.liveListCount());
    ZolmiPluginInterface* side = viaInterface;
    // Works only with a virtual destructor in the interface class, which leads from this base part
    // to the destructor of the whole instance. The instance's own pointer is dead after this line
    // too.
    delete side;  // through the interface side: the whole instance, once
    EXPECT_EQ(0, schema.liveListCount());
}

TEST_F(PluginInstance, TwoInstancesHaveTheirOwnParameterLists) {
    FilmTransCamera_Plugin* a = make();
    FilmTransCamera_Plugin* b = make();
    EXPECT_NE(a, b);
    EXPECT_NE(a->parameterList(), b->parameterList());
    ZUtils::ZolmiPluginParameter rotation =
        ZUtils::ZolmiPluginParameter::makeFloat("rotation", 1.5F);
    // Set on the first instance only. The second must still show the default of 0, which it would
    // not if the two shared a list or cells.
    EXPECT_EQ(1, a->setParameter(&rotation));
    EXPECT_EQ(1.5F, a->camera.params.rotation);
    EXPECT_EQ(0.0F, b->camera.params.rotation);
    desc.deletePlugin(a);
    desc.deletePlugin(b);
}

// A host that gives no parameter list cannot keep the cells; the instance
// still builds, with the cells at the schema's defaults.
TEST(PluginWithoutParameterList, CellsTakeTheDefaultsAndParameterCallsAnswerZero) {
    UserPluginDesc desc(nullptr);
    auto* plugin = static_cast<FilmTransCamera_Plugin*>(desc.newPlugin(nullptr));
    ASSERT_NE(nullptr, plugin);
    EXPECT_EQ(nullptr, plugin->parameterList());
    const filmtrans::FilmParams p = plugin->camera.params;
    const filmtrans::FilmParams d = filmtrans::kDefaultFilmParams;
    EXPECT_EQ(0, std::memcmp(&d, &p, sizeof p));
    auto rotation = ZUtils::ZolmiPluginParameter::makeFloat("rotation", 1.0F);
    // 0 here against 1 for a parameter that was set: with no list behind it the call reports
    // failure instead of dereferencing null.
    EXPECT_EQ(0, plugin->setParameter(&rotation));
    EXPECT_EQ(nullptr, plugin->getParameter("rotation"));
    desc.deletePlugin(plugin);
}

TEST(PluginDescriptor, IdentityAnswers) {
    FilmTransCamera_ParamDesc schema;
    UserPluginDesc desc(&schema);
    EXPECT_EQ(2010042200ULL, desc.getPluginID());
    // Asked twice, so that an id produced anew on each call would be noticed.
    EXPECT_EQ(desc.getPluginID(), desc.getPluginID());
    EXPECT_STREQ("CameraFilmTransform", desc.getName());
    EXPECT_EQ(nullptr, desc.queryExtra());
    struct IdCase {
        InterfaceId id;
        std::int32_t expected;
    };
    // Two ids are supported. The plug-in's own id is not an interface id and is refused, as are
    // supported ids with extra bits above the low 32, which must count in the comparison.
    for (const IdCase& c : {IdCase{2004287487ULL, 1}, IdCase{2004287504ULL, 1}, IdCase{0, 0},
                            IdCase{2010042200ULL, 0}, IdCase{0x100000000ULL | 2004287487ULL, 0},
                            IdCase{0xFFFFFFFF00000000ULL | 2004287504ULL, 0}}) {
        EXPECT_EQ(c.expected, desc.supportsInterface(c.id)) << std::hex << c.id;
    }
    desc.deletePlugin(nullptr);  // ignored
    // An arbitrary non-null pointer: the instance must build as it does with the null argument
    // passed elsewhere.
    void* anyArgument = &schema;
    Plugin* plugin = desc.newPlugin(anyArgument);
    ASSERT_NE(nullptr, plugin);
    EXPECT_EQ(static_cast<PluginDesc*>(&desc), plugin->getPluginDesc());
    desc.deletePlugin(plugin);
}

TEST(PluginSchema, EightParametersInOrderWithKindsDefaultsAndDescriptions) {
    FilmTransCamera_ParamDesc schema;
    struct Expected {
        const char* name;
        ZUtils::ZolmiParameterKind kind;
        float defaultValue;
        const char* description;
    };
    using K = ZUtils::ZolmiParameterKind;
    // The position in this table is part of the check, since parameterAt is asked by index: moving
    // a parameter in the schema fails here even if its contents stay the same.
    const Expected expected[] = {
        {"prescale", K::Float, 1.0F, "The prescale that will be applied to the camera"},
        {"postscale", K::Float, 1.0F, "The postScale that will be applied to the camera"},
        {"transx", K::Float, 0.0F,
         "The normalized translation along x axis that will be applied to the camera"},
        {"transy", K::Float, 0.0F,
         "The normalized translation along y axis that will be applied to the camera"},
        {"pivotx", K::Float, 0.0F, "The rotation pivot x coordinate"},
        {"pivoty", K::Float, 0.0F, "The rotation pivot y coordinate"},
        {"rotation", K::Float, 0.0F,
         "The rotation around the pivot that will be applied to the camera"},
        {"rot_before_trans", K::Bool, 1.0F,
         "If true, the rotation will be applied before the translation"},
    };
    // Stops the test when the count differs, so the loop never asks for an index the schema does
    // not have.
    ASSERT_EQ(8, schema.parameterCount());
    for (int i = 0; i < 8; ++i) {
        const ZUtils::ZolmiParameterInfo* info = schema.parameterAt(i);
        ASSERT_NE(nullptr, info);
        SCOPED_TRACE(expected[i].name);
        EXPECT_STREQ(expected[i].name, info->name);
        EXPECT_EQ(expected[i].kind, info->kind);
        // The default lives in a different field for each kind. For the flag only defaultBool is
        // checked, and the 1.0 in its row is not compared.
        if (info->kind == K::Bool) {
            EXPECT_TRUE(info->defaultBool);
        } else {
            EXPECT_EQ(expected[i].defaultValue, info->defaultFloat);
        }
        EXPECT_STREQ(expected[i].description, info->description);
        EXPECT_EQ(-1, info->flags);
        EXPECT_EQ(nullptr, info->extra);
    }
}

}  // namespace
