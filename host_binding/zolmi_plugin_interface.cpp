/*
 * Gives each instance its own parameter list, made through the descriptor at construction and
 * handed back at destruction; parameter calls go to that list, while the notifications and
 * frameEnd do nothing by default.
 */
#include "host_api/zolmi_plugin_interface.h"

#include "host_api/zolmi_parameters.h"
#include "host_binding/zolmi_plugin_desc.h"

namespace ZUtils {

ZolmiPluginInterface::ZolmiPluginInterface(ZolmiPluginDesc* desc)
    : pluginDesc(desc), paramList(desc != nullptr ? desc->newParamList() : nullptr) {}

ZolmiPluginInterface::~ZolmiPluginInterface() {
    // The list returns through the descriptor that made it, so the descriptor must outlive this
    // instance.
    if (pluginDesc != nullptr && paramList != nullptr) {
        pluginDesc->deleteParamList(paramList);
    }
    paramList = nullptr;
}

InterfaceId ZolmiPluginInterface::getInterfaceID() {
    return kZolmiPluginInterfaceId;
}

const char* ZolmiPluginInterface::getInterfaceName() {
    return kZolmiPluginInterfaceName;
}

void ZolmiPluginInterface::hostNotifyA(void* /*arg*/) {}

void ZolmiPluginInterface::hostNotifyB(void* /*arg*/) {}

void ZolmiPluginInterface::frameEnd(ZolmiRenderer* /*renderer*/) {}

// Without a list the answer is 0, just as for an unknown name, so callers can't tell these apart.
std::int32_t ZolmiPluginInterface::setParameter(ZolmiPluginParameter* param) {
    return paramList != nullptr ? paramList->setParameter(param) : 0;
}

ZolmiPluginParameter* ZolmiPluginInterface::getParameter(const char* name) {
    return paramList != nullptr ? paramList->getParam(name) : nullptr;
}

}  // namespace ZUtils
