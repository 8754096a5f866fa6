// The MPEG-2 demultiplexer filter: a transport or program stream in, output pins created by the caller and
// fed by PID or stream-id maps, section pins in BDA graphs, and a reference clock that follows PCR/SCR.
#include "dshow/demux.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "com/enumerator.h"
#include "dshow/base/filter.h"
#include "dshow/base/outputqueue.h"
#include "dshow/base/refclock.h"
#include "dshow/base/seeking.h"
#include "dshow/demuxparser.h"

namespace kivo::dshow {

namespace {

using RouteGuard = std::lock_guard<std::recursive_mutex>;

constexpr LONG kEsBufferSize = 256 * 1024;
constexpr LONG kEsBuffers = 16;
// Sound comes in small units that wait in the pin's queue for their time: room for a second and more.
constexpr LONG kAudioBufferSize = 64 * 1024;
constexpr LONG kAudioBuffers = 64;
constexpr LONG kSectionBufferSize = 8 * 1024;
constexpr LONG kSectionBuffers = 32;

// A snapshot enumerator over a list of records (IEnumPIDMap, IEnumStreamIdMap).
template <class I, class Rec>
using RecordEnum = com::ListEnumerator<I, Rec, Rec, com::copyValue<Rec>>;

// The stream's clock: PCR (or SCR) advances it; between clock references, and when they stop, it runs
// on with the system clock. A jump in the stream's clock (discontinuity) keeps it continuous.
struct StreamClockState {
    std::mutex lock;
    bool have = false;
    int64_t lastPcr = 0;          // 27 MHz
    REFERENCE_TIME clockAt = 0;   // clock value at the last reference
    REFERENCE_TIME systemAt = 0;  // system time at the last reference
    REFERENCE_TIME streamAt = 0;  // where the references alone have taken the clock

    REFERENCE_TIME now() {
        std::lock_guard<std::mutex> g(lock);
        REFERENCE_TIME sys = systemReferenceTime();
        if (!have) return sys;
        return clockAt + (sys - systemAt);
    }
    void reference(int64_t pcr) {
        std::lock_guard<std::mutex> g(lock);
        REFERENCE_TIME sys = systemReferenceTime();
        if (!have) {
            have = true;
            clockAt = streamAt = sys;
        } else {
            int64_t delta = (pcr - lastPcr) % (mpeg::kPtsWrap * 300);
            if (delta < 0) delta += mpeg::kPtsWrap * 300;
            REFERENCE_TIME step = delta * 10 / 27;
            // The clock is the further of the two: the run-on, and the references' own count. It never
            // goes back from where it ran on: references that come late (the graph was paused, or the
            // renderers held the data back) must not hold it, or the renderers that wait on it hold back
            // the very data that would move it. Nor does it add a burst of references to the run-on
            // before it: references that come in bursts would drive it ever faster. More than a few
            // seconds is a discontinuity, not a step.
            REFERENCE_TIME ranOn = clockAt + (sys - systemAt);
            streamAt = step <= 5 * UNITS ? streamAt + step : ranOn;
            clockAt = std::max(ranOn, streamAt);
        }
        lastPcr = pcr;
        systemAt = sys;
    }
};

class StreamClock final : public ReferenceClock {
  public:
    explicit StreamClock(std::shared_ptr<StreamClockState> s) : state_(std::move(s)) {}

  protected:
    REFERENCE_TIME privateTime() override { return state_->now(); }

  private:
    std::shared_ptr<StreamClockState> state_;
};

class Mpeg2Demux;

class DemuxInputPin final : public BaseInputPin {
  public:
    explicit DemuxInputPin(Mpeg2Demux* f);
    ~DemuxInputPin() override { joinPuller(); }
    HRESULT checkMediaType(const CMediaType* pmt) override;
    HRESULT getMediaType(int position, CMediaType* pmt) override;
    HRESULT completeConnect(IPin* pin) override;
    HRESULT breakConnect() override;
    HRESULT receive(IMediaSample* sample) override;
    HRESULT onEndOfStream() override;
    HRESULT onBeginFlush() override;
    HRESULT onEndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
    HRESULT inactive() override;
    // Starts the reading thread of a pull-mode input; the filter calls it once every pin is active,
    // so that no data is parsed before the output pins can deliver it.
    void startPuller();
    // Ends the reading thread of a pull-mode input (after the output pins have let go of it).
    void joinPuller();

  protected:
    // A file source serves only pins without IMemInputPin, and a push source asks for it once the
    // connection stands: so it shows only while connected to a pushing peer.
    HRESULT queryPinInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IMemInputPin && (!isConnected() || reader_)) return E_NOINTERFACE;
        return BaseInputPin::queryPinInterface(riid, ppv);
    }

  private:
    void pullMain();
    Mpeg2Demux* owner_;
    // A source that offers IAsyncReader (a file source) is read by our own thread.
    com::ComPtr<IAsyncReader> reader_;
    std::thread puller_;
    std::atomic<bool> stopPull_{false};
};

class DemuxOutputPin final : public BaseOutputPin,
                             public IMPEG2PIDMap,
                             public IMPEG2StreamIdMap,
                             public PassThroughSeeking {
  public:
    DemuxOutputPin(Mpeg2Demux* f, std::wstring name, const CMediaType& mt);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        return BasePin::QueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return BasePin::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return BasePin::Release(); }

    // IMPEG2PIDMap
    STDMETHODIMP MapPID(ULONG culPID, ULONG* pulPID, MEDIA_SAMPLE_CONTENT content) override;
    STDMETHODIMP UnmapPID(ULONG culPID, ULONG* pulPID) override;
    STDMETHODIMP EnumPIDMap(IEnumPIDMap** pp) override;
    // IMPEG2StreamIdMap
    STDMETHODIMP MapStreamId(ULONG id, DWORD content, ULONG substream, int offset) override;
    STDMETHODIMP UnmapStreamId(ULONG count, ULONG* ids) override;
    STDMETHODIMP EnumStreamIdMap(IEnumStreamIdMap** pp) override;

    HRESULT checkMediaType(const CMediaType* pmt) override;
    HRESULT getMediaType(int position, CMediaType* pmt) override;
    HRESULT decideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;
    HRESULT active() override {
        HRESULT hr = BaseOutputPin::active();
        // Sections go on at once: their readers wait on no clock, and expect a new segment to have
        // reached the tables when it returns.
        if (SUCCEEDED(hr) && isConnected() && type_.majortype != MEDIATYPE_MPEG2_SECTIONS) queue_.start();
        return hr;
    }
    HRESULT inactive() override {
        queue_.stop();
        return BaseOutputPin::inactive();
    }
    // What goes downstream, in order, from the pin's own thread while the graph is active (at once for
    // sections).
    OutputQueue& queue() { return queue_; }

    // A connected pin's next sample carries the new type.
    void setType(const CMediaType& mt) {
        type_ = mt;
        typeChanged_ = isConnected();
    }
    const CMediaType& type() const { return type_; }
    // Sends bytes downstream in as many samples as the buffers need; the first carries the time.
    // A PSI section's sample carries its PID as media time (start PID, stop PID + 1).
    void send(const uint8_t* data, size_t length, const REFERENCE_TIME* time, bool discontinuity,
              int pid = -1);

    std::vector<PID_MAP> pids;
    std::vector<STREAM_ID_MAP> streams;

  protected:
    HRESULT queryPinInterface(REFIID riid, void** ppv) override;

  private:
    Mpeg2Demux* owner_;
    CMediaType type_;
    bool typeChanged_ = false;
    bool nextDiscontinuity_ = true;
    OutputQueue queue_{this};
};

enum class InputKind { None, Detect, Transport, Program };

class Mpeg2Demux final : public BaseFilter,
                         public IMpeg2Demultiplexer,
                         private mpeg::TsParser::Sink,
                         private mpeg::PsParser::Sink {
  public:
    Mpeg2Demux()
        : BaseFilter(CLSID_MPEG2Demultiplexer),
          input_(std::make_unique<DemuxInputPin>(this)),
          clockState_(std::make_shared<StreamClockState>()),
          ts_(this),
          ps_(this) {}

    KIVO_DS_FORWARD_UNKNOWN(BaseFilter)

    // IMpeg2Demultiplexer
    STDMETHODIMP CreateOutputPin(AM_MEDIA_TYPE* pmt, LPWSTR name, IPin** ppPin) override;
    STDMETHODIMP SetOutputPinMediaType(LPWSTR name, AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP DeleteOutputPin(LPWSTR name) override;

    int pinCount() override {
        std::lock_guard<std::recursive_mutex> g(lock_);
        return 1 + int(outputs_.size());
    }
    BasePin* pin(int index) override {
        std::lock_guard<std::recursive_mutex> g(lock_);
        if (index == 0) return input_.get();
        if (index < 1 || index > int(outputs_.size())) return nullptr;
        return outputs_[size_t(index - 1)].get();
    }

    InputKind kind() const { return kind_; }
    BasePin* inputPin() const { return input_.get(); }
    std::recursive_mutex& routeLock() { return route_; }
    void mapsChanged();
    void inputConnected(const CMediaType& mt);
    void inputDisconnected();
    // `live`: pushed by a source as it comes, so time starts when it arrives, not when a file starts.
    HRESULT data(const uint8_t* p, size_t n, bool live);
    void endOfStream();
    void beginFlush();
    void endFlush();
    void newSegment(REFERENCE_TIME a, REFERENCE_TIME b, double r);
    DemuxInputErrors errors();

  protected:
    HRESULT queryOtherInterface(REFIID riid, void** ppv) override {
        if (riid == com::uuidOf<IMpeg2Demultiplexer>()) {
            *ppv = static_cast<IMpeg2Demultiplexer*>(this);
            AddRef();
            return S_OK;
        }
        if (riid == com::uuidOf<IReferenceClock>()) {
            std::lock_guard<std::recursive_mutex> g(lock_);
            if (!clock_) clock_ = com::makeObject<StreamClock>(clockState_);
            if (!clock_) return E_OUTOFMEMORY;
            return clock_->QueryInterface(riid, ppv);
        }
        return BaseFilter::queryOtherInterface(riid, ppv);
    }
    HRESULT onPause() override {
        input_->startPuller();
        return S_OK;
    }
    HRESULT onStop() override {
        input_->joinPuller();
        RouteGuard g(route_);
        ts_.reset();
        ps_.reset();
        resetTime();
        return S_OK;
    }

  private:
    ~Mpeg2Demux() override { input_->joinPuller(); }
    DemuxOutputPin* findOutput(const std::wstring& name);
    bool graphIsBda();
    void addBdaPins();
    void clockReference(int64_t ref27);
    bool timeOf(const mpeg::PesInfo& info, REFERENCE_TIME* t);
    void resetTime() {
        base_ = -1;
        baseArrival_ = 0;
        timed_ = false;
    }
    void setBase(int64_t base90k) {
        base_ = base90k;
        baseArrival_ = live_ ? arrival_ : 0;
        timed_ = true;
    }

    // TsParser::Sink
    void onPacket(uint16_t pid, const uint8_t* packet) override;
    void onPayload(uint16_t pid, const uint8_t* data, size_t length, bool unitStart) override;
    void onPes(uint16_t pid, const uint8_t* unit, size_t length, bool discontinuity) override;
    void onSection(uint16_t pid, const uint8_t* section, size_t length) override;
    void onPcr(uint16_t pid, int64_t pcr) override;
    // PsParser::Sink
    void onPes(const uint8_t* unit, size_t length) override;
    void onPackHeader(const uint8_t* header, size_t length) override;
    void onSystemHeader(const uint8_t* header, size_t length) override;
    void onScr(int64_t scr) override { clockReference(scr); }

    std::unique_ptr<DemuxInputPin> input_;
    std::vector<std::unique_ptr<DemuxOutputPin>> outputs_;
    std::vector<std::unique_ptr<DemuxOutputPin>> deleted_;  // kept: callers may still hold them
    std::shared_ptr<StreamClockState> clockState_;
    com::ComPtr<StreamClock> clock_;
    std::recursive_mutex route_;  // held while data is parsed and routed, and while maps change
    InputKind kind_ = InputKind::None;
    mpeg::TsParser ts_;
    mpeg::PsParser ps_;
    // The 90 kHz time of the first clock reference, and the stream time it stands for: 0 for a file;
    // for a live stream, the stream time it came at, as the clock, which follows the references, starts
    // from there. Times put before it would all come late.
    int64_t base_ = -1;
    REFERENCE_TIME baseArrival_ = 0;
    std::atomic<bool> timed_{false};  // base_ is set
    bool live_ = false;
    REFERENCE_TIME arrival_ = 0;  // stream time when the data being parsed came
    int pcrPid_ = -1;
    uint64_t badPes_ = 0;
    std::vector<uint16_t> wanted_;
};

// ---- input pin ----

DemuxInputPin::DemuxInputPin(Mpeg2Demux* f) : BaseInputPin(f, L"MPEG-2 Stream"), owner_(f) {}

HRESULT DemuxInputPin::checkMediaType(const CMediaType* pmt) {
    if (pmt->majortype != MEDIATYPE_Stream) return VFW_E_TYPE_NOT_ACCEPTED;
    // A stream of unknown kind is refused, so that intelligent connect does not take every file.
    if (pmt->subtype == MEDIASUBTYPE_MPEG2_TRANSPORT || pmt->subtype == MEDIASUBTYPE_MPEG2_PROGRAM)
        return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT DemuxInputPin::getMediaType(int position, CMediaType* pmt) {
    if (position < 0) return E_INVALIDARG;
    if (position > 1) return VFW_S_NO_MORE_ITEMS;
    pmt->InitMediaType();
    pmt->SetType(&MEDIATYPE_Stream);
    pmt->SetSubtype(position == 0 ? &MEDIASUBTYPE_MPEG2_TRANSPORT : &MEDIASUBTYPE_MPEG2_PROGRAM);
    return S_OK;
}

HRESULT DemuxInputPin::completeConnect(IPin* pin) {
    HRESULT hr = BaseInputPin::completeConnect(pin);
    reader_ = nullptr;
    if (SUCCEEDED(hr))
        pin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(reader_.releaseAndGetAddressOf()));
    if (SUCCEEDED(hr)) owner_->inputConnected(mediaType());
    return hr;
}

HRESULT DemuxInputPin::breakConnect() {
    joinPuller();
    reader_ = nullptr;
    owner_->inputDisconnected();
    return BaseInputPin::breakConnect();
}

HRESULT DemuxInputPin::receive(IMediaSample* sample) {
    BYTE* p = nullptr;
    if (FAILED(sample->GetPointer(&p)) || !p) return E_POINTER;
    LONG n = sample->GetActualDataLength();
    if (n <= 0) return S_OK;
    if (n > sample->GetSize()) return E_INVALIDARG;
    return owner_->data(p, size_t(n), true);
}

HRESULT DemuxInputPin::onEndOfStream() {
    owner_->endOfStream();
    return S_OK;
}
HRESULT DemuxInputPin::onBeginFlush() {
    owner_->beginFlush();
    return S_OK;
}
HRESULT DemuxInputPin::onEndFlush() {
    owner_->endFlush();
    return S_OK;
}
STDMETHODIMP DemuxInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    BasePin::NewSegment(tStart, tStop, dRate);
    owner_->newSegment(tStart, tStop, dRate);
    return S_OK;
}

void DemuxInputPin::startPuller() {
    if (reader_ && !puller_.joinable()) {
        stopPull_ = false;
        puller_ = std::thread([this] { pullMain(); });
    }
}

HRESULT DemuxInputPin::inactive() {
    stopPull_ = true;  // joined in the filter's stop, once the outputs no longer block the thread
    return BaseInputPin::inactive();
}

void DemuxInputPin::joinPuller() {
    stopPull_ = true;
    if (puller_.joinable() && puller_.get_id() != std::this_thread::get_id()) puller_.join();
}

void DemuxInputPin::pullMain() {
    constexpr LONG kBlock = 64 * 1024;
    std::vector<BYTE> buf(kBlock);
    LONGLONG pos = 0;
    while (!stopPull_) {
        LONGLONG total = 0, avail = 0;
        if (FAILED(reader_->Length(&total, &avail))) break;
        if (pos >= total) {
            owner_->endOfStream();
            return;
        }
        LONG n = LONG(std::min<LONGLONG>(kBlock, std::max<LONGLONG>(avail, total) - pos));
        HRESULT hr = reader_->SyncRead(pos, n, buf.data());
        if (FAILED(hr)) {
            owner_->notifyEvent(EC_ERRORABORT, hr, 0);
            return;
        }
        if (stopPull_) return;
        owner_->data(buf.data(), size_t(n), false);
        pos += n;
    }
}

// ---- output pins ----

DemuxOutputPin::DemuxOutputPin(Mpeg2Demux* f, std::wstring name, const CMediaType& mt)
    : BaseOutputPin(f, std::move(name)), PassThroughSeeking(f->inputPin()), owner_(f), type_(mt) {}

HRESULT DemuxOutputPin::queryPinInterface(REFIID riid, void** ppv) {
    // A transport stream input has PID maps, a program stream input stream-id maps; before the input is
    // connected the pin offers both, so pins can be set up first.
    InputKind k = owner_->kind();
    if (riid == IID_IMediaSeeking) {  // seeking goes to the source upstream
        *ppv = static_cast<IMediaSeeking*>(this);
        AddRef();
        return S_OK;
    }
    if (riid == com::uuidOf<IMPEG2PIDMap>() && k != InputKind::Program) {
        *ppv = static_cast<IMPEG2PIDMap*>(this);
        AddRef();
        return S_OK;
    }
    if (riid == com::uuidOf<IMPEG2StreamIdMap>() && k != InputKind::Transport) {
        *ppv = static_cast<IMPEG2StreamIdMap*>(this);
        AddRef();
        return S_OK;
    }
    return BaseOutputPin::queryPinInterface(riid, ppv);
}

STDMETHODIMP DemuxOutputPin::MapPID(ULONG count, ULONG* list, MEDIA_SAMPLE_CONTENT content) {
    if (count == 0) return S_OK;
    if (!list) return E_POINTER;
    if (content < MEDIA_TRANSPORT_PACKET || content > MEDIA_TRANSPORT_PAYLOAD) return E_INVALIDARG;
    for (ULONG i = 0; i < count; ++i)
        if (list[i] > 0x1FFF) return E_INVALIDARG;
    {
        RouteGuard g(owner_->routeLock());
        for (ULONG i = 0; i < count; ++i) {
            auto it =
                std::find_if(pids.begin(), pids.end(), [&](const PID_MAP& m) { return m.ulPID == list[i]; });
            if (it != pids.end())
                it->MediaSampleContent = content;
            else
                pids.push_back({list[i], content});
        }
    }
    owner_->mapsChanged();
    return S_OK;
}

STDMETHODIMP DemuxOutputPin::UnmapPID(ULONG count, ULONG* list) {
    if (count == 0) return S_OK;
    if (!list) return E_POINTER;
    {
        RouteGuard g(owner_->routeLock());
        for (ULONG i = 0; i < count; ++i)
            std::erase_if(pids, [&](const PID_MAP& m) { return m.ulPID == list[i]; });
    }
    owner_->mapsChanged();
    return S_OK;
}

STDMETHODIMP DemuxOutputPin::EnumPIDMap(IEnumPIDMap** pp) {
    if (!pp) return E_POINTER;
    RouteGuard g(owner_->routeLock());
    *pp = com::makeListEnumerator<RecordEnum<IEnumPIDMap, PID_MAP>>(pids).detach();
    return *pp ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP DemuxOutputPin::MapStreamId(ULONG id, DWORD content, ULONG substream, int offset) {
    if (id < 0xBA || id > 0xFF) return E_INVALIDARG;
    if (content > MPEG2_PROGRAM_SYSTEM_HEADER || offset < 0) return E_INVALIDARG;
    if (substream != SUBSTREAM_FILTER_VAL_NONE && substream > 0xFF) return E_INVALIDARG;
    {
        RouteGuard g(owner_->routeLock());
        std::erase_if(streams, [&](const STREAM_ID_MAP& m) { return m.stream_id == id; });
        streams.push_back({id, content, substream, offset});
    }
    owner_->mapsChanged();
    return S_OK;
}

STDMETHODIMP DemuxOutputPin::UnmapStreamId(ULONG count, ULONG* ids) {
    if (count == 0) return S_OK;
    if (!ids) return E_POINTER;
    RouteGuard g(owner_->routeLock());
    for (ULONG i = 0; i < count; ++i)
        std::erase_if(streams, [&](const STREAM_ID_MAP& m) { return m.stream_id == ids[i]; });
    return S_OK;
}

STDMETHODIMP DemuxOutputPin::EnumStreamIdMap(IEnumStreamIdMap** pp) {
    if (!pp) return E_POINTER;
    RouteGuard g(owner_->routeLock());
    *pp = com::makeListEnumerator<RecordEnum<IEnumStreamIdMap, STREAM_ID_MAP>>(streams).detach();
    return *pp ? S_OK : E_OUTOFMEMORY;
}

HRESULT DemuxOutputPin::checkMediaType(const CMediaType* pmt) {
    if (pmt->majortype != type_.majortype) return VFW_E_TYPE_NOT_ACCEPTED;
    if (type_.subtype != GUID_NULL && pmt->subtype != type_.subtype) return VFW_E_TYPE_NOT_ACCEPTED;
    if (pmt->formattype != GUID_NULL && pmt->formattype != type_.formattype) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT DemuxOutputPin::getMediaType(int position, CMediaType* pmt) {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *pmt = type_;
    return S_OK;
}

HRESULT DemuxOutputPin::decideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
    const bool sections = type_.majortype == MEDIATYPE_MPEG2_SECTIONS;
    const bool audio = type_.majortype == MEDIATYPE_Audio;
    ALLOCATOR_PROPERTIES want = *props;
    want.cBuffers = std::max(want.cBuffers, sections ? kSectionBuffers : audio ? kAudioBuffers : kEsBuffers);
    want.cbBuffer = std::max(want.cbBuffer, sections ? kSectionBufferSize
                                            : audio  ? kAudioBufferSize
                                                     : kEsBufferSize);
    if (want.cbAlign <= 0) want.cbAlign = 1;
    HRESULT hr = alloc->SetProperties(&want, props);
    if (FAILED(hr)) return hr;
    return props->cbBuffer > 0 && props->cBuffers > 0 ? S_OK : E_FAIL;
}

void DemuxOutputPin::send(const uint8_t* data, size_t length, const REFERENCE_TIME* time, bool discontinuity,
                          int pid) {
    if (!isConnected() || !inputPin()) return;
    size_t done = 0;
    bool first = true;
    while (done < length || (first && length == 0)) {
        com::ComPtr<IMediaSample> s;
        if (FAILED(getDeliveryBuffer(&s, nullptr, nullptr, 0)) || !s) return;
        BYTE* p = nullptr;
        s->GetPointer(&p);
        size_t n = std::min<size_t>(length - done, size_t(std::max<LONG>(s->GetSize(), 0)));
        if (n == 0 && length != 0) return;
        if (n) std::memcpy(p, data + done, n);
        s->SetActualDataLength(LONG(n));
        if (first && time) {
            REFERENCE_TIME t = *time;
            s->SetTime(&t, nullptr);
        }
        s->SetSyncPoint(first && time ? TRUE : FALSE);
        s->SetDiscontinuity(first && (discontinuity || nextDiscontinuity_) ? TRUE : FALSE);
        if (pid >= 0) {
            LONGLONG a = pid, b = pid + 1;
            s->SetMediaTime(&a, &b);
        }
        if (first && typeChanged_) {
            s->SetMediaType(&type_);
            typeChanged_ = false;
        }
        nextDiscontinuity_ = false;
        first = false;
        done += n;
        if (queue_.deliver(s.get()) != S_OK) return;
        if (length == 0) return;
    }
}

// ---- the filter ----

DemuxOutputPin* Mpeg2Demux::findOutput(const std::wstring& name) {
    for (auto& p : outputs_)
        if (p->pinName() == name) return p.get();
    return nullptr;
}

STDMETHODIMP Mpeg2Demux::CreateOutputPin(AM_MEDIA_TYPE* pmt, LPWSTR name, IPin** ppPin) {
    if (!pmt || !name || !ppPin) return E_POINTER;
    *ppPin = nullptr;
    std::wstring n(name);
    if (n.empty() || n.size() >= MAX_PIN_NAME) return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (findOutput(n) || n == input_->pinName()) return VFW_E_DUPLICATE_NAME;
    auto pin = std::make_unique<DemuxOutputPin>(this, n, CMediaType(*pmt));
    {
        RouteGuard r(route_);
        outputs_.push_back(std::move(pin));
    }
    *ppPin = outputs_.back().get();
    (*ppPin)->AddRef();
    return S_OK;
}

STDMETHODIMP Mpeg2Demux::SetOutputPinMediaType(LPWSTR name, AM_MEDIA_TYPE* pmt) {
    if (!name || !pmt) return E_POINTER;
    std::lock_guard<std::recursive_mutex> g(lock_);
    DemuxOutputPin* pin = findOutput(name);
    if (!pin) return VFW_E_NOT_FOUND;
    CMediaType mt(*pmt);
    if (IPin* peer = pin->connected()) {
        // A connected pin changes type only when its peer takes the new one.
        if (peer->QueryAccept(&mt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    }
    RouteGuard r(route_);
    pin->setType(mt);
    return S_OK;
}

STDMETHODIMP Mpeg2Demux::DeleteOutputPin(LPWSTR name) {
    if (!name) return E_POINTER;
    std::lock_guard<std::recursive_mutex> g(lock_);
    DemuxOutputPin* pin = findOutput(name);
    if (!pin) return VFW_E_NOT_FOUND;
    if (!isStopped()) return VFW_E_NOT_STOPPED;
    if (com::ComPtr<IPin> peer = pin->connected()) {
        peer->Disconnect();
        pin->Disconnect();
    }
    RouteGuard r(route_);
    auto it = std::find_if(outputs_.begin(), outputs_.end(), [&](auto& p) { return p.get() == pin; });
    deleted_.push_back(std::move(*it));
    outputs_.erase(it);
    mapsChanged();
    return S_OK;
}

void Mpeg2Demux::mapsChanged() {
    RouteGuard g(route_);
    std::vector<std::pair<uint16_t, mpeg::PidWants>> wants;
    for (auto& pin : outputs_)
        for (const PID_MAP& m : pin->pids) {
            auto it = std::find_if(wants.begin(), wants.end(), [&](auto& w) { return w.first == m.ulPID; });
            if (it == wants.end()) it = wants.insert(wants.end(), {uint16_t(m.ulPID), {}});
            switch (m.MediaSampleContent) {
                case MEDIA_TRANSPORT_PACKET:
                    it->second.packets = true;
                    break;
                case MEDIA_ELEMENTARY_STREAM:
                    it->second.pes = true;
                    break;
                case MEDIA_MPEG2_PSI:
                    it->second.sections = true;
                    break;
                case MEDIA_TRANSPORT_PAYLOAD:
                    it->second.payload = true;
                    break;
            }
        }
    // PIDs that stay mapped keep their partial units and continuity state.
    for (uint16_t old : wanted_)
        if (std::none_of(wants.begin(), wants.end(), [&](auto& w) { return w.first == old; }))
            ts_.setWants(old, {});
    wanted_.clear();
    for (auto& [pid, w] : wants) {
        ts_.setWants(pid, w);
        wanted_.push_back(pid);
    }
}

bool Mpeg2Demux::graphIsBda() {
    IFilterGraph* g = graph();
    if (!g) return false;
    com::ComPtr<IEnumFilters> en;
    if (FAILED(g->EnumFilters(&en)) || !en) return false;
    com::ComPtr<IBaseFilter> f;
    while (en->Next(1, f.releaseAndGetAddressOf(), nullptr) == S_OK) {
        com::ComPtr<IUnknown> tuner;
        if (SUCCEEDED(
                f->QueryInterface(IID_ITuner, reinterpret_cast<void**>(tuner.releaseAndGetAddressOf()))))
            return true;
    }
    return false;
}

// In a BDA graph the demultiplexer offers what the network provider would set up: section pins for the
// transport information filter and the sections-and-tables filter, and video and audio pins that the
// caller maps to a service's PIDs.
void Mpeg2Demux::addBdaPins() {
    struct Want {
        const wchar_t* name;
        GUID major, sub, format;
    };
    const Want wants[] = {
        {L"DVB-SI", MEDIATYPE_MPEG2_SECTIONS, MEDIASUBTYPE_DVB_SI, GUID_NULL},
        {L"MPEG-2 Data", MEDIATYPE_MPEG2_SECTIONS, MEDIASUBTYPE_MPEG2DATA, GUID_NULL},
        {L"Sections", MEDIATYPE_MPEG2_SECTIONS, GUID_NULL, GUID_NULL},  // for the receiver component
        {L"Video", MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video},
        {L"Audio", MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO, FORMAT_WaveFormatEx},
    };
    for (const Want& w : wants) {
        bool have = std::any_of(outputs_.begin(), outputs_.end(), [&](auto& p) {
            return p->type().majortype == w.major && p->type().subtype == w.sub;
        });
        if (have || findOutput(w.name)) continue;
        CMediaType mt;
        mt.SetType(&w.major);
        mt.SetSubtype(&w.sub);
        mt.SetFormatType(&w.format);
        if (w.format == FORMAT_MPEG2Video) {
            // A standard-definition picture until the decoder reads the stream's own sequence header.
            MPEG2VIDEOINFO vi{};
            vi.hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
            vi.hdr.bmiHeader.biWidth = 720;
            vi.hdr.bmiHeader.biHeight = 576;
            vi.hdr.AvgTimePerFrame = 400000;
            mt.SetFormat(reinterpret_cast<const BYTE*>(&vi), sizeof(vi));
        } else if (w.format == FORMAT_WaveFormatEx) {
            WAVEFORMATEX wf{};
            wf.wFormatTag = WAVE_FORMAT_MPEG;
            wf.nChannels = 2;
            wf.nSamplesPerSec = 48000;
            mt.SetFormat(reinterpret_cast<const BYTE*>(&wf), sizeof(wf));
        }
        RouteGuard r(route_);
        outputs_.push_back(std::make_unique<DemuxOutputPin>(this, w.name, mt));
    }
}

void Mpeg2Demux::inputConnected(const CMediaType& mt) {
    std::lock_guard<std::recursive_mutex> g(lock_);
    {
        RouteGuard r(route_);
        kind_ = mt.subtype == MEDIASUBTYPE_MPEG2_TRANSPORT ? InputKind::Transport
                : mt.subtype == MEDIASUBTYPE_MPEG2_PROGRAM ? InputKind::Program
                                                           : InputKind::Detect;
        ts_.reset();
        ps_.reset();
        resetTime();
        pcrPid_ = -1;
    }
    if (kind_ == InputKind::Transport && graphIsBda()) addBdaPins();
}

void Mpeg2Demux::inputDisconnected() {
    RouteGuard r(route_);
    kind_ = InputKind::None;
}

HRESULT Mpeg2Demux::data(const uint8_t* p, size_t n, bool live) {
    // Read before the route lock: the clock is behind the filter's lock, which is taken before the route
    // lock elsewhere.
    REFERENCE_TIME arrival = 0;
    if (live && !timed_) streamTime(&arrival);
    RouteGuard g(route_);
    live_ = live;
    arrival_ = std::max<REFERENCE_TIME>(arrival, 0);
    if (kind_ == InputKind::Detect)
        kind_ = mpeg::looksLikeTransportStream(p, n) ? InputKind::Transport : InputKind::Program;
    if (kind_ == InputKind::Transport)
        ts_.feed(p, n);
    else if (kind_ == InputKind::Program)
        ps_.feed(p, n);
    return S_OK;
}

void Mpeg2Demux::endOfStream() {
    std::vector<DemuxOutputPin*> pins;
    {
        RouteGuard g(route_);
        if (kind_ == InputKind::Transport) ts_.endOfStream();
        for (auto& p : outputs_)
            if (p->isConnected()) pins.push_back(p.get());
    }
    // Behind each pin's samples, without the filter lock: this may run on the pull thread while Stop
    // holds it.
    for (DemuxOutputPin* p : pins) p->queue().deliverEndOfStream();
}

void Mpeg2Demux::beginFlush() {
    for (int i = 1; i < pinCount(); ++i)
        if (auto* p = static_cast<DemuxOutputPin*>(pin(i)); p && p->isConnected())
            p->queue().deliverBeginFlush();
}

void Mpeg2Demux::endFlush() {
    {
        RouteGuard g(route_);
        ts_.reset();
        ps_.reset();
    }
    for (int i = 1; i < pinCount(); ++i)
        if (auto* p = static_cast<DemuxOutputPin*>(pin(i)); p && p->isConnected())
            p->queue().deliverEndFlush();
}

void Mpeg2Demux::newSegment(REFERENCE_TIME a, REFERENCE_TIME b, double r) {
    {
        // A new segment (a retune, a seek) starts the stream afresh: the packet counters of the old one
        // would take its first packets for repeats or losses.
        RouteGuard g(route_);
        ts_.reset();
        ps_.reset();
    }
    for (int i = 1; i < pinCount(); ++i)
        if (auto* p = static_cast<DemuxOutputPin*>(pin(i)); p && p->isConnected())
            p->queue().deliverNewSegment(a, b, r);
}

DemuxInputErrors Mpeg2Demux::errors() {
    RouteGuard g(route_);
    DemuxInputErrors e;
    const mpeg::TsStats& t = ts_.stats();
    e.syncLosses = t.syncLosses;
    e.continuityErrors = t.continuityErrors;
    e.crcErrors = t.crcErrors;
    e.badSections = t.badSections;
    e.badPes = t.badPes + t.oversizedPes + ps_.stats().badPes + badPes_;
    e.resyncBytes = ps_.stats().resyncBytes;
    return e;
}

void Mpeg2Demux::clockReference(int64_t ref27) {
    if (base_ < 0) setBase(ref27 / 300);
    clockState_->reference(ref27);
}

bool Mpeg2Demux::timeOf(const mpeg::PesInfo& info, REFERENCE_TIME* t) {
    if (!info.hasPts) return false;
    if (base_ < 0) setBase(info.pts);  // no clock reference yet: the first time stamp starts the stream
    *t = mpeg::ptsToReferenceTime(info.pts, base_) + baseArrival_;
    return true;
}

void Mpeg2Demux::onPacket(uint16_t pid, const uint8_t* packet) {
    for (auto& pin : outputs_)
        for (const PID_MAP& m : pin->pids)
            if (m.ulPID == pid && m.MediaSampleContent == MEDIA_TRANSPORT_PACKET)
                pin->send(packet, mpeg::kTsPacketSize, nullptr, false);
}

void Mpeg2Demux::onPayload(uint16_t pid, const uint8_t* d, size_t n, bool) {
    for (auto& pin : outputs_)
        for (const PID_MAP& m : pin->pids)
            if (m.ulPID == pid && m.MediaSampleContent == MEDIA_TRANSPORT_PAYLOAD)
                pin->send(d, n, nullptr, false);
}

void Mpeg2Demux::onPes(uint16_t pid, const uint8_t* unit, size_t length, bool discontinuity) {
    mpeg::PesInfo info;
    if (!mpeg::parsePes(unit, length, &info)) {
        ++badPes_;
        return;
    }
    REFERENCE_TIME t = 0;
    bool timed = timeOf(info, &t);
    for (auto& pin : outputs_)
        for (const PID_MAP& m : pin->pids)
            if (m.ulPID == pid && m.MediaSampleContent == MEDIA_ELEMENTARY_STREAM)
                pin->send(unit + info.payloadOffset, info.payloadLength, timed ? &t : nullptr, discontinuity);
}

void Mpeg2Demux::onSection(uint16_t pid, const uint8_t* section, size_t length) {
    for (auto& pin : outputs_)
        for (const PID_MAP& m : pin->pids)
            if (m.ulPID == pid && m.MediaSampleContent == MEDIA_MPEG2_PSI)
                pin->send(section, length, nullptr, false, pid);
}

void Mpeg2Demux::onPcr(uint16_t pid, int64_t pcr) {
    // The first PID that carries clock references is the clock (the programme's PCR PID).
    if (pcrPid_ < 0) pcrPid_ = pid;
    if (pid == pcrPid_) clockReference(pcr);
}

void Mpeg2Demux::onPes(const uint8_t* unit, size_t length) {
    uint8_t id = unit[3];
    mpeg::PesInfo info;
    bool parsed = false, valid = false;
    for (auto& pin : outputs_)
        for (const STREAM_ID_MAP& m : pin->streams) {
            if (m.stream_id != id) continue;
            if (m.dwMediaSampleContent == MPEG2_PROGRAM_PES_STREAM) {
                pin->send(unit, length, nullptr, false);
                continue;
            }
            if (m.dwMediaSampleContent != MPEG2_PROGRAM_ELEMENTARY_STREAM) continue;
            if (!parsed) {
                parsed = true;
                valid = mpeg::parsePes(unit, length, &info);
                if (!valid) ++badPes_;
            }
            if (!valid) continue;
            const uint8_t* pay = unit + info.payloadOffset;
            size_t n = info.payloadLength;
            // Private stream 1 carries a sub-stream number in its first payload byte; other streams have
            // no sub-streams, whatever filter value the map holds.
            if (id == 0xBD && m.ulSubstreamFilterValue != SUBSTREAM_FILTER_VAL_NONE &&
                (n == 0 || pay[0] != m.ulSubstreamFilterValue))
                continue;
            size_t skip = std::min(n, size_t(m.iDataOffset));
            REFERENCE_TIME t = 0;
            bool timed = timeOf(info, &t);
            pin->send(pay + skip, n - skip, timed ? &t : nullptr, false);
        }
}

void Mpeg2Demux::onPackHeader(const uint8_t* header, size_t length) {
    for (auto& pin : outputs_)
        for (const STREAM_ID_MAP& m : pin->streams)
            if (m.stream_id == 0xBA && m.dwMediaSampleContent == MPEG2_PROGRAM_PACK_HEADER)
                pin->send(header, length, nullptr, false);
}

void Mpeg2Demux::onSystemHeader(const uint8_t* header, size_t length) {
    for (auto& pin : outputs_)
        for (const STREAM_ID_MAP& m : pin->streams)
            if (m.stream_id == 0xBB && m.dwMediaSampleContent == MPEG2_PROGRAM_SYSTEM_HEADER)
                pin->send(header, length, nullptr, false);
}

}  // namespace

HRESULT createMpeg2Demultiplexer(IUnknown* outer, REFIID riid, void** ppv) {
    return com::createObject<Mpeg2Demux>(outer, riid, ppv);
}

bool demuxInputErrors(IBaseFilter* demux, DemuxInputErrors* out) {
    auto* d = dynamic_cast<Mpeg2Demux*>(demux);
    if (!d || !out) return false;
    *out = d->errors();
    return true;
}

}  // namespace kivo::dshow
