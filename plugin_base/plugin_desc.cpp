#include "host_api/plugin_desc.h"

void PluginDesc::registerDesc(ZUtils::ZolmiPluginHost* /*host*/) {}

void PluginDesc::unregisterDesc(ZUtils::ZolmiPluginHost* /*host*/) {}

void* PluginDesc::queryExtra() {
    return nullptr;
}
