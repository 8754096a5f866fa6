// The shell link class (CLSID_ShellLink): IShellLinkW and IPersistFile over a link file of our own text
// layout.
//
// A link file is UTF-8 text: the line "[KivoShellLink]", then one "Name=value" line each for Path,
// Arguments, WorkingDirectory, Description, IconLocation, IconIndex, ShowCmd and Hotkey.
#pragma once

#include "com/persist.h"
#include "com/unknown.h"
#include "win/files.h"

DEFINE_GUID(CLSID_ShellLink, 0x00021401, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IShellLinkW, 0x000214F9, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

// GetPath flags. There are no 8.3 names here: SLGP_SHORTPATH answers the full path.
#define SLGP_SHORTPATH 0x0001u
#define SLGP_UNCPRIORITY 0x0002u
#define SLGP_RAWPATH 0x0004u
// Resolve flags.
#define SLR_NO_UI 0x0001u
#define SLR_UPDATE 0x0004u

// The file record GetPath can fill; only null is taken here.
struct _WIN32_FIND_DATAW;
typedef _WIN32_FIND_DATAW WIN32_FIND_DATAW;

struct IShellLinkW : IUnknown {
    STDMETHOD(GetPath)(LPWSTR pszFile, int cch, WIN32_FIND_DATAW* pfd, DWORD fFlags) = 0;
    STDMETHOD(GetIDList)(LPITEMIDLIST* ppidl) = 0;
    STDMETHOD(SetIDList)(LPCITEMIDLIST pidl) = 0;
    STDMETHOD(GetDescription)(LPWSTR pszName, int cch) = 0;
    STDMETHOD(SetDescription)(LPCWSTR pszName) = 0;
    STDMETHOD(GetWorkingDirectory)(LPWSTR pszDir, int cch) = 0;
    STDMETHOD(SetWorkingDirectory)(LPCWSTR pszDir) = 0;
    STDMETHOD(GetArguments)(LPWSTR pszArgs, int cch) = 0;
    STDMETHOD(SetArguments)(LPCWSTR pszArgs) = 0;
    STDMETHOD(GetHotkey)(WORD* pwHotkey) = 0;
    STDMETHOD(SetHotkey)(WORD wHotkey) = 0;
    STDMETHOD(GetShowCmd)(int* piShowCmd) = 0;
    STDMETHOD(SetShowCmd)(int iShowCmd) = 0;
    STDMETHOD(GetIconLocation)(LPWSTR pszIconPath, int cch, int* piIcon) = 0;
    STDMETHOD(SetIconLocation)(LPCWSTR pszIconPath, int iIcon) = 0;
    STDMETHOD(SetRelativePath)(LPCWSTR pszPathRel, DWORD dwReserved) = 0;
    // Without a window: S_OK when the target exists, S_FALSE when it does not, E_FAIL without a target.
    STDMETHOD(Resolve)(HWND hwnd, DWORD fFlags) = 0;
    STDMETHOD(SetPath)(LPCWSTR pszFile) = 0;
};
KIVO_INTERFACE_IID(IShellLinkW, IID_IShellLinkW)
