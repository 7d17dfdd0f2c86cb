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

// Makes the process safe to run a plug-in in, first thing in main: standard
// input, output and error opened on the null device when they are closed (so
// that no file the tool opens later becomes one of them), and SIGXFSZ
// ignored, so that a write beyond the file size limit fails with EFBIG and is
// reported instead of ending the process silently.
void prepareProcess();

// In the tool's own process, which loads the plug-in itself (info, map,
// render, ...): from here on the process cannot end without a line on
// standard error. An exit() that the tool did not make (a plug-in's) ends the
// process with code 2 and a line naming the plug-in call in progress; a crash
// writes one line naming the signal and that call, removes the temporary
// output file and ends the process by that signal; every other signal that
// ends a process and can be caught removes the temporary file too, writes a
// line and ends the process by that signal. Not for the check processes of
// validate, whose parent reports how they ended.
void guardToolProcess();
// Main calls this just before it returns: the exit that follows is the tool's.
void markToolExit();
// Whether markToolExit was called. Safe in a signal or exit handler.
bool toolIsExiting();

// Names the plug-in call that runs on this thread while the scope lives
// ("newPlugin", "frameBegin"), for the lines of guardToolProcess. The name
// must be a literal: the handlers read it as it is. A thread that a call
// starts to do part of it names the same call (currentPluginCall).
class PluginCallScope {
public:
    explicit PluginCallScope(const char* call);
    ~PluginCallScope();
    PluginCallScope(const PluginCallScope&) = delete;
    PluginCallScope& operator=(const PluginCallScope&) = delete;

private:
    const char* previous_;
};

// The call named by the innermost PluginCallScope of this thread, or null.
// Safe in a signal or exit handler.
const char* currentPluginCall();

// Names whose code the plug-in calls inside it belong to ("the image
// writer"), while the scope lives: the tool's own modules are loaded through
// the same layer as a plug-in, and a crash or an exit() in theirs is not the
// plug-in's. Outside every such scope the code is the plug-in's. The name
// must be a literal, as for PluginCallScope.
class CodeOwnerScope {
public:
    explicit CodeOwnerScope(const char* owner);
    ~CodeOwnerScope();
    CodeOwnerScope(const CodeOwnerScope&) = delete;
    CodeOwnerScope& operator=(const CodeOwnerScope&) = delete;

private:
    const char* previous_;
};

// The owner named by the innermost CodeOwnerScope of this thread, else "the
// plug-in". Safe in a signal or exit handler, as currentPluginCall is.
const char* currentCodeOwner();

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

// True when `stream` was opened on a folder (which some systems open, to
// fail at the first read).
bool isFolder(std::FILE* stream);

// True when the open descriptor `fd` is an interactive terminal.
bool isTerminalDescriptor(int fd);

// A stream that writes to a copy of the open descriptor `fd` (what
// /dev/stdout, /dev/stderr and /dev/fd/N name), in binary mode; null with
// errno set when `fd` is not open for writing.
std::FILE* openDescriptorCopy(int fd);

// Creates a temporary file as createNewFile does and names it as the one file
// to remove when the process is ended by a signal that can be caught (an
// interrupted render's temporary file); the signal then ends the process as
// it would have. No signal can come between the creation and the naming.
std::FILE* createTemporaryFile(const std::string& path, unsigned mode, bool exactMode);
// The file may be made without a name, which it gets from
// nameTemporaryFile(file, path) once it is complete (before it is closed):
// until then no end of the process, not even one no handler sees, leaves it
// behind. Returns 0, or an errno value.
int nameTemporaryFile(std::FILE* file, const std::string& path);
// Stops removing the temporary file on those signals (it was renamed or
// removed).
void forgetTemporaryFile();

// Renames `from` to `to`, replacing `to` if it exists, in one step where the
// file system allows. Returns 0, or an errno value.
int replaceFile(const std::string& from, const std::string& to);

// A number that tells this process from others running at the same time.
unsigned long processId();

// The name of this machine as the system gives it (a report says where it
// ran); empty when the system cannot tell.
std::string hostName();

// How a child process of the tool ended.
struct ChildOutcome {
    enum class End { NotStarted, Exited, Signalled, TimedOut };
    End end = End::NotStarted;
    int code = 0;                  // Exited: the exit code; Signalled: the signal
    std::string output;            // the child's result messages (its token checked and taken off)
    std::string reason;            // NotStarted: why (a failure of this host, not of the plug-in)
    std::size_t refusedLines = 0;  // lines on the result channel without the token
    // ChildErrors::Captured: the child's standard error as it would have
    // been relayed (escaped, capped, a last line saying how much was cut).
    std::string errors;
};

// Where a child's standard error goes: to ours, nowhere (a probe whose
// crash is reported in one line of our own), or into the outcome's `errors`
// (a check whose report carries what it wrote). Where the platform does not
// capture a child's standard error, Captured is Shown.
enum class ChildErrors { Shown, Discarded, Captured };

// Runs this tool's own executable again with `args` and waits for it at most
// `timeoutSeconds`. The child's standard input carries a random token, made
// for this child alone, and nothing else; its standard output is a pipe read
// here as data, and only the lines that start with the token reach `output`
// (so that bytes a plug-in writes to any descriptor cannot pass for a
// result); its standard error is captured, capped at 1 MiB, and written to
// ours with every control byte and byte that is not UTF-8 escaped (a line
// says how much was cut), kept so in the outcome, or discarded, as `errors`
// says. The child runs in
// a process group (or job) of its own and dies with this process; this
// process becomes the reaper of everything the child starts. Where the
// system allows, the child runs in a PID namespace of its own under a reaper,
// so that everything it starts ends with it, whatever ends this process. At the time
// limit the child is killed by its process id and its group; when it has
// ended, every process it left behind (a daemon in a session of its own
// included) is killed too; and so are they all when this process gets a
// signal that ends it. No wait here is without a limit.
ChildOutcome runToolChild(const std::vector<std::string>& args, unsigned timeoutSeconds,
                          ChildErrors errors);

// How the child ended, for a message: "exited with code 0", "crashed with
// signal 11 (Segmentation fault)", "did not finish within 5 s".
std::string describeEnd(const ChildOutcome& outcome, unsigned timeoutSeconds);

// In a child, before the plug-in is loaded: takes the token from standard
// input (which then reads the null device), keeps the result channel
// (standard output as the parent made it) for writeResult, and sends
// whatever else is written to standard output from now on (a plug-in's own
// printing) to standard error. A step that fails ends the process with code
// 125 and a line on standard error: a check that cannot trust its channel
// does not run.
void claimResultChannel();
// Writes `text`, each of its lines with the token in front, to the result
// channel.
void writeResult(const std::string& text);

}  // namespace hostkit::platform
