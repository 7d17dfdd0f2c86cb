/*
 * Ties the raw calls on a plug-in descriptor to object lifetimes: registerDesc is paired with
 * unregisterDesc, newPlugin with deletePlugin. Each call into the plug-in runs under a
 * PluginCallScope, so that an exit or crash handler can say which one was in progress. A
 * PluginInstance fetches its host-bound interface once, while it is built, and the frame calls go
 * through that pointer.
 */
#include "host_kit/plugin_instance.h"

#include "host_api/plugin.h"
#include "host_api/plugin_desc.h"
#include "host_api/zolmi_plugin_interface.h"
#include "host_kit/host_error.h"
#include "host_kit/platform.h"

namespace hostkit {

namespace {

// The text is copied into the result while the getName scope is still open, so callers never hold
// the plug-in's own pointer.
std::string className(PluginDesc* desc) {
    const platform::PluginCallScope call("getName");
    const char* n = desc->getName();
    return n != nullptr ? n : "(unnamed)";
}

Plugin* newInstance(PluginDesc* desc) {
    const platform::PluginCallScope call("newPlugin");
    return desc->newPlugin(nullptr);
}

}  // namespace

// desc is dereferenced untested and must not be null. The host is kept by reference and must
// outlive this object, whose destructor uses it again.
RegisteredClass::RegisteredClass(ZUtils::ZolmiPluginHost& host, PluginDesc* desc)
    : host_(host), desc_(desc) {
    const platform::PluginCallScope call("registerDesc");
    desc_->registerDesc(&host_);
}

RegisteredClass::~RegisteredClass() {
    const platform::PluginCallScope call("unregisterDesc");
    desc_->unregisterDesc(&host_);
}

const ZUtils::ZolmiParameterListDesc* RegisteredClass::schema() const {
    return host_.schemaFor(desc_);
}

std::vector<const ZUtils::ZolmiParameterInfo*> RegisteredClass::parameters() const {
    const ZUtils::ZolmiParameterListDesc* s = schema();
    std::vector<const ZUtils::ZolmiParameterInfo*> out;
    // Without a schema n is 0, so the loop never touches the null s.
    const std::int32_t n = s != nullptr ? s->parameterCount() : 0;
    for (std::int32_t i = 0; i < n; ++i) {
        const ZUtils::ZolmiParameterInfo* info = s->parameterAt(i);
        if (info == nullptr || info->name == nullptr) {
            throw HostError("the host's schema has no entry " + std::to_string(i));
        }
        out.push_back(info);
    }
    return out;
}

std::string RegisteredClass::name() const {
    return className(desc_);
}

PluginInstance::PluginInstance(PluginDesc* desc)
    : desc_(desc), plugin_(newInstance(desc)), iface_(nullptr) {
    if (plugin_ == nullptr) {
        throw HostError("plug-in class '" + className(desc_) +
                        "' made no instance (newPlugin returned null)");
    }
    const platform::PluginCallScope call("getInterface");
    PluginInterface* found = plugin_->getInterface(ZUtils::kZolmiPluginInterfaceId);
    // A constructor that throws gets no destructor call, so the instance is deleted here first.
    // The message then needs desc_ alone.
    if (found == nullptr) {
        const platform::PluginCallScope deleting("deletePlugin");
        desc_->deletePlugin(plugin_);
        throw HostError("plug-in class '" + className(desc_) +
                        "' has no host-bound interface (getInterface(" +
                        std::to_string(ZUtils::kZolmiPluginInterfaceId) + ") returned null)");
    }
    iface_ = static_cast<ZUtils::ZolmiPluginInterface*>(found);
}

PluginInstance::~PluginInstance() {
    const platform::PluginCallScope call("deletePlugin");
    desc_->deletePlugin(plugin_);
}

void PluginInstance::frameBegin(ZUtils::ZolmiRenderer& renderer) const {
    const platform::PluginCallScope call("frameBegin");
    iface_->frameBegin(&renderer);
}

void PluginInstance::frameEnd(ZUtils::ZolmiRenderer& renderer) const {
    const platform::PluginCallScope call("frameEnd");
    iface_->frameEnd(&renderer);
}

}  // namespace hostkit
