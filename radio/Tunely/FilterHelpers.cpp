// Filter, pin and format helpers and the device tests of discovery.
#include "FilterHelpers.h"

#include <cstdarg>
#include <cstring>
#include <cwctype>

using kivo::com::ComPtr;

// Supplies the lookups used when capture devices are discovered: pins by direction or audio
// format, filters by friendly name or device path, and tests for a radio tuner and for known chip
// families. The functions share no state and can be called in any order. Most work by walking a
// COM enumerator until a match is found. Filters and pins handed back carry a reference that the
// caller must release. Format text and path arithmetic are plain string work, with path arithmetic
// feeding the search for a sibling device.
HRESULT GetFilterPin(IBaseFilter* filter, PIN_DIRECTION direction, int n, IPin** out) {
    if (!filter || !out) return E_POINTER;
    *out = nullptr;
    ComPtr<IEnumPins> pins;
    HRESULT hr = filter->EnumPins(&pins);
    if (FAILED(hr) || !pins) return FAILED(hr) ? hr : E_FAIL;
    ComPtr<IPin> pin;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION d;
        // The order of the tests matters: n is counted down only for pins of the wanted direction.
        // For pins in, out, out and n = 1 with the output direction, the third pin is returned.
        if (SUCCEEDED(pin->QueryDirection(&d)) && d == direction && n-- == 0) {
            *out = pin.detach();
            return S_OK;
        }
    }
    return E_FAIL;
}

// Returns the first device in the category whose friendly name matches, ignoring case. With a null
// out it just tells whether such a device is present.
bool FindFilterByFriendlyName(IBaseFilter** out, const WCHAR* name, const GUID* category) {
    ComPtr<ICreateDevEnum> devEnum;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                (void**)(&devEnum))))
        return false;
    ComPtr<IEnumMoniker> monikers;
    // An empty category gives S_FALSE and no enumerator, so success codes other than S_OK must be
    // turned away too.
    if (devEnum->CreateClassEnumerator(*category, &monikers, 0) != S_OK || !monikers) return false;
    ComPtr<IMoniker> moniker;
    while (monikers->Next(1, &moniker, nullptr) == S_OK) {
        std::wstring friendly;
        if (!ReadMonikerString(moniker.get(), L"FriendlyName", &friendly)) continue;
        // At most 259 characters take part in the comparison, so a longer name passed in cannot
        // match.
        if (friendly.size() > 259) friendly.resize(259);
        if (wcscasecmp(friendly.c_str(), name) != 0) continue;
        if (out) moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, (void**)(out));
        return true;
    }
    return false;
}

namespace {

// Returns a view into the media type's own format block, valid as long as that type is. Blocks two
// bytes short of WAVEFORMATEX are accepted because plain PCM formats may leave out the trailing
// cbSize; callers must therefore not read that field.
const WAVEFORMATEX* waveFormatOf(const AM_MEDIA_TYPE* mt) {
    if (!mt || mt->formattype != FORMAT_WaveFormatEx || !mt->pbFormat ||
        mt->cbFormat < sizeof(WAVEFORMATEX) - 2)
        return nullptr;
    return reinterpret_cast<const WAVEFORMATEX*>(mt->pbFormat);
}

}  // namespace

// False means a null argument. A pin that offers no formats, or cannot list them, still gives true
// with nothing added.
bool EnumPinAudioFormats(IPin* pin, MediaTypeList* list) {
    if (!pin || !list) return false;
    ComPtr<IEnumMediaTypes> types;
    if (FAILED(pin->EnumMediaTypes(&types)) || !types) return true;
    AM_MEDIA_TYPE* mt = nullptr;
    while (types->Next(1, &mt, nullptr) == S_OK) {
        // Zero bits per sample marks a compressed format. Of those, 16000 Hz passes, 8000 Hz
        // passes unless it runs at 2000 or 4000 bytes per second (16 or 32 kbit/s), and 44100 Hz
        // is dropped.
        const WAVEFORMATEX* w = waveFormatOf(mt);
        // Uncompressed formats, and of the compressed only those a radio recording can use.
        bool keep =
            w && (w->wBitsPerSample != 0 || w->nSamplesPerSec == 16000 ||
                  (w->nSamplesPerSec == 8000 && w->nAvgBytesPerSec != 2000 && w->nAvgBytesPerSec != 4000));
        if (keep) list->Add(*mt);
        // The enumerator hands over ownership of each type, so it is freed whether kept or not,
        // and after Add has read it.
        DeleteMediaType(mt);
        mt = nullptr;
    }
    return true;
}

// Builds the display text for a format; the text is left empty when the format block is missing or
// too short.
void FormatAudioType(const AM_MEDIA_TYPE* type, std::wstring* out) {
    out->clear();
    if (!type || !type->pbFormat || type->cbFormat < sizeof(WAVEFORMATEX) - 2) return;
    WAVEFORMATEX w{};
    // Copying into a zeroed structure lets a block without cbSize be used without reading past its
    // end.
    std::memcpy(&w, type->pbFormat, std::min<size_t>(sizeof w, type->cbFormat));
    // For 44100 Hz, 16-bit stereo at 176400 bytes per second this gives 1411 and 44, so the text
    // reads "1411Kbps,44KHz,16-bit,Stereo". Both divisions round down.
    const unsigned kbps = static_cast<uint32_t>(w.nAvgBytesPerSec * 8u) / 1000u;
    const unsigned khz = w.nSamplesPerSec / 1000u;
    // Any channel count other than 1 is shown as Stereo.
    const wchar_t* channels = w.nChannels == 1 ? L"Mono" : L"Stereo";
    wchar_t text[128];
    if (w.wBitsPerSample == 0)
        swprintf(text, 128, L"%3dKbps,%2uKHz, %ls", static_cast<int>(kbps), khz, channels);
    else
        swprintf(text, 128, L"%4dKbps,%2uKHz,%2u-bit,%ls", static_cast<int>(kbps), khz,
                 static_cast<unsigned>(w.wBitsPerSample), channels);
    *out = text;
}

// Puts the filter in a temporary graph, asks the capture builder for its TV tuner and checks the
// tuner's modes for FM or AM radio. The modes value is written only when the tuner reported its
// modes, and then holds the full mask even if radio is not in it.
bool HasRadioTuner(IBaseFilter* filter, long* modes) {
    ComPtr<IGraphBuilder> graph;
    HRESULT hr =
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IGraphBuilder, (void**)(&graph));
    if (FAILED(hr)) {
        ReportError(L"FAILED(hr=0x%x) in pFilterGraph.CoCreateInstance(CLSID_FilterGraph )\n", hr);
        return false;
    }
    ComPtr<ICaptureGraphBuilder2> builder;
    hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_ALL, IID_ICaptureGraphBuilder2,
                          (void**)(&builder));
    if (FAILED(hr)) {
        ReportError(L"FAILED(hr=0x%x) in pCapBuilder.CoCreateInstance(CLSID_CaptureGraphBuilder2 )\n", hr);
        return false;
    }
    // The builder needs its graph, and the graph the filter, before FindInterface can search,
    // because the tuner may be a separate filter upstream of the capture filter.
    if (FAILED(hr = builder->SetFiltergraph(graph.get()))) {
        ReportError(L"FAILED(hr=0x%x) in pCapBuilder->SetFiltergraph(pFilterGraph)\n", hr);
        return false;
    }
    if (FAILED(hr = graph->AddFilter(filter, L"Video Capture"))) {
        ReportError(L"FAILED(hr=0x%x) in pFilterGraph->AddFilter(pCapFilter, L\"Video Capture\")\n", hr);
        return false;
    }
    bool result = false;
    ComPtr<IAMTVTuner> tuner;
    hr = builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, filter, IID_IAMTVTuner,
                                (void**)(&tuner));
    if (FAILED(hr) || !tuner) {
        ReportError(
            L"FAILED(hr=0x%x) in pCapBuilder->FindInterface( &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, "
            L"pCapFilter,IID_IAMTVTuner, (void **)&pTVTuner)\n",
            hr);
    } else {
        LONG lModes = 0;
        if (FAILED(hr = tuner->GetAvailableModes(&lModes))) {
            ReportError(L"FAILED(hr=0x%x) in pTuner->GetAvailableModes(&lModes)\n", hr);
        } else {
            if (modes) *modes = lModes;
            result = (lModes & (AMTUNER_MODE_FM_RADIO | AMTUNER_MODE_AM_RADIO)) != 0;
        }
    }
    // The tuner interface is let go before its filter is taken out of the graph.
    tuner.reset();
    // The filter leaves the private graph with everything the search brought in.
    ComPtr<IEnumFilters> filters;
    if (SUCCEEDED(graph->EnumFilters(&filters)) && filters) {
        // The filters are collected first because removing one changes the graph and puts a
        // running enumerator out of step.
        std::vector<ComPtr<IBaseFilter>> all;
        ComPtr<IBaseFilter> f;
        while (filters->Next(1, &f, nullptr) == S_OK) all.push_back(f);
        for (auto& each : all) graph->RemoveFilter(each.get());
    }
    return result;
}

// {F22C0B47-A41C-4BF6-B039-4A656E6E790D}
static const GUID PROPSETID_SAA713X_I2C = {
    0xF22C0B47, 0xA41C, 0x4BF6, {0xB0, 0x39, 0x4A, 0x65, 0x6E, 0x6E, 0x79, 0x0D}};
// {3D23B637-97FE-422A-9DB1-244210BD72F6}
static const GUID PROPSETID_HERON_GPIO = {
    0x3D23B637, 0x97FE, 0x422A, {0x9D, 0xB1, 0x24, 0x42, 0x10, 0xBD, 0x72, 0xF6}};
// {7B37EDC5-0108-49B9-9CBC-46E826B23F7B}
static const GUID kEm28xxPropertyPage = {
    0x7B37EDC5, 0x0108, 0x49B9, {0x9C, 0xBC, 0x46, 0xE8, 0x26, 0xB2, 0x3F, 0x7B}};

// Identifies the chip family by the driver's private interfaces, not by name: first two property
// sets, then a property page. The first match wins, and whatever cannot be queried counts as
// DEVICE_TYPE_OTHER.
int GetDeviceType(IBaseFilter* filter) {
    if (!filter) return DEVICE_TYPE_OTHER;
    ComPtr<IKsPropertySet> props;
    if (FAILED(filter->QueryInterface(IID_IKsPropertySet, (void**)(&props))) || !props)
        return DEVICE_TYPE_OTHER;
    DWORD support = 0;
    if (props->QuerySupported(PROPSETID_SAA713X_I2C, 0, &support) == S_OK) return DEVICE_TYPE_SAA713X;
    if (props->QuerySupported(PROPSETID_HERON_GPIO, 0, &support) == S_OK) return DEVICE_TYPE_HERON;
    ComPtr<ISpecifyPropertyPages> pages;
    if (SUCCEEDED(filter->QueryInterface(IID_ISpecifyPropertyPages, (void**)(&pages))) && pages) {
        CAUUID list{};
        if (SUCCEEDED(pages->GetPages(&list))) {
            bool found = false;
            for (ULONG i = 0; i < list.cElems; ++i) found = found || list.pElems[i] == kEm28xxPropertyPage;
            // GetPages allocates the array for the caller, so it is freed before the result is
            // acted on.
            CoTaskMemFree(list.pElems);
            if (found) return DEVICE_TYPE_EM2820;
        }
    }
    return DEVICE_TYPE_OTHER;
}

// Picks an output pin that offers at least one wave audio format. On entry *out must be null or
// hold a reference this function may release, since a match replaces it.
bool FindAudioOutputPin(IBaseFilter* filter, IPin** out) {
    if (!filter || !out) return false;
    ComPtr<IEnumPins> pins;
    HRESULT hr = filter->EnumPins(&pins);
    if (FAILED(hr) || !pins) {
        ReportError(L"FAILED(hr=0x%x) in pFilter->EnumPins(&pEnum)\n", hr);
        return false;
    }
    bool found = false;
    ComPtr<IPin> pin;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION d;
        if (FAILED(pin->QueryDirection(&d)) || d != PINDIR_OUTPUT) continue;
        ComPtr<IEnumMediaTypes> types;
        if (FAILED(pin->EnumMediaTypes(&types)) || !types) continue;
        AM_MEDIA_TYPE* mt = nullptr;
        bool audio = false;
        // One audio format is enough to settle a pin. The flag is read from the type before it is
        // freed, and the matching type is freed as well.
        while (!audio && types->Next(1, &mt, nullptr) == S_OK) {
            audio = mt->majortype == MEDIATYPE_Audio && mt->formattype == FORMAT_WaveFormatEx;
            DeleteMediaType(mt);
        }
        // The walk goes on: the last audio pin is the one returned.
        if (audio) {
            // Gives back the reference to the pin found earlier, so the caller ends up with
            // exactly one.
            if (*out) (*out)->Release();
            *out = pin.get();
            (*out)->AddRef();
            found = true;
        }
    }
    return found;
}

namespace {

// The value 0 to 15 of a hexadecimal digit in either case, or -1, which stepDigitRun uses to find
// where a run begins.
int hexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// Adds delta to the hexadecimal run that ends at end (exclusive) in text; false without a run or when the
// result does not fit the run's width or goes below zero.
bool stepDigitRun(std::wstring& text, size_t end, int delta) {
    // The run is found by going left from end until a character is not a hexadecimal digit, so
    // letters a to f directly before a number belong to it.
    size_t begin = end;
    while (begin > 0 && hexValue(text[begin - 1]) >= 0) --begin;
    if (begin == end) return false;
    // One capital letter in the run makes new letters capital; a run of digits alone gets small
    // ones, so 09 plus 1 becomes 0a.
    bool upper = false;
    for (size_t i = begin; i < end; ++i) upper = upper || (text[i] >= L'A' && text[i] <= L'F');
    int carry = delta;
    // The step is added to the last digit and a carry moves left. For 10 minus 1, the 0 becomes f
    // with a borrow and the 1 becomes 0, giving 0f. A single correction by 16 per digit limits
    // delta to -16 through 16.
    for (size_t i = end; i-- > begin && carry != 0;) {
        int v = hexValue(text[i]) + carry;
        carry = 0;
        if (v < 0) v += 16, carry = -1;
        if (v > 15) v -= 16, carry = 1;
        text[i] = static_cast<wchar_t>(v < 10 ? L'0' + v : (upper ? L'A' : L'a') + v - 10);
    }
    // A carry left over means the run was too narrow: 00 minus 1 has become ff and is refused. The
    // text has been changed by then, so callers should work on a copy.
    return carry == 0;
}

}  // namespace

// Shifts the two numbers that end just before the last two # marks and drops the part from the
// last mark on. With delta -1, pci#dev_8801#4&0018#{g} becomes pci#dev_8800#4&0017, or
// pci#dev_8800 when cut at the second mark. The output is not touched on failure.
bool DeriveSiblingPath(const std::wstring& path, int delta, bool cutAtSecond, std::wstring* out) {
    size_t last = path.rfind(L'#');
    // A mark at position 0 is refused here because last - 1 below would wrap around and search the
    // entire string.
    if (last == std::wstring::npos || last == 0) return false;
    size_t second = path.rfind(L'#', last - 1);
    if (second == std::wstring::npos) return false;
    std::wstring text = path.substr(0, last);
    // Stepping keeps a run's width, so the second position is still right after the first change.
    // Both runs must step, even when the later one is cut off afterwards.
    if (!stepDigitRun(text, last, delta) || !stepDigitRun(text, second, delta)) return false;
    *out = cutAtSecond ? text.substr(0, second) : text;
    return true;
}

// Looks for the capture device whose path, with its numbers lowered by one, begins the given path.
// A path starting pci#dev_8800 therefore finds the device at pci#dev_8801.
bool FindSiblingCaptureFilter(const std::wstring& path, IBaseFilter** out) {
    ComPtr<ICreateDevEnum> devEnum;
    HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                  (void**)(&devEnum));
    if (FAILED(hr)) {
        ReportError(L"FAILED(hr=0x%x) in pDeviceEnum.CoCreateInstance( CLSID_SystemDeviceEnum )\n", hr);
        return false;
    }
    ComPtr<IEnumMoniker> monikers;
    hr = devEnum->CreateClassEnumerator(AM_KSCATEGORY_CAPTURE, &monikers, 0);
    if (FAILED(hr)) {
        ReportError(L"FAILED(hr=0x%x) in pDeviceEnum->CreateClassEnumerator(AM_KSCATEGORY_CAPTURE,&pEm,0)\n",
                    hr);
        return false;
    }
    // A category without devices yields a success code and no enumerator, so this case ends
    // quietly, without an error report.
    if (!monikers) return false;
    if (FAILED(hr = monikers->Reset())) {
        ReportError(L"FAILED(hr=0x%x) in pEm->Reset()\n", hr);
        return false;
    }
    ComPtr<IMoniker> moniker;
    while (monikers->Next(1, &moniker, nullptr) == S_OK) {
        std::wstring devicePath, derived;
        if (!ReadMonikerString(moniker.get(), L"DevicePath", &devicePath)) continue;
        if (devicePath.size() > 259) devicePath.resize(259);
        // Devices whose path lacks two marks or whose numbers cannot be lowered are passed over.
        if (!DeriveSiblingPath(devicePath, -1, true, &derived)) continue;
        // The comparison is case-sensitive, and a given path shorter than the derived one does not
        // match.
        if (path.compare(0, derived.size(), derived) != 0) continue;
        // The first matching device decides the result; if it cannot be bound, the search ends
        // with false and no further device is tried.
        return SUCCEEDED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, (void**)(out))) && *out;
    }
    return false;
}
