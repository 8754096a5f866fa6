// Filter and pin search and connection over the graph, pin and enumerator interfaces.
#include "FilterTools.h"

#include <functional>
#include <algorithm>
#include <vector>

#include "win/strings.h"

using kivo::com::ComPtr;

namespace {

// Limit passed by findPinByMajorType and findPinByMediaType: a type that a pin offers only in
// eleventh place is not seen. isMpeg2VideoPin passes -1 instead and reads them all.
constexpr int kMaxExaminedMediaTypes = 10;

// Storage behind the pointer that getFilterNameW returns. Each call overwrites it, so a caller
// that needs the name longer has to copy it first.
WCHAR g_filterName[MAX_FILTER_NAME];

// The text cut to at most maxBytes bytes without splitting a UTF-8 sequence.
std::string cutToField(std::string text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // text[end] is the first byte to be dropped. While it is a continuation byte (10xxxxxx) the
    // cut lies inside a character, so the cut moves back to the lead byte, which goes too. Bytes
    // 61 C3 A9 cut to 2: A9 is a continuation, end becomes 1, C3 stops the loop and only 61 stays.
    size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

std::string upper(const std::string& text) {
    return kivo::win::upperAnsi(text);
}

// Splits at '|' and drops empty pieces, so "A||B" gives A and B. Blanks around a name are kept and
// count in later comparisons. A null list gives no names.
std::vector<std::string> splitNames(const char* list) {
    std::vector<std::string> names;
    if (list == nullptr) return names;
    std::string all = list;
    size_t start = 0;
    // start may equal the size, for an empty list or after a trailing bar. That pass finds no bar,
    // adds nothing and moves start past the end, which stops the loop.
    while (start <= all.size()) {
        size_t bar = all.find('|', start);
        if (bar == std::string::npos) bar = all.size();
        if (bar > start) names.push_back(all.substr(start, bar - start));
        start = bar + 1;
    }
    return names;
}

// Walks the media types of a pin (at most limit of them, -1 for all), freeing each.
bool anyMediaType(IPin* pin, int limit, const std::function<bool(const AM_MEDIA_TYPE&)>& test) {
    ComPtr<IEnumMediaTypes> types;
    if (FAILED(pin->EnumMediaTypes(types.releaseAndGetAddressOf())) || !types) return false;
    types->Reset();
    for (int n = 0; limit < 0 || n < limit; ++n) {
        AM_MEDIA_TYPE* mt = nullptr;
        // Next answers S_FALSE at the end of the list, which is a success code, so the test is
        // against S_OK and not with FAILED.
        if (types->Next(1, &mt, nullptr) != S_OK || mt == nullptr) break;
        // The type is freed right after the test, on a hit as well, so a test must not keep a
        // pointer into it.
        bool hit = test(*mt);
        DeleteMediaType(mt);
        if (hit) return true;
    }
    return false;
}

// An empty name is a valid answer; *ok is what separates it from a failed query.
std::string pinNameOf(IPin* pin, bool* ok) {
    PIN_INFO info{};
    *ok = SUCCEEDED(pin->QueryPinInfo(&info));
    if (!*ok) return {};
    // QueryPinInfo hands over a counted reference to the owning filter; without this release the
    // filter would never be destroyed.
    if (info.pFilter) info.pFilter->Release();
    info.achName[MAX_PIN_NAME - 1] = 0;
    return kivo::win::toUtf8(info.achName);
}

// How findPin treats Reset on the new enumerator: give up when it fails, call it but go on
// regardless, or not call it.
enum class ResetRule { MustSucceed, Ignore, Skip };

// The defaults serve the searches by type and name: Reset has to succeed, and a pin that cannot
// tell its direction is passed over.
struct SearchRules {
    ResetRule reset = ResetRule::MustSucceed;
    bool stopOnDirectionFailure = false;
};

// Shared loop of the pin searches: the first pin in enumerator order that has the wanted direction
// and passes the test wins. `out` is written only on success, so after a false result it still
// holds what the caller had in it.
bool findPin(const ComPtr<IBaseFilter>& filter, PIN_DIRECTION direction, SearchRules rules,
             const std::function<bool(IPin*)>& test, ComPtr<IPin>& out) {
    if (!filter) return false;
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.releaseAndGetAddressOf())) || !pins) return false;
    if (rules.reset != ResetRule::Skip) {
        HRESULT hr = pins->Reset();
        if (FAILED(hr) && rules.reset == ResetRule::MustSucceed) return false;
    }
    for (;;) {
        // Declared inside the loop so that each rejected pin is released before the next one is
        // fetched.
        ComPtr<IPin> pin;
        if (pins->Next(1, pin.releaseAndGetAddressOf(), nullptr) != S_OK || !pin) return false;
        PIN_DIRECTION dir;
        if (FAILED(pin->QueryDirection(&dir))) {
            if (rules.stopOnDirectionFailure) return false;
            continue;
        }
        if (dir != direction) continue;
        if (test(pin.get())) {
            out = pin;
            return true;
        }
    }
}

}  // namespace

// Returns true only when a visitor stopped the walk by returning true; failures and a walk to the
// end both give false. The moniker and bag are released after each visit, so a visitor that keeps
// one needs its own reference. COM must be initialised on the calling thread.
bool visitDevices(const GUID& category, DWORD context,
                  const std::function<bool(IMoniker*, IPropertyBag*)>& visit) {
    ComPtr<ICreateDevEnum> devices;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, context, IID_ICreateDevEnum,
                                reinterpret_cast<void**>(devices.getAddressOf()))) ||
        !devices)
        return false;
    ComPtr<IEnumMoniker> monikers;
    // An empty category gives S_FALSE and no enumerator, so only S_OK may go on.
    if (devices->CreateClassEnumerator(category, monikers.getAddressOf(), 0) != S_OK || !monikers)
        return false;
    monikers->Reset();
    for (;;) {
        ComPtr<IMoniker> moniker;
        if (monikers->Next(1, moniker.getAddressOf(), nullptr) != S_OK || !moniker) return false;
        ComPtr<IPropertyBag> bag;
        // A device whose property bag cannot be opened is skipped and does not end the walk.
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                          reinterpret_cast<void**>(bag.getAddressOf()))) ||
            !bag)
            continue;
        if (visit(moniker.get(), bag.get())) return true;
    }
}

bool readBagText(IPropertyBag* bag, const wchar_t* property, std::string* text) {
    VARIANT v;
    VariantInit(&v);
    // The type set before Read tells the bag which type is wanted, here a string.
    v.vt = VT_BSTR;
    // *text is changed only when a non-null string came back; a failed read leaves it as it was.
    bool ok = SUCCEEDED(bag->Read(property, &v, nullptr)) && v.vt == VT_BSTR && v.bstrVal;
    if (ok) *text = kivo::win::toUtf8(v.bstrVal);
    VariantClear(&v);
    return ok;
}

// The order of the devices decides, not that of the list: with "B|A" and device A enumerated
// first, A is bound. On success the caller owns the reference in *filter.
bool findDeviceByFriendlyNames(GUID category, const char* friendlyNames, IBaseFilter** filter) {
    std::vector<std::string> wanted;
    for (const std::string& name : splitNames(friendlyNames))
        wanted.push_back(upper(cutToField(name, DEVICE_NAME_FIELD_SIZE - 1)));
    bool bound = false;
    // The result of the walk is ignored because it only says that a name matched; `bound` says
    // whether a filter came out of it.
    visitDevices(category, CLSCTX_INPROC_SERVER, [&](IMoniker* moniker, IPropertyBag* bag) {
        std::string name;
        if (!readBagText(bag, L"FriendlyName", &name)) return false;
        // Names that drivers give can be longer than the field; both sides are compared within it.
        name = upper(cutToField(name, DEVICE_NAME_FIELD_SIZE - 1));
        if (std::find(wanted.begin(), wanted.end(), name) == wanted.end()) return false;
        // The first device of a wanted name decides.
        bound = filter != nullptr &&
                SUCCEEDED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                                reinterpret_cast<void**>(filter))) &&
                *filter != nullptr;
        // Stops even when binding failed, so a second device of the same name is not tried.
        return true;
    });
    return bound;
}

const WCHAR* getFilterNameW(const ComPtr<IBaseFilter>& filter) {
    // Clearing the whole buffer supplies the terminator, since at most MAX_FILTER_NAME - 1
    // characters are copied below.
    std::fill(std::begin(g_filterName), std::end(g_filterName), 0);
    std::string name = getFilterName(filter);
    std::wstring wide = kivo::win::toWide(name);
    size_t n = std::min(wide.size(), static_cast<size_t>(MAX_FILTER_NAME - 1));
    std::copy(wide.begin(), wide.begin() + static_cast<std::ptrdiff_t>(n), g_filterName);
    return g_filterName;
}

// A null filter, a failed query and a filter without a name all give the empty string.
std::string getFilterName(const ComPtr<IBaseFilter>& filter) {
    if (!filter) return {};
    FILTER_INFO info{};
    if (FAILED(filter->QueryFilterInfo(&info))) return {};
    // QueryFilterInfo adds a reference to the graph, which has to be given back here or the graph
    // would stay alive.
    if (info.pGraph) info.pGraph->Release();
    info.achName[MAX_FILTER_NAME - 1] = 0;
    return kivo::win::toUtf8(info.achName);
}

bool findPinByMajorType(const ComPtr<IBaseFilter>& filter, const GUID& majorType, PIN_DIRECTION direction,
                        ComPtr<IPin>& pin) {
    return findPin(
        filter, direction, {},
        [&](IPin* p) {
            // GUID_NULL accepts the first pin of the direction without reading its types, so a pin
            // that lists none matches too. connectPinToFilter relies on this.
            if (majorType == GUID_NULL) return true;
            return anyMediaType(p, kMaxExaminedMediaTypes,
                                [&](const AM_MEDIA_TYPE& mt) { return mt.majortype == majorType; });
        },
        pin);
}

bool findPinByMediaType(const ComPtr<IBaseFilter>& filter, const GUID& majorType, const GUID& subtype,
                        PIN_DIRECTION direction, ComPtr<IPin>& pin) {
    return findPin(
        filter, direction, {},
        [&](IPin* p) {
            // A null major type switches off the subtype test as well. With a major type given,
            // the subtype has to be equal; GUID_NULL is no wildcard there.
            if (majorType == GUID_NULL) return true;
            return anyMediaType(p, kMaxExaminedMediaTypes, [&](const AM_MEDIA_TYPE& mt) {
                return mt.majortype == majorType && mt.subtype == subtype;
            });
        },
        pin);
}

bool findPinByName(const ComPtr<IBaseFilter>& filter, const char* name, PIN_DIRECTION direction,
                   ComPtr<IPin>& pin) {
    if (name == nullptr) return false;
    std::string wanted = upper(name);
    return findPin(
        filter, direction, {},
        [&](IPin* p) {
            bool ok = false;
            std::string own = pinNameOf(p, &ok);
            // The whole name has to match, apart from case. A pin whose name cannot be read never
            // matches, not even an empty wanted name.
            return ok && upper(own) == wanted;
        },
        pin);
}

bool findPinByNamePart(const ComPtr<IBaseFilter>& filter, const char* text, PIN_DIRECTION direction,
                       ComPtr<IPin>& pin) {
    if (text == nullptr) return false;
    std::string wanted = upper(text);
    return findPin(
        filter, direction, {},
        [&](IPin* p) {
            bool ok = false;
            std::string own = pinNameOf(p, &ok);
            // An empty text is found in every string, so it selects the first pin of the direction
            // whose name can be read.
            return ok && upper(own).find(wanted) != std::string::npos;
        },
        pin);
}

bool findPinByCategory(const ComPtr<IBaseFilter>& filter, const GUID& category, PIN_DIRECTION direction,
                       ComPtr<IPin>& pin) {
    SearchRules rules;
    // This search uses the enumerator as it comes, and ends at the first pin that cannot tell its
    // direction.
    rules.reset = ResetRule::Skip;
    rules.stopOnDirectionFailure = true;
    return findPin(
        filter, direction, rules, [&](IPin* p) { return pinHasCategory(ComPtr<IPin>(p), category); }, pin);
}

bool findMpeg2VideoOutputPin(const ComPtr<IBaseFilter>& filter, ComPtr<IPin>& pin) {
    SearchRules rules;
    // Here a failing Reset does not end the search.
    rules.reset = ResetRule::Ignore;
    return findPin(
        filter, PINDIR_OUTPUT, rules, [](IPin* p) { return isMpeg2VideoPin(ComPtr<IPin>(p)); }, pin);
}

// Asks the pin for its category through IKsPropertySet; a pin without that interface, or one that
// fails the request, counts as not belonging to the category.
bool pinHasCategory(const ComPtr<IPin>& pin, const GUID& category) {
    if (!pin) return false;
    ComPtr<IKsPropertySet> props;
    if (FAILED(pin->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(props.getAddressOf()))) ||
        !props)
        return false;
    GUID answer = GUID_NULL;
    DWORD returned = 0;
    if (FAILED(props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &answer, sizeof answer,
                          &returned)))
        return false;
    return answer == category;
}

bool isMpeg2VideoPin(const ComPtr<IPin>& pin) {
    if (!pin) return false;
    // Major type and subtype are tested independently, so a Stream type with the MPEG2_VIDEO
    // subtype passes as well as a Video type with MPEG2_PROGRAM.
    return anyMediaType(pin.get(), -1, [](const AM_MEDIA_TYPE& mt) {
        return (mt.majortype == MEDIATYPE_Video || mt.majortype == MEDIATYPE_Stream) &&
               (mt.subtype == MEDIASUBTYPE_MPEG2_VIDEO || mt.subtype == MEDIASUBTYPE_MPEG2_PROGRAM);
    });
}

HRESULT addFilterByClsid(IGraphBuilder* graph, const CLSID& clsid, const char* name, IBaseFilter** filter) {
    if (graph == nullptr || filter == nullptr) return E_POINTER;
    *filter = nullptr;
    ComPtr<IBaseFilter> created;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  reinterpret_cast<void**>(created.getAddressOf()));
    if (FAILED(hr)) return hr;
    std::wstring wide = kivo::win::toWide(name ? name : "");
    // AddFilter can succeed with a code other than S_OK, for instance when it had to alter a
    // duplicate name. That code is returned, so callers should test with SUCCEEDED.
    hr = graph->AddFilter(created.get(), wide.c_str());
    // On this path `created` drops the only reference taken here, and *filter stays null.
    if (FAILED(hr)) return hr;
    *filter = created.detach();
    return hr;
}

// Adds the filter first, because pins can only be connected within the graph, then offers upstream
// to each free input in turn until one accepts. If none does, the filter is taken out again.
bool addFilterAndConnectFromRaw(const ComPtr<IPin>& upstream, IBaseFilter* filter, const char* name,
                                IGraphBuilder* graph) {
    if (!upstream || filter == nullptr || graph == nullptr) return false;
    std::wstring wide = kivo::win::toWide(name ? name : "");
    // A null name lets the graph add the filter without one.
    if (FAILED(graph->AddFilter(filter, wide.empty() ? nullptr : wide.c_str()))) return false;
    ComPtr<IEnumPins> pins;
    if (SUCCEEDED(filter->EnumPins(pins.getAddressOf())) && pins && SUCCEEDED(pins->Reset())) {
        for (;;) {
            ComPtr<IPin> pin;
            if (pins->Next(1, pin.releaseAndGetAddressOf(), nullptr) != S_OK || !pin) break;
            PIN_DIRECTION dir;
            if (FAILED(pin->QueryDirection(&dir)) || dir != PINDIR_INPUT) continue;
            ComPtr<IPin> peer;
            if (SUCCEEDED(pin->ConnectedTo(peer.getAddressOf())) && peer) continue;
            // ConnectDirect inserts no converter filters between the pins; the null type leaves
            // the format to the two pins.
            if (SUCCEEDED(graph->ConnectDirect(upstream.get(), pin.get(), nullptr))) return true;
        }
    }
    graph->RemoveFilter(filter);
    return false;
}

bool addFilterAndConnectFrom(const ComPtr<IPin>& upstream, const ComPtr<IBaseFilter>& filter,
                             const char* name, IGraphBuilder* graph) {
    return addFilterAndConnectFromRaw(upstream, filter.get(), name, graph);
}

// Both filters must already be in the graph. Only the first input pin is tried, unlike in
// addFilterAndConnectFromRaw, and nothing is removed on failure.
bool connectPinToFilter(IGraphBuilder* graph, const ComPtr<IPin>& output, IBaseFilter* downstream) {
    if (graph == nullptr || !output || downstream == nullptr) return false;
    ComPtr<IPin> input;
    if (!findPinByMajorType(ComPtr<IBaseFilter>(downstream), GUID_NULL, PINDIR_INPUT, input)) return false;
    return graph->ConnectDirect(output.get(), input.get(), nullptr) == S_OK;
}

namespace {
// `path` holds the filters being walked: a graph that feeds back into one of them (a board's decoder
// input fed from its own capture) is cut at that link instead of being walked round for ever.
void removeDownstreamOf(IBaseFilter* filter, IFilterGraph* graph, std::vector<IBaseFilter*>& path) {
    ComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.getAddressOf())) || !pins) return;
    pins->Reset();
    // Pushed only after the early return above, so that each push is matched by the pop at the
    // end.
    path.push_back(filter);
    for (;;) {
        ComPtr<IPin> pin;
        if (pins->Next(1, pin.releaseAndGetAddressOf(), nullptr) != S_OK || !pin) break;
        ComPtr<IPin> peer;
        if (FAILED(pin->ConnectedTo(peer.getAddressOf())) || !peer) continue;
        PIN_INFO info{};
        if (FAILED(peer->QueryPinInfo(&info))) continue;
        ComPtr<IBaseFilter> peerFilter;
        peerFilter.attach(info.pFilter);  // the reference QueryPinInfo handed over
        // A peer that is an input means this pin is an output, so links to upstream filters are
        // left alone.
        if (info.dir == PINDIR_INPUT && peerFilter) {
            // With A feeding B and B feeding back into A, the path is A, B when A turns up again:
            // that link is cut but A is neither walked nor removed. Back in A's loop, B is then
            // disconnected and removed.
            const bool walked = std::find(path.begin(), path.end(), peerFilter.get()) != path.end();
            // Goes deeper before cutting, so the far end of a chain is removed first.
            if (!walked) removeDownstreamOf(peerFilter.get(), graph, path);
            // Disconnect breaks only the side it is given, so it is called for both pins.
            graph->Disconnect(peer.get());
            graph->Disconnect(pin.get());
            if (!walked) graph->RemoveFilter(peerFilter.get());
        }
    }
    path.pop_back();
}
}  // namespace

// The given filter stays in the graph; what is removed is what hangs behind its outputs.
void removeDownstream(IBaseFilter* filter, IFilterGraph* graph) {
    if (filter == nullptr || graph == nullptr) return;
    std::vector<IBaseFilter*> path;
    removeDownstreamOf(filter, graph, path);
}

bool setAudioInputMixer(IBaseFilter* filter, const char* inputPinName, bool enable) {
    ComPtr<IPin> pin;
    // A null pin name is refused inside findPinByName, so it ends here as false.
    if (!findPinByName(ComPtr<IBaseFilter>(filter), inputPinName, PINDIR_INPUT, pin)) return false;
    ComPtr<IAMAudioInputMixer> mixer;
    if (FAILED(pin->QueryInterface(IID_IAMAudioInputMixer, reinterpret_cast<void**>(mixer.getAddressOf()))) ||
        !mixer)
        return false;
    // The return value reports that the pin and its mixer interface were found; the results of
    // these two calls do not enter into it.
    mixer->put_Enable(enable ? TRUE : FALSE);
    // The level runs from 0 to 1, so an enabled input is set to half and a disabled one to
    // silence.
    mixer->put_MixLevel(enable ? 0.5 : 0.0);
    return true;
}
