/*
 * Opens an image output and makes it final only on commit(). The constructor settles the route:
 * standard output and devices are written directly, while a file's bytes go to a temporary file
 * beside the target. The caller writes through stream() and then calls commit() once, which closes
 * the file and renames it into place. Whatever was not committed is undone by discard(), from the
 * destructor or from a failed commit(). An empty temporary_ is what marks output written in place.
 */
#include "tools/zolmi-host/output_file.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "host_kit/platform.h"
#include "tools/zolmi-host/tool_error.h"

namespace zhost {

namespace fs = std::filesystem;
namespace platform = hostkit::platform;

namespace {

// Links are followed as the system would when opening the path, so that the
// file replaced is the one the link names, not the link.
fs::path followLinks(const std::string& given) {
    // Follows one link per turn. A path that is missing or cannot be examined counts as no link
    // and is returned, so a link to a file not yet there yields that new file's path.
    fs::path path(given);
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(path, ec))) {
            return path;
        }
        const fs::path next = fs::read_symlink(path, ec);
        if (ec) {
            throw ToolError("cannot write '" + given + "': " + ec.message());
        }
        // A relative link counts from the folder that holds it, not from the working folder:
        // "/a/out.png" pointing to "b.png" gives "/a/b.png".
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    // Forty links without an end are taken as a loop.
    throw ToolError("cannot write '" + given + "': " + platform::errorText(ELOOP));
}

const char* refusedKind(fs::file_type type) {
    switch (type) {
        case fs::file_type::directory:
            return "it is a folder";
        case fs::file_type::socket:
            return "it is a socket; expected a file, a FIFO or a character device";
        case fs::file_type::block:
            return "it is a block device; expected a file, a FIFO or a character device";
        default:
            return "it is neither a file, a FIFO nor a character device";
    }
}

}  // namespace

OutputFile::OutputFile(const std::string& path) : path_(path) {
    if (path == "-") {
        if (platform::isTerminal(stdout)) {
            throw ToolError(
                "standard output is a terminal; not writing an image there "
                "(redirect it, or give -o FILE)");
        }
        file_ = platform::binaryStdout();
        isStdout_ = true;
        return;
    }
    const fs::path target = followLinks(path);
    target_ = target.string();
    std::error_code ec;
    const fs::file_status status = fs::status(target, ec);
    // A failed status query is treated as a missing file; if the folder is absent or closed to us,
    // creating the temporary file below reports the reason.
    const fs::file_type type = ec ? fs::file_type::not_found : status.type();
    if (type == fs::file_type::character || type == fs::file_type::fifo) {
        file_ = platform::openInPlace(target_);
        if (file_ == nullptr) {
            throw ToolError("cannot write '" + path + "': " + platform::errorText(errno));
        }
        return;
    }
    if (type != fs::file_type::not_found && type != fs::file_type::regular) {
        throw ToolError("cannot write '" + path + "': " + refusedKind(type));
    }
    // A path such as "new/" has no last component, so there would be nothing to rename to.
    if (!target.has_filename()) {
        throw ToolError("cannot write '" + path + "': expected a file name, not a folder");
    }
    // A replaced file keeps its permission bits; a new one gets the usual
    // bits less the umask.
    const bool keepMode = type == fs::file_type::regular;
    const unsigned mode = keepMode ? static_cast<unsigned>(status.permissions()) & 07777U : 0666U;
    // The temporary file lives beside the target: a rename within one folder
    // is a single step, across file systems it would be a copy. Its name is
    // short, so that any legal target name leaves room for it.
    const fs::path folder = target.parent_path();
    // A name already taken (EEXIST) moves on to the next number; any other error ends the search
    // at once, since another name would not help.
    for (unsigned attempt = 0; attempt < 100 && file_ == nullptr; ++attempt) {
        const std::string name =
            ".zh" + std::to_string(platform::processId()) + "-" + std::to_string(attempt) + ".tmp";
        temporary_ = (folder / name).string();
        file_ = platform::createTemporaryFile(temporary_, mode, keepMode);
        if (file_ == nullptr && errno != EEXIST) {
            // Saved at once, as the calls that follow may change errno.
            const int saved = errno;
            temporary_.clear();
            throw ToolError("cannot write '" + path + "': " + platform::errorText(saved));
        }
    }
    if (file_ == nullptr) {
        temporary_.clear();
        throw ToolError("cannot write '" + path + "': no free temporary file name beside it");
    }
}

OutputFile::~OutputFile() {
    discard();
}

// Leaves file_ null and temporary_ empty, so a second call does nothing. Standard output is not
// closed, since this object did not open it.
void OutputFile::discard() {
    if (file_ != nullptr && !isStdout_) {
        std::fclose(file_);
    }
    file_ = nullptr;
    if (!temporary_.empty()) {
        std::remove(temporary_.c_str());
        platform::forgetTemporaryFile();
        temporary_.clear();
    }
}

void OutputFile::commit() {
    // Cleared so that an old errno is not blamed. If an earlier write had already failed, ferror()
    // is true, fflush() is skipped and errno stays 0, which is then reported as EIO.
    errno = 0;
    const bool writeFailed = std::ferror(file_) != 0 || std::fflush(file_) != 0;
    const int writeErrno = errno;
    errno = 0;
    // Closes even after a failed write, and can itself reveal a late write error; hence its own
    // errno.
    const bool closeFailed = !isStdout_ && std::fclose(file_) != 0;
    const int closeErrno = errno;
    // fclose() ends the stream even when it fails, so the pointer is dropped before discard()
    // could close it again.
    if (!isStdout_) {
        file_ = nullptr;
    }
    if (writeFailed || closeFailed) {
        const int reason = writeFailed ? writeErrno : closeErrno;
        discard();
        throw ToolError("cannot write '" + path_ +
                        "': " + platform::errorText(reason != 0 ? reason : EIO));
    }
    if (temporary_.empty()) {
        return;
    }
    // Comes after the close, so only complete contents ever take the target's name. On failure
    // discard() removes the temporary file and the old target stays.
    const int renameError = platform::replaceFile(temporary_, target_);
    if (renameError != 0) {
        discard();
        throw ToolError("cannot write '" + path_ + "': " + platform::errorText(renameError));
    }
    platform::forgetTemporaryFile();
    temporary_.clear();
}

}  // namespace zhost
