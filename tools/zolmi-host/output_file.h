#pragma once

#include <cstdio>
#include <string>

namespace zhost {

// Where render writes its image, chosen by what the path names:
// - "-", "/dev/stdout", "/dev/stderr", "/dev/fd/N": that descriptor, written
//   in place whatever it is open on (a pipe, a socket, a file);
// - a missing path or a regular file (through any symbolic links): the bytes
//   go to a new temporary file in the target's folder, which commit() renames
//   over the target in one step, so the target appears complete or not at
//   all; an existing file keeps its permission bits (but set-user-ID,
//   set-group-ID and sticky), and a symbolic link stays a link to the
//   replaced file; until then the temporary file has no name where the
//   system allows, so not even an end that no handler sees leaves it;
// - a character device or a FIFO (/dev/null, a named pipe): written in place,
//   never renamed over, since a rename would replace the node itself;
// - a terminal, whatever the name, and anything else (a folder, a socket, a
//   block device): refused.
// Destroying the object before commit(), or ending the process with any
// signal that can be caught, removes the temporary file and leaves the old
// target as it was.
class OutputFile {
public:
    // Opens the output; raises a ToolError naming `path` when it is refused or
    // cannot be written.
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::FILE* stream() const { return file_; }
    // Flushes and closes, and renames a temporary file over the target;
    // raises a ToolError with the system's reason when any of these fails.
    void commit();

private:
    void discard();
    std::string path_;       // as given
    std::string target_;     // the file replaced: symbolic links followed
    std::string temporary_;  // empty when written in place
    std::FILE* file_ = nullptr;
    bool isStdout_ = false;
};

}  // namespace zhost
