#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host_kit/plain_text.h"
#include "host_kit/platform.h"

extern char** environ;

namespace hostkit::platform {

bool DynamicLibrary::open(const std::string& path, std::string& error) {
    close();
    // dlopen searches the library path for a bare name; a path with a
    // separator is taken as it is, which is what a user naming a file means.
    const std::string name = path.find('/') == std::string::npos ? "./" + path : path;
    const PluginCallScope call("load-time code");
    // RTLD_NOW: a library with unresolved symbols is refused here, not half
    // way through a frame. RTLD_LOCAL: plug-ins do not see each other.
    handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* reason = dlerror();
        error = reason != nullptr ? reason : "unknown loader error";
        return false;
    }
    return true;
}

void* DynamicLibrary::symbol(const char* name) const {
    return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

void DynamicLibrary::close() {
    if (handle_ != nullptr) {
        const PluginCallScope call("unload-time code");
        dlclose(handle_);
        handle_ = nullptr;
    }
}

char pathListSeparator() {
    return ':';
}

bool isTerminal(std::FILE* stream) {
    return isatty(fileno(stream)) == 1;
}

std::string executableDirectory() {
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) {
        return {};
    }
    std::string path(buffer, static_cast<std::size_t>(length));
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string{} : path.substr(0, slash);
}

std::string errorText(int errnoValue) {
    return std::strerror(errnoValue);
}

namespace {

// A binary write stream over `fd`, or null with the descriptor closed and
// errno kept.
std::FILE* writeStreamOf(int fd) {
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
    }
    return file;
}

}  // namespace

std::FILE* createNewFile(const std::string& path, unsigned mode, bool exactMode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                          static_cast<mode_t>(mode & 0777U));
    if (fd < 0) {
        return nullptr;
    }
    // open() takes the umask off; a replacing file keeps the old bits whole.
    if (exactMode && fchmod(fd, static_cast<mode_t>(mode)) != 0) {
        const int saved = errno;
        ::close(fd);
        ::unlink(path.c_str());
        errno = saved;
        return nullptr;
    }
    std::FILE* file = writeStreamOf(fd);
    if (file == nullptr) {
        const int saved = errno;
        ::unlink(path.c_str());
        errno = saved;
    }
    return file;
}

std::FILE* openInPlace(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    return writeStreamOf(fd);
}

std::FILE* binaryStdout() {
    return stdout;
}

namespace {

// A file in the folder of `path` that has no name yet (O_TMPFILE); errno
// EOPNOTSUPP when the file system or the kernel cannot make one.
std::FILE* createUnnamedFile(const std::string& path, unsigned mode, bool exactMode) {
    const std::size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int fd =
        ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, static_cast<mode_t>(mode & 0777U));
    if (fd < 0) {
        // Older kernels answer EISDIR (the flag read as O_DIRECTORY alone),
        // file systems without it EOPNOTSUPP.
        if (errno == EISDIR || errno == EINVAL) {
            errno = EOPNOTSUPP;
        }
        return nullptr;
    }
    if (exactMode && fchmod(fd, static_cast<mode_t>(mode)) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return nullptr;
    }
    return writeStreamOf(fd);
}

}  // namespace

namespace {

// What the signal handlers clean up: the temporary file of a render (written
// while the signals are held back) and the child that runs a check or a
// probe, with its process group. The handlers need nothing but write,
// unlink and kill.
char gRemoveOnSignal[PATH_MAX + 1];
volatile sig_atomic_t gHaveRemoveOnSignal = 0;
volatile sig_atomic_t gChildGroup = 0;

// Every signal whose default action ends the process and that can be caught,
// but the crashes (kCrashSignals): each removes the temporary file.
constexpr int kTerminationSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,   SIGUSR1,
                                       SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF,
                                       SIGPIPE, SIGPOLL, SIGPWR,  SIGSTKFLT};
// Signals of a fault in the running code: in the tool's own process, the
// plug-in's (or the tool's) crash.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};

// The signals' names for a handler's line: strsignal may allocate.
struct SignalName {
    int sig;
    const char* name;
};
constexpr SignalName kSignalNames[] = {
    {SIGINT, "SIGINT"},       {SIGTERM, "SIGTERM"},     {SIGHUP, "SIGHUP"},   {SIGQUIT, "SIGQUIT"},
    {SIGUSR1, "SIGUSR1"},     {SIGUSR2, "SIGUSR2"},     {SIGALRM, "SIGALRM"}, {SIGXCPU, "SIGXCPU"},
    {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"},     {SIGPIPE, "SIGPIPE"}, {SIGPOLL, "SIGPOLL"},
    {SIGPWR, "SIGPWR"},       {SIGSTKFLT, "SIGSTKFLT"}, {SIGSEGV, "SIGSEGV"}, {SIGBUS, "SIGBUS"},
    {SIGILL, "SIGILL"},       {SIGFPE, "SIGFPE"},       {SIGABRT, "SIGABRT"}, {SIGTRAP, "SIGTRAP"},
    {SIGSYS, "SIGSYS"},
};

const char* signalName(int sig) {
    for (const SignalName& entry : kSignalNames) {
        if (entry.sig == sig) {
            return entry.name;
        }
    }
    return "a signal";
}

// Async-signal-safe pieces of a line: fixed texts and a small number.
class SignalLine {
public:
    SignalLine& text(const char* t) {
        while (*t != '\0' && used_ < sizeof buffer_) {
            buffer_[used_++] = *t++;
        }
        return *this;
    }
    SignalLine& number(int value) {
        char digits[12];
        int n = 0;
        unsigned v = value < 0 ? 0U : static_cast<unsigned>(value);
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0 && n < 11);
        while (n > 0 && used_ < sizeof buffer_) {
            buffer_[used_++] = digits[--n];
        }
        return *this;
    }
    void write() const {
        std::size_t done = 0;
        while (done < used_) {
            const ssize_t w = ::write(2, buffer_ + done, used_ - done);
            if (w <= 0) {
                return;
            }
            done += static_cast<std::size_t>(w);
        }
    }

private:
    char buffer_[512];
    std::size_t used_ = 0;
};

// The parent of process `pid` (its name in /proc), read from /proc/PID/stat
// with open and read alone; 0 when it cannot be read.
pid_t parentFromProc(const char* pid) {
    char path[64] = "/proc/";
    std::size_t used = 6;
    for (const char* c = pid; *c != '\0' && used < sizeof path - 6; ++c) {
        path[used++] = *c;
    }
    for (const char* c = "/stat"; *c != '\0'; ++c) {
        path[used++] = *c;
    }
    path[used] = '\0';
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    char stat[512];
    const ssize_t n = ::read(fd, stat, sizeof stat);
    ::close(fd);
    // "pid (comm) state ppid ...": comm may hold anything, so the fields
    // are read after its last parenthesis.
    ssize_t at = n - 1;
    while (at >= 0 && stat[at] != ')') {
        --at;
    }
    at += 4;  // ") S "
    pid_t parent = 0;
    for (; at >= 4 && at < n && stat[at] >= '0' && stat[at] <= '9'; ++at) {
        parent = parent * 10 + (stat[at] - '0');
    }
    return parent;
}

// Kills every process whose parent is this one: what a check started and
// detached, handed to us as the subreaper while the check still runs. For
// the signal handlers, so with open, getdents64, read, kill and waitpid
// alone; in rounds, since each killed process hands us its own children,
// until none is left or about kReapMilliseconds passed.
void killOwnChildrenInHandler() {
    const pid_t self = getpid();
    for (int round = 0; round < 1500; ++round) {
        const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (proc < 0) {
            return;
        }
        bool found = false;
        alignas(8) char entries[8192];
        for (long n = 0; (n = syscall(SYS_getdents64, proc, entries, sizeof entries)) > 0;) {
            for (long at = 0; at < n;) {
                // struct linux_dirent64: inode (8 bytes), offset (8), record
                // length (2), type (1), then the name.
                unsigned short length = 0;
                std::memcpy(&length, entries + at + 16, sizeof length);
                const char* name = entries + at + 19;
                at += length;
                if (length == 0) {
                    break;
                }
                if (*name >= '1' && *name <= '9' && parentFromProc(name) == self) {
                    pid_t pid = 0;
                    for (const char* c = name; *c >= '0' && *c <= '9'; ++c) {
                        pid = pid * 10 + (*c - '0');
                    }
                    ::kill(pid, SIGKILL);
                    found = true;
                }
            }
        }
        ::close(proc);
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        if (!found) {
            return;
        }
        const timespec pause{0, 2000000};
        nanosleep(&pause, nullptr);
    }
}

void cleanUpForSignal() {
    if (gHaveRemoveOnSignal != 0) {
        ::unlink(gRemoveOnSignal);
    }
    if (gChildGroup > 0) {
        ::kill(static_cast<pid_t>(gChildGroup), SIGKILL);
        ::kill(-static_cast<pid_t>(gChildGroup), SIGKILL);
        // Without a PID namespace, what the check detached is ours to end:
        // its daemons would otherwise outlive us, handed to init.
        killOwnChildrenInHandler();
    }
}

void endBySignal(int sig) {
    // The default action again, so the process ends as the signal asked and
    // its parent sees which signal it was.
    signal(sig, SIG_DFL);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, sig);
    pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(sig);
    _exit(128 + sig);
}

void onTermination(int sig) {
    cleanUpForSignal();
    // A broken pipe is what ends `zolmi-host ... | head`: no line for it.
    if (sig != SIGPIPE) {
        SignalLine()
            .text("zolmi-host: ended by signal ")
            .number(sig)
            .text(" (")
            .text(signalName(sig))
            .text(")\n")
            .write();
    }
    endBySignal(sig);
}

void onCrash(int sig, siginfo_t* info, void* /*context*/) {
    // The same signals sent by another process (kill -SEGV) are no fault of
    // the code running here: they end the tool as any other signal does.
    // A signal this process raised itself (abort()) is its running code's.
    if (info != nullptr && info->si_code <= 0 && info->si_pid != getpid()) {
        onTermination(sig);
    }
    cleanUpForSignal();
    SignalLine line;
    line.text("zolmi-host: crashed with signal ")
        .number(sig)
        .text(" (")
        .text(signalName(sig))
        .text(")");
    const char* call = currentPluginCall();
    if (call != nullptr) {
        line.text(" in ").text(currentCodeOwner()).text("'s ").text(call);
    }
    line.text("\n").write();
    endBySignal(sig);
}

// A plug-in that calls exit() while the tool is using it (in newPlugin, mid
// frame) would end the tool with whatever code it chose and nothing said.
void onExit() {
    if (toolIsExiting()) {
        return;
    }
    cleanUpForSignal();
    const char* call = currentPluginCall();
    SignalLine line;
    line.text("zolmi-host: ")
        .text(call != nullptr ? currentCodeOwner() : "the plug-in")
        .text(" called exit()");
    if (call != nullptr) {
        line.text(" in ").text(call);
    } else {
        line.text(" outside the tool's own calls");
    }
    line.text("; the command did not finish\n").write();
    _exit(2);
}

void installTerminationHandlers() {
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    struct sigaction action {};
    action.sa_handler = onTermination;
    sigemptyset(&action.sa_mask);
    for (const int sig : kTerminationSignals) {
        sigaddset(&action.sa_mask, sig);
    }
    for (const int sig : kTerminationSignals) {
        struct sigaction previous {};
        // A signal ignored by whoever started the tool (nohup) stays ignored.
        if (sigaction(sig, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) {
            continue;
        }
        sigaction(sig, &action, nullptr);
    }
}

// Holds back the termination signals while it lives, so that the handler
// finds the cleanup state either before or after a change, never half way.
class TerminationHeld {
public:
    TerminationHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (const int sig : kTerminationSignals) {
            sigaddset(&held, sig);
        }
        pthread_sigmask(SIG_BLOCK, &held, &previous_);
    }
    ~TerminationHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    TerminationHeld(const TerminationHeld&) = delete;
    TerminationHeld& operator=(const TerminationHeld&) = delete;

private:
    sigset_t previous_;
};

}  // namespace

void prepareProcess() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // The lowest free descriptor: this one.
            const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (opened != fd) {
                _exit(125);
            }
        }
    }
    signal(SIGXFSZ, SIG_IGN);
}

void guardToolProcess() {
    installTerminationHandlers();
    // The crash handler runs on a stack of its own, so that a plug-in that
    // overran its stack is still reported.
    static char alternateStack[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = onCrash;
    action.sa_flags = SA_ONSTACK | SA_SIGINFO;
    sigfillset(&action.sa_mask);
    for (const int sig : kCrashSignals) {
        sigaction(sig, &action, nullptr);
    }
    std::atexit(onExit);
}

bool isFolder(std::FILE* stream) {
    struct stat st {};
    return fstat(fileno(stream), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isTerminalDescriptor(int fd) {
    return isatty(fd) == 1;
}

std::FILE* openDescriptorCopy(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) {
        return nullptr;
    }
    if ((flags & O_ACCMODE) == O_RDONLY) {
        errno = EBADF;
        return nullptr;
    }
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (copy < 0) {
        return nullptr;
    }
    return writeStreamOf(copy);
}

std::FILE* createTemporaryFile(const std::string& path, unsigned mode, bool exactMode) {
    if (path.size() > PATH_MAX) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    installTerminationHandlers();
    const TerminationHeld held;
    // Without a name until it is complete: a process that ends in a way no
    // handler sees (a plug-in's _exit, SIGKILL) leaves nothing behind.
    std::FILE* file = createUnnamedFile(path, mode, exactMode);
    if (file == nullptr && errno == EOPNOTSUPP) {
        file = createNewFile(path, mode, exactMode);
    }
    const int saved = errno;
    if (file != nullptr) {
        std::memcpy(gRemoveOnSignal, path.c_str(), path.size() + 1);
        gHaveRemoveOnSignal = 1;
    }
    errno = saved;
    return file;
}

int nameTemporaryFile(std::FILE* file, const std::string& path) {
    const int fd = fileno(file);
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        return errno;
    }
    if (st.st_nlink > 0) {
        return 0;  // made with its name
    }
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, self, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return 0;
    }
    // Without /proc: the same through the descriptor, which needs a
    // privilege that root has.
    if (linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) {
        return 0;
    }
    return errno;
}

void forgetTemporaryFile() {
    gHaveRemoveOnSignal = 0;
}

int replaceFile(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

unsigned long processId() {
    return static_cast<unsigned long>(getpid());
}

std::string hostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) {
        return {};
    }
    return name;
}

namespace {

// More than any check writes; a child that floods its channel is cut here.
constexpr std::size_t kMaxChildOutput = std::size_t{1} << 20;
// What a check's own standard error may bring into ours (a plug-in's
// printing included), per check.
constexpr std::size_t kMaxChildErrors = std::size_t{1} << 20;
// A killed process ends at once unless the kernel holds it in a system
// call; the waits after a kill are bounded by this all the same.
constexpr int kReapMilliseconds = 3000;

std::string executablePath() {
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string{};
}

int gResultChannel = -1;
std::string gToken;

// 128 random bits as hex: no plug-in guesses it, and it holds no byte that a
// line or a field could be split at.
bool randomToken(std::string& token) {
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    static const char kHex[] = "0123456789abcdef";
    token.clear();
    for (const unsigned char b : bytes) {
        token += kHex[b >> 4U];
        token += kHex[b & 15U];
    }
    return true;
}

void becomeSubreaper() {
    static bool done = false;
    if (!done) {
        done = true;
        // Whatever a child starts and leaves (a daemon that left its group
        // and its session) becomes our child, not init's, and so can be found
        // and killed.
        prctl(PR_SET_CHILD_SUBREAPER, 1UL, 0UL, 0UL, 0UL);
    }
}

// The processes whose parent is this one, read from /proc (after the check
// ended, what it left behind has been handed to us as the subreaper).
std::vector<pid_t> ownChildren() {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return found;
    }
    const pid_t self = getpid();
    while (const dirent* entry = readdir(proc)) {
        const char* name = entry->d_name;
        if (*name < '1' || *name > '9') {
            continue;
        }
        char path[300];
        std::snprintf(path, sizeof path, "/proc/%s/stat", name);
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        char stat[512];
        const ssize_t n = ::read(fd, stat, sizeof stat - 1);
        ::close(fd);
        if (n <= 0) {
            continue;
        }
        stat[n] = '\0';
        // "pid (comm) state ppid ...": comm may hold anything, so the fields
        // are read after its last parenthesis.
        const char* close = std::strrchr(stat, ')');
        char state = 0;
        int parent = 0;
        if (close != nullptr && std::sscanf(close + 1, " %c %d", &state, &parent) == 2 &&
            parent == self) {
            found.push_back(static_cast<pid_t>(std::atoi(name)));
        }
    }
    closedir(proc);
    return found;
}

// Kills and reaps every descendant this process has, within a bounded time:
// each killed process hands its own children to us, so the rounds go on
// until none is left.
void killDescendants(pid_t group) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kReapMilliseconds);
    while (std::chrono::steady_clock::now() < deadline) {
        ::kill(-group, SIGKILL);
        for (const pid_t pid : ownChildren()) {
            ::kill(pid, SIGKILL);
        }
        int status = 0;
        pid_t reaped = 0;
        while ((reaped = waitpid(-1, &status, WNOHANG)) > 0) {
        }
        if (reaped < 0 && errno == ECHILD) {
            return;
        }
        usleep(2000);
    }
}

// Waits for `child` at most `milliseconds`; true when it was reaped.
bool waitBounded(pid_t child, int& status, int milliseconds) {
    for (int waited = 0; waited <= milliseconds; waited += 2) {
        const pid_t r = waitpid(child, &status, WNOHANG);
        if (r == child || (r < 0 && errno != EINTR)) {
            return r == child;
        }
        usleep(2000);
    }
    return false;
}

void appendCapped(std::string& to, const char* data, std::size_t size, std::size_t cap,
                  std::size_t& cut) {
    const std::size_t room = to.size() < cap ? cap - to.size() : 0;
    to.append(data, std::min(room, size));
    cut += size - std::min(room, size);
}

// Reads what is there, without waiting; false at the end of the pipe.
bool drain(int fd, std::string& to, std::size_t cap, std::size_t& cut) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            appendCapped(to, buffer, static_cast<std::size_t>(n), cap, cut);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n < 0 && errno == EAGAIN;
    }
}

// The lines of the result channel that carry `token`, without it.
std::string tokenLines(const std::string& raw, const std::string& token, std::size_t& refused) {
    std::string accepted;
    const std::string prefix = token + " ";
    std::size_t at = 0;
    while (at < raw.size()) {
        std::size_t end = raw.find('\n', at);
        const bool complete = end != std::string::npos;
        if (!complete) {
            end = raw.size();
        }
        const std::string_view line(raw.data() + at, end - at);
        if (complete && line.substr(0, prefix.size()) == prefix) {
            accepted.append(line.substr(prefix.size()));
            accepted += '\n';
        } else if (!line.empty()) {
            ++refused;
        }
        at = end + 1;
    }
    return accepted;
}

// The child's standard error as it is shown: its own lines, every byte that
// a terminal could act on escaped, and a line for what was cut.
std::string shownErrors(const std::string& text, std::size_t cut) {
    std::string out = escapedText(text, true);
    if (!out.empty() && out.back() != '\n') {
        out += '\n';
    }
    if (cut > 0) {
        out += "zolmi-host: " + std::to_string(cut) +
               " more bytes of the check process's standard error were cut (more than " +
               std::to_string(kMaxChildErrors) + " bytes)\n";
    }
    return out;
}

// The child's standard error on ours.
void relayErrors(const std::string& text, std::size_t cut) {
    const std::string out = shownErrors(text, cut);
    std::fflush(stderr);
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::write(2, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

// Closes every descriptor from `first` on but `keep`.
void closeFrom(int first, int keep) {
    const auto closeRange = [](int from, int to) {
        if (from > to) {
            return;
        }
        if (syscall(SYS_close_range, static_cast<unsigned>(from), static_cast<unsigned>(to), 0U) ==
            0) {
            return;
        }
        const long limit = sysconf(_SC_OPEN_MAX);
        const int last = static_cast<int>(std::min<long>(to, limit > 0 ? limit : 1024));
        for (int fd = from; fd <= last; ++fd) {
            ::close(fd);
        }
    };
    closeRange(first, keep - 1);
    closeRange(keep + 1, INT_MAX);
}

[[noreturn]] void failStart(int failWrite) {
    const int e = errno;
    (void)!::write(failWrite, &e, sizeof e);
    _exit(127);
}

// Writes `text` to the file `path` (a /proc file of this process); false
// when it cannot.
bool writeProcFile(const char* path, const char* text, std::size_t size) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool written = ::write(fd, text, size) == static_cast<ssize_t>(size);
    ::close(fd);
    return written;
}

// "ID ID 1\n": the id mapped to itself inside a user namespace, so that
// the check sees the user and group it runs as.
bool mapIdToItself(const char* path, unsigned id) {
    char digits[16];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + id % 10);
        id /= 10;
    } while (id != 0 && n < 15);
    char line[40];
    std::size_t used = 0;
    for (int copy = 0; copy < 2; ++copy) {
        for (int i = n - 1; i >= 0; --i) {
            line[used++] = digits[i];
        }
        line[used++] = ' ';
    }
    line[used++] = '1';
    line[used++] = '\n';
    return writeProcFile(path, line, used);
}

// Ends this process with the check's exit code, or by the check's signal
// (without a core file of this process), so that validate sees how the
// check itself ended.
[[noreturn]] void endAsTheCheckEnded(int checkStatus) {
    if (WIFEXITED(checkStatus)) {
        _exit(WEXITSTATUS(checkStatus));
    }
    const int sig = WTERMSIG(checkStatus);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    signal(sig, SIG_DFL);
    kill(getpid(), sig);
    _exit(128 + sig);
}

// The supervisor's end when validate is gone: everything the check started
// is its child (it is their subreaper), and goes with it.
void onSupervisorOrphaned(int /*sig*/) {
    killOwnChildrenInHandler();
    _exit(127);
}

// Where no namespace can be made: this process (validate's child) stays
// the check's parent as its supervisor, the subreaper of all the check
// starts. When validate dies, even by SIGKILL, the supervisor's
// parent-death signal (SIGTERM here, so that it can act on it) makes it kill
// the check and every process handed to it, a detached daemon included.
// When the check ends, the supervisor kills what the check left and ends as
// the check ended. Returns in the check, which goes on to exec.
void superviseWithoutNamespace(int failWrite) {
    const pid_t validate = getppid();
    struct sigaction orphaned {};
    orphaned.sa_handler = onSupervisorOrphaned;
    sigfillset(&orphaned.sa_mask);
    if (prctl(PR_SET_CHILD_SUBREAPER, 1UL, 0UL, 0UL, 0UL) != 0 ||
        sigaction(SIGTERM, &orphaned, nullptr) != 0 ||
        prctl(PR_SET_PDEATHSIG, SIGTERM, 0UL, 0UL, 0UL) != 0) {
        failStart(failWrite);
    }
    if (getppid() != validate) {
        onSupervisorOrphaned(SIGTERM);
    }
    const pid_t supervisor = getpid();
    const pid_t check = fork();
    if (check < 0) {
        failStart(failWrite);
    }
    if (check == 0) {
        signal(SIGTERM, SIG_DFL);
        if (prctl(PR_SET_PDEATHSIG, SIGKILL, 0UL, 0UL, 0UL) != 0) {
            failStart(failWrite);
        }
        if (getppid() != supervisor) {
            _exit(127);
        }
        return;  // goes on to exec the check
    }
    // The pipes belong to the check alone.
    closeFrom(0, -1);
    int checkStatus = 0;
    while (waitpid(check, &checkStatus, 0) < 0) {
        if (errno != EINTR) {
            _exit(127);
        }
    }
    killOwnChildrenInHandler();
    endAsTheCheckEnded(checkStatus);
}

// Where the system lets an unprivileged process make a user and a PID
// namespace, the check runs as the only child of a reaper that is PID 1 of
// a namespace of its own: when the reaper ends (the check ended, or the
// reaper was killed, or its parent died: its parent-death signal), the
// kernel kills everything left in the namespace, a detached daemon
// included, even when validate itself was killed by SIGKILL. The check is
// not PID 1 itself, which would ignore the signals it raises (abort()).
// This process (validate's child) stays outside, waits for the reaper and
// ends as the check ended. Where namespaces are not allowed, the check
// runs under a supervisor instead (superviseWithoutNamespace).
void enterOwnPidNamespace(int failWrite) {
    const unsigned uid = getuid();
    const unsigned gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) {
        superviseWithoutNamespace(failWrite);
        return;
    }
    // Best effort: without the maps the check runs as the overflow user,
    // with the same rights on files.
    if (writeProcFile("/proc/self/setgroups", "deny", 4)) {
        mapIdToItself("/proc/self/gid_map", gid);
    }
    mapIdToItself("/proc/self/uid_map", uid);
    int status[2];
    if (pipe2(status, O_CLOEXEC) != 0) {
        failStart(failWrite);
    }
    const pid_t reaper = fork();
    if (reaper < 0) {
        failStart(failWrite);
    }
    if (reaper == 0) {
        // PID 1 of the namespace.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL, 0UL, 0UL, 0UL) != 0) {
            failStart(failWrite);
        }
        const pid_t check = fork();
        if (check < 0) {
            failStart(failWrite);
        }
        if (check == 0) {
            if (prctl(PR_SET_PDEATHSIG, SIGKILL, 0UL, 0UL, 0UL) != 0) {
                failStart(failWrite);
            }
            ::close(status[0]);
            ::close(status[1]);
            return;  // goes on to exec the check
        }
        closeFrom(0, status[1]);
        for (;;) {
            int waitStatus = 0;
            const pid_t ended = waitpid(-1, &waitStatus, 0);
            if (ended == check) {
                (void)!::write(status[1], &waitStatus, sizeof waitStatus);
                _exit(0);
            }
            if (ended < 0 && errno != EINTR) {
                _exit(127);
            }
        }
    }
    // Outside: only the status pipe is kept, so that the parent's pipes
    // belong to the check alone.
    closeFrom(0, status[0]);
    int reaperStatus = 0;
    while (waitpid(reaper, &reaperStatus, 0) < 0 && errno == EINTR) {
    }
    int checkStatus = 0;
    if (::read(status[0], &checkStatus, sizeof checkStatus) !=
        static_cast<ssize_t>(sizeof checkStatus)) {
        // The reaper was killed before the check ended.
        kill(getpid(), SIGKILL);
    }
    endAsTheCheckEnded(checkStatus);
}

// In the forked child, before exec: only async-signal-safe calls. Each step
// is checked; a failure is sent to the parent as its errno.
[[noreturn]] void startChild(const char* self, char* const* argv, int tokenRead, int resultWrite,
                             int errorWrite, int failWrite, pid_t parent) {
    const auto fail = [failWrite]() { failStart(failWrite); };
    // Killed when we die, even by SIGKILL; a parent already gone (the
    // signal was set too late) ends the child at once.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL, 0UL, 0UL, 0UL) != 0) {
        fail();
    }
    if (getppid() != parent) {
        _exit(127);
    }
    // A process group of its own: a timeout or our own end kills the child
    // and whatever stays in its group, and a terminal's Ctrl-C reaches us,
    // not it.
    if (setpgid(0, 0) != 0) {
        fail();
    }
    // Out of the way of 0-2 first, so that no dup2 below overwrites a source.
    const int sources[3] = {tokenRead, resultWrite, errorWrite};
    int moved[3];
    for (int i = 0; i < 3; ++i) {
        moved[i] = fcntl(sources[i], F_DUPFD_CLOEXEC, 10);
        if (moved[i] < 0) {
            fail();
        }
    }
    for (int fd = 0; fd < 3; ++fd) {
        if (dup2(moved[fd], fd) != fd) {
            fail();
        }
    }
    // Nothing else of ours reaches the check (a descriptor that whoever
    // started validate left open, a build's job server): only the report
    // pipe stays, until exec closes it.
    closeFrom(3, failWrite);
    sigset_t none;
    sigemptyset(&none);
    for (const int sig : kTerminationSignals) {
        signal(sig, SIG_DFL);
    }
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    enterOwnPidNamespace(failWrite);
    execve(self, argv, environ);
    failStart(failWrite);
}

}  // namespace

ChildOutcome runToolChild(const std::vector<std::string>& args, unsigned timeoutSeconds,
                          ChildErrors errors) {
    ChildOutcome outcome;
    const std::string self = executablePath();
    if (self.empty()) {
        outcome.reason = "cannot find this tool's own executable";
        return outcome;
    }
    std::string token;
    if (!randomToken(token)) {
        outcome.reason = "cannot make a token for a check process: " + errorText(errno);
        return outcome;
    }
    // Pipes: the token (the child's standard input), the result channel,
    // the child's standard error, and the report of a failed start.
    int tokenPipe[2] = {-1, -1};
    int resultPipe[2] = {-1, -1};
    int errorPipe[2] = {-1, -1};
    int failPipe[2] = {-1, -1};
    const auto closeAll = [&]() {
        for (int* p : {tokenPipe, resultPipe, errorPipe, failPipe}) {
            for (int i = 0; i < 2; ++i) {
                if (p[i] >= 0) {
                    ::close(p[i]);
                    p[i] = -1;
                }
            }
        }
    };
    if (pipe2(tokenPipe, O_CLOEXEC) != 0 || pipe2(resultPipe, O_CLOEXEC) != 0 ||
        pipe2(errorPipe, O_CLOEXEC) != 0 || pipe2(failPipe, O_CLOEXEC) != 0) {
        outcome.reason = "cannot make a pipe for a check process: " + errorText(errno);
        closeAll();
        return outcome;
    }
    // The token waits in the pipe for the child to take it during its
    // setup, before the plug-in is loaded; written now, no write can meet a
    // reader that is gone.
    const std::string tokenLine = token + "\n";
    if (::write(tokenPipe[1], tokenLine.data(), tokenLine.size()) !=
        static_cast<ssize_t>(tokenLine.size())) {
        outcome.reason = "cannot hand a check process its token: " + errorText(errno);
        closeAll();
        return outcome;
    }
    ::close(tokenPipe[1]);
    tokenPipe[1] = -1;
    int discard = -1;
    if (errors == ChildErrors::Discarded) {
        discard = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (discard < 0) {
            outcome.reason = "cannot open /dev/null: " + errorText(errno);
            closeAll();
            return outcome;
        }
    }
    becomeSubreaper();
    installTerminationHandlers();

    std::vector<std::string> argText{self};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(argText.size() + 1);
    for (std::string& a : argText) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    const pid_t parent = getpid();
    pid_t child = -1;
    int forkError = 0;
    {
        // The child is named for the handler before any signal can come.
        const TerminationHeld held;
        child = fork();
        if (child == 0) {
            startChild(self.c_str(), argv.data(), tokenPipe[0], resultPipe[1],
                       discard >= 0 ? discard : errorPipe[1], failPipe[1], parent);
        }
        forkError = errno;
        if (child > 0) {
            gChildGroup = child;
        }
    }
    if (discard >= 0) {
        ::close(discard);
    }
    ::close(tokenPipe[0]);
    ::close(resultPipe[1]);
    ::close(errorPipe[1]);
    ::close(failPipe[1]);
    tokenPipe[0] = resultPipe[1] = errorPipe[1] = failPipe[1] = -1;
    if (child < 0) {
        outcome.reason = "cannot start a check process: " + errorText(forkError);
        closeAll();
        return outcome;
    }

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    const auto millisecondsLeft = [&]() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
            .count();
    };
    // The start: the report pipe closes at exec, or carries the errno of the
    // step that failed.
    int startError = 0;
    {
        pollfd started{failPipe[0], POLLIN, 0};
        if (poll(&started, 1, static_cast<int>(std::max<long long>(millisecondsLeft(), 0))) > 0 &&
            ::read(failPipe[0], &startError, sizeof startError) !=
                static_cast<ssize_t>(sizeof startError)) {
            startError = 0;
        }
    }
    if (startError != 0) {
        killDescendants(child);
        gChildGroup = 0;
        closeAll();
        outcome.reason = "cannot start a check process: " + errorText(startError);
        return outcome;
    }
    fcntl(resultPipe[0], F_SETFL, O_NONBLOCK);
    fcntl(errorPipe[0], F_SETFL, O_NONBLOCK);

    std::string raw;
    std::string errorBytes;
    std::size_t rawCut = 0;
    std::size_t errorsCut = 0;
    bool resultOpen = true;
    const bool keepErrors = errors != ChildErrors::Discarded;
    bool errorsOpen = keepErrors;
    bool exited = false;
    int status = 0;
    // With a pipe open, poll wakes at its output or its end. With both ended
    // only the child's exit is awaited, which follows at once as a rule: the
    // pause starts at 1 ms and doubles to the 20 ms of an open pipe, so that
    // a check is not held up to 20 ms after its end.
    int exitPause = 1;
    while (!exited && millisecondsLeft() > 0) {
        pollfd fds[2] = {{resultOpen ? resultPipe[0] : -1, POLLIN, 0},
                         {errorsOpen ? errorPipe[0] : -1, POLLIN, 0}};
        int pause = 20;
        if (!resultOpen && !errorsOpen) {
            pause = exitPause;
            exitPause = std::min(2 * exitPause, 20);
        }
        poll(fds, 2, static_cast<int>(std::min<long long>(millisecondsLeft(), pause)));
        if (resultOpen) {
            resultOpen = drain(resultPipe[0], raw, kMaxChildOutput, rawCut);
        }
        if (errorsOpen) {
            errorsOpen = drain(errorPipe[0], errorBytes, kMaxChildErrors, errorsCut);
        }
        exited = waitpid(child, &status, WNOHANG) == child;
    }
    if (!exited) {
        // By its id as well as its group: a child that moved itself into
        // another group is still ended.
        ::kill(child, SIGKILL);
        ::kill(-child, SIGKILL);
        waitBounded(child, status, kReapMilliseconds);
        outcome.end = ChildOutcome::End::TimedOut;
    } else if (WIFSIGNALED(status)) {
        outcome.end = ChildOutcome::End::Signalled;
        outcome.code = WTERMSIG(status);
    } else {
        outcome.end = ChildOutcome::End::Exited;
        outcome.code = WEXITSTATUS(status);
    }
    // What the child wrote just before it ended; processes it left behind
    // may hold the pipes open, so this reads what is there and goes on.
    if (resultOpen) {
        drain(resultPipe[0], raw, kMaxChildOutput, rawCut);
    }
    if (keepErrors) {
        drain(errorPipe[0], errorBytes, kMaxChildErrors, errorsCut);
    }
    // Whatever the child started goes with it, in its group or not.
    killDescendants(child);
    gChildGroup = 0;
    closeAll();
    if (errors == ChildErrors::Shown) {
        relayErrors(errorBytes, errorsCut);
    } else if (errors == ChildErrors::Captured) {
        outcome.errors = shownErrors(errorBytes, errorsCut);
    }
    outcome.output = tokenLines(raw, token, outcome.refusedLines);
    return outcome;
}

std::string describeEnd(const ChildOutcome& outcome, unsigned timeoutSeconds) {
    switch (outcome.end) {
        case ChildOutcome::End::NotStarted:
            return outcome.reason;
        case ChildOutcome::End::TimedOut:
            return "did not finish within " + std::to_string(timeoutSeconds) + " s";
        case ChildOutcome::End::Signalled: {
            const char* name = strsignal(outcome.code);
            return "crashed with signal " + std::to_string(outcome.code) + " (" +
                   (name != nullptr ? name : "unknown") + ")";
        }
        case ChildOutcome::End::Exited:
            break;
    }
    return "exited with code " + std::to_string(outcome.code);
}

namespace {

[[noreturn]] void channelFailed(const char* what) {
    SignalLine()
        .text("zolmi-host: the check process cannot ")
        .text(what)
        .text(": ")
        .text(std::strerror(errno))
        .text("\n")
        .write();
    _exit(125);
}

}  // namespace

void claimResultChannel() {
    // The token, one line on standard input, read a byte at a time so that
    // nothing after it is taken.
    std::string token;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(0, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0 || c == '\n' || token.size() > 64) {
            break;
        }
        token += c;
    }
    if (token.size() != 32 || token.find_first_not_of("0123456789abcdef") != std::string::npos) {
        errno = EPROTO;
        channelFailed("read its token");
    }
    gToken = token;
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null < 0) {
        channelFailed("open /dev/null");
    }
    if (dup2(null, 0) != 0) {
        channelFailed("put /dev/null on its standard input");
    }
    ::close(null);
    std::fflush(stdout);
    gResultChannel = fcntl(1, F_DUPFD_CLOEXEC, 10);
    if (gResultChannel < 0) {
        channelFailed("keep its result channel");
    }
    // From here on, what anyone writes to standard output (a plug-in's
    // printf) goes to standard error, never into the result.
    if (dup2(2, 1) != 1) {
        channelFailed("move its standard output to standard error");
    }
}

void writeResult(const std::string& text) {
    if (gResultChannel < 0) {
        return;
    }
    // A line break first: whatever a plug-in left unfinished on the channel
    // stays on a line of its own, which the parent drops.
    std::string message = "\n";
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        message += gToken + " " + text.substr(at, end - at) + "\n";
        at = end + 1;
    }
    std::size_t done = 0;
    while (done < message.size()) {
        const ssize_t n = ::write(gResultChannel, message.data() + done, message.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace hostkit::platform
