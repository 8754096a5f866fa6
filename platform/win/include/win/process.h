// Processes and command lines: CreateProcess, ShellExecute, WinExec, exit codes, environment.
//
// Command lines are split into arguments by Windows' rules and started with an argument
// vector, never through a shell. Program names ("kel471B.exe", "c:\x\kel471B.exe") that do
// not exist as given name the program folder's `kel471B`.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "win/types.h"

#define STILL_ACTIVE 259
#define DEBUG_PROCESS 0x00000001u
#define CREATE_SUSPENDED 0x00000004u
#define DETACHED_PROCESS 0x00000008u
#define CREATE_NEW_CONSOLE 0x00000010u
#define NORMAL_PRIORITY_CLASS 0x00000020u
#define IDLE_PRIORITY_CLASS 0x00000040u
#define HIGH_PRIORITY_CLASS 0x00000080u
#define CREATE_UNICODE_ENVIRONMENT 0x00000400u
#define CREATE_NO_WINDOW 0x08000000u

#define STARTF_USESHOWWINDOW 0x00000001u
#define STARTF_USESIZE 0x00000002u
#define STARTF_USEPOSITION 0x00000004u
#define STARTF_FORCEONFEEDBACK 0x00000040u
#define STARTF_FORCEOFFFEEDBACK 0x00000080u
#define STARTF_USESTDHANDLES 0x00000100u

#define PROCESS_TERMINATE 0x0001u
#define PROCESS_QUERY_INFORMATION 0x0400u
#define SYNCHRONIZE 0x00100000u
#define PROCESS_ALL_ACCESS 0x001FFFFFu

// ShellExecute's results at or below 32.
#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_SHARE 26
#define SE_ERR_ASSOCINCOMPLETE 27
#define SE_ERR_DDETIMEOUT 28
#define SE_ERR_DDEFAIL 29
#define SE_ERR_DDEBUSY 30
#define SE_ERR_NOASSOC 31
#define SE_ERR_DLLNOTFOUND 32
#define SEE_MASK_DEFAULT 0x00000000u
#define SEE_MASK_NOCLOSEPROCESS 0x00000040u
#define SEE_MASK_FLAG_NO_UI 0x00000400u
#define SEE_MASK_NOASYNC 0x00000100u
#define SEE_MASK_FLAG_DDEWAIT SEE_MASK_NOASYNC

#ifndef SW_HIDE
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10
#endif

typedef struct _STARTUPINFOA {
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
} STARTUPINFOA, *LPSTARTUPINFOA;
typedef STARTUPINFOA STARTUPINFO;
typedef LPSTARTUPINFOA LPSTARTUPINFO;

typedef struct _STARTUPINFOW {
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;

typedef struct _PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
} PROCESS_INFORMATION, *PPROCESS_INFORMATION, *LPPROCESS_INFORMATION;

typedef struct _SHELLEXECUTEINFOA {
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCSTR lpVerb;
    LPCSTR lpFile;
    LPCSTR lpParameters;
    LPCSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;
    void* lpIDList;
    LPCSTR lpClass;
    HKEY hkeyClass;
    DWORD dwHotKey;
    union {
        HANDLE hIcon;
        HANDLE hMonitor;
    };
    HANDLE hProcess;
} SHELLEXECUTEINFOA, *LPSHELLEXECUTEINFOA;
typedef SHELLEXECUTEINFOA SHELLEXECUTEINFO;
typedef LPSHELLEXECUTEINFOA LPSHELLEXECUTEINFO;

BOOL WINAPI CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                           LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                           LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                           LPPROCESS_INFORMATION processInformation);
BOOL WINAPI CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine,
                           LPSECURITY_ATTRIBUTES processAttributes, LPSECURITY_ATTRIBUTES threadAttributes,
                           BOOL inheritHandles, DWORD creationFlags, LPVOID environment,
                           LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                           LPPROCESS_INFORMATION processInformation);
BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
BOOL WINAPI TerminateProcess(HANDLE process, UINT exitCode);
HANDLE WINAPI OpenProcess(DWORD access, BOOL inheritHandle, DWORD processId);
HANDLE WINAPI GetCurrentProcess();
DWORD WINAPI GetProcessId(HANDLE process);
[[noreturn]] void WINAPI ExitProcess(UINT exitCode);
UINT WINAPI WinExec(LPCSTR commandLine, UINT show);
HINSTANCE WINAPI ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                               INT show);
BOOL WINAPI ShellExecuteExA(SHELLEXECUTEINFOA* info);

// The array and its strings are one block: free it with LocalFree.
LPWSTR* WINAPI CommandLineToArgvW(LPCWSTR commandLine, int* numArgs);
HLOCAL WINAPI LocalFree(HLOCAL memory);
LPSTR WINAPI GetCommandLineA();
LPWSTR WINAPI GetCommandLineW();

DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);
BOOL WINAPI SetEnvironmentVariableA(LPCSTR name, LPCSTR value);

namespace kivo::win {

// Splits a command line by the C runtime's rules (2n backslashes before a quote give n and
// the quote delimits; 2n+1 give n and a literal quote; "" inside quotes is a literal quote).
// When firstIsProgram, the first argument follows the program-name rule: it ends at the
// next quote when it starts with one, else at the first blank, with no backslash escapes.
std::vector<std::string> splitCommandLine(std::string_view commandLine, bool firstIsProgram = true);
// Quotes one argument so that splitCommandLine gives it back unchanged.
std::string quoteArgument(std::string_view argument);
// The arguments quoted and joined with blanks.
std::string joinCommandLine(const std::vector<std::string>& arguments);
// The running program's arguments (argv), as the system started it.
std::vector<std::string> commandLineArguments();
// The Linux executable a Windows program name starts: as given when it exists there, else the
// file of that stem (without ".exe", without case) in the folder the name gives, the program
// folder and, for bare names, the mapped system folders. Empty when there is none. The current
// folder is never searched. `currentDirectory` is the child's folder (unused by the search).
std::string resolveProgram(std::string_view windowsName, std::string_view currentDirectory = {});

namespace testing {
// Documents ShellExecute was asked to open (file, verb, parameters), when the opener is
// "record" (KIVO_SHELL_OPEN unset or "record"; "xdg-open" runs xdg-open; "none" answers
// SE_ERR_NOASSOC).
struct ShellOpenRequest {
    std::string verb;
    std::string file;
    std::string parameters;
    std::string directory;
};
std::vector<ShellOpenRequest> shellOpenRequests();
void clearShellOpenRequests();
// Overrides KIVO_SHELL_OPEN ("record", "xdg-open", "none"); empty reads the variable again.
void setShellOpener(const std::string& mode);
}  // namespace testing

}  // namespace kivo::win
