#pragma once

// std::exception and the exceptions of the language runtime, declared as the
// Microsoft C++ ABI lays them out, for builds that target that ABI with
// libc++'s headers and no Microsoft headers (the msvc-abi preset). libc++
// includes this file from <exception> and leaves these classes to it.
//
// What has to match the ABI, so that objects cross between modules built
// with Microsoft's compiler and modules built here:
// - the layout: the vtable pointer, then the text pointer and the flag that
//   says whether the object owns the text;
// - the vtable: the destructor's slot, then what();
// - the owned text is copied and released by vcruntime140.dll, through
//   __std_exception_copy and __std_exception_destroy, so that an exception
//   made in one module can be copied or destroyed in another.
// Everything is inline, as nothing of it may be compiled into a library of
// its own: every module carries what it uses.

#include <stddef.h>

extern "C" {

// The text of an exception: `owned` says whether it was copied for the
// exception and must be released with it.
struct __vcrt_exception_text {
    const char* text;
    bool owned;
};

// From vcruntime140.dll. copy: `to` gets `from`'s text, copied when
// `from->owned` is set (so that `to` owns its copy), shared otherwise.
// destroy: releases an owned text and clears the record.
void __cdecl __std_exception_copy(const __vcrt_exception_text* from, __vcrt_exception_text* to);
void __cdecl __std_exception_destroy(__vcrt_exception_text* text);

}  // extern "C"

namespace std {

class exception {
public:
    exception() noexcept : text_{nullptr, false} {}

    // Takes a copy of `message`.
    explicit exception(const char* message) noexcept : text_{nullptr, false} {
        const __vcrt_exception_text source{message, true};
        __std_exception_copy(&source, &text_);
    }

    // Keeps `message` itself, which must outlive the exception (the runtime's
    // own exceptions pass string literals this way).
    exception(const char* message, int /*shared*/) noexcept : text_{message, false} {}

    exception(const exception& other) noexcept : text_{nullptr, false} {
        __std_exception_copy(&other.text_, &text_);
    }

    exception& operator=(const exception& other) noexcept {
        if (this != &other) {
            __std_exception_destroy(&text_);
            __std_exception_copy(&other.text_, &text_);
        }
        return *this;
    }

    virtual ~exception() noexcept { __std_exception_destroy(&text_); }

    virtual const char* what() const {
        return text_.text != nullptr ? text_.text : "Unknown exception";
    }

private:
    __vcrt_exception_text text_;
};

class bad_exception : public exception {
public:
    bad_exception() noexcept : exception("bad exception", 1) {}
};

class bad_alloc : public exception {
public:
    bad_alloc() noexcept : exception("bad allocation", 1) {}

protected:
    explicit bad_alloc(const char* message) noexcept : exception(message, 1) {}
};

class bad_array_new_length : public bad_alloc {
public:
    bad_array_new_length() noexcept : bad_alloc("bad array new length") {}
};

}  // namespace std
