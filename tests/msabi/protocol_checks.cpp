// What a renderer meets from getLibDesc to deletePlugin, through the
// interface tables alone.

#include <string.h>

#include "host_api/plugin.h"
#include "host_api/zolmi_parameters.h"
#include "host_api/zolmi_renderer.h"
#include "tests/msabi/harness.h"

namespace msabi {

namespace {

// These expected texts and ids are written out here instead of being taken from the plug-in, so a
// changed name or id in the library shows up as a failed check.
constexpr char kName[] = "CameraFilmTransform";
constexpr char kDescription[] = "Camera film transform plugin for Zolmi";
constexpr PluginId kPluginId = 2010042200;              // 0x77CECF58
constexpr InterfaceId kHostBoundId = 2004287487;        // 0x7776FFFF
constexpr InterfaceId kSecondSupportedId = 2004287504;  // 0x77770010

// A null text counts as a mismatch, so a descriptor that answers null fails its check instead of
// sending a null pointer into strcmp.
bool sameText(const char* text, const char* expected) {
    return text != nullptr && strcmp(text, expected) == 0;
}

const char* shown(const char* text) {
    return text != nullptr ? text : "(null)";
}

// The schema as the host must see it once the descriptor is registered.
struct ExpectedParameter {
    const char* name;
    ZUtils::ZolmiParameterKind kind;
    // Both defaults are compared for each row whatever its kind, so a Float row also expects false
    // and the Bool row also expects 0.0F.
    float defaultFloat;
    bool defaultBool;
    const char* description;
};

// Row order is part of the contract: checkRegisteredSchema compares row i with parameterAt(i), so
// the same parameters in another order would fail.
constexpr ExpectedParameter kSchema[] = {
    {"prescale", ZUtils::ZolmiParameterKind::Float, 1.0F, false,
     "The prescale that will be applied to the camera"},
    {"postscale", ZUtils::ZolmiParameterKind::Float, 1.0F, false,
     "The postScale that will be applied to the camera"},
    {"transx", ZUtils::ZolmiParameterKind::Float, 0.0F, false,
     "The normalized translation along x axis that will be applied to the camera"},
    {"transy", ZUtils::ZolmiParameterKind::Float, 0.0F, false,
     "The normalized translation along y axis that will be applied to the camera"},
    {"pivotx", ZUtils::ZolmiParameterKind::Float, 0.0F, false, "The rotation pivot x coordinate"},
    {"pivoty", ZUtils::ZolmiParameterKind::Float, 0.0F, false, "The rotation pivot y coordinate"},
    {"rotation", ZUtils::ZolmiParameterKind::Float, 0.0F, false,
     "The rotation around the pivot that will be applied to the camera"},
    {"rot_before_trans", ZUtils::ZolmiParameterKind::Bool, 0.0F, true,
     "If true, the rotation will be applied before the translation"},
};

// Answers true only when setParameter answers exactly 1. The parameter object is a local that ends
// with this call, yet checkInstanceAndFrame reads the value back later, so the plug-in has to keep
// the value and not the address.
bool setFloat(ZUtils::ZolmiPluginInterface* iface, const char* name, float value) {
    ZUtils::ZolmiPluginParameter parameter = ZUtils::ZolmiPluginParameter::makeFloat(name, value);
    return iface->setParameter(&parameter) == 1;
}

// Drives one whole frame against host records that live on this stack. The caller must already
// have set transx to 0.5 and transy to 0.25 and left the other parameters at their defaults,
// because the expected coordinates below depend on that.
void checkFrame(ZUtils::ZolmiPluginInterface* iface) {
    RecordingCamera renderCamera;
    ZUtils::ViewRecord view{&renderCamera};
    ZUtils::FrameRecord frame{640, 480};
    ZUtils::ZolmiRenderer renderer{&view, &frame, 0, nullptr};

    iface->frameBegin(&renderer);
    // The camera noted at frame start must still be the renderer's own. That shows the host's work
    // ran before the plug-in swapped the active camera, not merely at some point during
    // frameBegin.
    check(renderer.framesBegun == 1 && renderer.cameraAtFrameBegin == &renderCamera,
          "frameBegin ran the host's own frame-start work first (frames %llu)",
          static_cast<unsigned long long>(renderer.framesBegun));
    // Read only after frameBegin, since until then the view still holds the renderer's camera.
    ZUtils::ZolmiCamera* camera = view.activeCamera;
    check(camera != nullptr && camera != &renderCamera,
          "frameBegin installed the plug-in's camera as the active camera");
    // A failed check does not stop the function, so this return keeps the calls below from going
    // through a null pointer or straight into the recorder, where they would prove nothing about
    // the plug-in.
    if (camera == nullptr || camera == &renderCamera) {
        return;
    }

    // One point of the reference table: translation (0.5, 0.25) on 640 x 480
    // takes (100, 50) to (260, -30). The other arguments pass bit for bit.
    const int32_t rayResult = camera->computeRay(100.0, 50.0, 0x0123456789ABCDEFULL, 1, 2, 3, 4, 5,
                                                 0x80000000U, 0xFFFFFFFFU);
    // The seven values differ from one another, so two swapped arguments are noticed. The last two
    // have their top bit set, so a narrowed or altered 32-bit value would be noticed as well.
    const uint32_t expectedArgs[7] = {1, 2, 3, 4, 5, 0x80000000U, 0xFFFFFFFFU};
    check(rayResult == RecordingCamera::kRayResult && renderCamera.rayCalls == 1,
          "computeRay forwarded once and passed the result back (%d)", rayResult);
    // The point moves by +160 in x and -80 in y. These are 0.5 and 0.25 times 320, half the frame
    // width of 640, with the sign turned for y. All of these numbers are exact in a double, so ==
    // is a fair comparison, and %a prints any difference without rounding.
    check(renderCamera.rayX == 260.0 && renderCamera.rayY == -30.0,
          "computeRay mapped (100, 50) to (%a, %a); expected (260, -30)", renderCamera.rayX,
          renderCamera.rayY);
    // The memcmp covers 28 bytes, seven 32-bit values in their order, so one argument in the wrong
    // place is enough to fail it.
    check(renderCamera.rayContext == 0x0123456789ABCDEFULL &&
              memcmp(renderCamera.rayArgs, expectedArgs, sizeof expectedArgs) == 0,
          "computeRay passed the 64-bit value and the seven 32-bit values through unchanged");

    // The bundle's count of 3 has to match the length of both arrays. Every entry is the point
    // already used for computeRay, so a single expected pair serves them all.
    ZUtils::PointBundle bundle{3};
    const double xs[3] = {100.0, 100.0, 100.0};
    const double ys[3] = {50.0, 50.0, 50.0};
    const int32_t raysResult = camera->computeRays(&bundle, xs, ys, 0xA5A5A5A5U, 7, true);
    check(raysResult == RecordingCamera::kRaysResult && renderCamera.raysCalls == 1,
          "computeRays forwarded once and passed the result back (%d)", raysResult);
    // The coordinate pointers are only compared here, never read through. The loop below takes the
    // values from the recorder's copies, so the check does not need the plug-in's buffers to
    // outlive the call.
    check(renderCamera.raysBundle == &bundle && renderCamera.raysXs != xs &&
              renderCamera.raysYs != ys && renderCamera.raysA == 0xA5A5A5A5U &&
              renderCamera.raysB == 7 && renderCamera.raysFlag,
          "computeRays passed the same bundle, its own coordinate buffers and a, b, flag");
    // The results are gathered into one flag so that the three points give one check and one
    // message.
    bool allMapped = true;
    for (int i = 0; i < 3; ++i) {
        allMapped =
            allMapped && renderCamera.raysXsCopy[i] == 260.0 && renderCamera.raysYsCopy[i] == -30.0;
    }
    check(allMapped, "computeRays mapped every point of an odd bundle to (260, -30)");

    // The forwarded operations, and the two the camera answers itself.
    check(camera->queryA() == RecordingCamera::kQueryAResult && renderCamera.queryACalls == 1,
          "queryA forwarded with its result");
    // The left side of && runs first, so the call count is read after queryB has had its chance to
    // forward.
    check(camera->queryB(1, 2, 3) == 0 && renderCamera.queryBCalls == 0,
          "queryB answered 0 without asking the renderer's camera");
    const ZUtils::CameraPair pair{0x11223344U, 0xDEADBEEFU};
    const ZUtils::CameraPair mapped = camera->mapPair(pair);
    // Compares addresses, so a plug-in that forwarded an equal copy of the pair would fail. This
    // is why the argument is a named local.
    check(renderCamera.mapPairCalls == 1 && renderCamera.mapPairArgument == &pair,
          "mapPair forwarded the same reference");
    // The recorder answers with the halves crossed and changed: first is ~0xDEADBEEF = 0x21524110
    // and second is 0x11223344 + 0x01010101 = 0x12233445. Handing back the argument itself, or the
    // two halves exchanged, cannot pass.
    check(mapped.first == ~0xDEADBEEFU && mapped.second == 0x11223344U + 0x01010101U,
          "mapPair passed the renderer's pair back by value (%08x %08x)", mapped.first,
          mapped.second);
    // The values run from 0xA to 0xD in the order of the recorder's indexes 0 to 3, so the loop
    // can expect 0xA + i. A notification that reached the wrong operation would leave one count at
    // 0 or a wrong value.
    camera->notifyA(0xA);
    camera->notifyB(0xB);
    camera->notifyC(0xC);
    camera->notifyD(0xD);
    bool notified = true;
    for (int i = 0; i < 4; ++i) {
        notified = notified && renderCamera.notifyCalls[i] == 1 &&
                   renderCamera.notifyValues[i] == static_cast<uint32_t>(0xA + i);
    }
    check(notified, "notifyA to notifyD forwarded once each with their values");
    const ZUtils::CameraTriple triple = camera->getTriple();
    check(triple.a == 1.0F && triple.b == 1.0F && triple.c == 1.0F && renderCamera.tripleCalls == 0,
          "getTriple answered (1, 1, 1) by value without asking the renderer's camera (%g %g %g)",
          static_cast<double>(triple.a), static_cast<double>(triple.b),
          static_cast<double>(triple.c));

    // Comes after the last call through the plug-in's camera and while view, frame and renderer
    // still exist, as all three end with this function.
    iface->frameEnd(&renderer);
    check(view.activeCamera == &renderCamera, "frameEnd restored the very camera pointer");
}

// The function in entry `slot` of the table of `object`, called as a host
// compiled against the headers calls it: on the Microsoft ABI a virtual
// destructor fills one entry, so the headers' slot numbers (each table's
// Slots) are the entries themselves. On x64 a member function takes `this`
// as its first argument, as a plain function would.
template <class Function>
Function tableEntry(const void* object, int slot) {
    // An object with virtual functions begins with the pointer to its table, which is copied out
    // bytewise to avoid reading the object through an unrelated type. The parameter is a void
    // pointer, so no base adjustment happens here: the caller must pass a pointer to the very base
    // whose table it wants.
    void* const* table = nullptr;
    memcpy(&table, object, sizeof table);
    Function function = nullptr;
    // Entries are pointer-sized, so on x64 slot 3 lies 24 bytes into the table. Copying the bytes
    // avoids a cast between object and function pointers, but nothing checks that Function matches
    // the entry; a wrong type or slot calls the wrong code.
    memcpy(&function, &table[slot], sizeof function);
    return function;
}

}  // namespace

// Only asks questions of the two descriptors: it registers nothing and makes no instance, so it
// leaves no state for the other checks.
void checkLibraryAndDescriptor(const LoadedPlugin& plugin) {
    PluginLibDesc* lib = plugin.lib;
    PluginDesc* desc = plugin.desc;
    check(sameText(lib->getName(), kName), "library name '%s'", shown(lib->getName()));
    check(sameText(lib->getDescription(), kDescription), "library description '%s'",
          shown(lib->getDescription()));
    // With no receiver to hand descriptors to, the call must still answer 1.
    check(lib->enumPluginDescs(nullptr) == 1, "enumPluginDescs(null) answers 1");
    check(lib->getInterface(kHostBoundId) == nullptr, "the library descriptor has no interfaces");
    check(sameText(desc->getName(), kName), "class name '%s'", shown(desc->getName()));
    check(desc->getPluginID() == kPluginId, "plug-in id %llu",
          static_cast<unsigned long long>(desc->getPluginID()));
    check(desc->supportsInterface(kHostBoundId) == 1 &&
              desc->supportsInterface(kSecondSupportedId) == 1,
          "the class supports interfaces 2004287487 and 2004287504");
    // The first id is 0x17776FFFF. Cut to 32 bits it becomes 0x7776FFFF, which is supported, so a
    // comparison over the low half alone would wrongly answer 1.
    check(desc->supportsInterface(kHostBoundId | (1ULL << 32)) == 0 &&
              desc->supportsInterface(0) == 0,
          "the class supports no other id, compared over 64 bits");
    check(desc->queryExtra() == nullptr, "queryExtra answers null");
}

// Expects a host with nothing registered, since it looks for a count of exactly 1 with this
// descriptor at index 0. It leaves the registration in place, and checkInstanceAndFrame needs that
// on the same host.
void checkRegisteredSchema(const LoadedPlugin& plugin, ZUtils::ZolmiPluginHost& host) {
    plugin.desc->registerDesc(&host);
    check(host.descCount() == 1 && host.descAt(0) == plugin.desc,
          "registerDesc registered the descriptor with the host");
    const ZUtils::ZolmiParameterListDesc* schema = host.schemaFor(plugin.desc);
    // check hands back its condition, so a failure is reported and also ends the function before
    // the null schema is used.
    if (!check(schema != nullptr, "registerDesc handed the schema to the host")) {
        return;
    }
    const int32_t count = schema->parameterCount();
    check(count == 8, "the schema has %d parameters; expected 8", count);
    // The second bound keeps i inside kSchema if the plug-in registers more than eight parameters.
    // The wrong count has been reported above, and the rows both sides have are still compared.
    for (int32_t i = 0; i < count && i < 8; ++i) {
        const ZUtils::ZolmiParameterInfo* info = schema->parameterAt(i);
        const ExpectedParameter& expected = kSchema[i];
        // The null test stands first so that the rest of the chain never reads through a missing
        // entry, and the message repeats it for the same reason.
        check(info != nullptr && sameText(info->name, expected.name) &&
                  info->kind == expected.kind && info->defaultFloat == expected.defaultFloat &&
                  info->defaultBool == expected.defaultBool && info->flags == -1 &&
                  sameText(info->description, expected.description) && info->extra == nullptr,
              "parameter %d is '%s' with its kind, default, -1, description and null text as "
              "registered (got '%s')",
              i + 1, expected.name, info != nullptr ? shown(info->name) : "(none)");
    }
}

// Follows an instance from newPlugin to its deletion, once through the interface side and once
// through the descriptor. Without a schema registered for this host it returns silently, so
// checkRegisteredSchema has to run first.
void checkInstanceAndFrame(const LoadedPlugin& plugin, ZUtils::ZolmiPluginHost& host) {
    const ZUtils::ZolmiParameterListDesc* schema = host.schemaFor(plugin.desc);
    if (schema == nullptr) {
        return;
    }
    // Later counts are compared with this starting value rather than with 0, so lists that are
    // already alive do not disturb the result.
    const int32_t listsBefore = schema->liveListCount();
    Plugin* instance = plugin.desc->newPlugin(nullptr);
    if (!check(instance != nullptr, "newPlugin made an instance")) {
        return;
    }
    check(schema->liveListCount() == listsBefore + 1, "the instance holds one parameter list");
    check(instance->getPluginDesc() == plugin.desc, "the instance answers its descriptor");
    instance->setPluginName("film transform, first instance");

    ZUtils::ZolmiPluginInterface* iface = hostBoundInterface(instance);
    // Without the interface nothing below can run, so the instance is given back through its
    // descriptor before leaving.
    if (!check(iface != nullptr, "the instance answers the host-bound interface id")) {
        plugin.desc->deletePlugin(instance);
        return;
    }
    check(iface->getInterfaceID() == kHostBoundId &&
              sameText(iface->getInterfaceName(), "EXT_ZOLMI_PLUGIN"),
          "the interface reports id 2004287487 and type 'EXT_ZOLMI_PLUGIN'");
    // getPlugin must lead back from the interface side to the same object that newPlugin returned.
    check(iface->getPlugin() == instance, "the interface's getPlugin is the instance");
    check(instance->getInterface(kHostBoundId | (1ULL << 32)) == nullptr,
          "an id with a nonzero high word finds no interface");

    // Read before anything is set, so 1.0 must be the schema's default for prescale.
    const ZUtils::ZolmiPluginParameter* prescale = iface->getParameter("prescale");
    check(prescale != nullptr && prescale->floatValue() == 1.0F, "getParameter reads the default");
    // These are the two values that the expected point in checkFrame relies on.
    check(setFloat(iface, "transx", 0.5F) && setFloat(iface, "transy", 0.25F),
          "setParameter takes transx and transy");
    // The name is misspelt on purpose: the schema has "rotation", and correcting it here would
    // turn the refusal into a success.
    check(!setFloat(iface, "rotaton", 1.0F), "setParameter refuses an unknown name");
    const ZUtils::ZolmiPluginParameter* transx = iface->getParameter("transx");
    check(transx != nullptr && transx->floatValue() == 0.5F, "getParameter reads a value set");

    checkFrame(iface);

    // Deleting through the interface side takes its one destructor slot,
    // which destroys and frees the whole instance once.
    delete static_cast<PluginInterface*>(iface);
    // Both instance and iface are dangling from here on. The count must return exactly to its
    // start: one higher means the list was kept, one lower that it was given back twice.
    check(schema->liveListCount() == listsBefore,
          "deleting through the interface side gave the parameter list back once");

    // And through the descriptor, from the Plugin side.
    Plugin* second = plugin.desc->newPlugin(nullptr);
    if (check(second != nullptr, "newPlugin made a second instance")) {
        plugin.desc->deletePlugin(second);
        check(schema->liveListCount() == listsBefore, "deletePlugin gave the parameter list back");
    }
}

// Every operation that answers a scalar or a pointer, called by the slot
// number the host ABI headers give it rather than by name.
void checkSlotNumbers(const LoadedPlugin& plugin) {
    using LibText = const char* (*)(PluginLibDesc*);
    // The object is passed twice, first to find its table and then as the explicit this argument.
    // Plain function types fit here because the answers are scalars or pointers; a member function
    // that returns a class by value also takes a hidden result pointer in this ABI.
    check(sameText(tableEntry<LibText>(plugin.lib, PluginLibDesc::Slots::getName)(plugin.lib),
                   kName) &&
              sameText(
                  tableEntry<LibText>(plugin.lib, PluginLibDesc::Slots::getDescription)(plugin.lib),
                  kDescription),
          "the library descriptor's getName and getDescription sit in their numbered slots");
    PluginDesc* desc = plugin.desc;
    using DescId = PluginId (*)(PluginDesc*);
    using DescSupports = int32_t (*)(PluginDesc*, InterfaceId);
    using DescText = const char* (*)(PluginDesc*);
    using DescExtra = void* (*)(PluginDesc*);
    check(tableEntry<DescId>(desc, PluginDesc::Slots::getPluginID)(desc) == kPluginId &&
              tableEntry<DescSupports>(desc, PluginDesc::Slots::supportsInterface)(
                  desc, kHostBoundId) == 1 &&
              sameText(tableEntry<DescText>(desc, PluginDesc::Slots::getName)(desc), kName) &&
              tableEntry<DescExtra>(desc, PluginDesc::Slots::queryExtra)(desc) == nullptr,
          "the descriptor's getPluginID, supportsInterface, getName and queryExtra sit in their "
          "numbered slots");
    Plugin* instance = desc->newPlugin(nullptr);
    if (!check(instance != nullptr, "newPlugin made an instance for the slot checks")) {
        return;
    }
    using Lookup = PluginInterface* (*)(Plugin*, InterfaceId);
    using InstanceDesc = PluginDesc* (*)(Plugin*);
    // The two slot numbers come from different classes, PluginBase and Plugin, but index one
    // table, because the derived class continues the table of its first base.
    PluginInterface* found =
        tableEntry<Lookup>(instance, PluginBase::Slots::getInterface)(instance, kHostBoundId);
    // The address found by slot must equal the one found by the helper, so a table entry that
    // answers some other non-null pointer still fails.
    check(found != nullptr && found == hostBoundInterface(instance) &&
              tableEntry<InstanceDesc>(instance, Plugin::Slots::getPluginDesc)(instance) == desc,
          "the instance's getInterface and getPluginDesc sit in their numbered slots");
    // tableEntry reads through its argument, so a null interface has to stop here. The table used
    // is the one at the interface's own address, not the instance's.
    if (found != nullptr) {
        using IfaceId = InterfaceId (*)(PluginInterface*);
        using IfaceText = const char* (*)(PluginInterface*);
        using IfacePlugin = PluginBase* (*)(PluginInterface*);
        check(tableEntry<IfaceId>(found, PluginInterface::Slots::getInterfaceID)(found) ==
                      kHostBoundId &&
                  sameText(
                      tableEntry<IfaceText>(found, PluginInterface::Slots::getInterfaceName)(found),
                      ZUtils::kZolmiPluginInterfaceName) &&
                  tableEntry<IfacePlugin>(found, PluginInterface::Slots::getPlugin)(found) ==
                      instance,
              "the host-bound interface's getInterfaceID, getInterfaceName and getPlugin sit in "
              "their numbered slots");
    }
    // Stands outside the block above so that the instance is freed even when no interface was
    // found.
    desc->deletePlugin(instance);
}

}  // namespace msabi
