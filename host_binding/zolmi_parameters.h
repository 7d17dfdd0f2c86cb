#pragma once

#include <cstddef>
#include <cstdint>

#include "zolmi_api.h"

class PluginDesc;

namespace ZUtils {

class ZolmiPluginHost;
class ZolmiParameterList;

// The kinds of value a plug-in parameter can hold.
enum class ZolmiParameterKind : std::int32_t {
    Float = 0,
    Bool = 1,
};

// One entry of a parameter schema, as the host keeps it. The texts belong to
// the schema and live as long as it does.
struct ZolmiParameterInfo {
    const char* name;
    ZolmiParameterKind kind;
    float defaultFloat;  // meaningful for Float
    bool defaultBool;    // meaningful for Bool
    std::int32_t flags;  // the integer passed at registration; reserved
    const char* description;
    const char* extra;  // the last text passed at registration; may be null
};

// One typed, named parameter value, as the host passes values to plug-ins.
// A value type: the host copies it freely. Names longer than kMaxNameLength
// characters are refused wherever a name is taken.
class ZOLMI_API ZolmiPluginParameter {
public:
    static constexpr std::size_t kMaxNameLength = 63;

    ZolmiPluginParameter();  // an empty parameter: no name, refused by every list

    static ZolmiPluginParameter makeFloat(const char* name, float value);
    static ZolmiPluginParameter makeBool(const char* name, bool value);

    // Reads `text` as a value of `kind`: a decimal or C hex-float number for
    // Float ("0.5", "-1e3", "0x1.8p1"); "true", "false", "1" or "0" for Bool.
    // On success stores the value in `out` and returns true. On failure leaves
    // `out` alone, writes a one-line message naming the problem into `error`
    // (at most errorSize bytes, terminated) and returns false.
    static bool fromText(const char* name, ZolmiParameterKind kind, const char* text,
                         ZolmiPluginParameter& out, char* error, std::size_t errorSize);

    const char* name() const;
    ZolmiParameterKind kind() const;
    float floatValue() const;
    bool boolValue() const;

private:
    char name_[kMaxNameLength + 1];
    ZolmiParameterKind kind_;
    float floatValue_;
    bool boolValue_;
};

// A parameter schema: the ordered list of parameters that every instance of
// one plug-in class has. Plug-ins derive their schema from this class and add
// their parameters in the constructor. Not thread-safe: build it once, then
// only read it and make lists from it.
class ZOLMI_API ZolmiParameterListDesc {
public:
    ZolmiParameterListDesc();
    virtual ~ZolmiParameterListDesc();
    ZolmiParameterListDesc(const ZolmiParameterListDesc&) = delete;
    ZolmiParameterListDesc& operator=(const ZolmiParameterListDesc&) = delete;

    // Appends a parameter. `flags` and `extra` are reserved (plug-ins pass -1
    // and null) and kept as given. Returns 1, or 0 when the name is null,
    // empty, too long or already in the schema (nothing is added then).
    std::int32_t addParamFloat(const char* name, float defaultValue, std::int32_t flags,
                               const char* description, const char* extra);
    std::int32_t addParamBool(const char* name, bool defaultValue, std::int32_t flags,
                              const char* description, const char* extra);

    // Hands this schema to `host` as the schema of `desc`'s instances.
    // Returns 1, or 0 when `host` is null.
    std::int32_t registerParameters(ZolmiPluginHost* host, PluginDesc* desc);

    // A new list holding every parameter at its default, owned by the caller
    // until it goes back through deleteParameterList of this schema.
    ZolmiParameterList* newParameterList();
    void deleteParameterList(ZolmiParameterList* list);

    // Read access for tools: the parameters in the order they were added.
    std::int32_t parameterCount() const;
    const ZolmiParameterInfo* parameterAt(std::int32_t index) const;  // null when out of range
    const ZolmiParameterInfo* findParameter(const char* name) const;  // null when unknown

private:
    struct Impl;
    Impl* impl_;
};

// The parameter values of one plug-in instance. Cells bound with
// setParamCache hold the parameter's current value from the moment of binding
// and after every successful setParameter. Not thread-safe; the host sets
// parameters between frames, never while rays are being computed.
class ZOLMI_API ZolmiParameterList {
public:
    ZolmiParameterList(const ZolmiParameterList&) = delete;
    ZolmiParameterList& operator=(const ZolmiParameterList&) = delete;

    // Binds a cell to the named parameter: a float cell to a Float parameter,
    // a 32-bit integer cell (1 for true, 0 for false) to a Bool parameter. The
    // cell is written at once and after every change; it must outlive the
    // list. Returns 1, or 0 for an unknown name or a cell of the wrong kind.
    std::int32_t setParamCache(const char* name, float* cell);
    std::int32_t setParamCache(const char* name, std::int32_t* cell);

    // The list's own parameter object for `name`, holding the current value;
    // null when the name is unknown. Owned by the list.
    ZolmiPluginParameter* getParam(const char* name);

    // Stores the value of `param` under its name and updates the bound cells.
    // Returns 1, or 0 when `param` is null, its name unknown or its kind not
    // the parameter's (nothing is stored then).
    std::int32_t setParameter(const ZolmiPluginParameter* param);

    const ZolmiParameterListDesc* schema() const;

private:
    friend class ZolmiParameterListDesc;
    explicit ZolmiParameterList(const ZolmiParameterListDesc* schema);
    ~ZolmiParameterList();
    struct Impl;
    Impl* impl_;
};

}  // namespace ZUtils
