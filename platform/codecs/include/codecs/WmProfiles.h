// Windows Media profiles: the profile and profile-manager interfaces and the system profile list.
#pragma once

#include <dshow.h>

#include "codecs/AsfWriter.h"

namespace kivo::codecs {

enum WMT_VERSION : DWORD {
    WMT_VER_4_0 = 0x00040000,
    WMT_VER_7_0 = 0x00070000,
    WMT_VER_8_0 = 0x00080000,
    WMT_VER_9_0 = 0x00090000,
};

// Stream and mutual-exclusion editing is not offered; these stay opaque.
struct IWMStreamConfig;
struct IWMMutualExclusion;

constexpr HRESULT ASF_E_BUFFERTOOSMALL = static_cast<HRESULT>(0xC00D07F0);

struct IWMProfile : IUnknown {
    STDMETHOD(GetVersion)(WMT_VERSION* pdwVersion) = 0;
    STDMETHOD(GetName)(WCHAR* pwszName, DWORD* pcchName) = 0;
    STDMETHOD(SetName)(const WCHAR* pwszName) = 0;
    STDMETHOD(GetDescription)(WCHAR* pwszDescription, DWORD* pcchDescription) = 0;
    STDMETHOD(SetDescription)(const WCHAR* pwszDescription) = 0;
    STDMETHOD(GetStreamCount)(DWORD* pcStreams) = 0;
    STDMETHOD(GetStream)(DWORD dwStreamIndex, IWMStreamConfig** ppConfig) = 0;
    STDMETHOD(GetStreamByNumber)(WORD wStreamNum, IWMStreamConfig** ppConfig) = 0;
    STDMETHOD(RemoveStream)(IWMStreamConfig* pConfig) = 0;
    STDMETHOD(RemoveStreamByNumber)(WORD wStreamNum) = 0;
    STDMETHOD(AddStream)(IWMStreamConfig* pConfig) = 0;
    STDMETHOD(ReconfigStream)(IWMStreamConfig* pConfig) = 0;
    STDMETHOD(CreateNewStream)(REFGUID guidStreamType, IWMStreamConfig** ppConfig) = 0;
    STDMETHOD(GetMutualExclusionCount)(DWORD* pcME) = 0;
    STDMETHOD(GetMutualExclusion)(DWORD dwMEIndex, IWMMutualExclusion** ppME) = 0;
    STDMETHOD(RemoveMutualExclusion)(IWMMutualExclusion* pME) = 0;
    STDMETHOD(AddMutualExclusion)(IWMMutualExclusion* pME) = 0;
    STDMETHOD(CreateNewMutualExclusion)(IWMMutualExclusion** ppME) = 0;
};
KIVO_INTERFACE_IID(IWMProfile, "{96406BDB-2B2B-11D3-B36B-00C04F6108FF}")

struct IWMProfileManager : IUnknown {
    STDMETHOD(CreateEmptyProfile)(WMT_VERSION dwVersion, IWMProfile** ppProfile) = 0;
    STDMETHOD(LoadProfileByID)(REFGUID guidProfile, IWMProfile** ppProfile) = 0;
    STDMETHOD(LoadProfileByData)(const WCHAR* pwszProfile, IWMProfile** ppProfile) = 0;
    STDMETHOD(SaveProfile)(IWMProfile* pIWMProfile, WCHAR* pwszProfile, DWORD* pdwLength) = 0;
    STDMETHOD(GetSystemProfileCount)(DWORD* pcProfiles) = 0;
    STDMETHOD(LoadSystemProfile)(DWORD dwProfileIndex, IWMProfile** ppProfile) = 0;
};
KIVO_INTERFACE_IID(IWMProfileManager, "{D16679F2-6CA0-472D-8D31-2F5D55AEE155}")

struct IWMProfileManager2 : IWMProfileManager {
    STDMETHOD(GetSystemProfileVersion)(WMT_VERSION* pdwVersion) = 0;
    STDMETHOD(SetSystemProfileVersion)(WMT_VERSION dwVersion) = 0;
};
KIVO_INTERFACE_IID_BASE(IWMProfileManager2, IWMProfileManager, "{7A924E51-73C1-494D-8019-23D37ED9B89A}")

// One entry of the system profile list.
struct WmSystemProfile {
    const wchar_t* name;
    const wchar_t* description;
    AsfProfile settings;
};
// The list for a version: 8.0 and 9.0 have the full list, 7.0 the audio profiles, 4.0 none.
const std::vector<WmSystemProfile>& wmSystemProfiles(WMT_VERSION version);

// A profile object holding these settings (name and description may be null: empty).
HRESULT createWmProfile(const AsfProfile& settings, const wchar_t* name, const wchar_t* description,
                        WMT_VERSION version, IWMProfile** out);
// The encoding settings of a profile made here; false for a profile from elsewhere.
bool readWmProfile(IWMProfile* profile, AsfProfile* settings);

}  // namespace kivo::codecs

extern "C" HRESULT WMCreateProfileManager(kivo::codecs::IWMProfileManager** ppProfileManager);
