// The application's device tables, their lookups and the selection of a device.
#include <cstring>

#include "FilterHelpers.h"
#include "Movie.h"
#include "TunelyApp.h"

using kivo::com::ComPtr;

namespace {

// Finds the radio and audio capture devices, keeps them in two tables keyed by device path, and
// switches the player to one of them. An enumeration empties its table, walks a device category
// and stores the devices that pass its checks, along with a counted moniker. SelectDevice looks a
// path up in the video table, replaces the movie and hands the record to SetupRecorders, which
// draws on the audio table. Both enumerations therefore belong before a selection. The constructor
// publishes the object that GetTunelyApp returns.
CTunelyApp* gTunelyApp = nullptr;

// Visits each moniker of a category.
template <class F>
void forEachDevice(const GUID& category, F f) {
    ComPtr<ICreateDevEnum> devEnum;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                (void**)(&devEnum))))
        return;
    ComPtr<IEnumMoniker> monikers;
    // CreateClassEnumerator answers S_FALSE, a success code, with no enumerator for an empty
    // category, so testing with FAILED would not be enough.
    if (devEnum->CreateClassEnumerator(category, &monikers, 0) != S_OK || !monikers) return;
    ComPtr<IMoniker> moniker;
    while (monikers->Next(1, &moniker, nullptr) == S_OK) f(moniker.get());
}

// Adds or replaces the record for a path. The table takes its own moniker reference, and it does
// so before releasing the old record's, so storing the same moniker again cannot destroy it in
// between.
void storeDevice(DeviceTable& table, const std::wstring& path, IMoniker* moniker, const std::wstring& name,
                 int type, long modes) {
    DEVICE_INFO record{};
    CopyWide(record.name, 100, name.c_str());
    record.pIMoniker = moniker;
    moniker->AddRef();
    record.eDeviceType = type;
    record.lTunerModes = modes;
    auto it = table.find(path);
    if (it != table.end()) {
        if (it->second.pIMoniker) it->second.pIMoniker->Release();
        it->second = record;
    } else {
        table.emplace(path, record);
    }
}

// Splits at any of "% #\:?&", dropping empty tokens.
std::vector<std::wstring> pathTokens(const std::wstring& text) {
    std::vector<std::wstring> out;
    std::wstring token;
    for (wchar_t c : text) {
        if (std::wcschr(L"% #\\:?&", c)) {
            if (!token.empty()) out.push_back(token);
            token.clear();
        } else {
            token += c;
        }
    }
    if (!token.empty()) out.push_back(token);
    return out;
}

}  // namespace

CTunelyApp* GetTunelyApp() {
    return gTunelyApp;
}

CTunelyApp::CTunelyApp() {
    gTunelyApp = this;
    RegisterTunelyStrings();
}

CTunelyApp::~CTunelyApp() {
    DeleteMovie();
    ClearVideoDevices();
    ClearAudioDevices();
    // Leaves the pointer alone if another application object has registered itself since.
    if (gTunelyApp == this) gTunelyApp = nullptr;
}

bool CTunelyApp::DeleteMovie() {
    delete m_pMovie;
    m_pMovie = nullptr;
    return true;
}

// The frequency is remembered even while there is no movie to tune.
bool CTunelyApp::SetFrequency(DWORD hz) {
    if (m_pMovie) m_pMovie->SetFrequency(hz);
    m_dwFrequency = hz;
    return true;
}

// Compares exact hertz; when several presets share a frequency, the lowest slot wins.
int CTunelyApp::FindPreset(DWORD hz) const {
    for (int i = 0; i < 10; ++i)
        if (m_Presets[i].dwFrequency == hz) return i;
    return -1;
}

bool CTunelyApp::ClearVideoDevices() {
    for (auto& [path, record] : m_VideoDevices)
        if (record.pIMoniker) record.pIMoniker->Release();
    m_VideoDevices.clear();
    return true;
}

bool CTunelyApp::ClearAudioDevices() {
    for (auto& [path, record] : m_AudioDevices)
        if (record.pIMoniker) record.pIMoniker->Release();
    m_AudioDevices.clear();
    return true;
}

int CTunelyApp::EnumVideoDevices() {
    ClearVideoDevices();
    forEachDevice(CLSID_VideoInputDeviceCategory, [this](IMoniker* moniker) {
        ComPtr<IBaseFilter> filter;
        if (FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, (void**)(&filter))) || !filter)
            return;
        long modes = 0;
        if (!HasRadioTuner(filter.get(), &modes)) return;
        ComPtr<IKsPropertySet> props;
        // The property set is not used here; asking for it keeps out tuners that do not offer the
        // interface.
        if (FAILED(filter->QueryInterface(IID_IKsPropertySet, (void**)(&props))) || !props) return;
        std::wstring path, name;
        if (!ReadMonikerString(moniker, L"DevicePath", &path) ||
            !ReadMonikerString(moniker, L"FriendlyName", &name))
            return;
        storeDevice(m_VideoDevices, path, moniker, name, GetDeviceType(filter.get()), modes);
    });
    return static_cast<int>(m_VideoDevices.size());
}

int CTunelyApp::EnumAudioDevices() {
    ClearAudioDevices();
    forEachDevice(AM_KSCATEGORY_CAPTURE, [this](IMoniker* moniker) {
        ComPtr<IBaseFilter> filter;
        if (FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, (void**)(&filter))) || !filter)
            return;
        std::wstring path, name;
        if (!ReadMonikerString(moniker, L"DevicePath", &path)) return;
        size_t slash = path.rfind(L'\\');
        if (slash == std::wstring::npos) return;
        const std::wstring tail = path.substr(slash + 1);
        // Judges the part after the last backslash: "wave" or "wave2" passes, "topology" does not.
        // The comparison is case-sensitive.
        if (tail.compare(0, 4, L"wave") != 0 && tail != L"{9b365890-165f-11d0-a195-0020afd156e4}") return;
        if (!ReadMonikerString(moniker, L"FriendlyName", &name)) return;
        storeDevice(m_AudioDevices, path, moniker, name, 0, 0);
    });
    return static_cast<int>(m_AudioDevices.size());
}

// Fails only when the table is empty. An unknown path falls back to the first device in path
// order, and the caller's path is changed to match. The moniker in the result is borrowed from the
// table.
bool CTunelyApp::FindDevice(std::wstring& path, DEVICE_INFO* out) {
    if (m_VideoDevices.empty()) return false;
    auto it = m_VideoDevices.find(path);
    if (it == m_VideoDevices.end()) {
        it = m_VideoDevices.begin();
        path = it->first;
    }
    *out = it->second;
    return true;
}

// Looks for the first audio device whose path begins with the one derived from the selected path.
// The caller receives a reference of its own and must release it.
bool CTunelyApp::FindSiblingAudioDevice(IMoniker** out) {
    if (!out) return false;
    std::wstring path = m_strSelectedPath.substr(0, 259), derived;
    if (!DeriveSiblingPath(path, +1, false, &derived)) return false;
    for (auto& [key, record] : m_AudioDevices)
        if (key.compare(0, derived.size(), derived) == 0) {
            *out = record.pIMoniker;
            (*out)->AddRef();
            return true;
        }
    return false;
}

bool CTunelyApp::FindAudioDeviceByVendor(const std::wstring& path, DEVICE_INFO* out) {
    size_t first = path.find(L'#');
    size_t second = first == std::wstring::npos ? std::wstring::npos : path.find(L'#', first + 1);
    // Takes the path up to its second "#", or all of it when there are fewer. For example,
    // "\\?\pci#ven_1234&dev_5678#..." gives pci, ven_1234 and dev_5678, and the second token,
    // ven_1234, is what gets compared below.
    std::vector<std::wstring> mine = pathTokens(path.substr(0, second));
    for (auto& [key, record] : m_AudioDevices) {
        std::vector<std::wstring> theirs = pathTokens(key);
        if (mine.size() < 2 || theirs.size() < 2) continue;
        if (theirs[1].compare(0, 4, L"dev_") != 0) {
            if (theirs[1] == mine[1]) {
                *out = record;
                return true;
            }
            continue;
        }
        // A "dev_" second token never answers: the pairs after it differ or run out.
    }
    return false;
}

// The old movie goes first, so a failed lookup leaves the player without one, while the previously
// selected path stays recorded.
bool CTunelyApp::SelectDevice(std::wstring& path) {
    DeleteMovie();
    if (!FindDevice(path, &m_DeviceInfo)) {
        AfxMessageBox(IDS_DEVICE_NOT_FOUND);
        return false;
    }
    TracePrint(J_DEVICE, L"Select device[%s]", path.c_str());
    // FindDevice may have changed the path, so this records the device really taken.
    m_strSelectedPath = path;
    CopyWide(m_szDeviceName, 260, path.c_str());
    m_pMovie = new CMovie();
    SetupRecorders(path, m_DeviceInfo);
    return false;
}
