// The last-error value is per thread, as on Windows.
#include "win/error.h"

namespace {
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

DWORD WINAPI GetLastError() {
    return t_lastError;
}
void WINAPI SetLastError(DWORD code) {
    t_lastError = code;
}
