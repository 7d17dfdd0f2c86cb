/*
 * Picks the frames still to make, decides how many to make at once, and runs them under one
 * failure rule whatever the number of workers. In runSequence the workers claim list positions
 * from an atomic counter and call the caller's work function for each. With several workers, that
 * call runs in parallel, while a single mutex covers the target writes, the progress line and the
 * recorded failure. Exceptions are turned into text on the thread that caught them, because one
 * that escaped a std::thread would end the process; the calling thread raises the result after the
 * joins.
 */
#include "tools/zolmi-host/sequence.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "host_kit/host_error.h"
#include "host_kit/plain_text.h"
#include "host_kit/platform.h"
#include "tools/zolmi-host/output_file.h"
#include "tools/zolmi-host/tool_error.h"

namespace zhost {

namespace {

// The text of the error passing now, as main would print it.
std::string currentErrorText() {
    // Rethrows the exception being handled to sort it by type, so this may only be called from
    // inside a catch block. The bad_alloc handler must stay above the std::exception one, which
    // would otherwise take it.
    try {
        throw;
    } catch (const ToolError& e) {
        return e.what();
    } catch (const hostkit::HostError& e) {
        return e.what();
    } catch (const std::bad_alloc&) {
        // The tool's allocations fail as the plug-in's do; which one ran out
        // is not known, so neither is blamed.
        return "out of memory";
    } catch (const std::exception& e) {
        return std::string("the plug-in or the host raised an error: ") + e.what();
    } catch (...) {
        return "the plug-in raised an unknown error";
    }
}

std::string frameError(std::int64_t frame, const std::string& text) {
    return "frame " + std::to_string(frame) + ": " + text;
}

// "frames 12/100, 0:34 left" on one terminal line, redrawn as frames finish.
class ProgressLine {
public:
    explicit ProgressLine(std::size_t total) : total_(total) {}
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    ~ProgressLine() {
        if (drawn_) {
            std::fputc('\n', stderr);
        }
    }

    // Takes no lock itself: runSequence calls it before the workers start or with its mutex held.
    void show(std::size_t done) {
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        char left[32] = "";
        if (done > 0 && done < total_) {
            // Assumes the remaining frames take the average time so far: 12 of 100 done in 30 s
            // leaves 30 / 12 * 88 = 220 s, shown as 3:40. Minutes do not roll over into hours.
            const long long seconds = std::llround(elapsed / static_cast<double>(done) *
                                                   static_cast<double>(total_ - done));
            std::snprintf(left, sizeof left, ", %lld:%02lld left", seconds / 60, seconds % 60);
        }
        // The carriage return goes back to the start of the line and the escape sequence erases
        // its tail, so a shorter text leaves nothing of a longer one.
        std::fprintf(stderr, "\rframes %zu/%zu%s\x1b[K", done, total_, left);
        std::fflush(stderr);
        drawn_ = true;
    }

private:
    std::size_t total_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    bool drawn_ = false;
};

void copyStream(std::FILE* from, std::FILE* to, const std::string& name) {
    // The stream stands wherever the writing ended, so it is flushed and rewound; without that the
    // copy would miss what came before.
    if (std::fflush(from) != 0 || std::fseek(from, 0, SEEK_SET) != 0) {
        throw ToolError("cannot write '" + name +
                        "': the scratch file failed: " + hostkit::platform::errorText(errno));
    }
    std::vector<char> buffer(std::size_t{1} << 20);
    for (;;) {
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), from);
        if (n == 0) {
            break;
        }
        if (std::fwrite(buffer.data(), 1, n, to) != n) {
            break;  // OutputFile::commit reports the stream's error
        }
    }
    // fread returns 0 both at the end of the file and on an error, and only this test tells them
    // apart.
    if (std::ferror(from) != 0) {
        throw ToolError("cannot write '" + name +
                        "': the scratch file failed: " + hostkit::platform::errorText(errno));
    }
}

}  // namespace

std::vector<SequenceFrame> framesToMake(const FrameOutputs& outputs, bool skipExisting) {
    std::vector<SequenceFrame> frames;
    for (std::size_t i = 0; i < outputs.frames.size(); ++i) {
        std::error_code ec;
        // Standard output (\"-\") has no file to find, so its frame is made every time. With ec
        // given, a failed lookup counts as not existing, and the frame is made instead of an
        // exception being thrown.
        if (skipExisting && outputs.names[i] != "-" &&
            std::filesystem::exists(outputs.names[i], ec)) {
            continue;
        }
        frames.push_back({outputs.frames[i], outputs.names[i]});
    }
    return frames;
}

std::int32_t parseThreadsOption(const ParsedOptions& options) {
    // hardware_concurrency may answer 0 when it cannot tell.
    const unsigned hardware = std::thread::hardware_concurrency();
    const std::int32_t defaultThreads = static_cast<std::int32_t>(
        std::min<unsigned>(hardware > 0 ? hardware : 1, static_cast<unsigned>(kMaxThreads)));
    return options.count("--threads", std::to_string(defaultThreads));
}

std::size_t sequenceWorkers(std::size_t frames, std::int32_t threads, std::uint64_t bytesPerFrame,
                            std::uint64_t memoryBudget) {
    std::size_t workers =
        std::min<std::size_t>(frames, static_cast<std::size_t>(std::max(1, threads)));
    if (bytesPerFrame > 0) {
        // With 16 threads, 100 frames and a budget of 4 GiB, frames of 1 GiB give 4 workers. A
        // frame larger than the whole budget divides to 0, which is raised to 1 so that it still
        // gets made.
        workers = std::min<std::size_t>(workers, static_cast<std::size_t>(std::max<std::uint64_t>(
                                                     1, memoryBudget / bytesPerFrame)));
    }
    return std::max<std::size_t>(workers, 1);
}

void runSequence(const std::vector<SequenceFrame>& frames, const SequenceSettings& settings,
                 const std::function<void(std::size_t, const SequenceFrame&, std::FILE*)>& work) {
    if (frames.empty()) {
        return;
    }
    std::unique_ptr<ProgressLine> progress;
    if (settings.progress) {
        progress = std::make_unique<ProgressLine>(frames.size());
        progress->show(0);
    }
    const std::size_t workers = std::max<std::size_t>(1, std::min(settings.workers, frames.size()));
    std::atomic<std::size_t> next{0};
    // The first frame in the range's order that failed: the frames before it
    // are all made, those after it are not started, so the failure reported
    // and the frames written before it do not depend on the thread count.
    std::atomic<std::size_t> failedIndex{frames.size()};
    std::mutex lock;  // guards what follows, the progress line and the targets' writes
    std::size_t done = 0;
    std::string failure;

    const auto makeFrames = [&](std::size_t worker) {
        for (;;) {
            const std::size_t index = next.fetch_add(1);
            // Positions are claimed in rising order, so every frame before a failed one is already
            // claimed and its worker goes on with it. If position 7 fails while 5 is being made, 5
            // is finished, but 8 is not started.
            if (index >= frames.size() || index > failedIndex.load()) {
                return;
            }
            const SequenceFrame& frame = frames[index];
            try {
                if (workers == 1) {
                    OutputFile output(frame.output);
                    work(worker, frame, output.stream());
                    output.commit();
                } else {
                    // One temporary target at a time: the process removes its
                    // temporary file when it is interrupted, and keeps one.
                    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> scratch(std::tmpfile(),
                                                                                  &std::fclose);
                    if (!scratch) {
                        throw ToolError("cannot make a scratch file for '" + frame.output +
                                        "': " + hostkit::platform::errorText(errno));
                    }
                    // The slow part runs before the mutex is taken; only the copy to the target is
                    // done one frame at a time.
                    work(worker, frame, scratch.get());
                    const std::lock_guard<std::mutex> held(lock);
                    // An earlier frame may have failed while this one was being made, so the test
                    // is repeated under the mutex, and the result is dropped before its target is
                    // opened.
                    if (index > failedIndex.load()) {
                        return;
                    }
                    OutputFile output(frame.output);
                    copyStream(scratch.get(), output.stream(), frame.output);
                    output.commit();
                }
            } catch (...) {
                const std::string text = currentErrorText();
                const std::lock_guard<std::mutex> held(lock);
                // The starting value, frames.size(), is above every position, so the first failure
                // is recorded; a later one replaces it only if it comes earlier in the list.
                if (index < failedIndex.load()) {
                    failedIndex.store(index);
                    failure = text;
                }
                return;
            }
            // The guard taken for the copy has ended with its block; holding both would lock a
            // non-recursive mutex twice.
            const std::lock_guard<std::mutex> held(lock);
            ++done;
            if (settings.reportFiles) {
                // Over the progress line, which is drawn again below it.
                std::fprintf(stderr, "%swrote %s%s\n", progress ? "\r" : "",
                             frame.output == "-" ? "standard output"
                                                 : hostkit::escapedText(frame.output).c_str(),
                             progress ? "\x1b[K" : "");
            }
            if (progress) {
                progress->show(done);
            }
        }
    };
    if (workers == 1) {
        makeFrames(0);
    } else {
        std::vector<std::thread> threads;
        threads.reserve(workers);
        for (std::size_t w = 0; w < workers; ++w) {
            threads.emplace_back(makeFrames, w);
        }
        for (std::thread& t : threads) {
            t.join();
        }
    }
    // Ends the progress line with its newline before any error is raised.
    progress.reset();
    if (failedIndex.load() < frames.size()) {
        const std::int64_t failed = frames[failedIndex.load()].frame;
        throw ToolError(settings.namesFrames ? frameError(failed, failure) : failure);
    }
}

void forEachFrame(const std::vector<std::int64_t>& frames, bool namesFrames,
                  const std::function<void(std::int64_t)>& work) {
    for (const std::int64_t frame : frames) {
        // Without naming, an exception passes through with its own type; otherwise it becomes a
        // ToolError whose text starts with the frame number.
        if (!namesFrames) {
            work(frame);
            continue;
        }
        try {
            work(frame);
        } catch (...) {
            throw ToolError(frameError(frame, currentErrorText()));
        }
    }
}

}  // namespace zhost
