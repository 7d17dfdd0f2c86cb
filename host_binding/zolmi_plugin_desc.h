#pragma once

#include "host_api/plugin_desc.h"

namespace ZUtils {

class ZolmiParameterList;
class ZolmiParameterListDesc;
class ZolmiPluginHost;

// A plug-in descriptor that carries a parameter schema and registers itself
// and the schema with the plug-in host. The schema is not owned: it must
// outlive the descriptor and every list made from it.
class ZolmiPluginDesc : public PluginDesc {
public:
    explicit ZolmiPluginDesc(ZolmiParameterListDesc* schema);
    ~ZolmiPluginDesc() override;

    // A new list made from the schema, or null without a schema.
    ZolmiParameterList* newParamList();
    // Gives `list` back to the schema; nothing without a schema.
    void deleteParamList(ZolmiParameterList* list);

    // Registers this descriptor with `host`, then the schema for it. Nothing
    // for a null host.
    void registerDesc(ZolmiPluginHost* host) override;
    // Unregisters this descriptor from `host`; the schema is not told.
    void unregisterDesc(ZolmiPluginHost* host) override;

    ZolmiParameterListDesc* parameterSchema() const { return paramListDesc; }

private:
    ZolmiParameterListDesc* paramListDesc;  // may be null; not owned
};

}  // namespace ZUtils
