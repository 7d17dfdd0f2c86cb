/*
 * Records which plug-in descriptors are registered and which parameter schema belongs to a
 * descriptor, owning neither. The two tables are independent: a schema may be attached to a
 * descriptor that was never registered. While at least one record names a schema, that schema
 * keeps a link to this host, so that its destructor can call forgetSchema. Replacing or removing a
 * record ends with unlinkIfUnused, which drops the link with the last use.
 */
#include "host_api/zolmi_plugin_host.h"

#include <algorithm>
#include <vector>

#include "host_api/zolmi_parameters.h"

namespace ZUtils {

namespace {

struct SchemaRecord {
    const PluginDesc* desc;
    const ZolmiParameterListDesc* schema;
};

}  // namespace

struct ZolmiPluginHost::Impl {
    std::vector<PluginDesc*> descs;     // in order of registration, each once
    std::vector<SchemaRecord> schemas;  // at most one per descriptor

    // The answer points into the vector and may go stale as soon as a record is added or erased.
    SchemaRecord* recordFor(const PluginDesc* desc) {
        for (SchemaRecord& record : schemas) {
            if (record.desc == desc) {
                return &record;
            }
        }
        return nullptr;
    }
};

ZolmiPluginHost::ZolmiPluginHost() : impl_(new Impl) {}

ZolmiPluginHost::~ZolmiPluginHost() {
    for (const SchemaRecord& record : impl_->schemas) {
        record.schema->unlinkHost(this);  // harmless for a schema held twice
    }
    delete impl_;
}

std::int32_t ZolmiPluginHost::registerPluginDesc(PluginDesc* desc) {
    if (desc == nullptr) {
        return 0;
    }
    std::vector<PluginDesc*>& descs = impl_->descs;
    if (std::find(descs.begin(), descs.end(), desc) == descs.end()) {
        descs.push_back(desc);
    }
    return 1;
}

std::int32_t ZolmiPluginHost::unregisterPluginDesc(PluginDesc* desc) {
    std::vector<SchemaRecord>& schemas = impl_->schemas;
    // The schema record goes even when the descriptor itself was never registered; the answer is
    // then still 0.
    if (SchemaRecord* record = impl_->recordFor(desc)) {
        const ZolmiParameterListDesc* schema = record->schema;
        // The schema was copied out first because this erase invalidates the record. The pointer
        // difference is its index, 2 for the third record. Unlinking has to follow, or the record
        // would still count as a use.
        schemas.erase(schemas.begin() + (record - schemas.data()));
        unlinkIfUnused(schema);
    }
    std::vector<PluginDesc*>& descs = impl_->descs;
    const auto found = std::find(descs.begin(), descs.end(), desc);
    if (desc == nullptr || found == descs.end()) {
        return 0;
    }
    descs.erase(found);
    return 1;
}

std::int32_t ZolmiPluginHost::descCount() const {
    return static_cast<std::int32_t>(impl_->descs.size());
}

PluginDesc* ZolmiPluginHost::descAt(std::int32_t index) const {
    if (index < 0 || index >= descCount()) {
        return nullptr;
    }
    return impl_->descs[static_cast<std::size_t>(index)];
}

const ZolmiParameterListDesc* ZolmiPluginHost::schemaFor(const PluginDesc* desc) const {
    const SchemaRecord* record = impl_->recordFor(desc);
    return record != nullptr ? record->schema : nullptr;
}

void ZolmiPluginHost::addSchema(PluginDesc* desc, const ZolmiParameterListDesc* schema) {
    if (desc == nullptr || schema == nullptr) {
        return;
    }
    if (SchemaRecord* record = impl_->recordFor(desc)) {
        const ZolmiParameterListDesc* previous = record->schema;
        // Linking may allocate and throw, so it comes before the swap: on failure the old record
        // stands. Setting the same schema again keeps the link, since the record still uses it.
        schema->linkHost(this);
        record->schema = schema;
        unlinkIfUnused(previous);
        return;
    }
    // Room for the record first, so that a link is never made for a record
    // that then fails to be stored.
    impl_->schemas.reserve(impl_->schemas.size() + 1);
    schema->linkHost(this);
    impl_->schemas.push_back(SchemaRecord{desc, schema});
}

// Leaves the schema's host list alone, because the schema's destructor is walking that list while
// it calls this.
void ZolmiPluginHost::forgetSchema(const ZolmiParameterListDesc* schema) {
    std::vector<SchemaRecord>& schemas = impl_->schemas;
    schemas.erase(std::remove_if(schemas.begin(), schemas.end(),
                                 [schema](const SchemaRecord& r) { return r.schema == schema; }),
                  schemas.end());
}

void ZolmiPluginHost::unlinkIfUnused(const ZolmiParameterListDesc* schema) {
    const std::vector<SchemaRecord>& schemas = impl_->schemas;
    const bool used = std::any_of(schemas.begin(), schemas.end(),
                                  [schema](const SchemaRecord& r) { return r.schema == schema; });
    if (!used) {
        schema->unlinkHost(this);
    }
}

}  // namespace ZUtils
