// Loading modules by their Windows names: LoadLibrary, GetProcAddress, FreeLibrary, module paths.
//
// "wdmgrab.dll", "wdmgrab" or "..\x\wdmgrab.dll" find lib<stem>.so or <stem>.so (stem without
// case) in the program folder, then beside the calling library, then in the folder the name
// gives. System DLLs (kernel32.dll …) are a pseudo-module answered by systemProcAddress.
// A module may export `DllMain` (extern "C" BOOL DllMain(HINSTANCE, DWORD, LPVOID)): it is
// called with DLL_PROCESS_ATTACH after the first load and DLL_PROCESS_DETACH before the unload, or at
// normal process exit (exit or the return from main) for modules still loaded, last loaded first.
#pragma once

#include <functional>
#include <string>

#include "win/types.h"

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

#define DONT_RESOLVE_DLL_REFERENCES 0x00000001u
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002u
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008u

HMODULE WINAPI LoadLibraryA(LPCSTR name);
HMODULE WINAPI LoadLibraryW(LPCWSTR name);
HMODULE WINAPI LoadLibraryExA(LPCSTR name, HANDLE reserved, DWORD flags);
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);
BOOL WINAPI FreeLibrary(HMODULE module);
// Null names the program; a name finds a module already loaded (its stem without case).
HMODULE WINAPI GetModuleHandleA(LPCSTR name);
HMODULE WINAPI GetModuleHandleW(LPCWSTR name);
// Null names the program (/proc/self/exe); a module handle its .so path; a system module a
// name in the mapped system folder. Too small a buffer gets the name cut and terminated, the
// answer is the buffer's size and the error ERROR_INSUFFICIENT_BUFFER (as Windows since Vista).
DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);
BOOL WINAPI DisableThreadLibraryCalls(HMODULE module);

// Version information. A program or module carries its version texts in the section
// ".kivo_version", written with KIVO_VERSION_INFO("FileVersion=1.0.0.1\nProductName=…\n…");
// the keys are those of a version resource (FileVersion, ProductVersion, ProductName,
// FileDescription, CompanyName, LegalCopyright …), the values UTF-8. The block answers
// "\\", "\\VarFileInfo\\Translation" (English, Unicode: 0409 04B0) and
// "\\StringFileInfo\\040904B0\\<key>" (key and hex digits without case).
#define KIVO_VERSION_INFO(text) \
    __attribute__((section(".kivo_version"), used)) static const char kivoVersionInfoText_[] = text

#define VS_FFI_SIGNATURE 0xFEEF04BDu
#define VS_FFI_STRUCVERSION 0x00010000u
#define VOS_NT_WINDOWS32 0x00040004u
#define VFT_APP 0x00000001u
#define VFT_DLL 0x00000002u
#ifndef ERROR_RESOURCE_TYPE_NOT_FOUND
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#endif

typedef struct tagVS_FIXEDFILEINFO {
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;

// 0 with ERROR_RESOURCE_TYPE_NOT_FOUND for a file without version texts.
DWORD WINAPI GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle);
BOOL WINAPI GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD size, LPVOID data);
BOOL WINAPI VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT length);

namespace kivo::win {

// "newdev.dll" for a system DLL's handle; empty for any other.
std::string systemModuleName(HMODULE module);
// The path of the module (program or shared library) that holds `address`; empty if none.
std::string modulePathOf(const void* address);
// A board driver's own user-mode helper libraries: for a module stem the resolver knows it answers
// true with the one path to load (empty while no board of the driver's family is plugged in), and
// LoadLibrary searches nowhere else for that name; for other stems it answers false.
using DriverModuleResolver = std::function<bool(const std::string& stem, std::string* path)>;
void setDriverModuleResolver(DriverModuleResolver resolver);

// The handle of the module that holds `address` (a module's own HINSTANCE from inside it),
// registering a module that was linked rather than loaded; null if none.
HMODULE moduleHandleOf(const void* address);
// The bytes of a named ELF section of a module file (".kivo_version", ".kivo_typelib"); a Win32
// error when the file cannot be read or has no such section.
DWORD readModuleSection(const std::string& path, const char* name, std::string* out);

}  // namespace kivo::win
