/*
 * Holds the current values of a plug-in's parameters and copies them into memory cells that the
 * plug-in registers. The constructor fills one entry per schema item with its default,
 * setParamCache binds a cell and gives it the present value at once, and setParameter stores a new
 * value and writes it to the bound cells. The list keeps bare pointers to the schema and the
 * cells, so both must stay valid while it uses them.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include "host_api/zolmi_parameters.h"

namespace ZUtils {

namespace {

// One parameter of the list: its current value and the cells that mirror it.
struct ListEntry {
    ZolmiPluginParameter value;
    std::vector<float*> floatCells;
    std::vector<std::int32_t*> intCells;
};

// The kind picks which set of cells is written: a Float goes out as it is, a Bool as the integer 1
// or 0.
void writeCells(const ListEntry& entry) {
    if (entry.value.kind() == ZolmiParameterKind::Float) {
        for (float* cell : entry.floatCells) {
            *cell = entry.value.floatValue();
        }
    } else {
        for (std::int32_t* cell : entry.intCells) {
            *cell = entry.value.boolValue() ? 1 : 0;
        }
    }
}

// Keeps each address once, so binding the same cell again does not add a second write.
template <typename Cell>
void bindCell(std::vector<Cell*>& cells, Cell* cell) {
    if (std::find(cells.begin(), cells.end(), cell) == cells.end()) {
        cells.push_back(cell);
    }
}

}  // namespace

struct ZolmiParameterList::Impl {
    const ZolmiParameterListDesc* schema;
    // Sized once from the schema and never resized, so the parameter objects
    // that getParam hands out keep their addresses.
    std::vector<ListEntry> entries;

    // Compares the characters and not the pointers, so a caller may pass its own copy of a name.
    // If two entries share a name, the first is found.
    ListEntry* find(const char* name) {
        if (name == nullptr) {
            return nullptr;
        }
        for (ListEntry& entry : entries) {
            if (std::strcmp(entry.value.name(), name) == 0) {
                return &entry;
            }
        }
        return nullptr;
    }
};

ZolmiParameterList::ZolmiParameterList(const ZolmiParameterListDesc* schema)
    : impl_(new Impl{schema, {}}) {
    try {
        const std::int32_t count = schema->parameterCount();
        impl_->entries.resize(static_cast<std::size_t>(count));
        for (std::int32_t i = 0; i < count; ++i) {
            const ZolmiParameterInfo* info = schema->parameterAt(i);
            impl_->entries[static_cast<std::size_t>(i)].value =
                info->kind == ZolmiParameterKind::Float
                    ? ZolmiPluginParameter::makeFloat(info->name, info->defaultFloat)
                    : ZolmiPluginParameter::makeBool(info->name, info->defaultBool);
        }
    } catch (...) {
        // A throwing constructor does not reach the destructor, so impl_ is freed here.
        delete impl_;
        throw;
    }
}

ZolmiParameterList::~ZolmiParameterList() {
    delete impl_;
}

std::int32_t ZolmiParameterList::setParamCache(const char* name, float* cell) {
    ListEntry* entry = impl_->find(name);
    // The kind must match the cell's type: a float cell on a Bool parameter is refused with 0 and
    // left unwritten.
    if (entry == nullptr || cell == nullptr || entry->value.kind() != ZolmiParameterKind::Float) {
        return 0;
    }
    bindCell(entry->floatCells, cell);
    *cell = entry->value.floatValue();
    return 1;
}

std::int32_t ZolmiParameterList::setParamCache(const char* name, std::int32_t* cell) {
    ListEntry* entry = impl_->find(name);
    if (entry == nullptr || cell == nullptr || entry->value.kind() != ZolmiParameterKind::Bool) {
        return 0;
    }
    bindCell(entry->intCells, cell);
    *cell = entry->value.boolValue() ? 1 : 0;
    return 1;
}

// The pointer leads to the live entry, not a copy. A value changed through it does not reach the
// bound cells until setParameter writes them.
ZolmiPluginParameter* ZolmiParameterList::getParam(const char* name) {
    ListEntry* entry = impl_->find(name);
    return entry != nullptr ? &entry->value : nullptr;
}

std::int32_t ZolmiParameterList::setParameter(const ZolmiPluginParameter* param) {
    if (param == nullptr) {
        return 0;
    }
    // An empty name matches no entry: the schema refuses empty names.
    ListEntry* entry = impl_->find(param->name());
    // A parameter cannot change its kind, since its bound cells have the type of the old one.
    // Refusal returns 0 and leaves the value and the cells as they were.
    if (entry == nullptr || entry->value.kind() != param->kind()) {
        return 0;
    }
    entry->value = *param;
    writeCells(*entry);
    return 1;
}

const ZolmiParameterListDesc* ZolmiParameterList::schema() const {
    return impl_->schema;
}

}  // namespace ZUtils
