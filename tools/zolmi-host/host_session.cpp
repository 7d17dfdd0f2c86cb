/*
 * Ties a plug-in class and its instance to C++ object lifetimes and feeds the instance
 * command-line settings. RegisteredClass registers a descriptor with a host, PluginInstance makes
 * the object and fetches its interface, and applySettings takes the schema from the first and sets
 * values on the second. The host must outlive the registration, and the descriptor must outlive
 * both objects, since they keep only a reference and pointers.
 */
#include "host_session.h"

#include "plugin.h"
#include "plugin_desc.h"
#include "tool_error.h"
#include "zolmi_parameters.h"
#include "zolmi_plugin_interface.h"

namespace zhost {

RegisteredClass::RegisteredClass(ZUtils::ZolmiPluginHost& host, PluginDesc* desc)
    : host_(host), desc_(desc) {
    desc_->registerDesc(&host_);
}

RegisteredClass::~RegisteredClass() {
    desc_->unregisterDesc(&host_);
}

const ZUtils::ZolmiParameterListDesc* RegisteredClass::schema() const {
    return host_.schemaFor(desc_);
}

std::string RegisteredClass::name() const {
    const char* n = desc_->getName();
    return n != nullptr ? n : "(unnamed)";
}

// plugin_ is initialised from desc_, so desc_ must stay declared before it in the class. The
// descriptor is kept because the destructor returns the instance to the one that made it.
PluginInstance::PluginInstance(const RegisteredClass& cls)
    : desc_(cls.desc()), plugin_(desc_->newPlugin(nullptr)), iface_(nullptr) {
    if (plugin_ == nullptr) {
        throw ToolError("plug-in class '" + cls.name() +
                        "' made no instance (newPlugin gave null)");
    }
    PluginInterface* found = plugin_->getInterface(ZUtils::kZolmiPluginInterfaceId);
    if (found == nullptr) {
        // A destructor does not run when its constructor throws, so the instance has to be given
        // back here.
        desc_->deletePlugin(plugin_);
        throw ToolError("plug-in class '" + cls.name() + "' has no host-bound interface (id " +
                        std::to_string(ZUtils::kZolmiPluginInterfaceId) + ")");
    }
    // The id promises the host-bound interface; that is how a host knows the
    // object's type across the library boundary.
    iface_ = static_cast<ZUtils::ZolmiPluginInterface*>(found);
}

PluginInstance::~PluginInstance() {
    desc_->deletePlugin(plugin_);
}

ParameterSetting parseSetting(const std::string& text) {
    // The split is at the first '=', so 'a=b=c' gives the name a and the value b=c. An empty
    // value, as in 'a=', is passed on for the host's reader to judge.
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
        throw ToolError("--set '" + echoed(text) +
                        "': expected NAME=VALUE, e.g. --set rotation=0.5");
    }
    return {text.substr(0, equals), text.substr(equals + 1)};
}

std::string parameterNames(const ZUtils::ZolmiParameterListDesc* schema) {
    std::string names;
    // A null schema counts as an empty one; applySettings turns the resulting empty string into
    // "has no parameters".
    const std::int32_t count = schema != nullptr ? schema->parameterCount() : 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const ZUtils::ZolmiParameterInfo* info = schema->parameterAt(i);
        if (info == nullptr || info->name == nullptr) {
            continue;
        }
        if (!names.empty()) {
            names += ", ";
        }
        names += info->name;
    }
    return names;
}

void applySettings(const std::vector<ParameterSetting>& settings, const RegisteredClass& cls,
                   const PluginInstance& instance) {
    const ZUtils::ZolmiParameterListDesc* schema = cls.schema();
    for (const ParameterSetting& setting : settings) {
        // An error throws out of the loop, so settings earlier in the list have already reached
        // the instance by then.
        const ZUtils::ZolmiParameterInfo* info =
            schema != nullptr ? schema->findParameter(setting.name.c_str()) : nullptr;
        if (info == nullptr) {
            const std::string known = parameterNames(schema);
            throw ToolError(
                "unknown parameter '" + echoed(setting.name) + "' (known: " +
                (known.empty() ? "none; '" + cls.name() + "' has no parameters" : known) + ")");
        }
        ZUtils::ZolmiPluginParameter parameter;
        // Zero-filled, so it is an empty string until the reader writes a message.
        char error[256] = {};
        if (!ZUtils::ZolmiPluginParameter::fromText(info->name, info->kind, setting.value.c_str(),
                                                    parameter, error, sizeof error)) {
            // The host's reader names the parameter, the text and what it expected.
            throw ToolError(std::string("--set: ") + error);
        }
        if (instance.iface()->setParameter(&parameter) != 1) {
            throw ToolError("--set " + echoed(setting.name + "=" + setting.value) +
                            ": the plug-in refused the value (setParameter answered 0)");
        }
    }
}

}  // namespace zhost
