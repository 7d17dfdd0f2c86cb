/*
 * Passes list making and registration on to the schema that the descriptor was given; without a
 * schema a new list is null and giving one back does nothing.
 */
#include "host_binding/zolmi_plugin_desc.h"

#include "host_api/zolmi_parameters.h"
#include "host_api/zolmi_plugin_host.h"

namespace ZUtils {

ZolmiPluginDesc::ZolmiPluginDesc(ZolmiParameterListDesc* schema) : paramListDesc(schema) {}

// The schema belongs to the library, not to the descriptor.
ZolmiPluginDesc::~ZolmiPluginDesc() = default;

ZolmiParameterList* ZolmiPluginDesc::newParamList() {
    return paramListDesc != nullptr ? paramListDesc->newParameterList() : nullptr;
}

void ZolmiPluginDesc::deleteParamList(ZolmiParameterList* list) {
    if (paramListDesc != nullptr) {
        paramListDesc->deleteParameterList(list);
    }
}

void ZolmiPluginDesc::registerDesc(ZolmiPluginHost* host) {
    if (host == nullptr) {
        return;
    }
    host->registerPluginDesc(this);
    // The schema is recorded under this descriptor's address, which is the key for schemaFor; a
    // descriptor without a schema stays registered all the same.
    if (paramListDesc != nullptr) {
        paramListDesc->registerParameters(host, this);
    }
}

void ZolmiPluginDesc::unregisterDesc(ZolmiPluginHost* host) {
    if (host != nullptr) {
        host->unregisterPluginDesc(this);
    }
}

}  // namespace ZUtils
