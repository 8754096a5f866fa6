// Windows Media profiles: profile objects, the system profile list and the profile manager.
#include "codecs/WmProfiles.h"

#include <com/combase.h>

#include <cwchar>
#include <mutex>
#include <string>

namespace kivo::codecs {

namespace {

// Serves a fixed catalogue of Windows Media profiles through COM objects. The exported function at
// the end creates a manager, whose version setting selects one of the static lists, and the
// manager turns a list entry into a profile object through createWmProfile. A profile's stream
// settings and version never change after creation; only its name and description can be edited,
// under a lock. readWmProfile goes the other way and takes the settings back out of a profile
// object made here.
constexpr REFERENCE_TIME k30fps = 333667;
// Frame durations count units of 100 ns: 10000000 / 15 rounds to 666667. The 333667 above is the
// duration at 29.97 frames per second; an exact 30 would be 333333.
constexpr REFERENCE_TIME k15fps = 666667;

// Zero video rate, size and frame time mark a profile as audio only; audioList and GetStreamCount
// go by the video rate.
AsfProfile audioOnly(const char* guid, int bitRate, int rate, int channels) {
    return {com::guidFromText(guid), 0, bitRate, rate, channels, 0, 0, 0};
}
AsfProfile withVideo(const char* guid, int videoRate, int w, int h, REFERENCE_TIME frame, int bitRate,
                     int rate, int channels) {
    return {com::guidFromText(guid), videoRate, bitRate, rate, channels, w, h, frame};
}

// The order matters, because LoadSystemProfile takes a position in this list. In the video entries
// the two rates add up to the rate in the title, as in 320000 + 64000 = 384 Kbps.
const std::vector<WmSystemProfile>& fullList() {
    static const std::vector<WmSystemProfile> list = {
        {L"Windows Media Audio 8 for Dial-up Modem (Mono, 28.8 Kbps)",
         L"Mono audio for dial-up modems at 28.8 Kbps.",
         audioOnly("{7C0DEC00-5E2A-4A43-9C57-7E11D3000300}", 24000, 22050, 1)},
        {L"Windows Media Audio 8 for Dial-up Modem (FM Radio Stereo, 28.8 Kbps)",
         L"FM radio quality stereo audio for dial-up modems at 28.8 Kbps.",
         audioOnly("{7C0DEC00-5E2A-4A43-9C57-7E11D3000301}", 24000, 22050, 2)},
        {L"Windows Media Audio 8 for Dial-up Modem (Near CD quality, 56 Kbps)",
         L"Near CD quality stereo audio for dial-up modems at 56 Kbps.",
         audioOnly("{7C0DEC00-5E2A-4A43-9C57-7E11D3000302}", 32000, 32000, 2)},
        {L"Windows Media Audio 8 (Near CD quality, 64 Kbps)", L"Near CD quality stereo audio at 64 Kbps.",
         audioOnly("{7C0DEC00-5E2A-4A43-9C57-7E11D3000303}", 64000, 44100, 2)},
        {L"Windows Media Audio 8 (CD quality, 96 Kbps)", L"CD quality stereo audio at 96 Kbps.",
         audioOnly("{7C0DEC00-5E2A-4A43-9C57-7E11D3000304}", 96000, 44100, 2)},
        {L"Windows Media Audio 8 (CD quality, 128 Kbps)", L"CD quality stereo audio at 128 Kbps.",
         audioOnly("{7C0DEC00-5E2A-4A43-9C57-7E11D3000305}", 128000, 44100, 2)},
        {L"Windows Media Video 8 for Dial-up Modem (56 Kbps)",
         L"Video at 160x120, 15 frames per second, with mono audio, for dial-up modems.",
         withVideo("{7C0DEC00-5E2A-4A43-9C57-7E11D3000310}", 32000, 160, 120, k15fps, 24000, 22050, 1)},
        {L"Windows Media Video 8 for Local Area Network (384 Kbps)",
         L"Video at 320x240, 30 frames per second, with stereo audio, for local area networks.",
         withVideo("{7C0DEC00-5E2A-4A43-9C57-7E11D3000311}", 320000, 320, 240, k30fps, 64000, 44100, 2)},
        {L"Windows Media Video 8 for Broadband (PAL, 700 Kbps)",
         L"Video at 384x288, 25 frames per second, with stereo audio, for broadband connections.",
         withVideo("{7C0DEC00-5E2A-4A43-9C57-7E11D3000312}", 636000, 384, 288, 400000, 64000, 44100, 2)},
    };
    return list;
}

// Built once, on first use, by copying the entries without video in their order. The audio entries
// come first in the full list, so positions 0 to 5 mean the same profile in both.
const std::vector<WmSystemProfile>& audioList() {
    static const std::vector<WmSystemProfile> list = [] {
        std::vector<WmSystemProfile> v;
        for (const WmSystemProfile& p : fullList())
            if (p.settings.videoBitRate == 0) v.push_back(p);
        return v;
    }();
    return list;
}

bool knownVersion(WMT_VERSION v) {
    return v == WMT_VER_4_0 || v == WMT_VER_7_0 || v == WMT_VER_8_0 || v == WMT_VER_9_0;
}

// Copies text out with the two-call length protocol.
HRESULT copyText(const std::wstring& text, WCHAR* out, DWORD* length) {
    // Lengths count characters with the closing null, so a three-letter name needs 4.
    if (!length) return E_INVALIDARG;
    DWORD need = static_cast<DWORD>(text.size() + 1);
    // A null buffer is a question about the size, and the length passed in is not looked at.
    if (!out) {
        *length = need;
        return S_OK;
    }
    // A buffer that is too small gets no text at all, only the length needed, so the caller can
    // allocate and ask again.
    if (*length < need) {
        *length = need;
        return ASF_E_BUFFERTOOSMALL;
    }
    std::wmemcpy(out, text.c_str(), need);
    *length = need;
    return S_OK;
}

// settings_ and version_ are const and are read without the lock; lock_ guards only the two
// strings.
class WmProfile final : public com::UnknownImpl<IWMProfile> {
  public:
    // Null texts become empty strings, as a std::wstring must not be built from a null pointer.
    WmProfile(const AsfProfile& s, const wchar_t* name, const wchar_t* description, WMT_VERSION version)
        : settings_(s),
          name_(name ? name : L""),
          description_(description ? description : L""),
          version_(version) {}

    const AsfProfile& settings() const { return settings_; }

    STDMETHODIMP GetVersion(WMT_VERSION* v) override {
        if (!v) return E_POINTER;
        *v = version_;
        return S_OK;
    }
    STDMETHODIMP GetName(WCHAR* out, DWORD* length) override {
        std::lock_guard<std::mutex> g(lock_);
        return copyText(name_, out, length);
    }
    STDMETHODIMP SetName(const WCHAR* name) override {
        if (!name) return E_POINTER;
        std::lock_guard<std::mutex> g(lock_);
        name_ = name;
        return S_OK;
    }
    STDMETHODIMP GetDescription(WCHAR* out, DWORD* length) override {
        std::lock_guard<std::mutex> g(lock_);
        return copyText(description_, out, length);
    }
    STDMETHODIMP SetDescription(const WCHAR* text) override {
        if (!text) return E_POINTER;
        std::lock_guard<std::mutex> g(lock_);
        description_ = text;
        return S_OK;
    }
    // Gives 0 for an empty profile, 1 for audio only and 2 for audio with video.
    STDMETHODIMP GetStreamCount(DWORD* n) override {
        if (!n) return E_POINTER;
        *n = (settings_.audioBitRate > 0 ? 1 : 0) + (settings_.videoBitRate > 0 ? 1 : 0);
        return S_OK;
    }
    // Stream and mutual-exclusion editing: profiles here are fixed settings.
    STDMETHODIMP GetStream(DWORD, IWMStreamConfig** c) override { return none(c); }
    STDMETHODIMP GetStreamByNumber(WORD, IWMStreamConfig** c) override { return none(c); }
    STDMETHODIMP RemoveStream(IWMStreamConfig*) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveStreamByNumber(WORD) override { return E_NOTIMPL; }
    STDMETHODIMP AddStream(IWMStreamConfig*) override { return E_NOTIMPL; }
    STDMETHODIMP ReconfigStream(IWMStreamConfig*) override { return E_NOTIMPL; }
    STDMETHODIMP CreateNewStream(REFGUID, IWMStreamConfig** c) override { return none(c); }
    // The count is set to zero even though the call reports that it is not implemented, so the
    // caller's variable is never left unset.
    STDMETHODIMP GetMutualExclusionCount(DWORD* n) override {
        if (!n) return E_POINTER;
        *n = 0;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetMutualExclusion(DWORD, IWMMutualExclusion** m) override { return none(m); }
    STDMETHODIMP RemoveMutualExclusion(IWMMutualExclusion*) override { return E_NOTIMPL; }
    STDMETHODIMP AddMutualExclusion(IWMMutualExclusion*) override { return E_NOTIMPL; }
    STDMETHODIMP CreateNewMutualExclusion(IWMMutualExclusion** m) override { return none(m); }

  private:
    template <class T>
    static HRESULT none(T** out) {
        if (!out) return E_POINTER;
        *out = nullptr;
        return E_NOTIMPL;
    }

    const AsfProfile settings_;
    std::mutex lock_;
    std::wstring name_, description_;
    const WMT_VERSION version_;
};

class WmProfileManager final : public com::UnknownImpl<IWMProfileManager2> {
  public:
    // With all rates at zero the profile reports no streams, and since AddStream is not
    // implemented it stays that way. Its name and description can still be set.
    STDMETHODIMP CreateEmptyProfile(WMT_VERSION v, IWMProfile** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!knownVersion(v)) return E_INVALIDARG;
        return createWmProfile(AsfProfile{GUID_NULL, 0, 0, 0, 0, 0, 0, 0}, nullptr, nullptr, v, out);
    }
    // The list of the current version is searched first because it also supplies name and
    // description. A profile found only by findAsfProfile gets empty texts.
    STDMETHODIMP LoadProfileByID(REFGUID guid, IWMProfile** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        for (const WmSystemProfile& p : wmSystemProfiles(version()))
            if (p.settings.guid == guid)
                return createWmProfile(p.settings, p.name, p.description, version(), out);
        if (const AsfProfile* p = findAsfProfile(guid))
            return createWmProfile(*p, nullptr, nullptr, version(), out);
        return E_INVALIDARG;
    }
    STDMETHODIMP LoadProfileByData(const WCHAR*, IWMProfile** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP SaveProfile(IWMProfile*, WCHAR*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetSystemProfileCount(DWORD* n) override {
        if (!n) return E_INVALIDARG;
        *n = static_cast<DWORD>(wmSystemProfiles(version()).size());
        return S_OK;
    }
    STDMETHODIMP LoadSystemProfile(DWORD index, IWMProfile** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // The version is read once, so the list, the index check and the new profile agree even if
        // another thread changes it meanwhile.
        WMT_VERSION v = version();
        const auto& list = wmSystemProfiles(v);
        if (index >= list.size()) return E_INVALIDARG;
        return createWmProfile(list[index].settings, list[index].name, list[index].description, v, out);
    }
    STDMETHODIMP GetSystemProfileVersion(WMT_VERSION* v) override {
        if (!v) return E_POINTER;
        *v = version();
        return S_OK;
    }
    // Affects later calls on this manager only; profiles already created keep their version. 4.0
    // is accepted, but its system list is empty.
    STDMETHODIMP SetSystemProfileVersion(WMT_VERSION v) override {
        if (!knownVersion(v)) return E_INVALIDARG;
        version_ = v;
        return S_OK;
    }

  private:
    WMT_VERSION version() const { return version_.load(); }
    // Atomic because the getters and the setter use it without a lock. A new manager starts at
    // 8.0, which has the full list.
    std::atomic<WMT_VERSION> version_{WMT_VER_8_0};
};

}  // namespace

// The references point to static lists that last as long as the program, so callers may keep them.
// 8.0 and 9.0 share the full list, 7.0 has audio only, and other versions get an empty list rather
// than an error.
const std::vector<WmSystemProfile>& wmSystemProfiles(WMT_VERSION version) {
    static const std::vector<WmSystemProfile> empty;
    switch (version) {
        case WMT_VER_8_0:
        case WMT_VER_9_0:
            return fullList();
        case WMT_VER_7_0:
            return audioList();
        default:
            return empty;
    }
}

HRESULT createWmProfile(const AsfProfile& settings, const wchar_t* name, const wchar_t* description,
                        WMT_VERSION version, IWMProfile** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    auto p = com::makeObject<WmProfile>(settings, name, description, version);
    if (!p) return E_OUTOFMEMORY;
    *out = p.detach();
    return S_OK;
}

bool readWmProfile(IWMProfile* profile, AsfProfile* settings) {
    // The cast yields null both for a null pointer and for an IWMProfile implemented elsewhere, so
    // either one returns false with settings untouched.
    auto* own = dynamic_cast<WmProfile*>(profile);
    if (!own) return false;
    // settings may be null when the caller only wants to know whether the profile is one of these.
    if (settings) *settings = own->settings();
    return true;
}

}  // namespace kivo::codecs

// Each call makes a separate manager with its own version setting. On success the caller owns one
// reference; on failure *out is null.
extern "C" HRESULT WMCreateProfileManager(kivo::codecs::IWMProfileManager** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    auto m = kivo::com::makeObject<kivo::codecs::WmProfileManager>();
    if (!m) return E_OUTOFMEMORY;
    *out = m.detach();
    return S_OK;
}
