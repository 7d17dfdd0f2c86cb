/*
 * Keeps the parameter schema of a plug-in: typed entries with a default, flags and texts, found by
 * index or name, and the parameter lists created from it. The typed add functions both funnel into
 * addParam, which checks and copies. Schema and host point at each other without owning:
 * registerParameters calls the host's addSchema, which calls linkHost back here, and whichever
 * side is destroyed first removes itself from the other. Entry pointers handed out stay valid
 * until the schema is destroyed.
 */
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "host_api/zolmi_parameters.h"
#include "host_api/zolmi_plugin_host.h"

namespace ZUtils {

namespace {

// One parameter with the texts it owns; `info` points into them.
struct OwnedParameter {
    std::string name;
    std::string description;
    std::string extra;
    // An entry must not be copied or moved: a short string may keep its characters inside the
    // string object, so the pointers here would still lead to the old one.
    ZolmiParameterInfo info;
};

}  // namespace

struct ZolmiParameterListDesc::Impl {
    // Behind pointers, so that the entries handed to tools keep their
    // addresses while parameters are added.
    std::vector<std::unique_ptr<OwnedParameter>> parameters;
    std::vector<ZolmiPluginHost*> hosts;  // each at most once
    std::int32_t liveLists = 0;
};

ZolmiParameterListDesc::ZolmiParameterListDesc() : impl_(new Impl) {}

ZolmiParameterListDesc::~ZolmiParameterListDesc() {
    // Each host drops its records of this schema; none calls back.
    for (ZolmiPluginHost* host : impl_->hosts) {
        host->forgetSchema(this);
    }
    delete impl_;
}

std::int32_t ZolmiParameterListDesc::addParamFloat(const char* name, float defaultValue,
                                                   std::int32_t flags, const char* description,
                                                   const char* extra) {
    return addParam(ZolmiParameterInfo{name, ZolmiParameterKind::Float, defaultValue, false, flags,
                                       description, extra});
}

std::int32_t ZolmiParameterListDesc::addParamBool(const char* name, bool defaultValue,
                                                  std::int32_t flags, const char* description,
                                                  const char* extra) {
    return addParam(ZolmiParameterInfo{name, ZolmiParameterKind::Bool, 0.0F, defaultValue, flags,
                                       description, extra});
}

std::int32_t ZolmiParameterListDesc::addParam(const ZolmiParameterInfo& given) {
    // The null test comes first because the tests after it read the string. A duplicate name is
    // refused and the earlier entry stays; a name of exactly kMaxNameLength characters still
    // passes.
    if (given.name == nullptr || *given.name == '\0' ||
        std::strlen(given.name) > ZolmiPluginParameter::kMaxNameLength ||
        findParameter(given.name) != nullptr) {
        return 0;
    }
    auto owned = std::make_unique<OwnedParameter>();
    owned->name = given.name;
    owned->description = given.description != nullptr ? given.description : "";
    owned->extra = given.extra != nullptr ? given.extra : "";
    // Copies the caller's pointers too; the next three lines redirect them to the owned strings,
    // so the caller may free its texts after the call.
    owned->info = given;
    owned->info.name = owned->name.c_str();
    // A null description stays null although the owned string is empty, so readers can tell an
    // absent text from an empty one.
    owned->info.description = given.description != nullptr ? owned->description.c_str() : nullptr;
    owned->info.extra = given.extra != nullptr ? owned->extra.c_str() : nullptr;
    impl_->parameters.push_back(std::move(owned));
    return 1;
}

std::int32_t ZolmiParameterListDesc::registerParameters(ZolmiPluginHost* host, PluginDesc* desc) {
    if (host == nullptr || desc == nullptr) {
        return 0;
    }
    host->addSchema(desc, this);
    return 1;
}

ZolmiParameterList* ZolmiParameterListDesc::newParameterList() {
    // Plug-ins take a null list as "no parameters" instead of handling an
    // exception from the host, so running out of memory answers null.
    try {
        auto* list = new ZolmiParameterList(this);
        // Counted after the construction, so that a failed one leaves the count unchanged.
        ++impl_->liveLists;
        return list;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void ZolmiParameterListDesc::deleteParameterList(ZolmiParameterList* list) {
    // A list of another schema is ignored: it is neither deleted nor subtracted from this count.
    if (list != nullptr && list->schema() == this) {
        delete list;
        --impl_->liveLists;
    }
}

std::int32_t ZolmiParameterListDesc::liveListCount() const {
    return impl_->liveLists;
}

std::int32_t ZolmiParameterListDesc::parameterCount() const {
    return static_cast<std::int32_t>(impl_->parameters.size());
}

const ZolmiParameterInfo* ZolmiParameterListDesc::parameterAt(std::int32_t index) const {
    if (index < 0 || index >= parameterCount()) {
        return nullptr;
    }
    return &impl_->parameters[static_cast<std::size_t>(index)]->info;
}

const ZolmiParameterInfo* ZolmiParameterListDesc::findParameter(const char* name) const {
    if (name == nullptr) {
        return nullptr;
    }
    for (const auto& parameter : impl_->parameters) {
        if (parameter->name == name) {
            return &parameter->info;
        }
    }
    return nullptr;
}

// Const because hosts hold the schema as a pointer to const; the host list can still change, as it
// is reached through impl_.
void ZolmiParameterListDesc::linkHost(ZolmiPluginHost* host) const {
    std::vector<ZolmiPluginHost*>& hosts = impl_->hosts;
    if (std::find(hosts.begin(), hosts.end(), host) == hosts.end()) {
        hosts.push_back(host);
    }
}

void ZolmiParameterListDesc::unlinkHost(ZolmiPluginHost* host) const {
    std::vector<ZolmiPluginHost*>& hosts = impl_->hosts;
    hosts.erase(std::remove(hosts.begin(), hosts.end(), host), hosts.end());
}

}  // namespace ZUtils
