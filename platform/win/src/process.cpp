// Child processes: CreateProcess with an argument vector, process handles, exit codes, termination.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

#include "files_internal.h"
#include "paths_internal.h"
#include "process_internal.h"
#include "win/error.h"
#include "win/files.h"
#include "win/process.h"

// Starts Linux programs behind the Win32 process calls and tracks how they end. CreateProcessA,
// CreateProcessW and WinExec meet in createProcess, which finds the program, builds its arguments
// and hands both to spawnProcess. Each child gets a ProcessObject and a detached reaper thread
// that collects its status, stores the exit code and wakes the waiters. Processes opened by pid
// that are not known children have no reaper; their end is looked up on demand. waitMutex guards
// the exit and termination state, childMutex the pid map.
extern char** environ;

namespace kivo::win {

namespace {

// Children by pid, so that OpenProcess of a child shares its object.
std::mutex& childMutex() {
    // Allocated once and not destroyed, so it stays usable while static objects are torn down at
    // exit.
    static auto* m = new std::mutex;
    return *m;
}
// Use only under childMutex. The weak pointers do not keep an object alive, so lock() may give
// null for a pid still listed.
std::map<pid_t, std::weak_ptr<ProcessObject>>& children() {
    static auto* m = new std::map<pid_t, std::weak_ptr<ProcessObject>>;
    return *m;
}

DWORD exitCodeFromStatus(int status, bool terminated, DWORD terminateCode) {
    // A normal exit comes first: a child that ended by itself just before the kill reached it
    // keeps its own code.
    if (WIFEXITED(status)) return static_cast<DWORD>(WEXITSTATUS(status));
    if (terminated) return terminateCode;
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        if (sig == SIGSEGV || sig == SIGBUS) return 0xC0000005u;  // an access violation
        if (sig == SIGABRT) return 3;                             // abort() on Windows
        // The shell's convention: a SIGKILL (9) that did not come through terminate() reads as
        // 137.
        return 128u + static_cast<DWORD>(sig);
    }
    return 1;
}

bool isExecutableFile(const std::string& p) {
    struct stat st;
    // Folders can pass the X_OK test too, so the regular file check is needed.
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
}

// An executable in `dir` named `stem` or `stem.exe`, without case; the plain name first.
std::string findProgramIn(const std::string& dir, const std::string& stem) {
    if (dir.empty() || stem.empty()) return {};
    std::string exact = dir + "/" + stem;
    // An exact match saves reading the folder.
    if (isExecutableFile(exact)) return exact;
    DIR* d = opendir(dir.c_str());
    if (!d) return {};
    std::string plain, withExe;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        // readdir gives no fixed order, so the smallest name in byte order is taken: of "App" and
        // "APP" that is "APP". The cheap name tests run before the file is looked at.
        if (detail::equalsNoCase(n, stem) && (plain.empty() || n < plain) && isExecutableFile(dir + "/" + n))
            plain = n;
        if (detail::equalsNoCase(n, stem + ".exe") && (withExe.empty() || n < withExe) &&
            isExecutableFile(dir + "/" + n))
            withExe = n;
    }
    closedir(d);
    if (!plain.empty()) return dir + "/" + plain;
    if (!withExe.empty()) return dir + "/" + withExe;
    return {};
}

}  // namespace

ProcessObject::ProcessObject(pid_t pid, bool child) : pid_(pid), child_(child) {
    // A pidfd stays tied to this one process even if its pid is used again. If the call fails the
    // value is -1, and the other methods fall back to the pid. A child needs none, since its pid
    // stays reserved until the reaper collects it.
    if (!child) pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// Closes only the descriptor; the process itself runs on.
ProcessObject::~ProcessObject() {
    if (pidfd_ >= 0) close(pidfd_);
}

// Takes no lock itself, so exitCode() can call it while holding waitMutex.
bool ProcessObject::isSignaled(DWORD) const {
    if (child_ || exited_) return exited_;
    // Not our child: its end shows on its pidfd (or in its vanished pid).
    if (pidfd_ >= 0) {
        pollfd p{pidfd_, POLLIN, 0};
        // A timeout of 0 only looks and does not block. The pidfd becomes readable when the
        // process ends.
        return poll(&p, 1, 0) > 0;
    }
    // Signal 0 only tests for the process. Failure with EPERM means that it exists but belongs to
    // someone else, so only ESRCH counts as ended.
    return kill(pid_, 0) != 0 && errno == ESRCH;
}

DWORD ProcessObject::pollIntervalMs() const {
    // The reaper announces a child's end through notifyWaiters. Nothing announces the end of
    // another process, so it has to be checked for every 50 ms.
    return child_ ? 0 : 50;
}

// The captured pointer keeps the object alive until the child has been collected, even when all
// handles to it are closed earlier.
void ProcessObject::startReaper(std::shared_ptr<ProcessObject> self) {
    std::thread([self] {
        // Wait without reaping, so that the pid stays ours while TerminateProcess may still use it.
        siginfo_t info;
        while (waitid(P_PID, static_cast<id_t>(self->pid_), &info, WEXITED | WNOWAIT) != 0 &&
               errno == EINTR) {
        }
        {
            // Collecting the child and setting exited_ happen under one lock. terminate() checks
            // exited_ under the same lock, so it cannot signal a pid that has been freed and given
            // to another process. waitpid does not hold the lock for long, as the child has
            // already ended.
            std::lock_guard lock(waitMutex());
            int status = 0;
            while (waitpid(self->pid_, &status, 0) < 0 && errno == EINTR) {
            }
            self->exitCode_ = exitCodeFromStatus(status, self->terminated_, self->terminateCode_);
            self->exited_ = true;
        }
        // Called after the lock is released, so woken threads can take it at once.
        notifyWaiters();
    }).detach();
}

bool ProcessObject::exitCode(DWORD* code) {
    std::lock_guard lock(waitMutex());
    // For a process that is not our child, the first query that sees its end records it, and later
    // ones no longer test.
    if (!child_ && !exited_ && isSignaled(0)) {
        exited_ = true;
        exitCode_ = 0;  // not our child: its code is not ours to read
    }
    *code = exited_ ? exitCode_ : STILL_ACTIVE;
    return true;
}

bool ProcessObject::terminate(UINT code) {
    std::lock_guard lock(waitMutex());
    if (exited_) return false;  // as on Windows: access denied once it has ended
    // Set before the signal goes out and under the lock, so the reaper finds the code when it
    // works out the exit status.
    terminated_ = true;
    terminateCode_ = code;
    // Another process is signalled through its pidfd where there is one, so a reused pid is not
    // hit. True means that the signal was sent, not that the process has ended.
    if (pidfd_ >= 0) return syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0) == 0;
    return kill(pid_, SIGKILL) == 0;
}

// Null when the pid is not listed or its object is already gone.
std::shared_ptr<ProcessObject> ProcessObject::forPid(pid_t pid) {
    std::lock_guard lock(childMutex());
    auto it = children().find(pid);
    return it == children().end() ? nullptr : it->second.lock();
}

// Tries the mapped name as given, then a match without case in the folder it names, then the
// program folder, and for bare names the system folders. "D:\old\Tool.EXE" can thus end up as
// "tool" in the program folder. Returns an empty string when nothing fits.
std::string resolveProgram(std::string_view windowsName, std::string_view) {
    if (windowsName.empty()) return {};
    std::string name(windowsName);
    std::string host = toHostPath(name);
    if (!host.empty() && isExecutableFile(host)) return host;
    size_t cut = name.find_last_of("\\/");
    std::string file = cut == std::string::npos ? name : name.substr(cut + 1);
    std::string stem = file;
    // The size test keeps a file called just ".exe" from shrinking to an empty stem.
    if (stem.size() > 4 && detail::equalsNoCase(std::string_view(stem).substr(stem.size() - 4), ".exe"))
        stem.resize(stem.size() - 4);
    // The folder it names, then the program folder.
    if (cut != std::string::npos) {
        // cut + 1 keeps the separator, so "C:\x" looks in "C:\" and not in "C:".
        std::string dir = toHostPath(name.substr(0, cut + 1));
        if (auto p = findProgramIn(dir, stem); !p.empty()) return p;
    }
    if (auto p = findProgramIn(programDirectory(), stem); !p.empty()) return p;
    // The system folders for bare names; never the current folder, where anyone may have put a program.
    if (cut == std::string::npos) {
        for (const std::string& dir : {systemDirectory(), windowsDirectory()})
            if (auto p = findProgramIn(dir, stem); !p.empty()) return p;
    }
    return {};
}

namespace detail {

// Returns the Win32 error and leaves SetLastError to the caller. A null env passes on our own
// environment, and null stdHandles leave the three standard streams as they are here. exe must be
// a path, as posix_spawn does not search PATH.
DWORD spawnProcess(const std::string& exe, const std::vector<std::string>& argv, const std::string& cwd,
                   const std::vector<std::string>* env, const HANDLE stdHandles[3], PROCESS_INFORMATION* pi) {
    // The actions run in the child in the order they are added: change folder, set up the streams,
    // close the rest.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    // Holds the file objects until the spawn is done, so a handle closed by another thread cannot
    // take its descriptor away in between.
    std::vector<std::shared_ptr<FileObject>> keep;
    if (stdHandles) {
        for (int i = 0; i < 3; ++i) {
            auto f = lookupHandleAs<FileObject>(stdHandles[i]);
            // A handle that gives no file object leaves the child with our own stream in that
            // place.
            if (!f) continue;
            keep.push_back(f);
            // Must come before the closing step below, which shuts the source descriptors from 3
            // up.
            posix_spawn_file_actions_adddup2(&actions, f->fd(), i);
        }
    }
    // Nothing else is inherited: Windows passes only inheritable handles, and ours are not.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Blocked and ignored signals survive an exec, so the child is given an empty mask and default
    // actions instead of ours.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // The actions of SIGKILL and SIGSTOP cannot be changed, so they stay out of the set.
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // The two sets above take effect only when their flags are named here.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // The pointers borrow the strings in argv, which must stay unchanged until posix_spawn
    // returns. The list must end in a null pointer, and so must the environment's.
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    std::vector<char*> cenv;
    if (env) {
        for (auto& e : *env) cenv.push_back(const_cast<char*>(e.c_str()));
        cenv.push_back(nullptr);
    }
    pid_t pid = -1;
    int rc = posix_spawn(&pid, exe.c_str(), &actions, &attr, cargv.data(), env ? cenv.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawn returns the error number itself, so errno is not read here.
    if (rc != 0) {
        switch (rc) {
            case ENOENT:
                // ENOENT can mean the program or the working folder; a look at the folder tells
                // which one is missing.
                return cwd.empty() || access(cwd.c_str(), F_OK) == 0 ? ERROR_FILE_NOT_FOUND : ERROR_DIRECTORY;
            case ENOEXEC:
                return ERROR_BAD_EXE_FORMAT;
            case EACCES:
                return ERROR_ACCESS_DENIED;
            case ENOTDIR:
                return ERROR_DIRECTORY;
            default:
                return errorFromErrno(rc);
        }
    }
    auto proc = std::make_shared<ProcessObject>(pid, true);
    {
        std::lock_guard lock(childMutex());
        auto& map = children();
        // Entries whose objects are gone are dropped at each start, which keeps the map from
        // growing. Assigning by pid then replaces a leftover entry for a reused number.
        for (auto it = map.begin(); it != map.end();)
            it = it->second.expired() ? map.erase(it) : std::next(it);
        map[pid] = proc;
    }
    // Needed even when the caller wants no handles: without it the ended child would remain a
    // zombie.
    proc->startReaper(proc);
    if (pi) {
        pi->hProcess = registerHandle(proc);
        pi->hThread = registerHandle(std::make_shared<ProcessThreadObject>(proc));
        pi->dwProcessId = static_cast<DWORD>(pid);
        // On Linux the main thread's id equals the pid.
        pi->dwThreadId = static_cast<DWORD>(pid);
    }
    return ERROR_SUCCESS;
}

}  // namespace detail

}  // namespace kivo::win

namespace detail = kivo::win::detail;
using kivo::win::ProcessObject;

namespace {

// The program a command line without an application name starts, and its arguments.
// Unquoted names with blanks are tried at each blank in turn, as Windows does.
DWORD programFromCommandLine(const std::string& line, const std::string& cwd, std::string* exe,
                             std::vector<std::string>* argv) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) return ERROR_FILE_NOT_FOUND;
    std::string token, rest;
    // A quoted name is tried once, as a whole. Without a closing quote it runs to the end of the
    // line and leaves no arguments.
    if (line[i] == '"') {
        size_t end = line.find('"', i + 1);
        token = line.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
        rest = end == std::string::npos ? std::string() : line.substr(end + 1);
        *exe = kivo::win::resolveProgram(token, cwd);
    } else {
        size_t pos = i;
        // The start stays at i while the end moves on, so the candidate grows: "C:\My
        // Tools\run.exe -v" tries "C:\My" first, then "C:\My Tools\run.exe", and leaves " -v" as
        // the rest.
        for (;;) {
            size_t blank = line.find_first_of(" \t", pos);
            std::string candidate =
                line.substr(i, blank == std::string::npos ? std::string::npos : blank - i);
            *exe = kivo::win::resolveProgram(candidate, cwd);
            if (!exe->empty() || blank == std::string::npos) {
                token = candidate;
                rest = blank == std::string::npos ? std::string() : line.substr(blank);
                break;
            }
            pos = blank + 1;
        }
        if (exe->empty()) {
            size_t blank = line.find_first_of(" \t", i);
            token = line.substr(i, blank == std::string::npos ? std::string::npos : blank - i);
        }
    }
    if (exe->empty()) return ERROR_FILE_NOT_FOUND;
    argv->clear();
    // argv[0] is the name as written on the command line, not the Linux path it was resolved to.
    argv->push_back(token);
    // The rest no longer holds the program name, hence false; createProcess splits a whole line
    // and passes true.
    for (auto& a : kivo::win::splitCommandLine(rest, false)) argv->push_back(std::move(a));
    return ERROR_SUCCESS;
}

// "A=1\0B=2\0\0" (or its wide form) as an environment list.
std::vector<std::string> environmentBlock(LPVOID environment, bool wide) {
    std::vector<std::string> env;
    // Each step skips a string and its terminator, and an empty string ends the block. In
    // "A=1\0B=2\0\0" the pointer moves by 4 twice and then stops. The wide form counts in wchar_t
    // units.
    if (wide) {
        for (auto* p = static_cast<const wchar_t*>(environment); *p; p += std::wcslen(p) + 1)
            env.push_back(detail::narrow(p));
    } else {
        for (auto* p = static_cast<const char*>(environment); *p; p += std::strlen(p) + 1)
            env.emplace_back(p);
    }
    return env;
}

BOOL createProcess(const char* app, const char* cmdLine, BOOL inheritHandles, DWORD flags, LPVOID environment,
                   const char* currentDirectory, const HANDLE* stdHandles, LPPROCESS_INFORMATION pi) {
    std::string line = cmdLine ? cmdLine : "";
    std::string cwd;
    if (currentDirectory && *currentDirectory) {
        cwd = kivo::win::toHostPath(currentDirectory);
        struct stat st;
        // Checked before any program is looked for, so a bad working folder is reported even when
        // the program is missing too.
        if (cwd.empty() || stat(cwd.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            SetLastError(ERROR_DIRECTORY);
            return FALSE;
        }
    }
    std::string exe;
    std::vector<std::string> argv;
    // A given application name is the only one looked for; the command line then supplies just the
    // arguments. Null and empty names both fall through to the command line.
    if (app && *app) {
        exe = kivo::win::resolveProgram(app, cwd);
        // The child reads the command line as it is given, its first word as its name.
        argv = line.empty() ? std::vector<std::string>{app} : kivo::win::splitCommandLine(line, true);
        if (exe.empty()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return FALSE;
        }
    } else if (DWORD err = programFromCommandLine(line, cwd, &exe, &argv); err != ERROR_SUCCESS) {
        SetLastError(err);
        return FALSE;
    }
    std::vector<std::string> env;
    // A block that is present but empty starts the child with no variables, while a null pointer
    // lets it inherit ours.
    if (environment) env = environmentBlock(environment, flags & CREATE_UNICODE_ENVIRONMENT);
    DWORD err = detail::spawnProcess(exe, argv, cwd, environment ? &env : nullptr,
                                     inheritHandles ? stdHandles : nullptr, pi);
    if (err != ERROR_SUCCESS) {
        SetLastError(err);
        return FALSE;
    }
    // Clears an error left over from an earlier call, so success also reads as success through
    // GetLastError.
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

}  // namespace

// The security attributes are not used, and of creationFlags only CREATE_UNICODE_ENVIRONMENT has
// an effect. The three stream handles are passed on only with STARTF_USESTDHANDLES, and
// createProcess drops them unless inheritHandles is set.
BOOL WINAPI CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES,
                           LPSECURITY_ATTRIBUTES, BOOL inheritHandles, DWORD creationFlags,
                           LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                           LPPROCESS_INFORMATION processInformation) {
    HANDLE std3[3] = {nullptr, nullptr, nullptr};
    bool useStd = startupInfo && (startupInfo->dwFlags & STARTF_USESTDHANDLES);
    if (useStd) {
        std3[0] = startupInfo->hStdInput;
        std3[1] = startupInfo->hStdOutput;
        std3[2] = startupInfo->hStdError;
    }
    return createProcess(applicationName, commandLine, inheritHandles, creationFlags, environment,
                         currentDirectory, useStd ? std3 : nullptr, processInformation);
}

// Converts the names to UTF-8 and then takes the same path as CreateProcessA. The environment goes
// through unconverted, because the flag, not the A or W form, tells whether it is wide.
BOOL WINAPI CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES,
                           LPSECURITY_ATTRIBUTES, BOOL inheritHandles, DWORD creationFlags,
                           LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                           LPPROCESS_INFORMATION processInformation) {
    std::string app = detail::narrow(applicationName), line = detail::narrow(commandLine),
                dir = detail::narrow(currentDirectory);
    HANDLE std3[3] = {nullptr, nullptr, nullptr};
    bool useStd = startupInfo && (startupInfo->dwFlags & STARTF_USESTDHANDLES);
    if (useStd) {
        std3[0] = startupInfo->hStdInput;
        std3[1] = startupInfo->hStdOutput;
        std3[2] = startupInfo->hStdError;
    }
    return createProcess(applicationName ? app.c_str() : nullptr, commandLine ? line.c_str() : nullptr,
                         inheritHandles, creationFlags, environment, currentDirectory ? dir.c_str() : nullptr,
                         useStd ? std3 : nullptr, processInformation);
}

namespace {
// Also fails for a handle of another kind. Callers test for the GetCurrentProcess() value first,
// since it is a constant and not a registered handle.
std::shared_ptr<ProcessObject> processOf(HANDLE h) {
    auto p = kivo::win::lookupHandleAs<ProcessObject>(h);
    if (!p) SetLastError(ERROR_INVALID_HANDLE);
    return p;
}
}  // namespace

BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
    if (!exitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (process == GetCurrentProcess()) {
        *exitCode = STILL_ACTIVE;
        return TRUE;
    }
    auto p = processOf(process);
    if (!p) return FALSE;
    return p->exitCode(exitCode) ? TRUE : FALSE;
}

BOOL WINAPI TerminateProcess(HANDLE process, UINT exitCode) {
    // ExitProcess does not return, so the lookup below is reached only for other handles.
    if (process == GetCurrentProcess()) ExitProcess(exitCode);
    auto p = processOf(process);
    if (!p) return FALSE;
    if (!p->terminate(exitCode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}

HANDLE WINAPI OpenProcess(DWORD, BOOL, DWORD processId) {
    auto pid = static_cast<pid_t>(processId);
    // kill() takes 0 and negative numbers as process groups, so they must not reach it. An id of
    // 0xFFFFFFFF turns into -1 here.
    if (pid <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Sharing the child's object gives the new handle the real exit code, which a fresh object for
    // the same pid could not read.
    if (auto child = ProcessObject::forPid(pid)) return kivo::win::registerHandle(child);
    // Only ESRCH refuses the pid; a process we may not signal can still be opened.
    if (kill(pid, 0) != 0 && errno == ESRCH) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return kivo::win::registerHandle(std::make_shared<ProcessObject>(pid, false));
}

HANDLE WINAPI GetCurrentProcess() {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
}

DWORD WINAPI GetProcessId(HANDLE process) {
    if (process == GetCurrentProcess()) return static_cast<DWORD>(getpid());
    auto p = processOf(process);
    // 0 means failure, with the last error set by processOf.
    return p ? static_cast<DWORD>(p->pid()) : 0;
}

void WINAPI ExitProcess(UINT exitCode) {
    // Ends at once without running static destructors: a program that quits from a worker thread must
    // not have its objects torn down under threads still running. The registry and files are written
    // through already.
    std::fflush(nullptr);
    // Linux passes on only the low 8 bits of an exit code, so 256 arrives as 0. _exit does not
    // flush stdio, which is why that is done just before.
    _exit(static_cast<int>(exitCode & 0xFF));
}

UINT WINAPI WinExec(LPCSTR commandLine, UINT) {
    PROCESS_INFORMATION pi{};
    if (!createProcess(nullptr, commandLine, FALSE, 0, nullptr, nullptr, nullptr, &pi)) {
        DWORD err = GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return err;
        // WinExec callers take values above 31 as success. ERROR_BAD_EXE_FORMAT (193) would read
        // as one, so it becomes ERROR_BAD_FORMAT (11); for the same reason the remaining errors
        // become 0.
        if (err == ERROR_BAD_EXE_FORMAT) return ERROR_BAD_FORMAT;
        return 0;
    }
    // The caller gets no handles, so both are closed here. The child runs on, and its reaper still
    // collects it.
    kivo::win::closeHandleEntry(pi.hThread);
    kivo::win::closeHandleEntry(pi.hProcess);
    return 33;
}
