#pragma once

// The host calls the plug-in through fixed virtual slots. On the Itanium C++
// ABI (g++ and clang++ on Linux, MinGW on Windows) a pointer to a virtual
// member function is the pair {1 + byte offset of its slot in the table,
// this-adjustment}, so the slot that the compiler gave an operation can be
// read off its pointer to member, and a pointer to member built from a slot
// number calls whatever the object's table holds there, as a host compiled
// against its own header does.

#include <cstddef>
#include <cstring>

namespace reliability {

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
inline constexpr bool kItaniumMemberPointers = true;
#else
// ARM keeps the virtual flag in the adjustment instead; other ABIs differ
// altogether. The slot checks are then skipped.
inline constexpr bool kItaniumMemberPointers = false;
#endif

struct MemberFunctionRep {
    std::ptrdiff_t ptr;
    std::ptrdiff_t adj;
};

struct SlotOf {
    bool isVirtual;
    std::ptrdiff_t slot;        // index into the table, counted in pointers
    std::ptrdiff_t adjustment;  // bytes added to `this` before the table is read
};

// The table entry, counted in pointers, of the operation that the host ABI
// headers number `slot` (host_api/plugin_ids.h): in a table that begins with
// a virtual destructor, the destructor (slot 0) fills two entries, the
// complete and the deleting destructor, and every operation behind it moves
// by one.
constexpr std::ptrdiff_t itaniumEntry(int slot, bool beginsWithDestructor) {
    return beginsWithDestructor && slot > 0 ? slot + 1 : slot;
}

template <class MemberFunction>
SlotOf slotOf(MemberFunction pmf) {
    static_assert(sizeof(MemberFunction) == sizeof(MemberFunctionRep),
                  "a pointer to member function is two words on the Itanium ABI");
    MemberFunctionRep rep{};
    std::memcpy(&rep, &pmf, sizeof rep);
    const auto word = static_cast<std::ptrdiff_t>(sizeof(void*));
    const bool isVirtual = (rep.ptr & 1) != 0 && (rep.ptr - 1) % word == 0;
    return SlotOf{isVirtual, isVirtual ? (rep.ptr - 1) / word : -1, rep.adj};
}

// Calls the operation in slot `slot` of the table of `object`, seen as a
// `Class`, with the result and argument types the host's header gives it.
template <class Result, class Class, class... Args>
Result callSlot(Class* object, std::ptrdiff_t slot, Args... args) {
    using MemberFunction = Result (Class::*)(Args...);
    const MemberFunctionRep rep{1 + slot * static_cast<std::ptrdiff_t>(sizeof(void*)), 0};
    MemberFunction pmf = nullptr;
    static_assert(sizeof pmf == sizeof rep, "a pointer to member function is two words");
    std::memcpy(&pmf, &rep, sizeof pmf);
    return (object->*pmf)(args...);
}

// The bytes of `object` at `offset`, read as a T: what a host that knows only
// the declared order of the fields sees there.
template <class T, class Object>
T fieldAt(const Object& object, std::size_t offset) {
    T value{};
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&object) + offset, sizeof value);
    return value;
}

}  // namespace reliability
