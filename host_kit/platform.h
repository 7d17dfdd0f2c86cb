#pragma once

// Everything a host program needs that differs between Linux and Windows:
// loading a plug-in library, asking whether a stream is a terminal, finding
// the executable's folder, creating and replacing files, cleaning up on the
// termination signals, and running the program again as a child process
// whose crash or hang cannot take the host down with it. One implementation
// file per platform (platform_posix.cpp, platform_windows.cpp); nothing else
// in the host kit or the host tool knows which platform it runs on.

#include <cstdio>
#include <string>
#include <vector>

namespace hostkit::platform {

// An opened dynamic library. Closing it (or destroying the object) unloads it
// once nobody else holds it.
class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary() { close(); }
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    // Moving hands the handle over; the platform's part is open, symbol and
    // close alone.
    DynamicLibrary(DynamicLibrary&& other) noexcept : handle_(other.handle_) {
        other.handle_ = nullptr;
    }
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = other.handle_;
            other.handle_ = nullptr;
        }
        return *this;
    }

    // Opens the library at `path`. On failure returns false and puts the
    // loader's one-line reason in `error`.
    bool open(const std::string& path, std::string& error);
    // The address of the exported function `name`, or null.
    void* symbol(const char* name) const;
    void close();
    bool isOpen() const { return handle_ != nullptr; }

private:
    void* handle_ = nullptr;
};

// The character that separates the entries of a search path such as
// ZOLMI_PLUGIN_PATH: ':' on POSIX systems, ';' on Windows.
char pathListSeparator();

// True when `stream` writes to an interactive terminal.
bool isTerminal(std::FILE* stream);

// The folder holding the running executable, without a trailing separator;
// empty when the platform cannot tell.
std::string executableDirectory();

// The platform's text for an errno value, on one line.
std::string errorText(int errnoValue);

// Creates `path` for writing in binary mode, failing (null, errno set) when it
// already exists, so that two processes never share a temporary file. The
// file gets the permission bits `mode`: less the umask, or exactly when
// `exactMode` (a file that replaces another keeps that one's bits).
std::FILE* createNewFile(const std::string& path, unsigned mode, bool exactMode);

// Opens an existing device or FIFO for writing in binary mode, without
// creating or truncating anything; null with errno set on failure.
std::FILE* openInPlace(const std::string& path);

// Standard output, switched to binary mode where the platform tells text
// from binary.
std::FILE* binaryStdout();

// Creates a temporary file as createNewFile does and names it as the one file
// to remove when the process is ended by SIGINT, SIGTERM or SIGHUP (an
// interrupted render's temporary file); the signal then ends the process as
// it would have. No signal can come between the creation and the naming.
std::FILE* createTemporaryFile(const std::string& path, unsigned mode, bool exactMode);
// Stops removing the temporary file on those signals (it was renamed or
// removed).
void forgetTemporaryFile();

// Renames `from` to `to`, replacing `to` if it exists, in one step where the
// file system allows. Returns 0, or an errno value.
int replaceFile(const std::string& from, const std::string& to);

// A number that tells this process from others running at the same time.
unsigned long processId();

// How a child process of the tool ended.
struct ChildOutcome {
    enum class End { NotStarted, Exited, Signalled, TimedOut };
    End end = End::NotStarted;
    int code = 0;        // Exited: the exit code; Signalled: the signal
    std::string output;  // what the child wrote to its result channel
    std::string reason;  // NotStarted: why
};

// Where a child's standard error goes: to ours, or nowhere (a probe whose
// crash is reported in one line of our own).
enum class ChildErrors { Shown, Discarded };

// Runs this tool's own executable again with `args` and waits for it at most
// `timeoutSeconds`. The child's standard input is empty; its standard output
// is a pipe read here as data, into `output`, never passed through; its
// standard error is ours or discarded, as `errors` says. The child runs in a process group (or job)
// of its own, which is killed on timeout, after the child ended (whatever it left running) and when
// this process gets SIGINT, SIGTERM or SIGHUP.
ChildOutcome runToolChild(const std::vector<std::string>& args, unsigned timeoutSeconds,
                          ChildErrors errors);

// How the child ended, for a message: "exited with code 0", "crashed with
// signal 11 (Segmentation fault)", "did not finish within 5 s".
std::string describeEnd(const ChildOutcome& outcome, unsigned timeoutSeconds);

// In a child: keeps the result channel (standard output as the parent made
// it) for writeResult, and sends whatever else is written to standard output
// from now on (a plug-in's own printing) to standard error.
void claimResultChannel();
// Writes `text` to the result channel.
void writeResult(const std::string& text);

}  // namespace hostkit::platform
