// The running object table of the process.
#pragma once

#include "com/moniker.h"

#define ROTFLAGS_REGISTRATIONKEEPSALIVE 0x1
#define ROTFLAGS_ALLOWANYCLIENT 0x2

DEFINE_GUID(IID_IRunningObjectTable, 0x00000010, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
            0x46);

struct IRunningObjectTable : IUnknown {
    STDMETHOD(Register)
    (DWORD grfFlags, IUnknown* punkObject, IMoniker* pmkObjectName, DWORD* pdwRegister) = 0;
    STDMETHOD(Revoke)(DWORD dwRegister) = 0;
    STDMETHOD(IsRunning)(IMoniker* pmkObjectName) = 0;
    STDMETHOD(GetObject)(IMoniker* pmkObjectName, IUnknown** ppunkObject) = 0;
    STDMETHOD(NoteChangeTime)(DWORD dwRegister, FILETIME* pfiletime) = 0;
    STDMETHOD(GetTimeOfLastChange)(IMoniker* pmkObjectName, FILETIME* pfiletime) = 0;
    STDMETHOD(EnumRunning)(IEnumMoniker** ppenumMoniker) = 0;
};
typedef IRunningObjectTable* LPRUNNINGOBJECTTABLE;
KIVO_INTERFACE_IID(IRunningObjectTable, IID_IRunningObjectTable)

// The table holds a reference to each registered object until Revoke. Entries are matched by the
// moniker's display name (without regard to case). reserved must be 0.
HRESULT GetRunningObjectTable(DWORD reserved, LPRUNNINGOBJECTTABLE* pprot);
