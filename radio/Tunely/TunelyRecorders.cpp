// The recorder list: the device's audio pin and formats, and which compressors can record from it.
#include <cstring>

#include "FilterHelpers.h"
#include "Movie.h"
#include "TunelyApp.h"

using kivo::com::ComPtr;

namespace {

// Works out which recording formats the selected device can use. SetupRecorders picks an audio
// source from the two device flags and the device type, finds its audio output pin and collects
// the pin's formats. BuildRecorderList then makes fresh entries from the table of rows, and
// SetupRecorders probes the compressor named in each. Failures before that rebuild leave the
// earlier list in place. The audio device table should be filled beforehand, since several paths
// take their source from it.
struct RecorderRow {
    const WCHAR* filter;
    const WCHAR* display;
    const WCHAR* extension;
    bool wma;
};

constexpr RecorderRow kRecorders[] = {
    {L"PCM", L"PCM", L"wav", false},
    {L"Microsoft ADPCM", L"Microsoft ADPCM", L"wav", false},
    {L"MPEG Layer-3", L"MPEG Layer-3", L"mp3", false},
};
// Prepared beside the three, not offered: the recording graph still handles it.
constexpr RecorderRow kWmaRecorder = {L"WM ASF Writer", L"Windows Media Audio", L"wma", true};

// Returns a filter whose reference the caller must release, or null on failure. A null moniker is
// treated as a failed bind.
IBaseFilter* bindMoniker(IMoniker* moniker) {
    IBaseFilter* filter = nullptr;
    HRESULT hr =
        moniker ? moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, (void**)(&filter)) : E_POINTER;
    if (FAILED(hr)) {
        ReportError(
            L"FAILED(hr=0x%x) in "
            L"devInfo.pIMoniker->BindToObject(NULL,NULL,IID_IBaseFilter,(void**)&pFilter)\n",
            hr);
        return nullptr;
    }
    return filter;
}

}  // namespace

// Appends to m_Recorders without clearing it, so the caller empties the list first.
void CTunelyApp::BuildRecorderList() {
    (void)kWmaRecorder;
    for (const RecorderRow& row : kRecorders) {
        auto entry = std::make_unique<RECORDER_ENTRY>();
        // The size before the push is the position the entry will get, so the first three entries
        // are numbered 0, 1 and 2.
        entry->dwIndex = static_cast<DWORD>(m_Recorders.size());
        CopyWide(entry->szFilterName, 100, row.filter);
        CopyWide(entry->szDisplayName, 100, row.display);
        CopyWide(entry->szExtension, 5, row.extension);
        entry->bAvailable = 1;
        entry->bWma = row.wma ? 1 : 0;
        m_Recorders.push_back(std::move(entry));
    }
    // The chosen index may come from a longer list: 5 with three entries falls back to 0.
    if (m_dwRecordAudioFormat >= m_Recorders.size()) m_dwRecordAudioFormat = 0;
}

bool CTunelyApp::SetupRecorders(const std::wstring& path, const DEVICE_INFO& device) {
    IBaseFilter* filter = nullptr;
    if (m_bUseFirstAudioDevice) {
        if (m_AudioDevices.empty()) {
            AfxMessageBox(IDS_AUDIO_DEVICE_NOT_FOUND);
            return false;
        }
        filter = bindMoniker(m_AudioDevices.begin()->second.pIMoniker);
    } else if (device.eDeviceType == DEVICE_TYPE_SAA713X || device.eDeviceType == DEVICE_TYPE_HERON) {
        filter = bindMoniker(device.pIMoniker);
    } else if (device.eDeviceType == DEVICE_TYPE_EM2820) {
        FindSiblingCaptureFilter(path, &filter);
    } else {
        filter = bindMoniker(device.pIMoniker);
        if (m_AudioDevices.empty()) {
            if (filter) filter->Release();
            AfxMessageBox(IDS_AUDIO_DEVICE_NOT_FOUND);
            return false;
        }
        if (filter) filter->Release();
        filter = nullptr;
        // Prefers an audio device whose path shares the capture device's vendor token; without
        // one, the first device in the table serves. The flag set in either case steers later
        // calls as well.
        if (FindAudioDeviceByVendor(path, &m_DeviceInfoAud)) {
            m_bHasAudioDevice = true;
        } else {
            filter = bindMoniker(m_AudioDevices.begin()->second.pIMoniker);
            m_bUseFirstAudioDevice = true;
        }
    }
    if (m_bHasAudioDevice) {
        // The matched audio device takes precedence, so a filter bound above must be released
        // before its pointer is overwritten.
        if (filter) filter->Release();
        filter = bindMoniker(m_DeviceInfoAud.pIMoniker);
    }
    ComPtr<IPin> pin;
    const bool found = filter && FindAudioOutputPin(filter, &pin);
    // The pin has its own reference, so the filter's can be given back here for both outcomes.
    if (filter) filter->Release();
    if (!found) {
        AfxMessageBox(IDS_AUDIO_DEVICE_NOT_FOUND);
        return false;
    }
    m_DeviceAudioFormats.Clear();
    EnumPinAudioFormats(pin.get(), &m_DeviceAudioFormats);
    m_Recorders.clear();
    BuildRecorderList();
    for (auto& entry : m_Recorders) {
        if (entry->bWma) {
            entry->bAvailable = CMovie::ListProfiles(&entry->WmaProfiles) && !entry->WmaProfiles.empty();
            continue;
        }
        // Starts as unavailable, so a compressor that is not found leaves the entry listed but
        // marked 0.
        entry->bAvailable = 0;
        IBaseFilter* compressor = nullptr;
        if (!FindFilterByFriendlyName(&compressor, entry->szFilterName, &CLSID_AudioCompressorCategory))
            continue;
        IPin* out = nullptr;
        // Reads the formats of the compressor's first output pin; an entry that ends up with none
        // counts as unavailable.
        if (compressor && SUCCEEDED(GetFilterPin(compressor, PINDIR_OUTPUT, 0, &out)))
            EnumPinAudioFormats(out, &entry->OutputFormats);
        entry->bAvailable = entry->OutputFormats.IsEmpty() ? 0 : 1;
        // Both pointers may be null here, which TraceRelease accepts.
        TraceRelease(out, L"pPin");
        TraceRelease(compressor, L"pFilter");
    }
    if (m_Recorders.empty()) {
        TracePrint(J_ERROR, L"No any recorder support");
        m_dwRecordAudioFormat = m_dwRecordAudioAttribue = static_cast<DWORD>(-1);
        return false;
    }
    if (m_dwRecordAudioFormat >= m_Recorders.size()) m_dwRecordAudioFormat = 0;
    return true;
}
