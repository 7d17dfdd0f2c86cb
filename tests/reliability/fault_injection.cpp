// Linked into the fault-injecting copy of the plug-in library only, with
// -Wl,--wrap=malloc,--wrap=free: every malloc and free that the library's own
// code calls (its operator new and operator delete) comes here first. Calls
// that the C and C++ runtimes make inside their own shared libraries are not
// redirected, so the exception object of a failed allocation and everything
// the host library allocates stay out of the count.

#include <cstddef>

#include "tests/reliability/fault_ledger.h"

extern "C" {
void* __real_malloc(std::size_t size);
void __real_free(void* p);
void* __wrap_malloc(std::size_t size);
void __wrap_free(void* p);
// Resolved against the host executable at load; null in a host without one.
extern FaultLedger zolmiFaultLedger __attribute__((weak));
}

namespace {

FaultLedger* ledger() {
    return &zolmiFaultLedger;
}

void remember(FaultLedger& l, const void* p) {
    if (l.liveCount < FaultLedger::kCapacity) {
        l.live[l.liveCount++] = p;
    } else {
        ++l.overflow;
    }
}

bool forget(FaultLedger& l, const void* p) {
    for (std::size_t i = l.liveCount; i-- > 0;) {
        if (l.live[i] == p) {
            l.live[i] = l.live[--l.liveCount];
            return true;
        }
    }
    return false;
}

}  // namespace

extern "C" void* __wrap_malloc(std::size_t size) {
    FaultLedger* l = ledger();
    if (l == nullptr) {
        return __real_malloc(size);
    }
    ++l->mallocCalls;
    if (l->mallocCalls == l->failAt) {
        ++l->failures;
        l->failedSize = size;
        return nullptr;
    }
    void* p = __real_malloc(size);
    if (p != nullptr) {
        remember(*l, p);
    }
    return p;
}

extern "C" void __wrap_free(void* p) {
    FaultLedger* l = ledger();
    if (l != nullptr && p != nullptr) {
        ++l->frees;
        if (!forget(*l, p)) {
            ++l->foreignFrees;
        }
    }
    __real_free(p);
}
