// Software exceptions (RaiseException): they unwind our own code as a C++ exception that a guard catches.
//
// No exception crosses a module's C interface: code that raises one across a plug-in's exports
// catches it there and turns it into that interface's error result.
#pragma once

#include <exception>
#include <vector>

#include "win/types.h"

#define EXCEPTION_NONCONTINUABLE 0x1u
#define EXCEPTION_MAXIMUM_PARAMETERS 15u

// Throws kivo::win::SoftwareException with the code, the flags and at most
// EXCEPTION_MAXIMUM_PARAMETERS parameters (more are dropped; a null array gives none).
[[noreturn]] void WINAPI RaiseException(DWORD dwExceptionCode, DWORD dwExceptionFlags,
                                        DWORD nNumberOfArguments, const ULONG_PTR* lpArguments);

namespace kivo::win {

class SoftwareException : public std::exception {
  public:
    SoftwareException(DWORD code, DWORD flags, std::vector<ULONG_PTR> parameters);
    DWORD code() const noexcept { return code_; }
    DWORD flags() const noexcept { return flags_; }
    const std::vector<ULONG_PTR>& parameters() const noexcept { return parameters_; }
    const char* what() const noexcept override { return what_; }

  private:
    DWORD code_;
    DWORD flags_;
    std::vector<ULONG_PTR> parameters_;
    char what_[40];
};

// A plug-in's export that caught one keeps it for its thread; the caller raises it again on its side.
void holdForThread(const SoftwareException& e);
// Throws the exception held for this thread (and forgets it); nothing when none is held.
void raiseHeldForThread();

}  // namespace kivo::win
