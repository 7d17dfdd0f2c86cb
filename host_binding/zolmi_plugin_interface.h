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
// instance's parameter list, made from its descriptor's schema.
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
    // The host's own frame-start work, implemented by the host library.
    // Plug-ins that replace it call it first.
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
