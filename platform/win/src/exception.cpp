// RaiseException as a C++ exception carrying the code, the flags and the parameters.
#include "win/exception.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace kivo::win {

namespace {
// RaiseException throws a C++ SoftwareException in place of a Windows one. An exception can also
// be parked in this per-thread slot by holdForThread and thrown later by raiseHeldForThread, which
// must run on the same thread to find it.
thread_local std::optional<SoftwareException> t_held;
}

void holdForThread(const SoftwareException& e) {
    t_held = e;
}

void raiseHeldForThread() {
    if (!t_held) return;
    // Copied out and cleared before the throw, so a second call returns quietly instead of raising
    // the same exception again.
    SoftwareException e = *t_held;
    t_held.reset();
    throw e;
}

SoftwareException::SoftwareException(DWORD code, DWORD flags, std::vector<ULONG_PTR> parameters)
    : code_(code), flags_(flags), parameters_(std::move(parameters)) {
    std::snprintf(what_, sizeof what_, "software exception 0x%08x", static_cast<unsigned>(code));
}

}  // namespace kivo::win

void WINAPI RaiseException(DWORD dwExceptionCode, DWORD dwExceptionFlags, DWORD nNumberOfArguments,
                           const ULONG_PTR* lpArguments) {
    std::vector<ULONG_PTR> parameters;
    if (lpArguments) {
        // Arguments beyond the maximum are dropped, and a null pointer means none, whatever the
        // count says.
        DWORD n = std::min<DWORD>(nNumberOfArguments, EXCEPTION_MAXIMUM_PARAMETERS);
        parameters.assign(lpArguments, lpArguments + n);
    }
    throw kivo::win::SoftwareException(dwExceptionCode, dwExceptionFlags & EXCEPTION_NONCONTINUABLE,
                                       std::move(parameters));
}
