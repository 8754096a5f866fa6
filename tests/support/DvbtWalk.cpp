// Test support: a walk of a DVB-T plan on a simulated DVB-T card.
#include "kivotest/DvbtWalk.h"

#include <dshow.h>

#include <chrono>
#include <thread>

#include <bda/bda.h>
#include <bda/bdaclasses.h>

#include "IChannelProp.h"
#include "MpegRingio.h"
#include "StreamParseAlgorithm.h"
#include "TuningSpaceTools.h"
#include "kivotest/ScanClock.h"
#include "win/clock.h"

namespace kivo::test {

namespace {

using kivo::com::ComPtr;

// Builds a BDA filter graph from the network provider through tuner and capture to the
// demultiplexer, whose two section outputs feed the TIF and the sections filter, and tunes it to
// the plan's channels one after another. A channel goes through a tune request, a poll for signal,
// a wait for its tables and a service scan, and a failure at one of these moves the walk on to the
// next channel. A failure while the graph is built ends the walk instead, with an error text and
// before the result is marked as built.
KIVO_DEFINE_GUID_TEXT(kBdaSignalStats, "{1347D106-CF3A-428A-A5CB-AC0D9A2A4338}");
constexpr DWORD kSignalQuality = 1;
// With kLockPollMs this bounds the wait for a signal: 11 reads, each after a 100 ms sleep, give a
// channel 1100 ms before it is passed over.
constexpr int kLockReads = 11;
constexpr DWORD kLockPollMs = 100;
constexpr int kMaxServices = 16;

// Returns the first filter of the device category, or null when there is no device or it cannot be
// bound, so callers need only one null check.
ComPtr<IBaseFilter> firstDevice(const GUID& category) {
    ComPtr<ICreateDevEnum> devices;
    CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                     reinterpret_cast<void**>(devices.getAddressOf()));
    ComPtr<IEnumMoniker> monikers;
    ComPtr<IBaseFilter> filter;
    // An empty category answers S_FALSE, which is a success code, and gives no enumerator. Testing
    // with FAILED would let the null enumerator through to Next.
    if (!devices || devices->CreateClassEnumerator(category, monikers.getAddressOf(), 0) != S_OK)
        return filter;
    ComPtr<IMoniker> m;
    if (monikers->Next(1, m.getAddressOf(), nullptr) == S_OK)
        m->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter.getAddressOf()));
    return filter;
}

// A null filter or a failed enumeration gives an empty list, so the helpers built on this need no
// checks of their own.
std::vector<ComPtr<IPin>> pinsOf(IBaseFilter* f, PIN_DIRECTION direction) {
    std::vector<ComPtr<IPin>> pins;
    ComPtr<IEnumPins> en;
    if (!f || FAILED(f->EnumPins(en.getAddressOf())) || !en) return pins;
    ComPtr<IPin> p;
    while (en->Next(1, p.getAddressOf(), nullptr) == S_OK) {
        PIN_DIRECTION d;
        p->QueryDirection(&d);
        if (d == direction) pins.push_back(p);
        // Drops this round's reference before Next writes the following pin into the same pointer;
        // the vector keeps its own.
        p.reset();
    }
    return pins;
}

ComPtr<IPin> firstPin(IBaseFilter* f, PIN_DIRECTION direction) {
    auto pins = pinsOf(f, direction);
    return pins.empty() ? nullptr : pins[0];
}

// Finds the demultiplexer output by the first media type it offers. The section outputs differ
// only in subtype, so the first output pin would not do here.
ComPtr<IPin> sectionPin(IBaseFilter* demux, const GUID& subtype) {
    for (const ComPtr<IPin>& p : pinsOf(demux, PINDIR_OUTPUT)) {
        ComPtr<IEnumMediaTypes> types;
        p->EnumMediaTypes(types.getAddressOf());
        AM_MEDIA_TYPE* mt = nullptr;
        if (types && types->Next(1, &mt, nullptr) == S_OK) {
            // The comparison has to come before DeleteMediaType, which frees the block that Next
            // allocated for the caller.
            bool match = mt->majortype == MEDIATYPE_MPEG2_SECTIONS && mt->subtype == subtype;
            DeleteMediaType(mt);
            if (match) return p;
        }
    }
    return nullptr;
}

// ConnectDirect adds no filters in between, so the graph holds just what the walk put in. A null
// pin counts as a failed connection, which lets callers pass lookup results straight in.
bool connect(IGraphBuilder* graph, const ComPtr<IPin>& out, const ComPtr<IPin>& in) {
    return out && in && SUCCEEDED(graph->ConnectDirect(out.get(), in.get(), nullptr));
}

// Asks the tuner's output pins in turn and takes the first that answers. Zero stands both for no
// signal and for no pin that could answer, and the caller treats the two alike.
LONG signalQuality(IBaseFilter* tuner) {
    for (const ComPtr<IPin>& p : pinsOf(tuner, PINDIR_OUTPUT)) {
        ComPtr<IKsPropertySet> ks;
        p->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(ks.getAddressOf()));
        if (!ks) continue;
        BYTE instance[24] = {};
        LONG quality = 0;
        DWORD returned = 0;
        if (SUCCEEDED(ks->Get(kBdaSignalStats, kSignalQuality, instance, sizeof instance, &quality,
                              sizeof quality, &returned)))
            return quality;
    }
    return 0;
}

// Takes what the filter already holds: the time-out is 0, so a table that has not arrived gives an
// empty list just as a failed call does.
std::vector<std::vector<uint8_t>> tableNow(IMpeg2Data* data, PID pid, TID tid) {
    std::vector<std::vector<uint8_t>> sections;
    ComPtr<ISectionList> list;
    if (FAILED(data->GetTable(pid, tid, nullptr, 0, list.getAddressOf())) || !list) return sections;
    WORD n = 0;
    list->GetNumberOfSections(&n);
    for (WORD i = 0; i < n; ++i) {
        DWORD length = 0;
        PSECTION section = nullptr;
        if (SUCCEEDED(list->GetSectionData(i, &length, &section)) && section) {
            const auto* b = reinterpret_cast<const uint8_t*>(section);
            // The bytes are copied because the pointer leads into the section list, which is
            // released on return.
            sections.emplace_back(b, b + length);
        }
    }
    return sections;
}

// Whether the filter holds the multiplex's PAT, SDT and every PMT the PAT names (asked without waiting).
bool tablesIn(IMpeg2Data* data) {
    // The PAT is table 0x00 on PID 0x00, and the SDT of the tuned multiplex is table 0x42 on PID
    // 0x11. An empty PAT must fail here, or the loop below would find nothing lacking.
    auto pat = tableNow(data, 0x00, 0x00);
    if (pat.empty() || tableNow(data, 0x11, 0x42).empty()) return false;
    for (const auto& s : pat)
        for (size_t i = 8; i + 4 + 4 <= s.size(); i += 4) {
            // Entries of four bytes follow the 8-byte header, and the loop bound keeps out the
            // 4-byte CRC: a 16-byte section has one entry, at 8. Its bytes 00 01 E1 00 give
            // programme 1 with PID 0x100, the top three bits being reserved.
            int program = (s[i] << 8) | s[i + 1];
            int pid = ((s[i + 2] & 0x1F) << 8) | s[i + 3];
            // Programme 0 names the network PID, which carries no PMT (table 0x02), so waiting for
            // one there would never end well.
            if (program != 0 && tableNow(data, static_cast<PID>(pid), 0x02).empty()) return false;
        }
    return true;
}

// The card's streaming thread and the filters behind it run on their own threads, which may lag the
// one clock on a busy machine: the walk reads the tables once they are all in (in real time, 20 s
// at most), so that no read's time-out runs out while the stream's packets are still on their way.
bool waitForTables(IBaseFilter* tables) {
    ComPtr<IMpeg2Data> data;
    tables->QueryInterface(kivo::com::uuidOf<IMpeg2Data>(), reinterpret_cast<void**>(data.getAddressOf()));
    if (!data) return false;
    // The tables are checked before the first sleep, so a complete set costs no delay; 400 rounds
    // of 50 ms make up the limit.
    for (int i = 0; i < 400; ++i) {
        if (tablesIn(data.get())) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace

DvbtWalkResult walkDvbtPlan(IChannelProp* plan, ScanClock* clock) {
    DvbtWalkResult result;
    if (!plan) {
        result.error = "no plan";
        return result;
    }
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> provider, demux, tif, tables;
    ComPtr<IDVBTuningSpace> space;
    ComPtr<IDVBTLocator> locator;
    ComPtr<IBaseFilter> tuner = firstDevice(KSCATEGORY_BDA_NETWORK_TUNER);
    ComPtr<IBaseFilter> capture = firstDevice(KSCATEGORY_BDA_RECEIVER_COMPONENT);
    if (!tuner || !capture) {
        result.error = "no DVB-T card";
        return result;
    }
    // The order matters: the locator must exist before the provider is set up with it. The tuning
    // space filled in here is used again for every tune request.
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(graph.getAddressOf()))) ||
        FAILED(createDvbtLocator(locator.getAddressOf())) ||
        FAILED(setupDvbtNetworkProvider(provider.getAddressOf(), space.getAddressOf(), locator.get())) ||
        FAILED(CoCreateInstance(CLSID_MPEG2Demultiplexer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(demux.getAddressOf()))) ||
        FAILED(createTifFilter(tif.getAddressOf())) ||
        FAILED(createSectionsAndTablesFilter(tables.getAddressOf()))) {
        result.error = "filters";
        return result;
    }
    // Both filters of a connection must be in the graph before ConnectDirect can join their pins.
    graph->AddFilter(provider.get(), L"Network Provider");
    graph->AddFilter(tuner.get(), L"Tuner");
    graph->AddFilter(capture.get(), L"Capture");
    graph->AddFilter(demux.get(), L"Demux");
    graph->AddFilter(tif.get(), L"TIF");
    graph->AddFilter(tables.get(), L"Sections and Tables");
    if (!connect(graph.get(), firstPin(provider.get(), PINDIR_OUTPUT), firstPin(tuner.get(), PINDIR_INPUT)) ||
        !connect(graph.get(), firstPin(tuner.get(), PINDIR_OUTPUT), firstPin(capture.get(), PINDIR_INPUT)) ||
        !connect(graph.get(), firstPin(capture.get(), PINDIR_OUTPUT), firstPin(demux.get(), PINDIR_INPUT)) ||
        !connect(graph.get(), sectionPin(demux.get(), MEDIASUBTYPE_DVB_SI),
                 firstPin(tif.get(), PINDIR_INPUT)) ||
        !connect(graph.get(), sectionPin(demux.get(), MEDIASUBTYPE_MPEG2DATA),
                 firstPin(tables.get(), PINDIR_INPUT))) {
        result.error = "connections";
        return result;
    }
    ComPtr<IMediaControl> control;
    ComPtr<ITuner> np;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.getAddressOf()));
    provider->QueryInterface(IID_ITuner, reinterpret_cast<void**>(np.getAddressOf()));
    if (!control || !np || FAILED(control->Run())) {
        result.error = "run";
        return result;
    }
    result.built = true;
    // Run has started the streaming threads, so their waits are now counted as background. Without
    // this the clock could step on their account while the walk itself is not waiting.
    if (clock) clock->rebase();

    // The plan's upper bound is exclusive.
    for (int ch = plan->getPlanMinChannel(); ch < plan->getPlanMaxChannel(); ++ch) {
        int freq = plan->getChannelFreq(ch);
        if (freq <= 0) continue;
        DVBT_PID_Data entry;
        // The last digit of the plan's number carries the bandwidth: 474000008 splits into
        // bandwidth 8 and frequency 474000000.
        entry.BW = freq % 10;
        entry.theFreq = freq - entry.BW;
        ComPtr<ITuneRequest> request;
        if (FAILED(createDvbtTuneRequest(request.getAddressOf(), space.get(), &entry, locator.get())) ||
            FAILED(np->put_TuneRequest(request.get())))
            continue;
        // Counts only channels whose tune request was accepted, whether or not a signal follows.
        ++result.entries;
        const uint64_t tuned = kivo::win::clockNowMs();
        bool locked = false;
        for (int i = 0; i < kLockReads && !locked; ++i) {
            // Sleeping before the read gives the tuner time after the request, even for the first
            // reading.
            Sleep(kLockPollMs);
            locked = signalQuality(tuner.get()) > 0;
        }
        if (!locked) {
            result.waitedMs += kivo::win::clockNowMs() - tuned;
            continue;
        }
        // The tables are this multiplex's only: the new multiplex began a new segment, which the
        // sections filter takes as the end of the old tables.
        const bool complete = waitForTables(tables.get());
        // The stream time from the tune request until every table was in.
        const uint64_t waited = kivo::win::clockNowMs() - tuned;
        MpegRingio reader(tables.get());
        std::vector<DVBT_PID_Data> services(kMaxServices);
        // With incomplete tables the scan is left out and the count is 0, so the channel adds to
        // the waited time but not to the found list.
        int count = complete ? StreamParseAlgorithm(&reader).scanServices(services.data(), kMaxServices) : 0;
        result.waitedMs += waited;
        if (count <= 0) continue;
        // Cuts the buffer of 16 down to the records that were filled in.
        services.resize(static_cast<size_t>(count));
        result.found.push_back({entry.theFreq, entry.BW, std::move(services), waited});
    }
    // Streaming has to end before the filters are taken out of the graph.
    control->Stop();
    for (IBaseFilter* f : {provider.get(), tuner.get(), capture.get(), demux.get(), tif.get(), tables.get()})
        graph->RemoveFilter(f);
    return result;
}

}  // namespace kivo::test
