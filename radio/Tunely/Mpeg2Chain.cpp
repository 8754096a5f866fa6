// The MPEG-2 chain of the capture graph builder: capture, hardware encoders and multiplexer into the
// demultiplexer (or dump file), found by category or by the capture pin's kernel-streaming medium.
#include <cstring>

#include "CaptureGraphBuilder.h"
#include "dshow/demux.h"

namespace {

// The standard medium is the one ordinary software pins report. It says nothing about hardware
// wiring, so it is treated like no medium at all.
bool isNoMedium(const REGPINMEDIUM& m) {
    return m.clsMedium == GUID_NULL || m.clsMedium == KSMEDIUMSETID_Standard;
}

constexpr REGPINMEDIUM kNoMedium = {GUID_NULL, 0, 0};

// Writes bits most significant first.
class BitWriter {
  public:
    // Keeps a reference, so the vector must outlive the writer. It should start empty or end on a
    // whole byte, because fill_ starts at 0.
    explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
    // Takes up to 32 bits per call. For example, put(2, 4) followed by put(4, 4) yields 0010 0100,
    // the single byte 0x24.
    void put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            // A new byte starts as zero, so only one bits need setting and unused bits at the end
            // stay zero.
            if (fill_ == 0) out_.push_back(0);
            if ((value >> i) & 1) out_.back() |= static_cast<uint8_t>(0x80 >> fill_);
            fill_ = (fill_ + 1) % 8;
        }
    }

  private:
    std::vector<uint8_t>& out_;
    // Bits already used in the last byte; 0 means that the next bit opens a new one.
    int fill_ = 0;
};

// Copied into the sequence header in exactly this order, eight bits per entry.
constexpr uint8_t kNonIntraMatrix[64] = {16, 17, 17, 18, 18, 18, 19, 19, 19, 19, 20, 20, 20, 20, 20, 21,
                                         21, 21, 21, 21, 21, 22, 22, 22, 22, 22, 22, 22, 23, 23, 23, 23,
                                         23, 23, 23, 23, 24, 24, 24, 25, 24, 24, 24, 25, 26, 26, 26, 26,
                                         25, 27, 27, 27, 27, 27, 28, 28, 28, 28, 30, 30, 30, 31, 31, 33};

// The sequence header and sequence extension of 720x480, 4:3, 29.97 Hz, Main profile at Main level.
std::vector<uint8_t> sequenceHeader() {
    std::vector<uint8_t> b;
    BitWriter w(b);
    // Start codes must begin on a byte boundary. The fields from here to the matrix flag add up to
    // 96 bits, the matrix to 64 bytes and the extension to 80 bits, so everything stays aligned
    // and the result is 12 + 64 + 10 = 86 bytes. Changing a field width breaks this.
    w.put(0x000001B3, 32);
    w.put(720, 12);
    w.put(480, 12);
    w.put(2, 4);       // 4:3
    w.put(4, 4);       // 30000/1001
    // 10000 times 400 is 4,000,000 bit/s, the same rate that MakeMpegVideoType puts in dwBitRate.
    w.put(10000, 18);  // bit rate value, 400 bit/s units
    w.put(1, 1);       // marker
    // In units of 16,384 bits, so 112 means 1,835,008 bits or 229,376 bytes.
    w.put(112, 10);    // VBV buffer size value
    w.put(0, 1);       // constrained parameters
    w.put(0, 1);       // no intra matrix
    // Must stay 1 as long as the 64 matrix values are written next, since a decoder reads them
    // only if this flag is set.
    w.put(1, 1);       // the non-intra matrix follows
    for (uint8_t q : kNonIntraMatrix) w.put(q, 8);
    w.put(0x000001B5, 32);
    w.put(1, 4);     // sequence extension
    // The bits 0100 1000: no escape, then profile 4 and level 8, the codes for Main and Main.
    w.put(0x48, 8);  // Main profile, Main level
    w.put(0, 1);     // interlaced
    w.put(1, 2);     // 4:2:0
    // This field and the next two extend width, height and bit rate with upper bits. They are zero
    // because 720, 480 and 10000 fit in the header's own 12, 12 and 18 bits.
    w.put(0, 2);
    w.put(0, 2);
    w.put(0, 12);
    w.put(1, 1);  // marker
    w.put(0, 8);
    w.put(0, 1);  // low delay
    // This pair scales the frame rate code of the header; zeros leave it at 30000/1001.
    w.put(0, 2);
    w.put(0, 5);
    return b;
}

}  // namespace

// Describes the video that the demultiplexer's output pin will carry. The figures in the format
// block repeat those of sequenceHeader, so the two must be changed together.
void CCaptureGraphBuilder::MakeMpegVideoType(CMediaType* mt) {
    const std::vector<uint8_t> seq = sequenceHeader();
    mt->InitMediaType();
    mt->SetType(&MEDIATYPE_Video);
    mt->SetSubtype(&MEDIASUBTYPE_MPEG2_VIDEO);
    mt->SetFormatType(&FORMAT_MPEG2Video);
    mt->SetTemporalCompression(FALSE);
    mt->SetSampleSize(0);
    mt->bFixedSizeSamples = TRUE;
    // The structure ends in a variable part that starts at dwSequenceHeader, so the block is the
    // fixed part up to there plus the 86 header bytes.
    const ULONG size = static_cast<ULONG>(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + seq.size());
    BYTE* p = mt->AllocFormatBuffer(size);
    if (!p) return;
    std::memset(p, 0, size);
    auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(p);
    info->hdr.rcSource = {0, 0, 720, 480};
    info->hdr.dwBitRate = 4000000;
    // Frame time in 100 nanosecond units: 10,000,000 / 333667 is about 29.97 frames a second.
    info->hdr.AvgTimePerFrame = 333667;
    info->hdr.dwPictAspectRatioX = 4;
    info->hdr.dwPictAspectRatioY = 3;
    info->hdr.bmiHeader.biSize = 40;
    info->hdr.bmiHeader.biWidth = 720;
    info->hdr.bmiHeader.biHeight = 480;
    info->hdr.bmiHeader.biXPelsPerMeter = 2000;
    info->hdr.bmiHeader.biYPelsPerMeter = 53031;
    info->dwStartTimeCode = 0x6F498;
    info->cbSequenceHeader = static_cast<DWORD>(seq.size());
    // Main profile and Main level again, in the numbering DirectShow uses instead of the 0x48 of
    // the bit stream.
    info->dwProfile = 2;
    info->dwLevel = 2;
    std::memcpy(p + offsetof(MPEG2VIDEOINFO, dwSequenceHeader), seq.data(), seq.size());
}

void CCaptureGraphBuilder::MakeMpegAudioType(CMediaType* mt) {
    mt->InitMediaType();
    mt->SetType(&MEDIATYPE_Audio);
    mt->SetSubtype(&MEDIASUBTYPE_MPEG2_AUDIO);
    mt->SetFormatType(&FORMAT_WaveFormatEx);
    mt->SetTemporalCompression(FALSE);
    mt->SetSampleSize(0);
    mt->bFixedSizeSamples = TRUE;
    BYTE* p = mt->AllocFormatBuffer(sizeof(MPEG1WAVEFORMAT));
    if (!p) return;
    MPEG1WAVEFORMAT f{};
    // The numbers depend on each other: 32000 bytes a second is the 256000 bit/s given below, and
    // a Layer II frame of 1152 samples lasts 24 ms at 48000 Hz, which makes the 768 byte block. 22
    // is the size of the MPEG fields after the wave format.
    f.wfx = {WAVE_FORMAT_MPEG, 2, 48000, 32000, 768, 0, 22};
    f.fwHeadLayer = ACM_MPEG_LAYER2;
    f.dwHeadBitrate = 256000;
    f.fwHeadMode = ACM_MPEG_STEREO;
    f.fwHeadModeExt = 1;
    f.wHeadEmphasis = 1;
    f.fwHeadFlags = 0x1C;
    std::memcpy(p, &f, sizeof f);
}

BOOL CCaptureGraphBuilder::HasMajorType(Ptr<IPin> pin, const GUID& major) {
    if (!pin) return FALSE;
    Ptr<IEnumMediaTypes> types;
    if (FAILED(pin->EnumMediaTypes(&types)) || !types) return FALSE;
    AM_MEDIA_TYPE* mt = nullptr;
    BOOL found = FALSE;
    // found is tested first, so no further type is fetched after a match. Each fetched type is
    // deleted in the same pass, after the comparison has read it.
    while (!found && types->Next(1, &mt, nullptr) == S_OK) {
        found = mt->majortype == major;
        DeleteMediaType(mt);
    }
    return found;
}

BOOL CCaptureGraphBuilder::IsMpeg2Pin(Ptr<IPin> pin) {
    if (!pin) return FALSE;
    Ptr<IEnumMediaTypes> types;
    if (FAILED(pin->EnumMediaTypes(&types)) || !types) return FALSE;
    AM_MEDIA_TYPE* mt = nullptr;
    BOOL found = FALSE;
    while (!found && types->Next(1, &mt, nullptr) == S_OK) {
        // Elementary video and program streams both count, under either major type. Other subtypes
        // do not, and BuildMpeg2Chain then looks for a plain video pin and an encoder.
        found = (mt->majortype == MEDIATYPE_Video || mt->majortype == MEDIATYPE_Stream) &&
                (mt->subtype == MEDIASUBTYPE_MPEG2_VIDEO || mt->subtype == MEDIASUBTYPE_MPEG2_PROGRAM);
        DeleteMediaType(mt);
    }
    return found;
}

// Reports the first medium that says something about wiring. A pin with only standard mediums, or
// none, gives S_OK with kNoMedium, so callers must test the medium too. A pin without IKsPin gives
// the error of the query.
HRESULT CCaptureGraphBuilder::GetPinMedium(Ptr<IPin> pin, REGPINMEDIUM* medium) {
    if (!pin || !medium) return E_POINTER;
    Ptr<IKsPin> ks;
    HRESULT hr = pin->QueryInterface(IID_IKsPin, (void**)(&ks));
    if (FAILED(hr)) return hr;
    PKSMULTIPLE_ITEM list = nullptr;
    if (FAILED(hr = ks->KsQueryMediums(&list))) return hr;
    *medium = kNoMedium;
    if (list) {
        // The entries follow directly after the KSMULTIPLE_ITEM header, so list + 1 is the address
        // of the first one.
        const auto* items = reinterpret_cast<const REGPINMEDIUM*>(list + 1);
        for (ULONG i = 0; i < list->Count; ++i)
            if (!isNoMedium(items[i])) {
                *medium = items[i];
                break;
            }
        // KsQueryMediums allocates the list and leaves freeing it to the caller.
        CoTaskMemFree(list);
    }
    return S_OK;
}

namespace {

// The first pin of the filter (of direction when given) that test accepts.
template <class Test>
HRESULT findPin(IBaseFilter* filter, const PIN_DIRECTION* direction, Test test,
                kivo::com::ComPtr<IPin>* out) {
    if (!filter) return E_POINTER;
    kivo::com::ComPtr<IEnumPins> pins;
    HRESULT hr = filter->EnumPins(&pins);
    if (FAILED(hr)) return hr;
    if (!pins) return E_FAIL;
    kivo::com::ComPtr<IPin> pin;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION d;
        // With a direction given, a pin that cannot tell its own is passed over. A null direction
        // lets pins of both kinds reach the test.
        if (direction && (FAILED(pin->QueryDirection(&d)) || d != *direction)) continue;
        if (test(pin)) {
            *out = pin;
            return S_OK;
        }
    }
    return E_FAIL;
}

}  // namespace

HRESULT CCaptureGraphBuilder::FindMpeg2Pin(Ptr<IBaseFilter> filter, Ptr<IPin>* out) {
    const PIN_DIRECTION dir = PINDIR_OUTPUT;
    return findPin(
        filter.get(), &dir, [this](const Ptr<IPin>& p) { return IsMpeg2Pin(p) != FALSE; }, out);
}

HRESULT CCaptureGraphBuilder::FindVideoPin(Ptr<IBaseFilter> filter, Ptr<IPin>* out) {
    // No direction is passed, so whether an input pin can be returned rests on IsVideoPin alone.
    return findPin(
        filter.get(), nullptr, [this](const Ptr<IPin>& p) { return IsVideoPin(p) != FALSE; }, out);
}

HRESULT CCaptureGraphBuilder::FindAudioPin(Ptr<IBaseFilter> filter, Ptr<IPin>* out) {
    return findPin(
        filter.get(), nullptr, [this](const Ptr<IPin>& p) { return IsAudioPin(p) != FALSE; }, out);
}

HRESULT CCaptureGraphBuilder::FindVideoPinByMedium(Ptr<IBaseFilter> filter, const REGPINMEDIUM& medium,
                                                   PIN_DIRECTION direction, Ptr<IPin>* out) {
    return findPin(
        filter.get(), &direction,
        [&](const Ptr<IPin>& p) {
            REGPINMEDIUM m{};
            // Two pins belong together when the medium class and dw1 agree; dw2 is not compared.
            return SUCCEEDED(GetPinMedium(p, &m)) && m.clsMedium == medium.clsMedium && m.dw1 == medium.dw1 &&
                   IsVideoPin(p);
        },
        out);
}

namespace {

HRESULT categoryEnumerator(const GUID& category, kivo::com::ComPtr<IEnumMoniker>* out) {
    kivo::com::ComPtr<ICreateDevEnum> devEnum;
    HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                  (void**)(&devEnum));
    if (FAILED(hr)) return hr;
    hr = devEnum->CreateClassEnumerator(category, out->releaseAndGetAddressOf(), 0);
    // An empty category gives S_FALSE and a null enumerator, which becomes S_OK here. Users of the
    // enumerator therefore have to check it for null themselves.
    return FAILED(hr) ? hr : S_OK;
}

}  // namespace

namespace {

// Adds filter under name and connects it; one that does not connect leaves the graph again.
template <class Connect>
HRESULT addAndConnect(IGraphBuilder* graph, IBaseFilter* filter, const wchar_t* name, Connect connect) {
    // The filter has to join the graph first, since pins can be connected only between filters of
    // the same graph.
    HRESULT hr = graph->AddFilter(filter, name);
    if (FAILED(hr)) return hr;
    // Removing the filter also breaks links it had already made, which frees the upstream pin for
    // the next candidate.
    if (FAILED(hr = connect(filter))) graph->RemoveFilter(filter);
    return hr;
}

// The first filter of the monikers, in order, that binds, joins the graph and connects.
template <class Connect>
HRESULT firstConnecting(IGraphBuilder* graph, IEnumMoniker* monikers, const wchar_t* name, Connect connect,
                        kivo::com::ComPtr<IBaseFilter>* out) {
    kivo::com::ComPtr<IMoniker> moniker;
    while (monikers->Next(1, &moniker, nullptr) == S_OK) {
        kivo::com::ComPtr<IBaseFilter> filter;
        // A device that is registered but cannot be created is skipped and does not end the
        // search.
        if (FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, (void**)(&filter))) || !filter)
            continue;
        // connect covers the whole rest of the chain, so a candidate wins only if everything
        // behind it works as well. out is written only on success.
        if (SUCCEEDED(addAndConnect(graph, filter.get(), name, connect))) {
            *out = filter;
            return S_OK;
        }
    }
    return E_FAIL;
}

}  // namespace

HRESULT CCaptureGraphBuilder::GetEncoderEnumerator(Ptr<IEnumMoniker>* out) {
    return categoryEnumerator(KSCATEGORY_ENCODER, out);
}

HRESULT CCaptureGraphBuilder::GetMultiplexerEnumerator(Ptr<IEnumMoniker>* out) {
    return categoryEnumerator(KSCATEGORY_MULTIPLEXER, out);
}

HRESULT CCaptureGraphBuilder::GetMatchingFilters(Ptr<IPin>, const REGPINMEDIUM& medium,
                                                 Ptr<IEnumMoniker>* out) {
    Ptr<IFilterMapper2> mapper;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                  (void**)(&mapper));
    if (FAILED(hr)) return hr;
    // Asks for filters with at least one input of this medium and at least one output, at any
    // merit and with no demand on media types. The pin argument of the method is not used.
    return mapper->EnumMatchingFilters(out->releaseAndGetAddressOf(), 0, FALSE, 0, TRUE, 0, nullptr, &medium,
                                       nullptr, FALSE, TRUE, 0, nullptr, nullptr, nullptr);
}

// Returns the first filter with a matching input but does not add it to a graph; the callers do
// that. It reads on from the enumerator's current place without resetting it, so an enumerator
// already used up finds nothing.
HRESULT CCaptureGraphBuilder::FindFilterByMedium(Ptr<IEnumMoniker> monikers, REGPINMEDIUM medium,
                                                 Ptr<IBaseFilter>* out) {
    if (isNoMedium(medium) || !monikers) return E_INVALIDARG;
    Ptr<IMoniker> moniker;
    while (monikers->Next(1, &moniker, nullptr) == S_OK) {
        Ptr<IBaseFilter> filter;
        if (FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, (void**)(&filter))) || !filter)
            continue;
        Ptr<IPin> pin;
        if (SUCCEEDED(FindVideoPinByMedium(filter, medium, PINDIR_INPUT, &pin))) {
            *out = filter;
            return S_OK;
        }
    }
    return E_FAIL;
}

// Tries every output of the upstream filter against the inputs downstream and succeeds if at least
// one pair connects. An encoder with separate video and audio outputs can thus have both joined in
// one call.
HRESULT CCaptureGraphBuilder::ConnectFilterToFilter(Ptr<IBaseFilter> upstream, Ptr<IBaseFilter> downstream) {
    if (!upstream || !downstream || !m_pFilterGraph) return E_INVALIDARG;
    Ptr<IEnumPins> outs;
    HRESULT hr = upstream->EnumPins(&outs);
    if (FAILED(hr)) return hr;
    bool connected = false;
    Ptr<IPin> out;
    while (outs && outs->Next(1, &out, nullptr) == S_OK) {
        PIN_DIRECTION d;
        if (FAILED(out->QueryDirection(&d)) || d != PINDIR_OUTPUT) continue;
        Ptr<IEnumPins> ins;
        if (FAILED(hr = downstream->EnumPins(&ins))) return hr;
        Ptr<IPin> in;
        while (ins && ins->Next(1, &in, nullptr) == S_OK) {
            if (FAILED(in->QueryDirection(&d)) || d != PINDIR_INPUT) continue;
            // An input that is already taken simply refuses, and the next one is tried.
            if (SUCCEEDED(m_pFilterGraph->ConnectDirect(out.get(), in.get(), nullptr))) {
                connected = true;
                // An output feeds one input, so the search moves on to the next output.
                break;
            }
        }
    }
    return connected ? S_OK : E_FAIL;
}

HRESULT CCaptureGraphBuilder::ConnectPinToFilter(Ptr<IPin> pin, Ptr<IBaseFilter> filter) {
    if (!pin || !filter || !m_pFilterGraph) return E_INVALIDARG;
    PIN_DIRECTION d;
    if (FAILED(pin->QueryDirection(&d)) || d != PINDIR_OUTPUT) return E_FAIL;
    Ptr<IEnumPins> ins;
    HRESULT hr = filter->EnumPins(&ins);
    if (FAILED(hr)) return hr;
    Ptr<IPin> in;
    while (ins && ins->Next(1, &in, nullptr) == S_OK) {
        if (FAILED(in->QueryDirection(&d)) || d != PINDIR_INPUT) continue;
        if (SUCCEEDED(m_pFilterGraph->ConnectDirect(pin.get(), in.get(), nullptr))) return S_OK;
    }
    // When no input accepts the pin, the filter is also taken out of the graph, so it must be
    // added again before another attempt.
    m_pFilterGraph->RemoveFilter(filter.get());
    return E_FAIL;
}

// A multiplexer counts only if both links hold, encoder to multiplexer and multiplexer to
// m_pMpeg2Sink. One that fails the second link is removed, which frees the encoder's outputs for
// the next candidate.
HRESULT CCaptureGraphBuilder::ConnectMultiplexer(Ptr<IBaseFilter> encoder, Ptr<IEnumMoniker> monikers) {
    if (!encoder || !monikers) return E_INVALIDARG;
    return firstConnecting(
        m_pFilterGraph.get(), monikers.get(), nullptr,
        [&](IBaseFilter* mux) {
            HRESULT hr = ConnectFilterToFilter(encoder, Ptr<IBaseFilter>(mux));
            return FAILED(hr) ? hr : ConnectFilterToFilter(Ptr<IBaseFilter>(mux), m_pMpeg2Sink);
        },
        &m_pMultiplexer);
}

HRESULT CCaptureGraphBuilder::ConnectEncoderOutput(Ptr<IBaseFilter> encoder, const REGPINMEDIUM& medium) {
    // The direct way comes first, because an encoder that already delivers a stream the sink
    // accepts needs no multiplexer. In that case m_pMultiplexer is not set here.
    if (SUCCEEDED(ConnectFilterToFilter(encoder, m_pMpeg2Sink))) return S_OK;
    Ptr<IEnumMoniker> monikers;
    HRESULT hr = GetMultiplexerEnumerator(&monikers);
    if (FAILED(hr)) return hr;
    if (SUCCEEDED(ConnectMultiplexer(encoder, monikers))) return S_OK;
    // The medium only selects the error code: E_NOTIMPL after a search by medium, E_FAIL when
    // kNoMedium was passed.
    return medium.clsMedium != GUID_NULL ? E_NOTIMPL : E_FAIL;
}

// Tries the encoders of the category in turn. Each one is tested through to the sink, so an
// encoder that accepts the pin but leads nowhere is dropped and the next gets its chance.
HRESULT CCaptureGraphBuilder::AddVideoEncoderFromCategory(Ptr<IPin> pin, Ptr<IEnumMoniker> monikers) {
    if (!pin || !monikers) return E_INVALIDARG;
    return firstConnecting(
        m_pFilterGraph.get(), monikers.get(), L"Encoder",
        [&](IBaseFilter* encoder) {
            HRESULT hr = ConnectPinToFilter(pin, Ptr<IBaseFilter>(encoder));
            return FAILED(hr) ? hr : ConnectEncoderOutput(Ptr<IBaseFilter>(encoder), kNoMedium);
        },
        &m_pVideoEncoder);
}

HRESULT CCaptureGraphBuilder::AddVideoEncoderByMedium(Ptr<IPin> pin, const REGPINMEDIUM& medium,
                                                      Ptr<IEnumMoniker> monikers) {
    Ptr<IBaseFilter> encoder;
    HRESULT hr = FindFilterByMedium(monikers, medium, &encoder);
    if (FAILED(hr)) return hr;
    hr = addAndConnect(m_pFilterGraph.get(), encoder.get(), L"Encoder", [&](IBaseFilter* e) {
        HRESULT r = ConnectPinToFilter(pin, Ptr<IBaseFilter>(e));
        return FAILED(r) ? r : ConnectEncoderOutput(Ptr<IBaseFilter>(e), medium);
    });
    // Stored only once the whole path to the sink is connected, so a failed attempt leaves the
    // member as it was.
    if (SUCCEEDED(hr)) m_pVideoEncoder = encoder;
    return hr;
}

// Goes from the narrow search to the wide one. A pin without a telling medium tries every encoder
// in the category; otherwise the medium is matched among the encoders and then among all
// registered filters.
HRESULT CCaptureGraphBuilder::AddVideoEncoder(Ptr<IPin> pin) {
    if (!pin) return E_INVALIDARG;
    REGPINMEDIUM medium{};
    HRESULT hr = GetPinMedium(pin, &medium);
    if (FAILED(hr)) return hr;
    Ptr<IEnumMoniker> monikers;
    if (FAILED(hr = GetEncoderEnumerator(&monikers))) return hr;
    if (isNoMedium(medium)) return AddVideoEncoderFromCategory(pin, monikers);
    if (SUCCEEDED(AddVideoEncoderByMedium(pin, medium, monikers))) return S_OK;
    Ptr<IEnumMoniker> matching;
    if (FAILED(hr = GetMatchingFilters(pin, medium, &matching))) return hr;
    return AddVideoEncoderByMedium(pin, medium, matching);
}

HRESULT CCaptureGraphBuilder::tryAudioEncoders(Ptr<IPin> pin, Ptr<IBaseFilter> downstream,
                                               Ptr<IEnumMoniker> monikers, bool byMedium,
                                               const REGPINMEDIUM& medium) {
    // One that connects to the pin but not downstream is taken out before the next try on the same pin.
    auto connect = [&](IBaseFilter* encoder) {
        HRESULT hr = ConnectPinToFilter(pin, Ptr<IBaseFilter>(encoder));
        return FAILED(hr) ? hr : ConnectFilterToFilter(Ptr<IBaseFilter>(encoder), downstream);
    };
    // Local only: after success the graph keeps the audio encoder alive, and no member refers to
    // it, unlike m_pVideoEncoder.
    Ptr<IBaseFilter> encoder;
    if (byMedium) {
        HRESULT hr = FindFilterByMedium(monikers, medium, &encoder);
        return FAILED(hr) ? hr
                          : addAndConnect(m_pFilterGraph.get(), encoder.get(), L"Audio Encoder", connect);
    }
    // Null for an empty category. The search by medium makes the same check inside
    // FindFilterByMedium.
    if (!monikers) return E_FAIL;
    return firstConnecting(m_pFilterGraph.get(), monikers.get(), L"Audio Encoder", connect, &encoder);
}

// Follows the same order of searches as AddVideoEncoder, but ends at the given downstream filter
// and leaves the sink alone.
HRESULT CCaptureGraphBuilder::AddAudioEncoder(Ptr<IPin> pin, Ptr<IBaseFilter> downstream) {
    if (!pin || !downstream) return E_INVALIDARG;
    REGPINMEDIUM medium{};
    HRESULT hr = GetPinMedium(pin, &medium);
    if (FAILED(hr)) return hr;
    Ptr<IEnumMoniker> monikers;
    if (FAILED(hr = GetEncoderEnumerator(&monikers))) return hr;
    if (isNoMedium(medium)) return tryAudioEncoders(pin, downstream, monikers, false, medium);
    if (SUCCEEDED(tryAudioEncoders(pin, downstream, monikers, true, medium))) return S_OK;
    Ptr<IEnumMoniker> matching;
    if (FAILED(hr = GetMatchingFilters(pin, medium, &matching))) return hr;
    return SUCCEEDED(tryAudioEncoders(pin, downstream, matching, true, medium)) ? S_OK : E_FAIL;
}

// Makes sure of the graph and the sink, then takes one of two ways: a capture pin that already
// delivers MPEG-2 goes straight to the sink, and any other video pin goes through an encoder.
// Audio is attempted only on the encoder way, after video is connected.
HRESULT CCaptureGraphBuilder::BuildMpeg2Chain(Ptr<IBaseFilter> capture) {
    if (!capture) return E_FAIL;
    HRESULT hr = ensureGraph();
    if (FAILED(hr)) return hr;
    // A sink that is already set is used as it is; a demultiplexer is created only when there is
    // none.
    if (!m_pMpeg2Sink) {
        if (FAILED(hr = CoCreateInstance(CLSID_MPEG2Demultiplexer, nullptr, CLSCTX_ALL, IID_IBaseFilter,
                                         (void**)(&m_pMpeg2Sink))))
            return hr;
        if (FAILED(hr = m_pFilterGraph->AddFilter(m_pMpeg2Sink.get(), L"MPEG2 Demux"))) {
            // Cleared so that a set member keeps meaning a sink that is in the graph.
            m_pMpeg2Sink.reset();
            return hr;
        }
    }
    // A failed chain takes the demultiplexer out and forgets it, so the next try adds a fresh one.
    auto dropSink = [this] {
        m_pFilterGraph->RemoveFilter(m_pMpeg2Sink.get());
        m_pMpeg2Sink.reset();
    };
    Ptr<IPin> pin;
    if (SUCCEEDED(FindMpeg2Pin(capture, &pin))) {
        if (FAILED(ConnectPinToFilter(pin, m_pMpeg2Sink))) {
            dropSink();
            return E_FAIL;
        }
        return S_OK;
    }
    // The second call runs only if a video pin was found, and hr holds the error of whichever step
    // failed.
    if (FAILED(hr = FindVideoPin(capture, &pin)) || FAILED(hr = AddVideoEncoder(pin))) {
        dropSink();
        return hr;
    }
    Ptr<IPin> audio;
    // A capture filter without an audio pin is a normal case and gives a chain with video only.
    if (FAILED(FindAudioPin(capture, &audio))) return S_OK;
    if (SUCCEEDED(ConnectPinToFilter(audio, m_pVideoEncoder))) return S_OK;
    AddAudioEncoder(audio, m_pMultiplexer);
    return S_OK;
}

namespace {

// A demultiplexer output of that type and name, its stream id mapped to it as elementary stream.
HRESULT createMappedPin(IMpeg2Demultiplexer* demux, CMediaType& mt, const wchar_t* name, DWORD streamId) {
    kivo::com::ComPtr<IPin> pin;
    // CreateOutputPin takes a writable string, so the literal is copied first.
    std::wstring pinName = name;
    HRESULT hr = demux->CreateOutputPin(&mt, pinName.data(), &pin);
    if (FAILED(hr)) return hr;
    kivo::com::ComPtr<IMPEG2StreamIdMap> map;
    if (FAILED(hr = pin->QueryInterface(IID_IMPEG2StreamIdMap, (void**)(&map)))) return hr;
    // Without a mapping the new pin would receive no data. The two zeros mean no substream filter
    // and no offset into the payload.
    return map->MapStreamId(streamId, MPEG2_PROGRAM_ELEMENTARY_STREAM, 0, 0);
}

}  // namespace

HRESULT CCaptureGraphBuilder::CreateMpegVideoPin(Ptr<IMpeg2Demultiplexer> demux) {
    CMediaType mt;
    MakeMpegVideoType(&mt);
    // m_videoStreamId must hold the id used in the program stream before this runs, since the
    // mapping is made once, here.
    return createMappedPin(demux.get(), mt, L"MpegVideo", m_videoStreamId);
}

HRESULT CCaptureGraphBuilder::CreateMpegAudioPin(Ptr<IMpeg2Demultiplexer> demux) {
    CMediaType mt;
    MakeMpegAudioType(&mt);
    return createMappedPin(demux.get(), mt, L"MpegAudio", m_audioStreamId);
}

// A filter that is no MPEG-2 demultiplexer fails at the interface query. The video pin comes
// first, and the audio pin is made only if that succeeded; if audio then fails, the video pin
// stays.
HRESULT CCaptureGraphBuilder::ConfigureMpeg2Demux(Ptr<IBaseFilter> demux) {
    if (!demux) return E_INVALIDARG;
    Ptr<IMpeg2Demultiplexer> d;
    HRESULT hr = demux->QueryInterface(IID_IMpeg2Demultiplexer, (void**)(&d));
    if (FAILED(hr)) return hr;
    if (FAILED(hr = CreateMpegVideoPin(d))) return hr;
    return CreateMpegAudioPin(d);
}
