#pragma once

#include <cstddef>
#include <cstdint>

#include "host_api/zolmi_api.h"

class PluginDesc;

namespace ZUtils {

class ZolmiPluginHost;
class ZolmiParameterList;

// The kinds of value a plug-in parameter can hold.
enum class ZolmiParameterKind : std::int32_t {
    Float = 0,
    Bool = 1,
};

// One entry of a parameter schema, as the host keeps it. The texts are the
// schema's own copies and live as long as the schema does.
struct ZolmiParameterInfo {
    const char* name;
    ZolmiParameterKind kind;
    float defaultFloat;       // meaningful for Float; 0 for Bool
    bool defaultBool;         // meaningful for Bool; false for Float
    std::int32_t flags;       // the integer passed at registration; reserved
    const char* description;  // null when registered without one
    const char* extra;        // the last text passed at registration; may be null
};

// One typed, named parameter value, as the host passes values to plug-ins.
// A value type: the host copies it freely, and it owns nothing outside
// itself. Names longer than kMaxNameLength characters are refused wherever a
// name is taken. Const operations may run on one value from several threads.
class ZOLMI_API ZolmiPluginParameter {
public:
    static constexpr std::size_t kMaxNameLength = 63;

    ZolmiPluginParameter();  // an empty parameter: no name, refused by every list

    // A Float or Bool value under `name`. A null or over-long name gives a
    // parameter with an empty name, which every list refuses.
    static ZolmiPluginParameter makeFloat(const char* name, float value);
    static ZolmiPluginParameter makeBool(const char* name, bool value);

    // Reads `text` as a value of `kind` for the parameter `name`.
    //
    // Float: the whole text must be one number as std::strtof reads it:
    // decimal ("0.5", "-1e3"), C hex-float ("0x1.8p1", read exactly), "inf"
    // or "nan". The decimal point is the current C locale's, "." unless the
    // host program has changed the locale. Whitespace around the number, trailing
    // characters and the empty text are refused. A number too large for a
    // float is refused rather than turned into an infinity; a number too small
    // rounds to the nearest float, possibly zero.
    // Bool: exactly "true", "false", "1" or "0".
    //
    // On success stores the value in `out` and returns true. On failure leaves
    // `out` alone, writes a one-line message naming the parameter, the text and
    // what was expected into `error` (at most errorSize bytes including the
    // terminator; nothing when `error` is null or errorSize is 0) and returns
    // false. Also fails for a null, empty or over-long name, a null text and a
    // kind outside the enumeration.
    static bool fromText(const char* name, ZolmiParameterKind kind, const char* text,
                         ZolmiPluginParameter& out, char* error, std::size_t errorSize);

    // The name; "" for an empty parameter. Lives as long as this object.
    const char* name() const;
    ZolmiParameterKind kind() const;
    // The value of a Float parameter; 0 for Bool.
    float floatValue() const;
    // The value of a Bool parameter; false for Float.
    bool boolValue() const;

private:
    char name_[kMaxNameLength + 1];
    ZolmiParameterKind kind_;
    float floatValue_;
    bool boolValue_;
};

// A parameter schema: the ordered list of parameters that every instance of
// one plug-in class has. Plug-ins derive their schema from this class and add
// their parameters in the constructor. Not thread-safe: build it on one
// thread, then let one caller at a time make and delete lists from it.
//
// Every list made from a schema must go back through its
// deleteParameterList before the schema is destroyed. Destroying a schema
// makes every plug-in host that it was registered with forget it.
class ZOLMI_API ZolmiParameterListDesc {
public:
    ZolmiParameterListDesc();  // an empty schema
    virtual ~ZolmiParameterListDesc();
    ZolmiParameterListDesc(const ZolmiParameterListDesc&) = delete;
    ZolmiParameterListDesc& operator=(const ZolmiParameterListDesc&) = delete;

    // Appends a parameter with its default. The texts are copied. `flags` and
    // `extra` are reserved (plug-ins pass -1 and null) and kept as given.
    // Returns 1, or 0 when the name is null, empty, longer than
    // ZolmiPluginParameter::kMaxNameLength or already in the schema (nothing
    // is added then). Lists made earlier do not gain the parameter.
    // Allocation failure raises std::bad_alloc and adds nothing.
    std::int32_t addParamFloat(const char* name, float defaultValue, std::int32_t flags,
                               const char* description, const char* extra);
    std::int32_t addParamBool(const char* name, bool defaultValue, std::int32_t flags,
                              const char* description, const char* extra);

    // Hands this schema to `host` as the schema of `desc`'s instances,
    // replacing one handed over earlier for `desc`. The host does not own the
    // schema. Returns 1, or 0 when `host` or `desc` is null (nothing is
    // recorded then).
    std::int32_t registerParameters(ZolmiPluginHost* host, PluginDesc* desc);

    // A new list holding every parameter of the schema at its default, owned
    // by the caller until it goes back through deleteParameterList of this
    // schema. Null when memory runs out.
    ZolmiParameterList* newParameterList();
    // Destroys a list made by this schema's newParameterList. A null list, or
    // one made by another schema, is left alone.
    void deleteParameterList(ZolmiParameterList* list);

    // Read access for tools: the parameters in the order they were added.
    // The entries live as long as the schema.
    std::int32_t parameterCount() const;
    const ZolmiParameterInfo* parameterAt(std::int32_t index) const;  // null when out of range
    const ZolmiParameterInfo* findParameter(const char* name) const;  // null when unknown

    // How many lists made by this schema have not yet gone back through
    // deleteParameterList: a host's check that plug-ins return their lists.
    std::int32_t liveListCount() const;

private:
    friend class ZolmiPluginHost;
    // The schema remembers the hosts that hold it, so that its destructor can
    // make them forget it; the host links and unlinks itself.
    void linkHost(ZolmiPluginHost* host) const;
    void unlinkHost(ZolmiPluginHost* host) const;
    std::int32_t addParam(const ZolmiParameterInfo& info);

    struct Impl;
    Impl* impl_;
};

// The parameter values of one plug-in instance, made from a schema and
// holding the parameters that the schema had at that moment. Cells bound with
// setParamCache hold the parameter's current value from the moment of binding
// and after every successful setParameter. Not thread-safe; the host sets
// parameters between frames, never while rays are being computed.
class ZOLMI_API ZolmiParameterList {
public:
    ZolmiParameterList(const ZolmiParameterList&) = delete;
    ZolmiParameterList& operator=(const ZolmiParameterList&) = delete;

    // Binds a cell to the named parameter: a float cell to a Float parameter,
    // a 32-bit integer cell (1 for true, 0 for false) to a Bool parameter. The
    // cell is written at once and after every change; it is not owned and
    // must outlive the list. Several cells may be bound to one parameter;
    // binding the same cell again changes nothing. Returns 1, or 0 for a null
    // name or cell, an unknown name or a cell of the wrong kind (nothing is
    // bound or written then).
    std::int32_t setParamCache(const char* name, float* cell);
    std::int32_t setParamCache(const char* name, std::int32_t* cell);

    // The list's own parameter object for `name`, holding the current value;
    // null when the name is unknown. Owned by the list and valid until the
    // list is deleted; read it, and change values through setParameter only.
    ZolmiPluginParameter* getParam(const char* name);

    // Stores the value of `param` under its name and writes it to every bound
    // cell. The caller keeps `param`. Returns 1, or 0 when `param` is null,
    // its name unknown or its kind not the parameter's (nothing is stored or
    // written then).
    std::int32_t setParameter(const ZolmiPluginParameter* param);

    // The schema that made this list.
    const ZolmiParameterListDesc* schema() const;

private:
    friend class ZolmiParameterListDesc;
    explicit ZolmiParameterList(const ZolmiParameterListDesc* schema);
    ~ZolmiParameterList();
    struct Impl;
    Impl* impl_;
};

}  // namespace ZUtils
