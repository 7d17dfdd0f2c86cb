#include "tests/memory_fake_platform.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

extern "C" {
void* __real_malloc(std::size_t size);
void __real_free(void* p);
}

namespace {

std::vector<memory_fake::WalkStep> gSteps;
std::vector<memory_platform::HeapEntry> gWalkStarts;
int gHeapCheckResult = memory_platform::kHeapOk;
int gHeapCheckCalls = 0;
std::vector<std::string> gDebugLines;

std::atomic<bool> gFailNextMalloc{false};
std::atomic<bool> gRecording{false};
// malloc and free run on every thread of the process, gtest's included.
std::mutex gHeapCallsMutex;
memory_fake::HeapCalls gHeapCalls;

// Recording a call allocates, and the allocation comes back here; so does
// anything the runtime allocates for the lock. Such calls are not recorded,
// nor those of other threads meanwhile; the tests allocate on one thread.
// (No thread_local flag: on MinGW its first use itself allocates.)
std::atomic<bool> gRecordingOne{false};

template <typename Record>
void record(Record&& add) {
    if (!gRecording.load() || gRecordingOne.exchange(true)) {
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(gHeapCallsMutex);
        add(gHeapCalls);
    }
    gRecordingOne.store(false);
}

}  // namespace

extern "C" {

void* __wrap_malloc(std::size_t size) {
    void* const p = gFailNextMalloc.exchange(false) ? nullptr : __real_malloc(size);
    record([&](memory_fake::HeapCalls& calls) {
        calls.mallocSizes.push_back(size);
        calls.mallocResults.push_back(p);
    });
    return p;
}

void __wrap_free(void* p) {
    record([&](memory_fake::HeapCalls& calls) { calls.freed.push_back(p); });
    __real_free(p);
}

}  // extern "C"

namespace memory_platform {

int heapWalk(HeapEntry& entry) {
    // The position is the address of the step that delivered the entry.
    std::size_t next = 0;
    if (entry.position == nullptr) {
        gWalkStarts.push_back(entry);
    } else {
        next = static_cast<std::size_t>(static_cast<const memory_fake::WalkStep*>(entry.position) -
                                        gSteps.data()) +
               1;
    }
    if (next >= gSteps.size()) {
        return memory_fake::kHeapEnd;
    }
    const memory_fake::WalkStep& step = gSteps[next];
    if (step.status == kHeapOk) {
        entry.position = &step;
        entry.size = step.size;
        entry.useFlag = step.useFlag;
    }
    return step.status;
}

int heapCheck() {
    ++gHeapCheckCalls;
    return gHeapCheckResult;
}

// Behaves as the Windows runtime's _vsnprintf, the less forgiving of the
// platforms: a text of exactly `capacity` characters is left unterminated.
int formatBounded(char* buffer, std::size_t capacity, const char* format, std::va_list arguments) {
    char whole[4096];
    const int length = std::vsnprintf(whole, sizeof whole, format, arguments);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof whole) {
        return -1;  // the tests' texts are all shorter
    }
    const auto textLength = static_cast<std::size_t>(length);
    std::memcpy(buffer, whole, textLength < capacity ? textLength + 1 : capacity);
    return textLength <= capacity ? length : -1;
}

void debuggerOutput(const char* text) {
    gDebugLines.emplace_back(text);
}

}  // namespace memory_platform

namespace memory_fake {

void scriptHeapWalk(std::vector<WalkStep> steps) {
    gSteps = std::move(steps);
}

void scriptHeapCheck(int result) {
    gHeapCheckResult = result;
}

std::vector<memory_platform::HeapEntry> walkStarts() {
    return gWalkStarts;
}

int heapCheckCalls() {
    return gHeapCheckCalls;
}

std::vector<std::string> debugLines() {
    return gDebugLines;
}

void failNextMalloc() {
    gFailNextMalloc.store(true);
}

void startRecordingHeapCalls() {
    {
        const std::lock_guard<std::mutex> lock(gHeapCallsMutex);
        gHeapCalls = HeapCalls{};
    }
    gRecording.store(true);
}

HeapCalls stopRecordingHeapCalls() {
    gRecording.store(false);
    const std::lock_guard<std::mutex> lock(gHeapCallsMutex);
    return std::exchange(gHeapCalls, HeapCalls{});
}

void reset() {
    gRecording.store(false);
    gFailNextMalloc.store(false);
    gSteps.clear();
    gWalkStarts.clear();
    gHeapCheckResult = memory_platform::kHeapOk;
    gHeapCheckCalls = 0;
    gDebugLines.clear();
    const std::lock_guard<std::mutex> lock(gHeapCallsMutex);
    gHeapCalls = HeapCalls{};
}

}  // namespace memory_fake
