#include <windows.h>

#include <wincrypt.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host_kit/platform.h"

namespace hostkit::platform {

namespace {

// Converts in two passes: the first call, with no buffer, returns the number of UTF-16 units, and
// the second fills a string of that size. The length is passed explicitly, so no terminator is
// counted; the two bytes of "é" give n = 1. Empty text returns early because the API treats a
// length of zero as an error.
std::wstring widen(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

// The reverse of widen, with the same two passes; n counts UTF-8 bytes here, so one surrogate pair
// (two units) gives n = 4.
std::string narrow(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

// Takes the code as an argument so that callers can save GetLastError before a cleanup call
// changes it. FormatMessageA allocates the buffer itself and stores its address through the cast
// pointer, hence the LocalFree. Code 5 on an English system gives "Access is denied" once the
// final period and line break are stripped; a code without a message gives "error" and its number.
std::string lastErrorText(DWORD code) {
    char* message = nullptr;
    const DWORD n = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&message), 0, nullptr);
    std::string text =
        n > 0 && message != nullptr ? std::string(message, n) : "error " + std::to_string(code);
    LocalFree(message);
    // System messages end in a line break; errors are reported on one line.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) {
        text.pop_back();
    }
    return text;
}

}  // namespace

// Drops the library held so far before loading, so a failed open leaves the object empty rather
// than on the old library. The error text is written on failure alone.
bool DynamicLibrary::open(const std::string& path, std::string& error) {
    close();
    // LOAD_WITH_ALTERED_SEARCH_PATH: the plug-in's own dependencies (the host
    // library) are looked for in the plug-in's folder first.
    const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryExW(widen(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    // Read before SetErrorMode restores the old mode, since a later call may overwrite the
    // thread's last error.
    const DWORD code = GetLastError();
    SetErrorMode(previousMode);
    if (module == nullptr) {
        error = lastErrorText(code);
        return false;
    }
    handle_ = module;
    return true;
}

void* DynamicLibrary::symbol(const char* name) const {
    if (handle_ == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

// Clearing the handle makes a second close do nothing and makes symbol answer null. Addresses
// obtained from symbol must not be used after this.
void DynamicLibrary::close() {
    if (handle_ != nullptr) {
        FreeLibrary(static_cast<HMODULE>(handle_));
        handle_ = nullptr;
    }
}

char pathListSeparator() {
    return ';';
}

bool isTerminal(std::FILE* stream) {
    return _isatty(_fileno(stream)) != 0;
}

bool isFolder(std::FILE* stream) {
    struct _stat64 st {};
    return _fstat64(_fileno(stream), &st) == 0 && (st.st_mode & _S_IFDIR) != 0;
}

bool isTerminalDescriptor(int fd) {
    return _isatty(fd) != 0;
}

std::FILE* openDescriptorCopy(int fd) {
    const int copy = _dup(fd);
    if (copy < 0) {
        return nullptr;
    }
    _setmode(copy, _O_BINARY);
    std::FILE* file = _fdopen(copy, "wb");
    if (file == nullptr) {
        _close(copy);
    }
    return file;
}

namespace {

void writeError(const char* text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written,
              nullptr);
}

void removeTemporaryFile();

// A plug-in that calls exit() while the tool is using it would end the tool
// with whatever code it chose and nothing said.
void onExit() {
    if (toolIsExiting()) {
        return;
    }
    removeTemporaryFile();
    const char* call = currentPluginCall();
    writeError("zolmi-host: ");
    writeError(call != nullptr ? currentCodeOwner() : "the plug-in");
    writeError(" called exit()");
    if (call != nullptr) {
        writeError(" in ");
        writeError(call);
    } else {
        writeError(" outside the tool's own calls");
    }
    writeError("; the command did not finish\n");
    _exit(2);
}

LONG WINAPI reportCrash(EXCEPTION_POINTERS* exception) {
    removeTemporaryFile();
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX",
                  static_cast<unsigned long>(exception->ExceptionRecord->ExceptionCode));
    writeError("zolmi-host: crashed with exception ");
    writeError(code);
    const char* call = currentPluginCall();
    if (call != nullptr) {
        writeError(" in ");
        writeError(currentCodeOwner());
        writeError("'s ");
        writeError(call);
    }
    writeError("\n");
    TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void prepareProcess() {
    // A process started without standard handles gets the null device on
    // each, so that no file opened later takes their numbers.
    for (int fd = 0; fd <= 2; ++fd) {
        if (_get_osfhandle(fd) == -1) {
            const int opened = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
            if (opened >= 0 && opened != fd) {
                _dup2(opened, fd);
                _close(opened);
            }
        }
    }
}

void guardToolProcess() {
    SetUnhandledExceptionFilter(reportCrash);
    std::atexit(onExit);
}

namespace {

// The full path of this program, however long.
std::wstring executablePathW() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        // Zero is the API's failure answer; callers get an empty path.
        if (n == 0) {
            return {};
        }
        // A truncated path is reported as n equal to the buffer size, so only a smaller n proves
        // the path is whole. The buffer then grows from 260 to 520 to 1040 characters and so on
        // until it fits.
        if (n < buffer.size()) {
            return std::wstring(buffer.data(), n);
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

// The result has no trailing separator: C:\tools\a.exe gives C:\tools. It is empty when the
// program's path cannot be found.
std::string executableDirectory() {
    const std::wstring path = executablePathW();
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::string{} : narrow(path.substr(0, slash));
}

std::string errorText(int errnoValue) {
    return std::strerror(errnoValue);
}

// _O_EXCL together with _O_CREAT makes the call fail when the path already exists, so an existing
// file is not overwritten. For the mode, 0644 & 0222 is 0200, which gives a writable file, while
// 0444 & 0222 is 0, which gives a read-only one. On failure the result is null and errno holds the
// reason.
std::FILE* createNewFile(const std::string& path, unsigned mode, bool /*exactMode*/) {
    // Windows keeps one permission bit: read-only, when nobody may write.
    const int fd = _wopen(widen(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                          (mode & 0222U) != 0 ? _S_IREAD | _S_IWRITE : _S_IREAD);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) {
        // Saved because _close and _wremove may set errno themselves, and the caller needs the
        // reason _fdopen failed.
        const int saved = errno;
        _close(fd);
        _wremove(widen(path).c_str());
        errno = saved;
    }
    return file;
}

// Unlike createNewFile, this empties an existing file and writes into it.
std::FILE* openInPlace(const std::string& path) {
    return _wfopen(widen(path).c_str(), L"wb");
}

// In text mode the C runtime would write each line feed as a carriage return and line feed, which
// would corrupt binary data.
std::FILE* binaryStdout() {
    _setmode(_fileno(stdout), _O_BINARY);
    return stdout;
}

namespace {

std::wstring gRemoveOnSignal;
// Tells the handler whether gRemoveOnSignal may be read; it is zero while the string is being
// changed.
volatile std::sig_atomic_t gHaveRemoveOnSignal = 0;

void removeAndEnd(int sig) {
    removeTemporaryFile();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void removeTemporaryFile() {
    if (gHaveRemoveOnSignal != 0) {
        DeleteFileW(gRemoveOnSignal.c_str());
    }
}

}  // namespace

std::FILE* createTemporaryFile(const std::string& path, unsigned mode, bool exactMode) {
    std::FILE* file = createNewFile(path, mode, exactMode);
    if (file != nullptr) {
        // The flag is lowered before the string is assigned and raised after it, so a signal
        // arriving in between does not read a half-changed path. The handlers are installed last,
        // when the path is ready.
        gHaveRemoveOnSignal = 0;
        gRemoveOnSignal = widen(path);
        gHaveRemoveOnSignal = 1;
        std::signal(SIGINT, removeAndEnd);
        std::signal(SIGTERM, removeAndEnd);
    }
    return file;
}

int nameTemporaryFile(std::FILE* /*file*/, const std::string& /*path*/) {
    return 0;  // made with its name
}

// To be called once the file is finished or renamed, or a later signal would delete whatever has
// that path. The handlers stay installed but then just end the process.
void forgetTemporaryFile() {
    gHaveRemoveOnSignal = 0;
}

// Returns 0 or an errno value that errorText can describe, not a Windows code. Copying is not
// allowed by the flags, so a move to another volume fails, and that failure comes back as EIO.
int replaceFile(const std::string& from, const std::string& to) {
    // A plain rename refuses to replace an existing file on Windows.
    if (MoveFileExW(widen(from).c_str(), widen(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return 0;
    }
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
            return EACCES;
        default:
            return EIO;
    }
}

unsigned long processId() {
    return static_cast<unsigned long>(GetCurrentProcessId());
}

std::string hostName() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = sizeof name;
    if (!GetComputerNameA(name, &size)) {
        return {};
    }
    return std::string(name, size);
}

namespace {

// More than any check writes; a child that floods its channel is cut here.
constexpr std::size_t kMaxChildOutput = std::size_t{1} << 20;

// One argument as CommandLineToArgvW and the C runtime read it back:
// quoted, with backslashes doubled only where they precede a quote.
std::wstring quoted(const std::wstring& arg) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are held back until the next character shows what they mean. Before a quote
        // each is doubled and one more escapes the quote: one backslash and a quote become 1 * 2 +
        // 1 = 3 backslashes and a quote. Before another character they are copied unchanged.
        if (c == L'"') {
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

// The copy is marked inheritable while the original keeps its own setting. The caller closes the
// copy; null means there was no usable handle or the duplication failed.
HANDLE inheritableCopy(HANDLE handle) {
    HANDLE copy = nullptr;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
        return nullptr;
    }
    return copy;
}

// Drains what is in the pipe now without waiting: ReadFile is called only after PeekNamedPipe
// reports bytes, as it would otherwise block and hold up the caller's time limit.
void readAvailable(HANDLE pipe, bool& open, std::string& output) {
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
            open = false;  // every writer has closed its end
            return;
        }
        if (available == 0) {
            return;
        }
        char buffer[4096];
        DWORD n = 0;
        if (!ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) || n == 0) {
            open = false;
            return;
        }
        // Past the limit, bytes are still read but dropped, so the child does not stall on a full
        // pipe. The test comes before the append, so the output may exceed the limit by up to 4095
        // bytes.
        if (output.size() < kMaxChildOutput) {
            output.append(buffer, n);
        }
    }
}

HANDLE gResultChannel = nullptr;
std::string gToken;

// 128 random bits as hex, from the system's generator.
bool randomToken(std::string& token) {
    HCRYPTPROV provider = 0;
    unsigned char bytes[16];
    if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL,
                              CRYPT_VERIFYCONTEXT | CRYPT_SILENT)) {
        return false;
    }
    const BOOL made = CryptGenRandom(provider, sizeof bytes, bytes);
    CryptReleaseContext(provider, 0);
    if (!made) {
        return false;
    }
    static const char kHex[] = "0123456789abcdef";
    token.clear();
    for (const unsigned char b : bytes) {
        token += kHex[b >> 4U];
        token += kHex[b & 15U];
    }
    return true;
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
        std::string line = raw.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (complete && line.compare(0, prefix.size(), prefix) == 0) {
            accepted += line.substr(prefix.size()) + "\n";
        } else if (!line.empty()) {
            ++refused;
        }
        at = end + 1;
    }
    return accepted;
}

// A crash in a check's process ends it at once with the exception's code, as
// the parent expects: no error report box, no debugger started (Wine starts
// one by default) that would keep the process alive until its time limit.
LONG WINAPI endWithExceptionCode(EXCEPTION_POINTERS* exception) {
    TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

ChildOutcome runToolChild(const std::vector<std::string>& args, unsigned timeoutSeconds,
                          ChildErrors errors) {
    ChildOutcome outcome;
    const std::wstring self = executablePathW();
    if (self.empty()) {
        outcome.reason = "cannot find this tool's own executable";
        return outcome;
    }
    std::wstring commandLine = quoted(self);
    for (const std::string& a : args) {
        commandLine += L" " + quoted(widen(a));
    }

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        outcome.reason = "cannot make a pipe: " + lastErrorText(GetLastError());
        return outcome;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    // The child reads nothing of ours (map's points stay on our standard
    // input) but its token, given on a pipe of its own that waits for it;
    // its standard output is the pipe, read here as data.
    std::string token;
    if (!randomToken(token)) {
        CloseHandle(readEnd);
        CloseHandle(writeEnd);
        outcome.reason = "cannot make a token for a check process";
        return outcome;
    }
    HANDLE input = nullptr;
    HANDLE tokenWrite = nullptr;
    if (!CreatePipe(&input, &tokenWrite, &inherit, 0)) {
        CloseHandle(readEnd);
        CloseHandle(writeEnd);
        outcome.reason = "cannot make a pipe: " + lastErrorText(GetLastError());
        return outcome;
    }
    SetHandleInformation(tokenWrite, HANDLE_FLAG_INHERIT, 0);
    const std::string tokenLine = token + "\n";
    DWORD tokenWritten = 0;
    WriteFile(tokenWrite, tokenLine.data(), static_cast<DWORD>(tokenLine.size()), &tokenWritten,
              nullptr);
    CloseHandle(tokenWrite);
    // The child's standard error is not captured here: Captured shows it.
    HANDLE errorOutput =
        errors != ChildErrors::Discarded
            ? inheritableCopy(GetStdHandle(STD_ERROR_HANDLE))
            : CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                          OPEN_EXISTING, 0, nullptr);
    if (errorOutput == INVALID_HANDLE_VALUE) {
        errorOutput = nullptr;
    }

    // A job of its own: a timeout, or the end of this process (the job's
    // last handle closes), kills the child and whatever it started.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job != nullptr) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = writeEnd;
    startup.hStdError = errorOutput != nullptr ? errorOutput : writeEnd;
    PROCESS_INFORMATION process{};
    // No crash dialog box: a crashing check must end, not wait for a click.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    const BOOL created = CreateProcessW(self.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        CREATE_SUSPENDED, nullptr, nullptr, &startup, &process);
    const DWORD createError = GetLastError();
    CloseHandle(writeEnd);
    CloseHandle(input);
    if (errorOutput != nullptr) {
        CloseHandle(errorOutput);
    }
    if (!created) {
        CloseHandle(readEnd);
        if (job != nullptr) {
            CloseHandle(job);
        }
        outcome.reason = "cannot start a check process: " + lastErrorText(createError);
        return outcome;
    }
    if (job != nullptr && !AssignProcessToJobObject(job, process.hProcess)) {
        CloseHandle(job);
        job = nullptr;
    }
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);

    const ULONGLONG deadline = GetTickCount64() + ULONGLONG{timeoutSeconds} * 1000;
    bool open = true;
    bool exited = false;
    while (!exited && GetTickCount64() < deadline) {
        if (open) {
            readAvailable(readEnd, open, outcome.output);
        }
        exited = WaitForSingleObject(process.hProcess, 10) == WAIT_OBJECT_0;
    }
    if (!exited) {
        if (job != nullptr) {
            TerminateJobObject(job, 1);
        }
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
        outcome.end = ChildOutcome::End::TimedOut;
    } else {
        if (open) {
            readAvailable(readEnd, open, outcome.output);
        }
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        // Exception codes (0xC0000005, an access violation) are how a crash
        // ends a process here.
        outcome.end = (code & 0xF0000000U) == 0xC0000000U ? ChildOutcome::End::Signalled
                                                          : ChildOutcome::End::Exited;
        outcome.code = static_cast<int>(code);
    }
    if (job != nullptr) {
        TerminateJobObject(job, 1);
        CloseHandle(job);
    }
    CloseHandle(process.hProcess);
    CloseHandle(readEnd);
    outcome.output = tokenLines(outcome.output, token, outcome.refusedLines);
    return outcome;
}

// A crash with 0xC0000005 reads "crashed with exception 0xC0000005", while an ordinary exit shows
// the code in decimal.
std::string describeEnd(const ChildOutcome& outcome, unsigned timeoutSeconds) {
    switch (outcome.end) {
        case ChildOutcome::End::NotStarted:
            return outcome.reason;
        case ChildOutcome::End::TimedOut:
            return "did not finish within " + std::to_string(timeoutSeconds) + " s";
        case ChildOutcome::End::Signalled: {
            char code[16];
            std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(outcome.code));
            return std::string("crashed with exception ") + code;
        }
        case ChildOutcome::End::Exited:
            break;
    }
    return "exited with code " + std::to_string(outcome.code);
}

void claimResultChannel() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(endWithExceptionCode);
    // The token, one line on standard input, read a byte at a time.
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    std::string token;
    for (;;) {
        char c = 0;
        DWORD n = 0;
        if (!ReadFile(in, &c, 1, &n, nullptr) || n == 0 || c == '\n' || token.size() > 64) {
            break;
        }
        token += c;
    }
    if (token.size() != 32) {
        writeError("zolmi-host: the check process cannot read its token\n");
        ExitProcess(125);
    }
    gToken = token;
    std::fflush(stdout);
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DuplicateHandle(GetCurrentProcess(), out, GetCurrentProcess(), &gResultChannel, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    // From here on, what anyone writes to standard output (a plug-in's
    // printf, through any C runtime) goes to standard error.
    SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
    _dup2(_fileno(stderr), _fileno(stdout));
}

void writeResult(const std::string& text) {
    if (gResultChannel == nullptr) {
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
        DWORD n = 0;
        if (!WriteFile(gResultChannel, message.data() + done,
                       static_cast<DWORD>(message.size() - done), &n, nullptr) ||
            n == 0) {
            return;
        }
        done += n;
    }
}

}  // namespace hostkit::platform
