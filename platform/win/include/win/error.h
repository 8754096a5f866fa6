// The calling thread's last-error value and the texts of the error codes.
#pragma once

#include "win/types.h"

DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD code);
