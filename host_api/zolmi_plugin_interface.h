#pragma once

#include <cstdint>

#include "host_api/plugin_base.h"
#include "host_api/zolmi_api.h"

namespace ZUtils {

class ZolmiParameterList;
class ZolmiPluginDesc;
class ZolmiPluginParameter;
struct ZolmiRenderer;

// The id of the host-bound interface; the high 32 bits are zero. A host asks
// an instance for it with getInterface and treats what it gets as a
// ZolmiPluginInterface: the id is the only promise of that type.
inline constexpr InterfaceId kZolmiPluginInterfaceId = 2004287487;  // 0x7776FFFF
// Its type string, answered by getInterfaceName.
inline constexpr char kZolmiPluginInterfaceName[] = "EXT_ZOLMI_PLUGIN";

// The interface through which the host sets and reads an instance's
// parameters and tells it that a frame begins or ends. It owns the
// instance's parameter list, made from its descriptor's schema. It belongs to
// the instance and lives as long as it; the host never deletes it. One
// caller at a time: no call here overlaps another call on the same instance.
//
// The frame protocol, as the host follows it (the host's order):
// - For each frame the host calls frameBegin with the frame's renderer, lets
//   the renderer take its rays from the view record's active camera, then
//   calls frameEnd with the same renderer. For one renderer, frameBegin and
//   frameEnd of an instance alternate, starting with frameBegin.
// - The renderer and its two records stay valid from frameBegin to the
//   matching frameEnd, and so does the camera active at frameBegin, which
//   may be null.
// - Several instances may take turns on one renderer, nested: each
//   frameBegin puts the instance's camera in front of the camera active at
//   that moment, and an instance that began while another one's frame runs
//   ends its frame first.
// - Between an instance's frameBegin and its frameEnd, only the frame calls
//   of instances nested inside change the renderer's active camera; the
//   host itself does not.
// - Neither frame call nor setParameter overlaps the renderer's ray
//   requests on the same renderer; plug-ins change the records, their
//   camera's setup and the bound parameter cells with plain writes.
//
// Outside the host's order are: frameEnd without frameBegin, frameBegin
// twice without frameEnd, an instance that ends its frame while one that
// began after it still runs (the outer frame ending first), the frames that
// follow such an ending, and a host that makes another camera active itself
// between frameBegin and frameEnd. These are the host's mistakes. What a
// plug-in does then is its own choice, with one rule: after every call the
// renderer has a camera, never null in place of a camera it had, and never
// one that forwards to itself, so that a ray still reaches one of the host's
// cameras exactly once. The validator checks this rule only with --strict;
// a plug-in that keeps to the host's order passes without it.
class ZolmiPluginInterface : public PluginInterface {
public:
    // Makes the parameter list from `desc`'s schema; none without a
    // descriptor or schema.
    explicit ZolmiPluginInterface(ZolmiPluginDesc* desc);
    // Gives the parameter list back to the descriptor's schema.
    ~ZolmiPluginInterface() override;

    InterfaceId getInterfaceID() override;    // kZolmiPluginInterfaceId
    PluginBase* getPlugin() override = 0;     // the instance
    const char* getInterfaceName() override;  // kZolmiPluginInterfaceName
    // Host notifications that carry nothing for this layer; they do nothing.
    virtual void hostNotifyA(void* arg);
    virtual void hostNotifyB(void* arg);
    // A frame of `renderer` (never null) begins. The host's own frame-start
    // work runs first: the host library defines and exports this class's
    // frameBegin, every plug-in imports it by name, and a plug-in that
    // replaces frameBegin calls it before its own work, while the renderer's
    // camera of the moment is still active. The plug-in may then take the
    // active camera and make a camera of its own the active camera, which
    // the renderer calls for the frame's rays from any number of threads
    // (host_api/zolmi_camera.h). It keeps no pointer to the renderer past
    // frameEnd.
    ZOLMI_API virtual void frameBegin(ZolmiRenderer* renderer);
    // The frame of `renderer` ends. A plug-in that took the active camera at
    // the matching frameBegin makes that camera the active camera again. In
    // the host's order the camera active at this moment is the one this
    // instance installed. Does nothing here.
    virtual void frameEnd(ZolmiRenderer* renderer);
    // Stores the value of `param` (the caller's; read during the call
    // alone) and answers the list's setParameter: 1, or 0 when its name is
    // unknown or its kind not the parameter's (nothing is stored then); 0
    // without a list. Called between frames. A null `param` is outside the
    // contract; a robust plug-in answers 0 (checked only with --strict).
    virtual std::int32_t setParameter(ZolmiPluginParameter* param);
    // The list's own parameter object for `name`, holding the current value,
    // owned by the list and valid until the instance is deleted; null for an
    // unknown name or without a list.
    virtual ZolmiPluginParameter* getParameter(const char* name);

    ZolmiPluginDesc* descriptor() const { return pluginDesc; }
    ZolmiParameterList* parameterList() const { return paramList; }

    // The slots of this table: PluginInterface's, then these. In an instance
    // that is a Plugin first and this interface second (ZolmiPlugin), the
    // interface side begins right behind the Plugin part, with a table of
    // its own.
    struct Slots {
        enum : int {
            hostNotifyA = PluginInterface::Slots::count,
            hostNotifyB,
            frameBegin,
            frameEnd,
            setParameter,
            getParameter,
            count
        };
    };

private:
    ZolmiPluginDesc* const pluginDesc;  // may be null; not owned
    ZolmiParameterList* paramList;      // owned; null without a schema
};

}  // namespace ZUtils
