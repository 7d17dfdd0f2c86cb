/*
 * Claims a temporary name on construction, lets the caller write through the stream, and settles
 * the outcome in commit() or the destructor. Two members carry the state: a non-null file_ is a
 * stream still to close, a non-empty temporary_ a file still to remove. commit() needs the stream
 * open, so it can run only once per object.
 */
#include "tools/zolmi-host/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "host_kit/platform.h"
#include "tools/zolmi-host/tool_error.h"

namespace zhost {

namespace platform = hostkit::platform;

AtomicFile::AtomicFile(const std::string& path) : path_(path) {
    const std::filesystem::path target(path);
    if (!target.has_filename()) {
        throw ToolError("cannot write '" + path + "': expected a file name, not a folder");
    }
    std::error_code ec;
    if (std::filesystem::is_directory(target, ec)) {
        throw ToolError("cannot write '" + path + "': it is a folder");
    }
    const std::filesystem::path folder = target.parent_path();
    // The temporary file lives beside the target: a rename within one folder
    // is a single step, across file systems it would be a copy.
    for (unsigned attempt = 0; attempt < 100 && file_ == nullptr; ++attempt) {
        const std::string name = "." + target.filename().string() + ".tmp-" +
                                 std::to_string(platform::processId()) + "-" +
                                 std::to_string(attempt);
        temporary_ = (folder / name).string();
        file_ = platform::createNewFile(temporary_);
        // Only a taken name leads to another attempt; other errors end the search. For out.png in
        // process 412 the names run from .out.png.tmp-412-0 to .out.png.tmp-412-99.
        if (file_ == nullptr && errno != EEXIST) {
            throw ToolError("cannot write '" + path + "': " + platform::errorText(errno));
        }
    }
    if (file_ == nullptr) {
        throw ToolError("cannot write '" + path + "': no free temporary file name beside it");
    }
}

AtomicFile::~AtomicFile() {
    discard();
}

void AtomicFile::discard() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temporary_.empty()) {
        std::remove(temporary_.c_str());
        temporary_.clear();
    }
}

void AtomicFile::commit() {
    const bool writeFailed = std::ferror(file_) != 0 || std::fflush(file_) != 0;
    // Copied before fclose, which may change errno; the earlier failure is the one reported.
    const int writeErrno = errno;
    const bool closeFailed = std::fclose(file_) != 0;
    const int closeErrno = errno;
    // fclose ends the stream even when it fails, so discard() must not close it again.
    file_ = nullptr;
    if (writeFailed || closeFailed) {
        discard();
        throw ToolError("cannot write '" + path_ +
                        "': " + platform::errorText(writeFailed ? writeErrno : closeErrno));
    }
    const int renameError = platform::replaceFile(temporary_, path_);
    if (renameError != 0) {
        discard();
        throw ToolError("cannot write '" + path_ + "': " + platform::errorText(renameError));
    }
    // The temporary name is gone after the rename; clearing it leaves the destructor nothing to
    // remove.
    temporary_.clear();
}

}  // namespace zhost
