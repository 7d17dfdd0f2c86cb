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

// The descriptor that "/dev/stdout", "/dev/stderr", "/dev/fd/N" or
// "/proc/self/fd/N" names, or -1. Those names mean the descriptor itself,
// whatever it is open on (a pipe, a socket, a file): following them as links
// leads to names such as "pipe:[N]" that name nothing.
int descriptorNamed(const std::string& path) {
    if (path == "/dev/stdout") {
        return 1;
    }
    if (path == "/dev/stderr") {
        return 2;
    }
    for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        const std::string p(prefix);
        if (path.size() > p.size() && path.size() <= p.size() + 6 && path.rfind(p, 0) == 0 &&
            path.find_first_not_of("0123456789", p.size()) == std::string::npos) {
            return std::stoi(path.substr(p.size()));
        }
    }
    return -1;
}

// Binary image data would turn a terminal's screen to noise or worse.
void refuseTerminal(std::FILE* file, const std::string& path) {
    if (platform::isTerminalDescriptor(fileno(file))) {
        std::fclose(file);
        throw ToolError("cannot write '" + echoed(path, 1024) +
                        "': it is a terminal; not writing an image there (redirect it, or give "
                        "-o FILE)");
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
    const int fd = descriptorNamed(path);
    if (fd >= 0) {
        file_ = platform::openDescriptorCopy(fd);
        if (file_ == nullptr) {
            throw ToolError("cannot write '" + echoed(path, 1024) +
                            "': " + platform::errorText(errno));
        }
        refuseTerminal(file_, path);
        return;
    }
    const fs::path target = followLinks(path);
    target_ = target.string();
    std::error_code ec;
    const fs::file_status status = fs::status(target, ec);
    const fs::file_type type = ec ? fs::file_type::not_found : status.type();
    if (type == fs::file_type::character || type == fs::file_type::fifo) {
        file_ = platform::openInPlace(target_);
        if (file_ == nullptr) {
            throw ToolError("cannot write '" + path + "': " + platform::errorText(errno));
        }
        refuseTerminal(file_, path);
        return;
    }
    if (type != fs::file_type::not_found && type != fs::file_type::regular) {
        throw ToolError("cannot write '" + path + "': " + refusedKind(type));
    }
    if (!target.has_filename()) {
        throw ToolError("cannot write '" + path + "': expected a file name, not a folder");
    }
    // A replaced file keeps its permission bits, but never set-user-ID,
    // set-group-ID or sticky: the new content is not the program someone
    // made privileged, and the tool may run as root. A new file gets the
    // usual bits less the umask.
    const bool keepMode = type == fs::file_type::regular;
    const unsigned mode = keepMode ? static_cast<unsigned>(status.permissions()) & 0777U : 0666U;
    // The temporary file lives beside the target: a rename within one folder
    // is a single step, across file systems it would be a copy. Its name is
    // short, so that any legal target name leaves room for it.
    const fs::path folder = target.parent_path();
    for (unsigned attempt = 0; attempt < 100 && file_ == nullptr; ++attempt) {
        const std::string name =
            ".zh" + std::to_string(platform::processId()) + "-" + std::to_string(attempt) + ".tmp";
        temporary_ = (folder / name).string();
        file_ = platform::createTemporaryFile(temporary_, mode, keepMode);
        if (file_ == nullptr && errno != EEXIST) {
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
    errno = 0;
    bool writeFailed = std::ferror(file_) != 0 || std::fflush(file_) != 0;
    int writeErrno = errno;
    if (!writeFailed && !temporary_.empty()) {
        writeErrno = platform::nameTemporaryFile(file_, temporary_);
        writeFailed = writeErrno != 0;
    }
    errno = 0;
    const bool closeFailed = !isStdout_ && std::fclose(file_) != 0;
    const int closeErrno = errno;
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
    const int renameError = platform::replaceFile(temporary_, target_);
    if (renameError != 0) {
        discard();
        throw ToolError("cannot write '" + path_ + "': " + platform::errorText(renameError));
    }
    platform::forgetTemporaryFile();
    temporary_.clear();
}

}  // namespace zhost
