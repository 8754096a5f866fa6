// OutputDebugString to the sink of KIVO_DEBUG_OUTPUT, the test capture, and FormatMessage's system texts.
#include "win/debug.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "win/error.h"
#include "win/strings.h"

namespace kivo::win {

namespace {

// Debug strings from OutputDebugStringA and OutputDebugStringW pass through debugOutput to an
// optional descriptor and an optional capture callback, both held in one process-wide sink that
// its mutex guards. The descriptor is chosen on the first output, and resetDebugOutput makes the
// next output choose again. FormatMessageA and FormatMessageW are a separate path:
// formatSystemText finds the text for a code in a fixed table, and deliver copies it to the
// caller's buffer or to a new allocation. In both paths the wide form only converts the text and
// shares the rest with the narrow one.
struct DebugSink {
    std::mutex mutex;
    // Set before the environment is read, so a target that is absent or fails to open is not tried
    // again until resetDebugOutput clears this.
    bool resolved = false;
    int fd = -1;  // 2 for stderr, -1 for nothing
    // True only for a descriptor that resolveSink opened; stderr belongs to the process and must
    // stay open when the sink is reset.
    bool ownsFd = false;
    // Held by shared_ptr so that debugOutput can copy the pointer under the lock and call it
    // afterwards: replacing the capture meanwhile does not destroy a function that is still
    // running.
    std::shared_ptr<std::function<void(const std::string&)>> capture;
};

// Allocated once and never deleted, so output from static destructors or from threads that outlive
// main still finds a live mutex.
DebugSink& sink() {
    static DebugSink* s = new DebugSink;
    return *s;
}

// The caller must hold s.mutex, since this reads and writes the sink's fields without locking.
void resolveSink(DebugSink& s) {
    if (s.resolved) return;
    s.resolved = true;
    const char* target = std::getenv("KIVO_DEBUG_OUTPUT");
    // Unset, empty and "none" all leave fd at -1, which debugOutput takes as no descriptor output;
    // the capture still works.
    if (!target || !*target || std::strcmp(target, "none") == 0) return;
    if (std::strcmp(target, "stderr") == 0) {
        s.fd = 2;
        return;
    }
    // Any other value is a path. The mode 0600 applies only when the file is created here, and a
    // failed open leaves -1, the same state as "none".
    s.fd = ::open(target, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    s.ownsFd = s.fd >= 0;
}

// write may accept fewer bytes than it was given, so the loop continues from the first unwritten
// byte. An interrupted call is repeated; any other failure drops the rest, and the caller is not
// told.
void writeAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// Writes under the lock and calls the capture after it, so lines from several threads do not mix
// in the descriptor while the callback stays free to use this module.
void debugOutput(const std::string& text) {
    DebugSink& s = sink();
    std::shared_ptr<std::function<void(const std::string&)>> capture;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        resolveSink(s);
        if (s.fd >= 0) {
            std::string line = text;
            // "abc" is written as "abc\n", "abc\n" is left alone, and an empty text becomes a bare
            // line break. The change is made on a copy, because the capture gets the text as the
            // caller passed it.
            if (line.empty() || line.back() != '\n') line += '\n';
            // One write per line: O_APPEND keeps lines of other processes whole as well.
            writeAll(s.fd, line);
        }
        capture = s.capture;
    }
    // The mutex is not recursive, so a callback that itself calls OutputDebugString or
    // setDebugCapture would deadlock if this ran under the lock. The price is that callbacks can
    // run on several threads at once, and that a replaced capture can still receive one last text.
    if (capture) (*capture)(text);
}

// One row of the table below. The first row with a matching code wins, so a second row for the
// same code would never be reached.
struct ErrorText {
    DWORD code;
    const char* text;
};

// The texts carry no line break, since formatSystemText adds it when the flags ask for one.
// Inserts such as %1 are returned as they stand, because nothing here expands them. A code without
// a row makes FormatMessage fail with ERROR_MR_MID_NOT_FOUND, and a row must not have an empty
// text, as that would look the same as a missing row.
const ErrorText kErrorTexts[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, "Incorrect function."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough storage is available to process this command."},
    {ERROR_BAD_FORMAT, "An attempt was made to load a program with an incorrect format."},
    {ERROR_INVALID_ACCESS, "The access code is invalid."},
    {ERROR_INVALID_DATA, "The data is invalid."},
    {ERROR_OUTOFMEMORY, "Not enough storage is available to complete this operation."},
    {ERROR_INVALID_DRIVE, "The system cannot find the drive specified."},
    {ERROR_NO_MORE_FILES, "There are no more files."},
    {ERROR_NOT_READY, "The device is not ready."},
    {ERROR_WRITE_FAULT, "The system cannot write to the specified device."},
    {ERROR_READ_FAULT, "The system cannot read from the specified device."},
    {ERROR_GEN_FAILURE, "A device attached to the system is not functioning."},
    {ERROR_SHARING_VIOLATION,
     "The process cannot access the file because it is being used by another process."},
    {ERROR_LOCK_VIOLATION,
     "The process cannot access the file because another process has locked a portion of the file."},
    {ERROR_HANDLE_EOF, "Reached the end of the file."},
    {ERROR_HANDLE_DISK_FULL, "The disk is full."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_BAD_NETPATH, "The network path was not found."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_BROKEN_PIPE, "The pipe has been ended."},
    {ERROR_OPEN_FAILED, "The system cannot open the device or file specified."},
    {ERROR_BUFFER_OVERFLOW, "The file name is too long."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_CALL_NOT_IMPLEMENTED, "This function is not supported on this system."},
    {ERROR_SEM_TIMEOUT, "The semaphore timeout period has expired."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_MOD_NOT_FOUND, "The specified module could not be found."},
    {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found."},
    {ERROR_NEGATIVE_SEEK, "An attempt was made to move the file pointer before the beginning of the file."},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
    {ERROR_BAD_PATHNAME, "The specified path is invalid."},
    {ERROR_BUSY, "The requested resource is in use."},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {ERROR_BAD_EXE_FORMAT, "%1 is not a valid Win32 application."},
    {ERROR_ENVVAR_NOT_FOUND, "The system could not find the environment option that was entered."},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long."},
    {ERROR_NO_DATA, "The pipe is being closed."},
    {ERROR_MORE_DATA, "More data is available."},
    {ERROR_NO_MORE_ITEMS, "No more data is available."},
    {ERROR_DIRECTORY, "The directory name is invalid."},
    {ERROR_NOT_OWNER, "Attempt to release mutex not owned by caller."},
    {ERROR_TOO_MANY_POSTS, "Too many posts were made to a semaphore."},
    {ERROR_MR_MID_NOT_FOUND,
     "The system cannot find message text for message number 0x%1 in the message file for %2."},
    {ERROR_ABANDONED_WAIT_0, "The wait was abandoned: its mutex was owned by a thread that ended."},
    {ERROR_IO_PENDING, "Overlapped I/O operation is in progress."},
    {ERROR_NOACCESS, "Invalid access to memory location."},
    {ERROR_INVALID_FLAGS, "Invalid flags."},
    {ERROR_FILE_INVALID,
     "The volume for a file has been externally altered so that the opened file is no longer valid."},
    {ERROR_NO_TOKEN, "An attempt was made to reference a token that does not exist."},
    {ERROR_BADDB, "The configuration registry database is corrupt."},
    {ERROR_BADKEY, "The configuration registry key is invalid."},
    {ERROR_CANTOPEN, "The configuration registry key could not be opened."},
    {ERROR_CANTREAD, "The configuration registry key could not be read."},
    {ERROR_CANTWRITE, "The configuration registry key could not be written."},
    {ERROR_REGISTRY_CORRUPT,
     "The registry is corrupted. The structure of one of the files containing registry data is corrupted, or "
     "the "
     "system's memory image of the file is corrupted, or the file could not be recovered because the "
     "alternate "
     "copy or log was absent or corrupted."},
    {ERROR_REGISTRY_IO_FAILED,
     "An I/O operation initiated by the registry failed unrecoverably. The registry could not read in, or "
     "write "
     "out, or flush, one of the files that contain the system's image of the registry."},
    {ERROR_KEY_DELETED, "Illegal operation attempted on a registry key that has been marked for deletion."},
    {ERROR_CHILD_MUST_BE_VOLATILE, "Cannot create a stable subkey under a volatile parent key."},
    {ERROR_SERVICE_DOES_NOT_EXIST, "The specified service does not exist as an installed service."},
    {ERROR_NO_UNICODE_TRANSLATION,
     "No mapping for the Unicode character exists in the target multi-byte code page."},
    {ERROR_DLL_INIT_FAILED, "A dynamic link library (DLL) initialization routine failed."},
    {ERROR_NO_ASSOCIATION, "No application is associated with the specified file for this operation."},
    {ERROR_DEVICE_NOT_CONNECTED, "The device is not connected."},
    {ERROR_NOT_FOUND, "Element not found."},
    {ERROR_CANCELLED, "The operation was canceled by the user."},
    {ERROR_NOT_ALL_ASSIGNED, "Not all privileges or groups referenced are assigned to the caller."},
    {ERROR_NO_SUCH_PRIVILEGE, "A specified privilege does not exist."},
    {ERROR_PRIVILEGE_NOT_HELD, "A required privilege is not held by the client."},
    {ERROR_INVALID_WINDOW_HANDLE, "Invalid window handle."},
    {ERROR_INVALID_MENU_HANDLE, "Invalid menu handle."},
    {ERROR_CANNOT_FIND_WND_CLASS, "Cannot find window class."},
    {ERROR_WINDOW_OF_OTHER_THREAD, "Invalid window; it belongs to other thread."},
    {ERROR_HOTKEY_ALREADY_REGISTERED, "Hot key is already registered."},
    {ERROR_CLASS_ALREADY_EXISTS, "Class already exists."},
    {ERROR_CLASS_DOES_NOT_EXIST, "Class does not exist."},
    {ERROR_CLASS_HAS_WINDOWS, "Class still has open windows."},
    {ERROR_INVALID_INDEX, "Invalid index."},
    {ERROR_HOTKEY_NOT_REGISTERED, "Hot key is not registered."},
    {ERROR_INVALID_THREAD_ID, "The thread identifier is invalid."},
    {ERROR_NON_MDICHILD_WINDOW, "Cannot process a non-MDI child window."},
    {ERROR_NO_SYSTEM_RESOURCES, "Insufficient system resources exist to complete the requested service."},
    {ERROR_TIMEOUT, "This operation returned because the timeout period expired."},
    {ERROR_INVALID_MONITOR_HANDLE, "Invalid monitor handle."},
    {1158, "Invalid message box style."},
};

// Shared by the A and W forms: the text to return, or false with the last error set.
bool formatSystemText(DWORD flags, DWORD messageId, std::string* out) {
    // The system table is the one source served here. A call that also names a string or a module
    // as source is refused as a whole, even with FORMAT_MESSAGE_FROM_SYSTEM set, and *out stays
    // untouched.
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) ||
        (flags & (FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_HMODULE))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::string text = systemErrorText(messageId);
    // systemErrorText answers an unknown code with an empty string, which no row of the table
    // holds, so empty can stand for "not found".
    if (text.empty()) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return false;
    }
    // A width of 0 keeps the message's own line break: "Access is denied." grows from 17 to 19
    // characters. Any other width leaves the break out, and its value is not used to wrap the
    // text.
    if ((flags & FORMAT_MESSAGE_MAX_WIDTH_MASK) == 0) text += "\r\n";
    *out = std::move(text);
    return true;
}

// Hands the text over in one of two ways and returns its length in characters without the
// terminator. 0 means failure, with the last error set. Sizes are in Char units, so the same code
// serves char and wchar_t, and only the copies multiply by sizeof(Char).
template <class Char>
DWORD deliver(DWORD flags, const std::basic_string<Char>& text, Char* buffer, DWORD size) {
    const size_t needed = text.size() + 1;
    // In this mode buffer is really the address of the caller's pointer, cast to Char*, and size
    // is the least number of characters to allocate rather than a capacity.
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        if (!buffer) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        // For a text of 19 characters needed is 20: size 0 allocates 20, size 64 allocates 64, and
        // calloc leaves the unused tail zeroed.
        size_t count = needed > size ? needed : size;
        // LocalFree releases it with free().
        auto* block = static_cast<Char*>(std::calloc(count, sizeof(Char)));
        if (!block) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        // c_str() ends in a null character, so copying needed characters brings the terminator
        // along.
        std::memcpy(block, text.c_str(), needed * sizeof(Char));
        *reinterpret_cast<Char**>(buffer) = block;
        return static_cast<DWORD>(text.size());
    }
    // The terminator must fit too: a text of 19 characters fails with size 19 and succeeds with
    // size 20. On failure nothing is written, so a caller never sees a truncated message.
    if (!buffer || size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, text.c_str(), needed * sizeof(Char));
    return static_cast<DWORD>(text.size());
}

}  // namespace

// Scans the table from the top and returns the text without a line break. An unknown code gives an
// empty string and leaves the last error alone; formatSystemText turns that into a failure.
std::string systemErrorText(DWORD code) {
    for (const ErrorText& e : kErrorTexts)
        if (e.code == code) return e.text;
    return std::string();
}

namespace testing {

// An empty function removes the capture. Only the shared pointer changes under the lock, so a
// debugOutput call that already copied the old one finishes with it.
void setDebugCapture(std::function<void(const std::string&)> capture) {
    DebugSink& s = sink();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (capture)
        s.capture = std::make_shared<std::function<void(const std::string&)>>(std::move(capture));
    else
        s.capture.reset();
}

// Puts the sink back to its initial state and drops the capture. The next debug output reads
// KIVO_DEBUG_OUTPUT again, so a test can change the variable and then call this.
void resetDebugOutput() {
    DebugSink& s = sink();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Closing under the lock matters: debugOutput writes under the same mutex, so no write can be
    // using the descriptor at this moment.
    if (s.ownsFd) ::close(s.fd);
    s.fd = -1;
    s.ownsFd = false;
    s.resolved = false;
    s.capture.reset();
}

}  // namespace testing

}  // namespace kivo::win

// A null pointer counts as an empty string, so it still produces one empty line and one capture
// call.
void WINAPI OutputDebugStringA(LPCSTR lpOutputString) {
    kivo::win::debugOutput(lpOutputString ? lpOutputString : "");
}

// Converts to UTF-8 first, so the descriptor and the capture see the same encoding from both
// forms.
void WINAPI OutputDebugStringW(LPCWSTR lpOutputString) {
    kivo::win::debugOutput(lpOutputString ? kivo::win::toUtf8(lpOutputString) : std::string());
}

BOOL WINAPI IsDebuggerPresent() {
    return FALSE;
}

// The source, language and argument parameters are unnamed because they are not used: the text
// comes from the table whatever language is asked for, and inserts stay unexpanded.
DWORD WINAPI FormatMessageA(DWORD dwFlags, LPCVOID, DWORD dwMessageId, DWORD, LPSTR lpBuffer, DWORD nSize,
                            void*) {
    std::string text;
    if (!kivo::win::formatSystemText(dwFlags, dwMessageId, &text)) return 0;
    return kivo::win::deliver<char>(dwFlags, text, lpBuffer, nSize);
}

// The text is widened before deliver sees it, so nSize, the allocation and the returned length all
// count wchar_t units rather than UTF-8 bytes.
DWORD WINAPI FormatMessageW(DWORD dwFlags, LPCVOID, DWORD dwMessageId, DWORD, LPWSTR lpBuffer, DWORD nSize,
                            void*) {
    std::string text;
    if (!kivo::win::formatSystemText(dwFlags, dwMessageId, &text)) return 0;
    return kivo::win::deliver<wchar_t>(dwFlags, kivo::win::toWide(text), lpBuffer, nSize);
}
