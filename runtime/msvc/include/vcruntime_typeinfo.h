#pragma once

// type_info and the cast exceptions, declared as the Microsoft C++ ABI lays
// them out, for builds that target that ABI with libc++'s headers and no
// Microsoft headers (the msvc-abi preset). libc++ includes this file from
// <typeinfo>.
//
// The compiler makes one type descriptor per type that exceptions or typeid
// need: the address of type_info's vtable, a word kept for the runtime, then
// the decorated name. The runtime matches a thrown type with a handler by
// that name, so types match across modules. type_info's vtable, with its one
// destructor slot, is defined by runtime/msvc's support code in each module.
// Comparison goes through vcruntime140.dll, by name.

#include <stddef.h>

#include <vcruntime_exception.h>

extern "C" {

// The part of a type descriptor behind its vtable pointer.
struct __vcrt_type_descriptor_names {
    const char* undecoratedName;  // made on demand by the runtime; null until then
    const char decoratedName[1];  // the decorated name, zero-terminated, longer than declared
};

// From vcruntime140.dll.
int __cdecl __std_type_info_compare(const __vcrt_type_descriptor_names* left,
                                    const __vcrt_type_descriptor_names* right);
size_t __cdecl __std_type_info_hash(const __vcrt_type_descriptor_names* names);

}  // extern "C"

class type_info {
public:
    type_info(const type_info&) = delete;
    type_info& operator=(const type_info&) = delete;

    virtual ~type_info() noexcept;

    bool operator==(const type_info& other) const noexcept {
        return __std_type_info_compare(&names_, &other.names_) == 0;
    }
    bool operator!=(const type_info& other) const noexcept { return !(*this == other); }
    bool before(const type_info& other) const noexcept {
        return __std_type_info_compare(&names_, &other.names_) < 0;
    }
    size_t hash_code() const noexcept { return __std_type_info_hash(&names_); }
    // The decorated name (".?AVexample@@"). The undecorated name() is left
    // out: nothing here needs it, and it needs the runtime's name cache.
    const char* raw_name() const noexcept { return names_.decoratedName; }

private:
    mutable __vcrt_type_descriptor_names names_;
};

namespace std {

using ::type_info;

class bad_cast : public exception {
public:
    bad_cast() noexcept : exception("bad cast", 1) {}
};

class bad_typeid : public exception {
public:
    bad_typeid() noexcept : exception("bad typeid", 1) {}
};

}  // namespace std
