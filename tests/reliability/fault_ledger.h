#pragma once

// The ledger of a fault-injecting build of the plug-in library: a test-only
// copy of the shipped library, from the same sources and with the same
// private operator new and delete, whose calls of malloc and free are
// redirected at link time (--wrap) through fault_injection.cpp. The shipped
// library is not changed in any way.
//
// The ledger belongs to the host executable, not to the library: it exists
// before the library is loaded and after it is unloaded, so allocations made
// while the static objects are built and released while they are destroyed
// are counted too. The library finds it by name when it is loaded (the
// executable exports it).
//
// One host thread drives the library while a ledger is attached; nothing in
// it is synchronised.

#include <cstddef>
#include <cstdint>

struct FaultLedger {
    static constexpr std::size_t kCapacity = 4096;

    // Set by the host. The malloc call with this 1-based number is answered
    // with null, as an exhausted heap would answer it; 0 fails none.
    std::uint64_t failAt;

    // Kept by the library's wrappers.
    std::uint64_t mallocCalls;   // every call, the failed one included
    std::uint64_t failures;      // calls answered with null
    std::size_t failedSize;      // the size asked for by the failed call
    std::uint64_t frees;         // free calls with a non-null pointer
    std::uint64_t foreignFrees;  // non-null pointers that this library's malloc did not hand out
    std::uint64_t overflow;      // live blocks that did not fit in `live`
    std::size_t liveCount;
    const void* live[kCapacity];  // the blocks handed out and not yet freed
};

// Defined by the host executable, with default visibility.
extern "C" FaultLedger zolmiFaultLedger;
