/*
 * Tests a plug-in library against what the host expects of it, one check to a child process, so
 * that a crash or a hang costs one check and not the run. In the parent, runConformanceChecks
 * starts with the load check, whose list of classes decides which class checks follow, and turns
 * what each child sent into a CheckResult. In the child, runCheckInThisProcess loads the library,
 * runs one named check and sends the outcome through the result channel. A check body fails by
 * throwing through require and otherwise returns a detail text. Both sides depend on the same line
 * prefixes and check names.
 */
#include "host_kit/conformance.h"
#include "host_api/plugin_entry.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host_api/plugin.h"
#include "host_api/plugin_desc.h"
#include "host_api/plugin_lib_desc.h"
#include "host_api/zolmi_parameters.h"
#include "host_api/zolmi_plugin_host.h"
#include "host_api/zolmi_plugin_interface.h"
#include "host_api/zolmi_renderer.h"
#include "host_kit/collecting_receiver.h"
#include "host_kit/frame_scope.h"
#include "host_kit/host_error.h"
#include "host_kit/plain_text.h"
#include "host_kit/platform.h"
#include "host_kit/plugin_instance.h"
#include "host_kit/plugin_library.h"
#include "host_kit/recording_camera.h"

namespace hostkit {

namespace {

// A name no schema uses, within the host's limit on name length.
constexpr char kUnknownParameter[] = "zolmi_host_no_such_parameter";

// Raised by a check body to fail the check with a reason.
struct CheckFailed {
    std::string reason;
};

// The reason is an ordinary argument, so it is built on every call, whether the condition holds or
// not. A caller's text must therefore cope with the very value its condition rejects: a null name
// has to become "(null)" before it is joined in, and a call made inside the text runs even when
// the check passes.
void require(bool condition, const std::string& reason) {
    if (!condition) {
        throw CheckFailed{reason};
    }
}

// Null is spelled out because what %p prints for it depends on the C library. An address in the
// usual form needs at most 19 of the 32 bytes: "0x", 16 hex digits and the terminator.
std::string pointerText(const void* p) {
    if (p == nullptr) {
        return "null";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

// Lines of the result channel.
constexpr char kAtLine[] = "at ";          // "at STEP": the child is about to do STEP
// The mark is one character right behind the prefix. sizeof counts the terminator, so for this
// prefix of 7 characters it is 8: runChild reads the mark at index 7 and the detail from index 8
// on.
constexpr char kResultLine[] = "result ";  // "result +DETAIL", "-REASON" or "!REFUSAL"
constexpr char kClassLine[] = "class ";    // "class I NAME": a plug-in class of the library
constexpr char kNameLine[] = "name ";      // "name TEXT": the library descriptor's name
constexpr char kAboutLine[] = "about ";    // "about TEXT": and its description

// Each step goes out as a line of its own before the work it names begins, and runChild keeps the
// last one it receives. The step "load" travels as "at load".
void reachStep(const std::string& step) {
    platform::writeResult(std::string(kAtLine) + step + "\n");
}

// Names the call into the plug-in that comes next, before it is made: a
// check whose process crashes or hangs there is reported with this step,
// the last call made into the plug-in.
void calling(const std::string& call) {
    // The prefix must match kCallStep, by which stepText tells a call into the plug-in from fixed
    // steps such as "load" and "names". calling("getName") sends "at call getName".
    reachStep("call " + call);
}

// What the renderer's own camera answers to computeRay; computeRays answers
// the bundle's point count plus this value.
constexpr std::int32_t kRayAnswer = 0x5A17;

// A renderer of 640 x 480 whose own camera records what reaches it. The
// records hold only the camera's address, which is taken before the camera
// is built.
struct TestFrame : RendererRecords {
    // The camera is a member and is built after the base, so its answer can be set only here in
    // the body.
    TestFrame() : RendererRecords(&camera, 640, 480) { camera.rayResult = kRayAnswer; }

    RecordingCamera camera;
};

// An instance made for a check, each call into it named first.
class CheckedInstance {
public:
    // The comma operator runs calling first and then yields desc, so the step is on the channel
    // before the PluginInstance constructor enters the plug-in. Taking the call out of the
    // initializer would name the step only after the instance was made.
    CheckedInstance(PluginDesc* desc, const char* label)
        : label_(label),
          instance_((calling(std::string(label) + " = newPlugin, getInterface"), desc)) {}
    // A destructor's body runs before the members are destroyed, so the step is written before
    // instance_ goes. It also runs while a failed require unwinds, and a crash in that deletion is
    // then what gets reported.
    ~CheckedInstance() { calling(label_ + " deletePlugin"); }
    // Each object announces one deletion, so a copy would announce the same instance's deletion a
    // second time.
    CheckedInstance(const CheckedInstance&) = delete;
    CheckedInstance& operator=(const CheckedInstance&) = delete;

    const PluginInstance& instance() const { return instance_; }
    ZUtils::ZolmiPluginInterface* iface() const { return instance_.iface(); }
    Plugin* plugin() const { return instance_.plugin(); }
    // The context is joined directly to the call's name and so brings its own leading blank: label
    // "B" with " after A.frameBegin" gives "B.frameBegin after A.frameBegin".
    void frameBegin(ZUtils::ZolmiRenderer& renderer, const std::string& context = {}) const {
        calling(label_ + ".frameBegin" + context);
        instance_.frameBegin(renderer);
    }
    void frameEnd(ZUtils::ZolmiRenderer& renderer, const std::string& context = {}) const {
        calling(label_ + ".frameEnd" + context);
        instance_.frameEnd(renderer);
    }

private:
    std::string label_;
    PluginInstance instance_;
};

// Asks the renderer's active camera for one ray and answers how many ray
// requests reached `wrapped` because of it.
int raysReaching(TestFrame& f, RecordingCamera& wrapped) {
    // The camera is read anew here and not passed in, since a frameBegin may have put another one
    // in its place.
    ZUtils::ZolmiCamera* active = f.view.activeCamera;
    require(active != nullptr, "the renderer's active camera is null during the frame");
    // Only the growth of the list counts, as `wrapped` may already hold rays. A result of 1 means
    // the ray arrived once, 0 that it was dropped or went to another camera, 2 that it was
    // forwarded twice.
    const std::size_t before = wrapped.rayCalls.size();
    calling("computeRay on the active camera");
    active->computeRay(100.0, 50.0, 0, 0, 0, 0, 0, 0, 0, 0);
    return static_cast<int>(wrapped.rayCalls.size() - before);
}

// Only the value that belongs to `kind` is compared. Callers can pass both a float and a bool
// without knowing the kind, and the other one has no effect.
bool sameValue(const ZUtils::ZolmiPluginParameter& p, ZUtils::ZolmiParameterKind kind, float f,
               bool b) {
    if (kind == ZUtils::ZolmiParameterKind::Bool) {
        return p.boolValue() == b;
    }
    // The comparison has no tolerance: a value of 0.25 must come back as exactly 0.25. NaN is
    // unequal to itself under ==, so without the second half a parameter whose default is NaN
    // could never match.
    return p.floatValue() == f || (std::isnan(p.floatValue()) && std::isnan(f));
}

std::string valueText(const ZUtils::ZolmiPluginParameter& p) {
    if (p.kind() == ZUtils::ZolmiParameterKind::Bool) {
        return p.boolValue() ? "true" : "false";
    }
    // std::to_string prints six decimals, so two floats that differ only beyond the sixth show the
    // same text in a failure although sameValue told them apart.
    return std::to_string(p.floatValue());
}

// The parameter object of `name`, checked against the schema entry.
ZUtils::ZolmiPluginParameter* readParameter(const CheckedInstance& instance,
                                            const ZUtils::ZolmiParameterInfo& info) {
    calling(std::string("getParameter(\"") + info.name + "\")");
    // The object answered stays the plug-in's: nothing here deletes it, and a check that needs the
    // value after a later setParameter takes a copy first.
    ZUtils::ZolmiPluginParameter* p = instance.iface()->getParameter(info.name);
    require(p != nullptr, std::string("getParameter(\"") + info.name + "\") returned null");
    require(p->name() != nullptr && std::strcmp(p->name(), info.name) == 0,
            std::string("getParameter(\"") + info.name + "\") answered a parameter named '" +
                (p->name() != nullptr ? p->name() : "(null)") + "'");
    // Tested before the caller reads a value, because sameValue and the makers of new values go by
    // the schema's kind and would otherwise look at the wrong one.
    require(p->kind() == info.kind,
            std::string("parameter '") + info.name + "' has another kind than in the schema");
    return p;
}

// A null p is allowed, which checkNullArgumentsIgnored uses; only the step's text has to look at p
// here. The plug-in's answer is passed on unjudged, as some checks expect 1 and others 0.
std::int32_t setParameterOn(const CheckedInstance& instance, ZUtils::ZolmiPluginParameter* p) {
    calling(std::string("setParameter(") + (p != nullptr ? p->name() : "null") + ")");
    return instance.iface()->setParameter(p);
}

PluginLibDesc* libraryDescriptor(PluginLibrary& library) {
    calling(kGetLibDescSymbol);
    // entry() gives the exported function and the second pair of parentheses calls it, so each use
    // asks the library again instead of relying on an earlier answer.
    PluginLibDesc* libDesc = library.entry()();
    require(libDesc != nullptr, std::string(kGetLibDescSymbol) + " returned null");
    return libDesc;
}

// ---- Library checks --------------------------------------------------------

std::string checkLibraryDescriptor(PluginLibrary& library) {
    // Both calls are made before either answer is judged. The null test then comes ahead of the
    // comparison, because two nulls would be equal and would pass as the same descriptor.
    calling(kGetLibDescSymbol);
    PluginLibDesc* first = library.entry()();
    calling(std::string(kGetLibDescSymbol) + ", a second time");
    PluginLibDesc* second = library.entry()();
    require(first != nullptr, "getLibDesc returned null");
    require(first == second, "getLibDesc returned " + pointerText(first) + ", then " +
                                 pointerText(second) + "; expected the same descriptor");
    calling("the library descriptor's getName");
    const char* name = first->getName();
    calling("the library descriptor's getDescription");
    const char* description = first->getDescription();
    require(name != nullptr && *name != '\0', "getName returned no text");
    require(description != nullptr && *description != '\0', "getDescription returned no text");
    return {};
}

// Enumerates twice with separate receivers. The first list is checked for its answer, for being
// non-empty and for nulls; the second only has to equal the first, which carries those findings
// over to it.
std::string checkDescriptorEnumeration(PluginLibrary& library) {
    PluginLibDesc* libDesc = libraryDescriptor(library);
    CollectingReceiver first;
    calling("enumPluginDescs");
    const std::int32_t result = libDesc->enumPluginDescs(&first);
    require(result == 1, "enumPluginDescs answered " + std::to_string(result) + "; expected 1");
    require(!first.received.empty(), "enumPluginDescs handed over no plug-in descriptor");
    for (PluginDesc* desc : first.received) {
        require(desc != nullptr, "enumPluginDescs handed over a null descriptor");
    }
    CollectingReceiver second;
    calling("enumPluginDescs, a second time");
    libDesc->enumPluginDescs(&second);
    // Vector equality compares the pointers position by position. The same descriptors in another
    // order fail just like a missing or an extra one, which matters because classes are addressed
    // by their index.
    require(second.received == first.received,
            "a second enumPluginDescs handed over other descriptors than the first");
    return std::to_string(first.received.size()) + " plug-in class" +
           (first.received.size() == 1 ? "" : "es");
}

// Robustness: a careless host's null receiver.
std::string checkDescriptorEnumerationNullReceiver(PluginLibrary& library) {
    PluginLibDesc* libDesc = libraryDescriptor(library);
    calling("enumPluginDescs(null)");
    // With no receiver there is nothing to look at but the answer and the fact that the call comes
    // back. If it crashes, the child dies and the parent reports this step.
    const std::int32_t nullResult = libDesc->enumPluginDescs(nullptr);
    require(nullResult == 1,
            "enumPluginDescs(null) answered " + std::to_string(nullResult) + "; expected 1");
    return {};
}

// Works in two stages: first a second handle is opened and closed while the library stays loaded,
// then the library is truly unloaded and loaded again. Each stage ends by calling into the
// library, because a broken image shows only when it is used.
std::string checkLibraryReload(PluginLibrary& library) {
    PluginLibDesc* before = libraryDescriptor(library);
    calling("the library descriptor's getName");
    const char* beforeName = before->getName();
    // The text is copied while the library is loaded. beforeName may point into the library's own
    // memory, which is gone after the reload below. A null name is kept as empty text.
    const std::string name = beforeName != nullptr ? beforeName : "";
    // A second handle reaches the library already loaded.
    {
        platform::DynamicLibrary again;
        std::string reason;
        calling("a second load of the library");
        require(again.open(library.path(), reason), "loading a second time failed: " + reason);
        // The symbol comes back as a plain address, so the entry function is cast to one for the
        // comparison. Equal addresses show that both handles reach one image and not two copies
        // with separate static objects.
        require(again.symbol(kGetLibDescSymbol) == reinterpret_cast<void*>(library.entry()),
                "a second load found another getLibDesc");
        // Written as the last statement of the block: the handle is closed by the destructor of
        // `again` at the closing brace, so a crash there is reported under this step.
        calling("closing the second handle");
    }
    calling(std::string(kGetLibDescSymbol) + " after the second handle was closed");
    require(library.entry()() != nullptr, "getLibDesc failed after a second handle was closed");
    // Now the real unload: the library's static objects are destroyed, then
    // built again from scratch.
    calling("unloading the library and loading it again");
    // From here on `before` and `beforeName` may dangle and must not be read. The entry function
    // is asked for again below, since the library can land at another address.
    library.reload();
    calling(std::string(kGetLibDescSymbol) + " after the library was loaded again");
    PluginLibDesc* libDesc = library.entry()();
    require(libDesc != nullptr, "getLibDesc returned null after the library was loaded again");
    calling("the library descriptor's getName after the library was loaded again");
    const char* again = libDesc->getName();
    require(again != nullptr && name == again, "the library's name changed from '" + name +
                                                   "' to '" + (again ? again : "(null)") +
                                                   "' when it was loaded again");
    CollectingReceiver receiver;
    calling("enumPluginDescs after the library was loaded again");
    libDesc->enumPluginDescs(&receiver);
    // Only the first descriptor is tested, as it is the one the instance below is made from. The
    // empty test has to stand first, because front() of an empty vector is undefined.
    require(!receiver.received.empty() && receiver.received.front() != nullptr,
            "after loading again, enumPluginDescs handed over no descriptor");
    // The variable is used for nothing else: its constructor and destructor make and delete one
    // instance with the freshly loaded code.
    const CheckedInstance instance(receiver.received.front(), "an instance after the reload");
    return {};
}

// ---- Class checks ----------------------------------------------------------

std::string checkDescriptorIdentity(PluginDesc* desc) {
    calling("getName");
    const char* name = desc->getName();
    // The null test comes first in the condition, so that *name is read only through a valid
    // pointer. Later lines may then join `name` into a text without a further test.
    require(name != nullptr && *name != '\0', "getName returned no text");
    calling("getName, a second time");
    const char* again = desc->getName();
    // Texts are compared, not pointers: a plug-in may answer from another address as long as the
    // characters agree.
    require(again != nullptr && std::strcmp(name, again) == 0,
            "getName answered '" + std::string(name) + "', then another text");
    calling("getPluginID");
    const PluginId id = desc->getPluginID();
    calling("getPluginID, a second time");
    require(desc->getPluginID() == id, "getPluginID answered two different ids");
    calling("supportsInterface(" + std::to_string(ZUtils::kZolmiPluginInterfaceId) + ")");
    const std::int32_t supports = desc->supportsInterface(ZUtils::kZolmiPluginInterfaceId);
    require(supports == 1, "supportsInterface(" + std::to_string(ZUtils::kZolmiPluginInterfaceId) +
                               ") answered " + std::to_string(supports) + "; expected 1");
    // Differs from the real id in bit 32 alone, provided that bit is clear in the id: an id of 5
    // would become 4294967301. A plug-in that cuts ids to 32 bits sees 5 again and answers 1. The
    // braces make the 1 an InterfaceId, as shifting a 32-bit int by 32 is undefined.
    const InterfaceId highBits = ZUtils::kZolmiPluginInterfaceId | (InterfaceId{1} << 32);
    calling("supportsInterface(" + std::to_string(highBits) + ")");
    const std::int32_t supportsHigh = desc->supportsInterface(highBits);
    require(supportsHigh == 0, "supportsInterface(" + std::to_string(highBits) + ") answered " +
                                   std::to_string(supportsHigh) +
                                   "; interface ids are compared over all 64 bits");
    return {};
}

std::string checkHostRegistration(PluginDesc* desc) {
    ZUtils::ZolmiPluginHost host;
    calling("registerDesc");
    desc->registerDesc(&host);
    // The host's state is read now but judged only after unregisterDesc. A require in between
    // would throw with the descriptor still registered at a host that is about to be destroyed.
    const std::int32_t registered = host.descCount();
    // The count is tested first, so descAt(0) is asked only when there is exactly one entry. The
    // address must be this descriptor's, not merely that of some other one.
    const bool found = registered == 1 && host.descAt(0) == desc;
    const bool hasSchema = host.schemaFor(desc) != nullptr;
    calling("unregisterDesc");
    desc->unregisterDesc(&host);
    require(found, "after registerDesc the host holds " + std::to_string(registered) +
                       " descriptors; expected this one alone");
    require(host.descCount() == 0, "unregisterDesc left the descriptor registered");
    // A schema is optional: its absence changes the detail text, not the outcome.
    return hasSchema ? "with a parameter schema" : "without a parameter schema";
}

// Keeps three instances alive at the same time, because a plug-in that hands out one shared object
// would pass if each were deleted before the next was made.
std::string checkInstances(PluginDesc* desc) {
    constexpr int kCount = 3;
    Plugin* plugins[kCount] = {};
    for (int i = 0; i < kCount; ++i) {
        calling("newPlugin, instance " + std::to_string(i + 1));
        plugins[i] = desc->newPlugin(nullptr);
        require(plugins[i] != nullptr, "newPlugin returned null");
        // The new pointer is compared with the earlier ones only. For i = 2 that is instances 0
        // and 1; for i = 0 the loop does not run.
        for (int j = 0; j < i; ++j) {
            require(plugins[j] != plugins[i], "newPlugin returned the same instance twice");
        }
        calling("getPluginDesc, instance " + std::to_string(i + 1));
        require(plugins[i]->getPluginDesc() == desc,
                "getPluginDesc answered " + pointerText(plugins[i]->getPluginDesc()) +
                    ", not the descriptor that made the instance");
    }
    // Out of creation order: each instance is destroyed on its own.
    for (int i : {1, 0, 2}) {
        calling("deletePlugin, instance " + std::to_string(i + 1));
        desc->deletePlugin(plugins[i]);
    }
    return std::to_string(kCount) + " at once";
}

// Robustness: null arguments where the descriptor's and the interface's
// calls take an object.
std::string checkNullArgumentsIgnored(PluginDesc* desc) {
    // These three calls are tested by coming back at all, as their answers are not looked at. Each
    // has its own step, so a crash tells which null was not accepted.
    calling("deletePlugin(null)");
    desc->deletePlugin(nullptr);
    calling("registerDesc(null)");
    desc->registerDesc(nullptr);
    calling("unregisterDesc(null)");
    desc->unregisterDesc(nullptr);
    // The instance is made after the null calls, which also shows that the descriptor still works
    // once they are through.
    const CheckedInstance instance(desc, "A");
    require(setParameterOn(instance, nullptr) == 0, "setParameter(null) did not answer 0");
    return {};
}

std::string checkHostInterface(PluginDesc* desc) {
    const CheckedInstance a(desc, "A");
    // B is there for the last test alone: that an interface belongs to one instance can be seen
    // only next to a second instance living at the same time.
    const CheckedInstance b(desc, "B");
    ZUtils::ZolmiPluginInterface* iface = a.iface();
    calling("getInterfaceID");
    const InterfaceId id = iface->getInterfaceID();
    require(id == ZUtils::kZolmiPluginInterfaceId,
            "getInterfaceID answered " + std::to_string(id) + "; expected " +
                std::to_string(ZUtils::kZolmiPluginInterfaceId));
    calling("getInterfaceName");
    const char* typeName = iface->getInterfaceName();
    require(typeName != nullptr && std::strcmp(typeName, ZUtils::kZolmiPluginInterfaceName) == 0,
            std::string("getInterfaceName answered '") + (typeName ? typeName : "(null)") +
                "'; expected '" + ZUtils::kZolmiPluginInterfaceName + "'");
    calling("getPlugin");
    // The cast takes the instance to its PluginBase part. With more than one base class that part
    // can have another address than the object, so both sides must be compared as the same base
    // type.
    require(iface->getPlugin() == static_cast<PluginBase*>(a.plugin()),
            "getPlugin answered " + pointerText(iface->getPlugin()) + ", not the instance");
    calling("getInterface, a second time");
    // Asks the instance directly, past the wrapper, and expects the pointer the wrapper got when
    // it was built. A plug-in that makes a new interface for each request fails here.
    require(a.plugin()->getInterface(ZUtils::kZolmiPluginInterfaceId) == iface,
            "getInterface answered another interface the second time");
    require(b.iface() != iface, "two instances share one host-bound interface");
    return {};
}

// Registers the class with a host of its own to get at the schema, then makes a new instance and
// compares each parameter with the schema's default before anything was set. A class with an empty
// parameter list passes with "0 parameters".
std::string checkParameterDefaults(PluginDesc* desc) {
    ZUtils::ZolmiPluginHost host;
    calling("registerDesc");
    const RegisteredClass registered(host, desc);
    const auto parameters = registered.parameters();
    const CheckedInstance instance(desc, "A");
    for (const ZUtils::ZolmiParameterInfo* info : parameters) {
        const ZUtils::ZolmiPluginParameter* p = readParameter(instance, *info);
        require(sameValue(*p, info->kind, info->defaultFloat, info->defaultBool),
                std::string("a new instance's '") + info->name + "' is " + valueText(*p) +
                    ", not the schema's default");
    }
    calling("unregisterDesc");
    return std::to_string(parameters.size()) + " parameters";
}

// For each parameter: read the value, set it back unchanged, set a different one, read that, look
// at a second instance, then restore the first value. The second instance is never written to, so
// it must hold the schema's defaults throughout.
std::string checkParameterSetBack(PluginDesc* desc) {
    ZUtils::ZolmiPluginHost host;
    calling("registerDesc");
    const RegisteredClass registered(host, desc);
    const auto parameters = registered.parameters();
    const CheckedInstance instance(desc, "A");
    const CheckedInstance other(desc, "B");
    for (const ZUtils::ZolmiParameterInfo* info : parameters) {
        const std::string name = info->name;
        // A copy, not the pointer: the object answered belongs to the plug-in, and its value may
        // change with the setParameter calls below, while the last step needs the old value to
        // restore it.
        ZUtils::ZolmiPluginParameter original = *readParameter(instance, *info);
        require(setParameterOn(instance, &original) == 1,
                "setParameter of the value read from '" + name + "' answered 0");
        const bool isBool = info->kind == ZUtils::ZolmiParameterKind::Bool;
        // Picks a value sure to differ from the present one: 0.25 becomes 0.75, anything else,
        // such as 1.0 or 0.75, becomes 0.25. Setting an equal value would pass even if
        // setParameter stored nothing.
        const float newFloat = original.floatValue() == 0.25F ? 0.75F : 0.25F;
        const bool newBool = !original.boolValue();
        // Both candidates exist whatever the kind is, and the kind picks the one that is used. In
        // sameValue below the other one is ignored.
        ZUtils::ZolmiPluginParameter changed =
            isBool ? ZUtils::ZolmiPluginParameter::makeBool(info->name, newBool)
                   : ZUtils::ZolmiPluginParameter::makeFloat(info->name, newFloat);
        require(setParameterOn(instance, &changed) == 1,
                "setParameter of a new value for '" + name + "' answered 0");
        const ZUtils::ZolmiPluginParameter* read = readParameter(instance, *info);
        require(sameValue(*read, info->kind, newFloat, newBool),
                "'" + name + "' reads back as " + valueText(*read) + " after it was set to " +
                    valueText(changed));
        // Read while the first instance still holds the changed value. After the value is
        // restored, storage shared by both instances could no longer be noticed.
        const ZUtils::ZolmiPluginParameter* untouched = readParameter(other, *info);
        require(sameValue(*untouched, info->kind, info->defaultFloat, info->defaultBool),
                "setting '" + name + "' on one instance changed it on another");
        // Restored before the next parameter is tried, so each one is tested with the others at
        // the values they were found with.
        require(setParameterOn(instance, &original) == 1,
                "setting '" + name + "' back to its first value answered 0");
    }
    calling("unregisterDesc");
    return std::to_string(parameters.size()) + " parameters";
}

// Tries two kinds of refusal. A value of the wrong kind must be answered with 0 and leave the old
// value in place; an unknown name must be answered with 0 by setParameter and with null by
// getParameter. The second part runs even for a class with no parameters.
std::string checkParameterRefusals(PluginDesc* desc) {
    ZUtils::ZolmiPluginHost host;
    calling("registerDesc");
    const RegisteredClass registered(host, desc);
    const auto parameters = registered.parameters();
    const CheckedInstance instance(desc, "A");
    for (const ZUtils::ZolmiParameterInfo* info : parameters) {
        const std::string name = info->name;
        // Copied for the comparison after the refused call. Through a pointer to the plug-in's own
        // object, the old and the new value could be the same memory and the test would always
        // hold.
        const ZUtils::ZolmiPluginParameter before = *readParameter(instance, *info);
        const bool isBool = info->kind == ZUtils::ZolmiParameterKind::Bool;
        // Carries the right name with the other kind: a bool parameter is offered the float 0.5, a
        // float parameter the bool true. The kind is thus the one thing wrong with it.
        ZUtils::ZolmiPluginParameter wrongKind =
            isBool ? ZUtils::ZolmiPluginParameter::makeFloat(info->name, 0.5F)
                   : ZUtils::ZolmiPluginParameter::makeBool(info->name, true);
        const std::int32_t result = setParameterOn(instance, &wrongKind);
        require(result == 0, "setParameter of a " + std::string(isBool ? "float" : "bool") +
                                 " for " + (isBool ? "bool" : "float") + " parameter '" + name +
                                 "' answered " + std::to_string(result) + "; expected 0");
        const ZUtils::ZolmiPluginParameter* after = readParameter(instance, *info);
        // An answer of 0 is not enough by itself, since a plug-in could store part of the value
        // and then refuse.
        require(sameValue(*after, info->kind, before.floatValue(), before.boolValue()),
                "a refused value changed '" + name + "'");
    }
    ZUtils::ZolmiPluginParameter unknown =
        ZUtils::ZolmiPluginParameter::makeFloat(kUnknownParameter, 1.0F);
    const std::int32_t unknownResult = setParameterOn(instance, &unknown);
    require(unknownResult == 0, "setParameter of unknown parameter '" +
                                    std::string(kUnknownParameter) + "' answered " +
                                    std::to_string(unknownResult) + "; expected 0");
    calling(std::string("getParameter(\"") + kUnknownParameter + "\")");
    // Asked straight through the interface and not with readParameter, which would treat the
    // expected null as a failure.
    require(instance.iface()->getParameter(kUnknownParameter) == nullptr,
            "getParameter of an unknown name did not answer null");
    calling("unregisterDesc");
    return {};
}

std::string checkFrameRestoresCamera(PluginDesc* desc) {
    const CheckedInstance instance(desc, "A");
    TestFrame f;
    instance.frameBegin(f.renderer);
    instance.frameEnd(f.renderer);
    // Compares addresses: a camera that merely forwards to the renderer's own does not count as
    // given back.
    require(f.view.activeCamera == &f.camera,
            "after frameBegin and frameEnd the renderer's camera is " +
                pointerText(f.view.activeCamera) + ", not its own " + pointerText(&f.camera));
    require(f.frame.width == 640 && f.frame.height == 480, "the frame changed the image size");
    return {};
}

std::string checkHostFrameBeginFirst(PluginDesc* desc) {
    const CheckedInstance instance(desc, "A");
    TestFrame f;
    instance.frameBegin(f.renderer);
    // Both records are read while the frame is still open, so whatever frameEnd does to the
    // renderer cannot alter what is judged.
    const std::uint64_t begun = f.renderer.framesBegun;
    ZUtils::ZolmiCamera* seen = f.renderer.cameraAtFrameBegin;
    instance.frameEnd(f.renderer);
    // Stands before the camera test. If the host's frameBegin never ran, the camera seen there
    // means nothing, and the count gives the better reason.
    require(begun == 1,
            "the host's own frameBegin ran " + std::to_string(begun) + " times; expected once");
    require(seen == &f.camera, "the host's own frameBegin saw camera " + pointerText(seen) +
                                   ", not the renderer's camera: it ran after the swap");
    return {};
}

// Sends one single ray and two bundles through whatever camera the plug-in installed, and looks at
// what the recording camera behind it got. Ray coordinates are not compared, because a plug-in may
// bend them; number of calls, pass-through arguments and answers must match.
std::string checkRaysReachWrappedCamera(PluginDesc* desc) {
    const CheckedInstance instance(desc, "A");
    TestFrame f;
    instance.frameBegin(f.renderer);
    ZUtils::ZolmiCamera* active = f.view.activeCamera;
    require(active != nullptr, "frameBegin left the renderer without a camera");

    // No two of its eight bytes are equal. If it were passed on as 32 bits, only 0x89ABCDEF would
    // arrive; swapped halves would show as well.
    constexpr std::uint64_t kContext = 0x0123456789ABCDEFULL;
    calling("computeRay on the active camera");
    // The seven arguments 1 to 7 differ from one another, so two of them exchanged on the way are
    // noticed and not only one that was lost.
    const std::int32_t ray = active->computeRay(100.0, 50.0, kContext, 1, 2, 3, 4, 5, 6, 7);
    require(f.camera.rayCalls.size() == 1, "one computeRay reached the renderer's camera " +
                                               std::to_string(f.camera.rayCalls.size()) + " times");
    const RecordingCamera::RayCall& single = f.camera.rayCalls.back();
    require(single.context == kContext, "computeRay's 64-bit argument arrived changed");
    // The message counts from zero over the whole argument list: two coordinates and the context
    // are 0 to 2, so args[0] is argument 3 and has to hold 1.
    for (std::uint32_t i = 0; i < 7; ++i) {
        require(single.args[i] == i + 1,
                "computeRay's argument " + std::to_string(i + 3) + " arrived changed");
    }
    require(ray == kRayAnswer, "computeRay answered " + std::to_string(ray) +
                                   ", not the wrapped camera's " + std::to_string(kRayAnswer));

    // One small bundle and one of the largest size. The second catches a plug-in whose own point
    // buffer is shorter than kMaxBundlePoints.
    for (std::uint32_t count : {std::uint32_t{5}, ZUtils::kMaxBundlePoints}) {
        // Sized for the largest bundle in both rounds. With a count of 5 only the first five
        // entries are written, so a callee must go by the bundle's count.
        double xs[ZUtils::kMaxBundlePoints];
        double ys[ZUtils::kMaxBundlePoints];
        for (std::uint32_t i = 0; i < count; ++i) {
            xs[i] = 10.0 * i;
            ys[i] = 5.0 * i;
        }
        ZUtils::PointBundle bundle{count};
        // The expected answer follows the count: kRayAnswer is 23063, so 5 points give 23068. A
        // fixed answer, or the one meant for a single ray, does not match.
        const std::int32_t expected = kRayAnswer + static_cast<std::int32_t>(count);
        f.camera.raysResult = expected;
        // The recording camera keeps the calls of both rounds, so the growth of the list is tested
        // and not its size.
        const std::size_t callsBefore = f.camera.raysCalls.size();
        const std::string what = "a bundle of " + std::to_string(count) + " points";
        calling("computeRays on the active camera with " + what);
        const std::int32_t rays = active->computeRays(&bundle, xs, ys, 0xA1, 0xB2, true);
        const std::size_t calls = f.camera.raysCalls.size() - callsBefore;
        require(calls == 1, what + " reached the renderer's camera " + std::to_string(calls) +
                                " times; expected once");
        const RecordingCamera::RaysCall& bundled = f.camera.raysCalls.back();
        require(bundled.bundle == &bundle, what + " arrived as another bundle record");
        // The points themselves may have been moved by the plug-in; only their number is held to
        // the count sent.
        require(bundled.mappedXs.size() == count,
                what + " arrived with " + std::to_string(bundled.mappedXs.size()) + " points");
        require(bundled.a == 0xA1 && bundled.b == 0xB2 && bundled.flag,
                "computeRays' pass-through arguments arrived changed");
        require(rays == expected, "computeRays answered " + std::to_string(rays) +
                                      ", not the wrapped camera's " + std::to_string(expected));
    }
    instance.frameEnd(f.renderer);
    return {};
}

std::string checkSecondFrameUsesNewCamera(PluginDesc* desc) {
    const CheckedInstance instance(desc, "A");
    // Stays alive until the end of the check. Were it destroyed before `second` is built, the new
    // camera could get the same address, and a plug-in still holding the old pointer would go
    // unnoticed.
    TestFrame first;
    instance.frameBegin(first.renderer);
    instance.frameEnd(first.renderer);
    TestFrame second;
    instance.frameBegin(second.renderer, " of the second frame");
    const int reached = raysReaching(second, second.camera);
    instance.frameEnd(second.renderer, " of the second frame");
    // Checks the old camera as well as the new one, since a ray could be sent to both. No ray was
    // asked for during the first frame, so its list must be empty.
    require(first.camera.rayCalls.empty(),
            "a ray of the second frame went to the first frame's camera");
    require(reached == 1, "a ray of the second frame reached its camera " +
                              std::to_string(reached) + " times; expected once");
    require(second.view.activeCamera == &second.camera,
            "the second frame did not give its renderer its camera back");
    return {};
}

std::string checkNullCameraSurvived(PluginDesc* desc) {
    const CheckedInstance instance(desc, "A");
    TestFrame f;
    // Taken away after the renderer was built and before the frame begins, so frameBegin finds
    // nothing to wrap.
    f.view.activeCamera = nullptr;
    instance.frameBegin(f.renderer, " with no active camera");
    // The plug-in may leave the null in place or install its own camera. Rays are sent only in the
    // second case, and their answers are ignored.
    if (ZUtils::ZolmiCamera* active = f.view.activeCamera) {
        // Nothing to forward to: any answer will do, as long as it comes back.
        calling("computeRay on a camera with nothing to forward to");
        active->computeRay(100.0, 50.0, 0, 0, 0, 0, 0, 0, 0, 0);
        double xs[3] = {1, 2, 3};
        double ys[3] = {4, 5, 6};
        ZUtils::PointBundle bundle{3};
        calling("computeRays on a camera with nothing to forward to");
        active->computeRays(&bundle, xs, ys, 0, 0, false);
    }
    instance.frameEnd(f.renderer, " with no active camera");
    // The null is the state found at frameBegin and has to be put back. A plug-in that keeps its
    // own camera there would leave the renderer with one that has nothing behind it.
    require(f.view.activeCamera == nullptr, "frameEnd left camera " +
                                                pointerText(f.view.activeCamera) +
                                                " where the renderer had none");
    return {};
}

// ---- Frame orders ------------------------------------------------------------
//
// Two instances A and B on one renderer, driven through a sequence of frame
// calls. After every call the renderer must have a camera, and one ray
// through it must reach a camera of the host (the renderer's own, or the one
// the host switched to) exactly once: never lost, never looping. That is
// all a sequence outside the host's order is held to
// (host_api/zolmi_plugin_interface.h); a nested sequence in the host's order
// also ends with the renderer's own camera active.

enum class FrameCall {
    BeginA,
    BeginB,
    EndA,
    EndB,
    // The host makes a second camera of its own the active camera mid-frame.
    HostSwitch,
};

const char* callText(FrameCall call) {
    switch (call) {
        case FrameCall::BeginA:
            return "A.frameBegin";
        case FrameCall::BeginB:
            return "B.frameBegin";
        case FrameCall::EndA:
            return "A.frameEnd";
        case FrameCall::EndB:
            return "B.frameEnd";
        case FrameCall::HostSwitch:
            return "the host's switch of camera";
    }
    // Each enumerator returns above; this gives a text for any other value converted to FrameCall.
    return "?";
}

// Plays the calls one by one and tests the renderer after each, not only at the end, so a failure
// names the shortest sequence that causes it. A camera chain that loops never returns from
// computeRay: the child overflows its stack or times out, and the step written before the ray
// tells the sequence.
std::string runFrameOrder(PluginDesc* desc, const std::vector<FrameCall>& calls,
                          bool endsWithRendererCamera) {
    const CheckedInstance a(desc, "A");
    const CheckedInstance b(desc, "B");
    TestFrame f;
    RecordingCamera switched;
    std::string sofar;
    for (FrameCall call : calls) {
        // For the third call of a nested order this is " after A.frameBegin, B.frameBegin", which
        // lets the step tell two equal calls apart.
        const std::string after = sofar.empty() ? "" : " after " + sofar;
        switch (call) {
            case FrameCall::BeginA:
                a.frameBegin(f.renderer, after);
                break;
            case FrameCall::BeginB:
                b.frameBegin(f.renderer, after);
                break;
            case FrameCall::EndA:
                a.frameEnd(f.renderer, after);
                break;
            case FrameCall::EndB:
                b.frameEnd(f.renderer, after);
                break;
            case FrameCall::HostSwitch:
                // Done by the host itself, so no call into the plug-in is named. The plug-in is
                // not told of the change.
                f.view.activeCamera = &switched;
                break;
        }
        sofar += sofar.empty() ? "" : ", ";
        sofar += callText(call);
        require(f.view.activeCamera != nullptr, "after " + sofar + " the renderer has no camera");
        // The lists of both host cameras are added up, because either may answer. For A.frameBegin
        // and then the switch, the sum goes from 1 to 2 with the second ray, so reached is 1; a
        // total of 0 would mean the ray was lost, 2 that it was doubled.
        const std::size_t before = f.camera.rayCalls.size() + switched.rayCalls.size();
        calling("computeRay on the active camera after " + sofar);
        f.view.activeCamera->computeRay(100.0, 50.0, 0, 0, 0, 0, 0, 0, 0, 0);
        const std::size_t reached = f.camera.rayCalls.size() + switched.rayCalls.size() - before;
        require(reached == 1, "after " + sofar + ", one ray reached the host's cameras " +
                                  std::to_string(reached) + " times; expected once");
    }
    // Asked of the host's own nesting order only. Other sequences may end with a plug-in's camera
    // still active, as long as it leads on to one of the host's.
    if (endsWithRendererCamera) {
        require(f.view.activeCamera == &f.camera, "after " + sofar + " the renderer's camera is " +
                                                      pointerText(f.view.activeCamera) +
                                                      ", not its own " + pointerText(&f.camera));
    }
    return {};
}

using C = FrameCall;

// In the host's order: B begins while A's frame runs and ends first.
std::string checkNestedInnerEndsFirst(PluginDesc* desc) {
    // B wraps what A installed, so each end can put back exactly what its begin found: B gives
    // back A's camera, and A the renderer's own.
    return runFrameOrder(desc, {C::BeginA, C::BeginB, C::EndB, C::EndA}, true);
}

// The rest are outside the host's order.
std::string checkNestedOuterEndsFirst(PluginDesc* desc) {
    // A plug-in that saves the active camera at begin and puts it back at end does this: A
    // restores the renderer's camera, then B restores the one it saved, which is A's. That ending
    // is allowed if A's camera still passes the ray on once while A is idle.
    return runFrameOrder(desc, {C::BeginA, C::BeginB, C::EndA, C::EndB}, false);
}

// After the outer frame ended first, A's camera may be active while A is
// idle: the next frame of A, directly or under B, must not make A forward to
// itself.
std::string checkFrameAfterOuterEndedFirst(PluginDesc* desc) {
    return runFrameOrder(desc, {C::BeginA, C::BeginB, C::EndA, C::EndB, C::BeginA, C::EndA}, false);
}

std::string checkFrameAfterOuterEndedFirstUnderAnother(PluginDesc* desc) {
    // The first four calls may leave A's camera active. If B then wraps it and A wraps B's, a
    // plain save of the active camera makes the circle A, B, A; the ray after the sixth call would
    // run around in it.
    return runFrameOrder(
        desc, {C::BeginA, C::BeginB, C::EndA, C::EndB, C::BeginB, C::BeginA, C::EndA, C::EndB},
        false);
}

std::string checkFrameEndWithoutBegin(PluginDesc* desc) {
    // Nothing was taken, so there is nothing to give back. Putting back a saved pointer that was
    // never filled would leave the renderer without a camera, which the null test after the call
    // reports.
    return runFrameOrder(desc, {C::EndA}, false);
}

std::string checkFrameBeginTwice(PluginDesc* desc) {
    // At the second begin the active camera may be A's own. Saving it as the one to forward to
    // would replace the renderer's camera and make A call itself.
    return runFrameOrder(desc, {C::BeginA, C::BeginA, C::EndA}, false);
}

// A second frameBegin of one instance while another instance is installed
// over it: taking the active camera would close a loop back to itself.
std::string checkFrameBeginAgainUnderAnother(PluginDesc* desc) {
    return runFrameOrder(desc, {C::BeginA, C::BeginB, C::BeginA, C::EndA, C::EndB}, false);
}

std::string checkFrameBeginAgainUnderAnotherOtherEndsFirst(PluginDesc* desc) {
    // Here B's end comes while A is begun for the second time, so the camera B puts back may be
    // one that A is using at that moment.
    return runFrameOrder(desc, {C::BeginA, C::BeginB, C::BeginA, C::EndB, C::EndA}, false);
}

// The host switched the active camera mid-frame. The plug-in may give back
// the camera it took or leave the host's camera: either way the renderer
// keeps a camera that reaches one of the host's cameras once.
std::string checkFrameEndAfterHostSwitch(PluginDesc* desc) {
    // A's own camera is no longer the active one when its frame ends. The ray test counts both
    // host cameras, so either way out gives 1.
    return runFrameOrder(desc, {C::BeginA, C::HostSwitch, C::EndA}, false);
}

constexpr CheckLevel kContract = CheckLevel::Contract;
constexpr CheckLevel kRobustness = CheckLevel::Robustness;

// One entry of the table of class checks. The name is more than a label: the parent sends it to
// the child, where runNamedCheck finds the body by it, so it must be unique among all the tables.
struct ClassCheck {
    const char* name;
    CheckLevel level;
    const char* description;
    // Returns a detail for the report, which may be empty, and throws to fail. Whatever it throws
    // is caught in runCheckInThisProcess.
    std::string (*body)(PluginDesc*);
};

// Run from top to bottom, once for each class. Each entry gets a fresh process, so no check can
// count on what an earlier one left behind.
constexpr ClassCheck kClassChecks[] = {
    {"descriptor-identity", kContract,
     "getName and getPluginID answer the same on every call; supportsInterface answers 1 for the "
     "host-bound interface's id and compares all 64 bits",
     checkDescriptorIdentity},
    {"host-registration", kContract,
     "registerDesc registers the descriptor (and its schema) with the plug-in host, "
     "unregisterDesc removes it",
     checkHostRegistration},
    {"instances-created-and-deleted", kContract,
     "newPlugin makes distinct instances that name their descriptor; deletePlugin destroys each, "
     "in any order",
     checkInstances},
    {"host-interface", kContract,
     "an instance answers the host-bound interface id with an interface of that id and type "
     "string, owned by the instance and its own",
     checkHostInterface},
    {"parameters-start-at-defaults", kContract,
     "a new instance's parameters hold the defaults of the schema it registered",
     checkParameterDefaults},
    {"parameters-set-and-read-back", kContract,
     "setParameter stores a value that getParameter reads back, on that instance alone",
     checkParameterSetBack},
    {"parameters-refuse-wrong-kind-and-unknown-name", kContract,
     "setParameter answers 0 and changes nothing for a value of the wrong kind or an unknown "
     "name; getParameter answers null for an unknown name",
     checkParameterRefusals},
    {"frame-restores-camera", kContract,
     "frameBegin then frameEnd leave the renderer its own camera and image size",
     checkFrameRestoresCamera},
    {"host-frame-begin-runs-before-swap", kContract,
     "the host's own frameBegin runs once per frame, while the renderer's camera is still active",
     checkHostFrameBeginFirst},
    {"rays-reach-wrapped-camera", kContract,
     "during a frame, computeRay and computeRays reach the renderer's camera once each, with the "
     "pass-through arguments and answers unchanged",
     checkRaysReachWrappedCamera},
    {"second-frame-forwards-to-its-camera", kContract,
     "a second frame forwards to the camera of its own renderer, not to the first frame's",
     checkSecondFrameUsesNewCamera},
    {"null-camera-at-frame-begin", kContract,
     "a frame whose renderer has no active camera runs, and frameEnd puts the null back",
     checkNullCameraSurvived},
    {"nested-frames-inner-ends-first", kContract,
     "two instances nested on one renderer, the inner ending first: rays reach the renderer's "
     "camera once, and it is active again at the end",
     checkNestedInnerEndsFirst},
    {"null-arguments-ignored", kRobustness,
     "deletePlugin, registerDesc, unregisterDesc and setParameter given null do nothing "
     "(setParameter answers 0)",
     checkNullArgumentsIgnored},
    {"nested-frames-outer-ends-first", kRobustness,
     "two instances whose outer frame ends first: the renderer keeps a camera that reaches its "
     "own once",
     checkNestedOuterEndsFirst},
    {"frame-end-without-frame-begin", kRobustness,
     "frameEnd without frameBegin leaves the renderer a camera that reaches its own once",
     checkFrameEndWithoutBegin},
    {"frame-begin-twice", kRobustness,
     "frameBegin twice, then frameEnd: no camera that forwards to itself, none lost",
     checkFrameBeginTwice},
    {"frame-begin-again-under-another-instance", kRobustness,
     "frameBegin again while another instance is installed over it: no loop, no lost camera",
     checkFrameBeginAgainUnderAnother},
    {"frame-begin-again-under-another-instance-other-ends-first", kRobustness,
     "as frame-begin-again-under-another-instance, the other instance ending first",
     checkFrameBeginAgainUnderAnotherOtherEndsFirst},
    {"frame-after-outer-ended-first", kRobustness,
     "a frame after the outer frame ended first, when the instance's own camera may be active: "
     "no loop",
     checkFrameAfterOuterEndedFirst},
    {"frame-after-outer-ended-first-under-another-instance", kRobustness,
     "as frame-after-outer-ended-first, nested under another instance",
     checkFrameAfterOuterEndedFirstUnderAnother},
    {"frame-end-after-host-switched-camera", kRobustness,
     "the host makes another camera active mid-frame; after frameEnd the renderer has a camera "
     "that reaches one of the host's cameras once",
     checkFrameEndAfterHostSwitch},
};

// ---- Running the checks, each in a process of its own -----------------------
//
// The suite runs in the parent; each check runs in a child, which is the
// host program started again by the launcher it gives (the command line is
// the host program's own; the kit sees only the ChildTask). The child loads
// the library itself, runs one check and writes its result to the result
// channel, a pipe the parent reads as data: the child's standard output is
// moved to standard error before the library is loaded, so nothing the
// plug-in prints can be taken for a result or for the tool's own lines. The
// child writes where it is ("at load", "at call A.frameBegin", ...) before
// each step of loading and each call into the plug-in, so that a child that
// crashes, exits or hangs is reported with the call it died in.

constexpr char kLoadCheck[] = "library-loads";

// Library checks before the class checks, and the one after them.
struct LibraryCheck {
    const char* name;
    CheckLevel level;
    const char* description;
    std::string (*body)(PluginLibrary&);
};
// The position matters: runConformanceChecks takes entry 1 as the enumeration check that decides
// whether class checks run. An entry put in before it means changing that index too.
constexpr LibraryCheck kLibraryChecksFirst[] = {
    {"library-descriptor", kContract,
     "getLibDesc answers the same library descriptor on every call; its name and description "
     "are texts",
     checkLibraryDescriptor},
    {"descriptor-enumeration", kContract,
     "enumPluginDescs answers 1 and hands over the same non-null descriptors on every call",
     checkDescriptorEnumeration},
    {"descriptor-enumeration-null-receiver", kRobustness,
     "enumPluginDescs with a null receiver answers 1 and calls nothing",
     checkDescriptorEnumerationNullReceiver},
};
// Kept apart from the table above so that it comes after the class checks. It runs whatever their
// outcome, unless the load check failed.
constexpr LibraryCheck kLibraryCheckLast = {
    "library-unloads-and-loads-again", kContract,
    "a second handle finds the same getLibDesc; unloaded and loaded again, the library answers "
    "its name and makes an instance",
    checkLibraryReload};
constexpr char kLoadCheckDescription[] =
    "the library loads, getLibDesc answers a library descriptor, and it and its classes answer "
    "their names";

// A plug-in's text on one line of the result channel: at most `limit` bytes
// of it, escaped.
std::string printable(const char* text, std::size_t limit = 60) {
    // The text must not be null, as strlen reads it. The limit counts bytes before escaping, so
    // the result can be longer than 60 characters when some of them are escaped.
    return escapedText(std::string_view(text, std::min<std::size_t>(std::strlen(text), limit)));
}

// The library's own texts in a report: a longer description is cut here.
constexpr std::size_t kMaxDescriptionBytes = 300;

// A line break inside the text would end the line early, and the parent would read the remainder
// as a line of its own. The mark '-' with a text of "a", a line break and "b" becomes "result -a
// b".
std::string resultLine(char status, const std::string& text) {
    std::string line = text;
    for (char& c : line) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    return std::string(kResultLine) + status + line + "\n";
}

// Loads the library in this process, reporting each step. A refusal of the
// file itself (missing, not a library, no getLibDesc) is a HostError.
PluginLibrary loadReporting(const std::string& path) {
    reachStep("load");
    return PluginLibrary::load(path);
}

// The load check, also the probe of info, map and render: the library
// loads, getLibDesc answers a descriptor, and it and its classes answer their
// names. Writes one class line for each class.
std::string runLoadCheck(const std::string& path) {
    // The library is a local, released on return, before the caller writes the result line. A
    // crash while it is unloaded therefore leaves the child without a result and counts as a
    // failed load.
    PluginLibrary library = loadReporting(path);
    reachStep(kGetLibDescSymbol);
    PluginLibDesc* libDesc = library.entry()();
    require(libDesc != nullptr, "getLibDesc returned no library descriptor");
    reachStep("names");
    const char* libraryName = libDesc->getName();
    const char* description = libDesc->getDescription();
    CollectingReceiver receiver;
    libDesc->enumPluginDescs(&receiver);
    std::string classes;
    int count = 0;
    for (std::size_t i = 0; i < receiver.received.size(); ++i) {
        // Nulls are left out but keep their place in the count: with a null at 1, the classes are
        // 0 and 2. runNamedCheck looks the class up by the same index, so the gap must stay.
        PluginDesc* desc = receiver.received[i];
        if (desc == nullptr) {
            continue;
        }
        const char* n = desc->getName();
        // A class without a name is called by its index, such as "class2". The index, not this
        // name, selects the class later.
        const std::string name =
            n != nullptr && *n != '\0' ? printable(n) : "class" + std::to_string(i);
        classes += std::string(kClassLine) + std::to_string(i) + " " + name + "\n";
        ++count;
    }
    // The plug-in's last texts are fetched by now. What follows only formats and writes them, so a
    // later crash is not blamed on the names.
    reachStep("done");
    if (libraryName != nullptr) {
        classes += std::string(kNameLine) + printable(libraryName) + "\n";
    }
    if (description != nullptr) {
        classes += std::string(kAboutLine) + printable(description, kMaxDescriptionBytes) + "\n";
    }
    platform::writeResult(classes);
    // No class at all still passes here; the count of 0 and the missing class lines are dealt with
    // by the enumeration check and the class checks.
    return std::to_string(count) + " plug-in class" + (count == 1 ? "" : "es");
}

// Finds the body for a check's name and runs it on a library loaded for it alone. classIndex
// counts for class checks only; the others get -1, which is never looked at.
std::string runNamedCheck(const std::string& path, const std::string& check, int classIndex) {
    if (check == kLoadCheck) {
        return runLoadCheck(path);
    }
    PluginLibrary library = loadReporting(path);
    reachStep("check");
    for (const LibraryCheck& c : kLibraryChecksFirst) {
        if (check == c.name) {
            return c.body(library);
        }
    }
    if (check == kLibraryCheckLast.name) {
        return kLibraryCheckLast.body(library);
    }
    for (const ClassCheck& c : kClassChecks) {
        if (check != c.name) {
            continue;
        }
        // Descriptors are addresses in one process and cannot be sent from parent to child, so the
        // child enumerates anew and picks by index.
        const std::vector<PluginDesc*> classes = library.enumerate();
        // The sign is tested before the cast, since -1 turned into size_t would be huge. The null
        // test comes last because it needs a valid index.
        require(classIndex >= 0 && static_cast<std::size_t>(classIndex) < classes.size() &&
                    classes[static_cast<std::size_t>(classIndex)] != nullptr,
                "enumPluginDescs no longer hands over class " + std::to_string(classIndex));
        return c.body(classes[static_cast<std::size_t>(classIndex)]);
    }
    // Raised as a HostError and not as a failed check: a wrong name is the caller's mistake and
    // says nothing about the plug-in.
    throw HostError("unknown check '" + printable(check.c_str()) + "'");
}

// What the parent makes of one child's run.
struct ChildReport {
    bool completed = false;   // the child wrote a result and exited with 0
    bool notStarted = false;  // this host could not run the child: not the plug-in's fault
    char status = '-';        // '+', '-' or '!' when completed
    std::string text;         // the result's detail, or what happened
    // Index in the enumeration and name for display, in the order the child wrote them.
    std::vector<std::pair<int, std::string>> classes;
    LibraryIdentity identity;  // of the load check
    // Keeps this value for a child that could not be started too, so notStarted has to be tested
    // before it is relied on.
    CheckEnd end = CheckEnd::Completed;
    std::string errors;  // its standard error, when captured
};

constexpr char kCallStep[] = "call ";

std::string stepText(const std::string& step) {
    if (step == "load") {
        return "while the library was loaded (its load-time code ran)";
    }
    if (step == kGetLibDescSymbol) {
        return std::string("in ") + kGetLibDescSymbol;
    }
    if (step == "names") {
        return "while the library descriptor and its classes answered their names";
    }
    if (step == "check") {
        return "during the check, before its first call into the plug-in";
    }
    // rfind with position 0 tests for a prefix without searching further. "call A.frameBegin"
    // loses its first 5 characters and becomes "in A.frameBegin (the last call into the plug-in)".
    if (step.rfind(kCallStep, 0) == 0) {
        return "in " + step.substr(sizeof kCallStep - 1) + " (the last call into the plug-in)";
    }
    return "after the library had loaded";
}

// Runs one child to its end and reads its output line by line. Of several step lines or result
// lines the last one counts, and a line with an unknown prefix is skipped. How the process ended
// is judged after that, since a result alone does not prove that the child finished properly.
ChildReport runChild(const ChildLauncher& launcher, const std::string& path,
                     const std::string& check, int classIndex, unsigned timeoutSeconds,
                     platform::ChildErrors errors) {
    const platform::ChildOutcome outcome =
        launcher(ChildTask{path, check, classIndex}, timeoutSeconds, errors);

    ChildReport report;
    report.errors = outcome.errors;
    std::string step = "start";
    bool haveResult = false;
    std::size_t at = 0;
    while (at < outcome.output.size()) {
        std::size_t end = outcome.output.find('\n', at);
        // A child that died while writing can leave a last line without a line break; it is still
        // read, up to the end of the output.
        if (end == std::string::npos) {
            end = outcome.output.size();
        }
        const std::string line = outcome.output.substr(at, end - at);
        at = end + 1;
        if (line.rfind(kAtLine, 0) == 0) {
            step = line.substr(sizeof kAtLine - 1);
        } else if (line.rfind(kResultLine, 0) == 0 && line.size() > sizeof kResultLine - 1) {
            haveResult = true;
            report.status = line[sizeof kResultLine - 1];
            report.text = escapedText(line.substr(sizeof kResultLine));
        } else if (line.rfind(kClassLine, 0) == 0) {
            const std::string rest = line.substr(sizeof kClassLine - 1);
            const std::size_t space = rest.find(' ');
            const std::string digits = rest.substr(0, space);
            // At most eight digits are accepted, so the largest value is 99999999 and std::stoi
            // can neither overflow nor throw. "class 12 Lens" gives 12 and "Lens"; a line that
            // does not fit is dropped.
            if (space != std::string::npos && !digits.empty() &&
                digits.find_first_not_of("0123456789") == std::string::npos && digits.size() < 9) {
                report.classes.emplace_back(std::stoi(digits), escapedText(rest.substr(space + 1)));
            }
        } else if (line.rfind(kNameLine, 0) == 0) {
            report.identity.name = escapedText(line.substr(sizeof kNameLine - 1));
        } else if (line.rfind(kAboutLine, 0) == 0) {
            report.identity.description = escapedText(line.substr(sizeof kAboutLine - 1));
        }
    }
    // All three are needed. A plug-in that calls exit(0) itself leaves no result, and a child that
    // crashes after its result line did not end cleanly.
    if (outcome.end == platform::ChildOutcome::End::Exited && outcome.code == 0 && haveResult) {
        report.completed = true;
        return report;
    }
    report.text = platform::describeEnd(outcome, timeoutSeconds);
    switch (outcome.end) {
        case platform::ChildOutcome::End::NotStarted:
            // Returns without a step or an end of its own, because no plug-in code ran that could
            // be blamed.
            report.notStarted = true;
            return report;
        case platform::ChildOutcome::End::Signalled:
            report.end = CheckEnd::Crashed;
            break;
        case platform::ChildOutcome::End::TimedOut:
            report.end = CheckEnd::TimedOut;
            break;
        case platform::ChildOutcome::End::Exited:
            report.end = CheckEnd::Exited;
            break;
    }
    // The step is of no use once a result has arrived, as the trouble came after the last call
    // that was named.
    report.text += std::string(" ") + (haveResult ? "after it gave its result" : stepText(step));
    if (outcome.refusedLines > 0) {
        report.text += "; " + std::to_string(outcome.refusedLines) +
                       " lines on its result channel without the check's token were ignored";
    }
    return report;
}

}  // namespace

// Never returns. The exit code is 0 for a failed check as well, because the parent takes any other
// code as a child that broke down; pass, failure and refusal travel in the mark '+', '-' or '!'
// alone.
void runCheckInThisProcess(const std::string& pluginPath, const std::string& check,
                           int classIndex) {
    // Has to come before the library is loaded, since load-time code of a plug-in may already
    // print.
    platform::claimResultChannel();
    std::string result;
    try {
        // By the time a handler runs, the check's instances and the library have been destroyed by
        // unwinding. Only the text in the exception is left, which is why CheckFailed carries a
        // string of its own.
        result = resultLine('+', runNamedCheck(pluginPath, check, classIndex));
    } catch (const CheckFailed& failed) {
        // CheckFailed is not derived from std::exception, so it needs this handler to keep its
        // reason. HostError is caught ahead of std::exception to give a refusal its own mark.
        result = resultLine('-', failed.reason);
    } catch (const HostError& refused) {
        result = resultLine('!', refused.what());
    } catch (const std::exception& e) {
        result = resultLine('-', std::string("raised an error: ") + e.what());
    } catch (...) {
        result = resultLine('-', "raised an unknown error");
    }
    platform::writeResult(result);
    // No exit handlers: a check may leave the plug-in in any state, and its
    // static objects' destructors are not what this check is about.
    std::fflush(stderr);
    std::_Exit(0);
}

namespace {

// The steady clock is used because it never jumps when the system time is set.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// Lists the checks in the order a run takes them: load, the first library checks, the class
// checks, the last library check. Names are plain, without the class prefix that a library of
// several classes gets in its results.
std::vector<CheckInfo> conformanceChecks() {
    std::vector<CheckInfo> checks = {{kLoadCheck, CheckLevel::Contract, kLoadCheckDescription}};
    for (const LibraryCheck& c : kLibraryChecksFirst) {
        checks.push_back({c.name, c.level, c.description});
    }
    for (const ClassCheck& c : kClassChecks) {
        checks.push_back({c.name, c.level, c.description});
    }
    checks.push_back(
        {kLibraryCheckLast.name, kLibraryCheckLast.level, kLibraryCheckLast.description});
    return checks;
}

std::vector<std::string> conformanceCheckNames() {
    std::vector<std::string> names;
    for (const CheckInfo& c : conformanceChecks()) {
        names.push_back(c.name);
    }
    return names;
}

// The load check runs first whatever was selected, because the class list and the identity come
// from it. Throws HostError when the children cannot be run or the file is refused as a library;
// any other trouble becomes a failed result. `identity` may be null and is written only when the
// load check passed.
std::vector<CheckResult> runConformanceChecks(const std::string& pluginPath,
                                              const ConformanceRun& run,
                                              LibraryIdentity* identity) {
    const std::vector<CheckInfo> checks = conformanceChecks();
    // Expects plain check names. One found in no table counts as Contract, so it is not dropped
    // from a run that is not strict.
    const auto levelOf = [&checks](const std::string& name) {
        for (const CheckInfo& c : checks) {
            if (c.name == name) {
                return c.level;
            }
        }
        return CheckLevel::Contract;
    };
    // A robustness check runs in a strict run alone.
    const auto selected = [&](const std::string& name) {
        // The strictness test stands first: run.selected is not even asked about a robustness
        // check in an ordinary run, and cannot bring one back.
        return (run.strict || levelOf(name) == CheckLevel::Contract) &&
               (!run.selected || run.selected(name));
    };
    std::vector<CheckResult> results;
    // Skipped class checks are listed once under their plain names with no class, however many
    // classes there are. Checks that were not selected do not appear at all.
    const auto skipAll = [&](const std::vector<std::string>& names, const std::string& why) {
        for (const std::string& name : names) {
            if (selected(name)) {
                results.push_back({name, CheckStatus::Skipped, why, {}, 0.0, levelOf(name)});
            }
        }
    };
    std::vector<std::string> classCheckNames;
    for (const ClassCheck& c : kClassChecks) {
        classCheckNames.emplace_back(c.name);
    }

    const platform::ChildErrors errors =
        run.captureOutput ? platform::ChildErrors::Captured : platform::ChildErrors::Shown;
    const auto loadStart = std::chrono::steady_clock::now();
    const ChildReport load =
        runChild(run.launcher, pluginPath, kLoadCheck, -1, run.timeoutSeconds, errors);
    const double loadSeconds = secondsSince(loadStart);
    const auto loadResult = [&](CheckStatus status) {
        CheckResult r{kLoadCheck, status, load.text, {}, loadSeconds, CheckLevel::Contract};
        r.end = load.end;
        r.output = load.errors;
        return r;
    };
    // Tested before the status, which still holds its starting value '-' when no child ran and
    // would look like a failure of the plug-in.
    if (load.notStarted) {
        throw HostError("cannot run the checks: " + load.text);
    }
    if (load.completed && load.status == '!') {
        // The file itself is refused: bad input, as for every command.
        throw HostError(load.text);
    }
    if (!load.completed || load.status != '+') {
        // Shown even when left out: it is why nothing else ran.
        results.push_back(loadResult(CheckStatus::Failed));
        std::vector<std::string> rest;
        for (const LibraryCheck& c : kLibraryChecksFirst) {
            rest.emplace_back(c.name);
        }
        rest.insert(rest.end(), classCheckNames.begin(), classCheckNames.end());
        rest.emplace_back(kLibraryCheckLast.name);
        skipAll(rest, std::string(kLoadCheck) + " failed");
        return results;
    }
    if (identity != nullptr) {
        *identity = load.identity;
    }
    if (selected(kLoadCheck)) {
        results.push_back(loadResult(CheckStatus::Passed));
    }

    // Answers whether the check passed; a check left out counts as passed
    // for the ones after it, which then find out for themselves.
    const auto runOne = [&](const std::string& shownName, const std::string& check, int classIndex,
                            const std::string& className) {
        if (!selected(check)) {
            // Only the outcome of the enumeration check is used afterwards. Were false returned
            // here, leaving that check out would also skip every class check.
            return true;
        }
        const auto start = std::chrono::steady_clock::now();
        const ChildReport r =
            runChild(run.launcher, pluginPath, check, classIndex, run.timeoutSeconds, errors);
        if (r.notStarted) {
            throw HostError("cannot run the check '" + shownName + "': " + r.text);
        }
        // A '!' from one of these children counts as a failure of the check and does not end the
        // run, unlike a refusal in the load check.
        const bool passed = r.completed && r.status == '+';
        results.push_back({shownName, passed ? CheckStatus::Passed : CheckStatus::Failed, r.text,
                           className, secondsSince(start), levelOf(check), r.end, r.errors});
        return passed;
    };
    // The class checks need the enumeration of the plain contract.
    constexpr const char* kEnumerationCheck = kLibraryChecksFirst[1].name;
    bool enumerated = true;
    for (const LibraryCheck& c : kLibraryChecksFirst) {
        const bool passed = runOne(c.name, c.name, -1, {});
        if (std::strcmp(c.name, kEnumerationCheck) == 0) {
            enumerated = passed;
        }
    }
    // The class list is empty when the library handed over nothing or only nulls, and then there
    // is no index to run a class check on.
    if (!enumerated || load.classes.empty()) {
        skipAll(classCheckNames, std::string(kEnumerationCheck) + " failed");
    } else {
        for (const auto& [index, name] : load.classes) {
            // One class: plain check names. Several: each name says which class.
            const std::string prefix = load.classes.size() > 1 ? name + "." : std::string{};
            for (const ClassCheck& c : kClassChecks) {
                // The answer is dropped on purpose of the order: one failed class check does not
                // stop the ones after it, as each has its own process.
                runOne(prefix + c.name, c.name, index, name);
            }
        }
    }
    runOne(kLibraryCheckLast.name, kLibraryCheckLast.name, -1, {});
    return results;
}

// Returns quietly if the library passed the load check in a child, and throws HostError otherwise.
// The caller can thus learn that a library crashes on loading without loading it into its own
// process.
void probeLibrary(const std::string& pluginPath, const ChildLauncher& launcher,
                  unsigned timeoutSeconds) {
    // The probe's own words (a sanitizer's report, a plug-in's printing) are
    // left out: the command's one line says what happened.
    const ChildReport probe = runChild(launcher, pluginPath, kLoadCheck, -1, timeoutSeconds,
                                       platform::ChildErrors::Discarded);
    if (probe.completed && probe.status == '+') {
        return;
    }
    if (probe.notStarted) {
        throw HostError("cannot check plug-in '" + pluginPath +
                        "' before loading it: " + probe.text);
    }
    if (probe.completed && probe.status == '!') {
        throw HostError(probe.text);
    }
    // Two cases end here. A child that finished with '-' gives "plug-in 'x' is not usable: " and
    // the reason; one that crashed, exited or hung gives the account of its end directly after the
    // path.
    throw HostError("plug-in '" + pluginPath + "' " + (probe.completed ? "is not usable: " : "") +
                    probe.text);
}

}  // namespace hostkit
