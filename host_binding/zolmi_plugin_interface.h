#pragma once

#include <cstdint>

#include "host_api/zolmi_api.h"
#include "plugin_base/plugin_base.h"

namespace ZUtils {

class ZolmiParameterList;
class ZolmiPluginDesc;
class ZolmiPluginParameter;
struct ZolmiRenderer;

// The id of the host-bound interface; the high 32 bits are zero.
inline constexpr InterfaceId kZolmiPluginInterfaceId = 2004287487;  // 0x7776FFFF
// Its type string.
inline constexpr char kZolmiPluginInterfaceName[] = "EXT_ZOLMI_PLUGIN";

// The interface through which the host sets and reads an instance's
// parameters and tells it that a frame begins or ends. It owns the
// instance's parameter list, made from its descriptor's schema. One caller
// at a time.
//
// The frame protocol, as the host follows it:
// - For each frame the host calls frameBegin with the frame's renderer, lets
//   the renderer take its rays from the view record's active camera, then
//   calls frameEnd with the same renderer. For one renderer, frameBegin and
//   frameEnd of an instance alternate, starting with frameBegin.
// - The renderer and its two records stay valid from frameBegin to the
//   matching frameEnd, and so does the camera active at frameBegin.
// - frameBegin: the host's own frame-start work runs first (this class's
//   frameBegin, which a plug-in that replaces it calls before its own work).
//   The plug-in may then take the active camera and put a camera of its own
//   in its place, which the renderer calls for the frame's rays from any
//   number of threads (host_api/zolmi_camera.h).
// - frameEnd: the plug-in gives the renderer back the camera it took.
// - Several instances may take turns on one renderer: each frameBegin puts
//   the instance's camera in front of the camera active at that moment.
// - Neither frame call nor setParameter overlaps the renderer's ray
//   requests on the same renderer; plug-ins change the records, their
//   camera's setup and the bound parameter cells with plain writes.
// Calls outside this order (frameEnd without frameBegin, frameBegin twice)
// are the host's mistakes; a plug-in survives them without handing the
// renderer a null camera in place of its own or a camera that forwards to
// itself.
class ZolmiPluginInterface : public PluginInterface {
public:
    // Makes the parameter list from `desc`'s schema; none without a
    // descriptor or schema.
    explicit ZolmiPluginInterface(ZolmiPluginDesc* desc);
    // Gives the parameter list back to the descriptor's schema.
    ~ZolmiPluginInterface() override;

    InterfaceId getInterfaceID() override;  // kZolmiPluginInterfaceId
    PluginBase* getPlugin() override = 0;
    const char* getInterfaceName() override;  // "EXT_ZOLMI_PLUGIN"
    // Host notifications that carry nothing for this layer; they do nothing.
    virtual void hostNotifyA(void* arg);
    virtual void hostNotifyB(void* arg);
    // The host's own frame-start work. The host library defines and exports
    // it (host_library/zolmi_frame_begin.cpp) and every plug-in imports it
    // by name; this layer only declares it, in its slot. Plug-ins that
    // replace it call it first.
    ZOLMI_API virtual void frameBegin(ZolmiRenderer* renderer);
    // Does nothing here.
    virtual void frameEnd(ZolmiRenderer* renderer);
    // The list's setParameter, its result passed on; 0 without a list.
    virtual std::int32_t setParameter(ZolmiPluginParameter* param);
    // The list's getParam, its result passed on; null without a list.
    virtual ZolmiPluginParameter* getParameter(const char* name);

    ZolmiPluginDesc* descriptor() const { return pluginDesc; }
    ZolmiParameterList* parameterList() const { return paramList; }

private:
    ZolmiPluginDesc* const pluginDesc;  // may be null; not owned
    ZolmiParameterList* paramList;      // owned; null without a schema
};

}  // namespace ZUtils
