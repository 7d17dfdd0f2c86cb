#pragma once

// The sequence runner: the frames of one command line, each written to its
// own file atomically, several at once on worker threads. Each worker keeps
// what it needs across the frames it makes (a plug-in instance, as a
// renderer keeps one across a shot); which worker makes which frame does not
// change a file's bytes, since each frame's values are set in full for it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tools/zolmi-host/cli.h"
#include "tools/zolmi-host/frame_range.h"

namespace zhost {

struct SequenceFrame {
    std::int64_t frame;
    std::string output;
};

// The frames left to make: all of them, or with `skipExisting` those whose
// file does not exist yet (a render farm re-running a chunk).
std::vector<SequenceFrame> framesToMake(const FrameOutputs& outputs, bool skipExisting);

// How many frames to make at once: at most `threads`, one per frame, and
// no more than `memoryBudget` bytes for frames of `bytesPerFrame` each.
std::size_t sequenceWorkers(std::size_t frames, std::int32_t threads,
                            std::uint64_t bytesPerFrame = 0,
                            std::uint64_t memoryBudget = std::uint64_t{4} << 30);

struct SequenceSettings {
    std::size_t workers = 1;
    bool progress = false;     // frames done, total and time left on standard error
    bool reportFiles = false;  // a line "wrote FILE" on standard error for each file made
    bool namesFrames = true;   // a failure's message starts "frame N: "
};

// The most threads --threads may ask for.
inline constexpr std::int32_t kMaxThreads = 1024;

// --threads N: in its declared range, by default one per hardware thread (at
// most kMaxThreads).
std::int32_t parseThreadsOption(const ParsedOptions& options);

// Makes every frame of `frames` with `work(worker, frame, stream)`, which
// writes the frame's file to `stream`; `worker` is below settings.workers and
// one worker makes one frame at a time. Every file appears whole or not at
// all: with one worker the file is written through its temporary file and
// renamed over the target as render does; with several, each frame is made
// in an anonymous scratch file and copied to its target in that way, one
// target at a time. A frame that fails stops the run: every frame before it
// in the list is still made, none after it is started, the frames already
// made stay, and the failure of the first frame in the list that failed is
// raised as a ToolError naming it.
void runSequence(const std::vector<SequenceFrame>& frames, const SequenceSettings& settings,
                 const std::function<void(std::size_t worker, const SequenceFrame& frame,
                                          std::FILE* stream)>& work);

// The same frames without files (matrix): `work(frame)` runs for each in
// order, and a failure is raised naming the frame when `namesFrames`.
void forEachFrame(const std::vector<std::int64_t>& frames, bool namesFrames,
                  const std::function<void(std::int64_t frame)>& work);

}  // namespace zhost
