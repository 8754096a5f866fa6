// The recording graph (tee, compressor, WAV writer and file writer, or the ASF writer) and the Windows
// Media audio profiles.
#include <cstring>

#include "FilterHelpers.h"
#include "Movie.h"
#include "TunelyApp.h"

using kivo::codecs::IConfigAsfWriter2;
using kivo::codecs::IWMProfile;
using kivo::codecs::IWMProfileManager;
using kivo::codecs::IWMProfileManager2;
using kivo::com::ComPtr;

namespace {

// Connects out to in and releases both pins with their traces; the result of the connection.
HRESULT connectPins(IGraphBuilder* graph, IPin* out, IPin* in, bool intelligent) {
    // Starting from E_FAIL makes a missing pin count as a failed connection, so callers can pass
    // the result of pinOf without testing it.
    HRESULT hr = E_FAIL;
    // Connect may insert further filters between the two pins, while ConnectDirect joins just
    // these two. The null media type leaves the format to the pins. Both references are given up
    // below, so a pin passed in must not be used afterwards.
    if (out && in) hr = intelligent ? graph->Connect(out, in) : graph->ConnectDirect(out, in, nullptr);
    TraceRelease(out, L"pPinOut");
    TraceRelease(in, L"pPinIn");
    return hr;
}

// Null stands for a missing filter as well as a missing pin. The caller owns the reference, which
// connectPins releases for it.
IPin* pinOf(IBaseFilter* filter, PIN_DIRECTION direction, int n) {
    IPin* pin = nullptr;
    if (filter) GetFilterPin(filter, direction, n, &pin);
    return pin;
}

}  // namespace

// Creates the tee and the writing filters, joins the audio source to the tee, then gives the tee's
// first output to the file and its second to the listening branch. A false return leaves the
// filters made so far in the members and the graph, since nothing is undone here.
bool CMovie::BuildCaptureGraph(HWND window, std::wstring strRecordPath, const WCHAR* strFilterName,
                               AM_MEDIA_TYPE* Type, AM_MEDIA_TYPE*, bool bIsWma, int nProfileId) {
    m_hNotifyWnd = window;
    if (!m_pGraphBuilder) return false;
    HRESULT hr = CoCreateInstance(CLSID_InfTee, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  (void**)(&m_pSmartTee));
    if (FAILED(hr)) {
        ReportError(
            L"FAILED(hr=0x%x) in CoCreateInstance(CLSID_InfTee,NULL,CLSCTX_INPROC_SERVER ,IID_IBaseFilter, "
            L"(void**)(&m_pSmartTee))\n",
            hr);
        return false;
    }
    // For WMA the named filter is the ASF writer, which encodes and writes by itself. Otherwise it
    // is a compressor, which needs the WAV filter and a file writer behind it.
    if (bIsWma) {
        FindFilterByFriendlyName(&m_pAudioConvert, strFilterName, &CLSID_LegacyAmFilterCategory);
    } else {
        FindFilterByFriendlyName(&m_paudMux, L"Kbm WAV Dest", &CLSID_LegacyAmFilterCategory);
        FindFilterByFriendlyName(&m_pAudioConvert, strFilterName, &CLSID_AudioCompressorCategory);
    }
    m_pGraphBuilder->QueryInterface(IID_IMediaSeeking, (void**)(&m_pMediaSeeking));
    m_strRecordPath = strRecordPath;
    m_pGraphBuilder->AddFilter(m_pSmartTee, L"SmartTee");

    if (!bIsWma) {
        IFileSinkFilter2* sink = nullptr;
        // sink and m_pFileWriter are two interfaces of one filter. The sink reference is needed
        // only to set the file, and the member keeps the filter after sink is released.
        if (SUCCEEDED(CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSinkFilter2,
                                       (void**)(&sink))) &&
            sink)
            sink->QueryInterface(IID_IBaseFilter, (void**)(&m_pFileWriter));
        if (m_paudMux) m_pGraphBuilder->AddFilter(m_paudMux, L"WAV Dest");
        if (m_pFileWriter) m_pGraphBuilder->AddFilter(m_pFileWriter, L"File Writer");
        if (m_pAudioConvert) m_pGraphBuilder->AddFilter(m_pAudioConvert, L"AudioConvert");
        if (sink) {
            // An existing file at the path is replaced.
            sink->SetMode(AM_FILE_OVERWRITE);
            sink->SetFileName(m_strRecordPath.c_str(), nullptr);
        }
        TraceRelease(sink, L"pFileSink");
    }

    IPin* capturePin = nullptr;
    // A separate audio device takes precedence; without one the sound comes from the video capture
    // filter.
    FindAudioOutputPin(m_pAudCap ? m_pAudCap : m_pVidCap, &capturePin);
    // A recording whose capture, tee, compressor or writer connections fail writes nothing: say so.
    const HRESULT captureHr =
        connectPins(m_pGraphBuilder, capturePin, pinOf(m_pSmartTee, PINDIR_INPUT, 0), true);

    if (!bIsWma) {
        const HRESULT teeHr = connectPins(m_pGraphBuilder, pinOf(m_pSmartTee, PINDIR_OUTPUT, 0),
                                          pinOf(m_pAudioConvert, PINDIR_INPUT, 0), false);
        // Null when the compressor was not found or has no output pin, and then the user gets a
        // message. The reference passes to connectPins further down, so it is not released here.
        IPin* compressed = pinOf(m_pAudioConvert, PINDIR_OUTPUT, 0);
        if (!compressed) {
            AfxMessageBox(IDS_COMPONENT_MISSING);
            return false;
        }
        IAMStreamConfig* config = nullptr;
        // The format must be set before the pin is connected, since it decides what the pin offers
        // downstream. A null Type skips the query, leaving config null. No format, or a refused
        // one, is only traced, and the recording goes on with the format the compressor picks
        // itself.
        if (!Type || FAILED(compressed->QueryInterface(IID_IAMStreamConfig, (void**)(&config))) || !config ||
            FAILED(config->SetFormat(Type)))
            TracePrint(J_ERROR, L"Set Audio Format failed");
        if (config) config->Release();
        const HRESULT writerHr =
            connectPins(m_pGraphBuilder, compressed, pinOf(m_paudMux, PINDIR_INPUT, 0), false);
        const HRESULT fileHr = connectPins(m_pGraphBuilder, pinOf(m_paudMux, PINDIR_OUTPUT, 0),
                                           pinOf(m_pFileWriter, PINDIR_INPUT, 0), false);
        // The tee offers a further output once the existing ones are connected, so this second pin
        // depends on the first having been joined above.
        IPin* monitor = pinOf(m_pSmartTee, PINDIR_OUTPUT, 1);
        if (!monitor) {
            TracePrint(J_ERROR, L"Connect [Vidcap] to [SmartTee] failed");
            return false;
        }
        // Render adds whatever filters the listening branch needs. Its result is not part of the
        // check below, so a recording can succeed without audible output.
        m_pGraphBuilder->Render(monitor);
        TraceRelease(monitor, L"pPinOut");
        // Checked together after all four attempts, so the trace shows the result of each link and
        // not just the first that failed.
        if (FAILED(captureHr) || FAILED(teeHr) || FAILED(writerHr) || FAILED(fileHr)) {
            TracePrint(J_ERROR, L"Record branch not connected (0x%x 0x%x 0x%x 0x%x)", captureHr, teeHr,
                       writerHr, fileHr);
            return false;
        }
    } else {
        if (!m_pAudioConvert) return false;
        IConfigAsfWriter2* config = nullptr;
        IFileSinkFilter2* sink = nullptr;
        m_pAudioConvert->QueryInterface(kivo::com::uuidOf<IConfigAsfWriter2>(), (void**)(&config));
        m_pAudioConvert->QueryInterface(IID_IFileSinkFilter2, (void**)(&sink));
        // The writer has to be in the graph before its pin can be connected.
        m_pGraphBuilder->AddFilter(m_pAudioConvert, L"WM ASF Writer");
        IWMProfile* profile = nullptr;
        // The profile must be set before the input pin is looked up, because the ASF writer makes
        // its input pins from the profile. If loading fails, profile stays null and the writer
        // keeps the profile it already has.
        if (SUCCEEDED(LoadProfile(static_cast<DWORD>(nProfileId), &profile)) && config)
            config->ConfigureFilterUsingProfile(profile);
        if (sink) sink->SetFileName(m_strRecordPath.c_str(), nullptr);
        // Asks the writer to index the file, which helps players to seek in it.
        if (config) config->SetIndexMode(TRUE);
        const HRESULT writerHr = connectPins(m_pGraphBuilder, pinOf(m_pSmartTee, PINDIR_OUTPUT, 0),
                                             pinOf(m_pAudioConvert, PINDIR_INPUT, 0), false);
        IPin* monitor = pinOf(m_pSmartTee, PINDIR_OUTPUT, 1);
        if (monitor) m_pGraphBuilder->Render(monitor);
        TraceRelease(monitor, L"pPinOut");
        TraceRelease(profile, L"pProfile");
        TraceRelease(sink, L"pFileSink");
        if (config) config->Release();
        if (FAILED(captureHr) || FAILED(writerHr)) return false;
    }
    // Taken last and not required: without an event interface the recording still counts as built,
    // only the window is not set for notifications.
    if (SUCCEEDED(m_pGraphBuilder->QueryInterface(IID_IMediaEventEx, (void**)(&m_pMediaEvent))))
        setNotifyWindow();
    return true;
}

namespace {

// Shared by ListProfiles and LoadProfile so that both see the same profile set and an index means
// the same profile in each. listing turns on the traces, and it also keeps the real error of a
// failed interface query, which otherwise becomes E_UNEXPECTED.
HRESULT profileManager(ComPtr<IWMProfileManager2>* out, DWORD* count, bool listing) {
    ComPtr<IWMProfileManager> manager;
    HRESULT hr = WMCreateProfileManager(&manager);
    if (FAILED(hr)) {
        if (listing) TracePrint(J_ERROR, L"ListProfiles: Failed to create profile manager!  hr=0x%x", hr);
        return hr;
    }
    if (FAILED(hr = manager->QueryInterface(kivo::com::uuidOf<IWMProfileManager2>(),
                                            (void**)(out->releaseAndGetAddressOf())))) {
        if (listing) TracePrint(J_ERROR, L"ListProfiles: Failed to QI IWMProfileManager2!  hr=0x%x", hr);
        return listing ? hr : E_UNEXPECTED;
    }
    // Must come before the count, because the version selects which system profiles are counted
    // and numbered.
    if (FAILED(hr = (*out)->SetSystemProfileVersion(kivo::codecs::WMT_VER_8_0))) {
        if (listing) TracePrint(J_ERROR, L"ListProfiles: Failed to set system profile version!  hr=0x%x", hr);
        return hr;
    }
    if (FAILED(hr = (*out)->GetSystemProfileCount(count))) {
        if (listing) TracePrint(J_ERROR, L"ListProfiles: Failed to get system profile count!  hr=0x%x", hr);
        return hr;
    }
    return S_OK;
}

}  // namespace

// Clears the list first, then fills it as it goes. A failure part way returns false and leaves the
// entries found so far in the list.
bool CMovie::ListProfiles(WmaProfileList* list) {
    list->clear();
    TracePrint(J_MOVIE, L"Standard system profiles:");
    ComPtr<IWMProfileManager2> manager;
    DWORD count = 0;
    if (FAILED(profileManager(&manager, &count, true))) return false;
    for (DWORD i = 0; i < count; ++i) {
        ComPtr<IWMProfile> profile;
        HRESULT hr = manager->LoadSystemProfile(i, &profile);
        DWORD size = 0;
        // With a null buffer GetName only reports the size it needs.
        if (FAILED(hr) || FAILED(hr = profile->GetName(nullptr, &size))) {
            TracePrint(J_ERROR, L"ListProfiles: Failed to load system profile!  hr=0x%x", hr);
            return false;
        }
        std::wstring name(size + 1, L'\0');
        if (FAILED(hr = profile->GetName(name.data(), &size))) {
            TracePrint(J_ERROR, L"ListProfiles: Failed to read profile name!  hr=0x%x", hr);
            return false;
        }
        // The buffer is longer than the text, so it is cut at the first null character. A five
        // letter name with a reported size of 6 gets a buffer of 7 and ends up with length 5.
        name.resize(wcslen(name.c_str()));
        // 19 is the length of the prefix, so whatever follows it is ignored. Profiles with other
        // names are traced but not listed.
        if (name.compare(0, 19, L"Windows Media Audio") == 0) {
            WMA_PROFILE_ENTRY entry{};
            // The index among all system profiles, not the place in the list: if the audio
            // profiles sit at 3 and 5, the two entries carry 3 and 5.
            entry.dwIndex = i;
            // For "Windows Media Audio 8 (64 Kbps stereo)", open is 22 and close is 37, so the 14
            // characters from 23 on, "64 Kbps stereo", are shown. Searching for the closing
            // bracket from the end keeps inner brackets. Without a proper pair the whole name is
            // shown.
            size_t open = name.find(L'('), close = name.rfind(L')');
            std::wstring shown = open != std::wstring::npos && close != std::wstring::npos && close > open
                                     ? name.substr(open + 1, close - open - 1)
                                     : name;
            CopyWide(entry.szName, 150, shown.c_str());
            list->push_back(entry);
        }
        DWORD descSize = 0;
        // The description is used only in the trace, yet failing to read it ends the listing with
        // false.
        if (FAILED(hr = profile->GetDescription(nullptr, &descSize))) {
            TracePrint(J_ERROR, L"ListProfiles: Failed to read profile description size!  hr=0x%x", hr);
            return false;
        }
        std::wstring description(descSize + 1, L'\0');
        if (FAILED(hr = profile->GetDescription(description.data(), &descSize))) {
            TracePrint(J_ERROR, L"ListProfiles: Failed to read profile description!  hr=0x%x", hr);
            return false;
        }
        TracePrint(J_ERROR, L"  %3d:  %ls \n[%ls]\n\n", static_cast<int>(i), name.c_str(),
                   description.c_str());
    }
    return true;
}

// On success the caller owns the returned profile. The output is nulled before anything can fail,
// so a caller may test it after an error.
HRESULT CMovie::LoadProfile(DWORD index, IWMProfile** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    ComPtr<IWMProfileManager2> manager;
    DWORD count = 0;
    HRESULT hr = profileManager(&manager, &count, false);
    if (FAILED(hr)) return hr;
    // Valid indexes run from 0 to count - 1. A negative nProfileId is refused here too, since -1
    // arrives as 4294967295.
    if (index >= count) return E_INVALIDARG;
    return manager->LoadSystemProfile(index, out);
}
