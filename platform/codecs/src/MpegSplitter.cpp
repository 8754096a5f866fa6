// The program-stream splitter: the container library reads the stream on a thread of its own and each
// elementary packet goes out on the video or audio pin with its presentation time.
#include "MpegSplitter.h"

#include <algorithm>
#include <cstring>

#include "codecs/CodecGuids.h"
#include "dshow/base/allocator.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace kivo::codecs {

namespace {
const char* const kWho = "MpegSplitter";
constexpr int kIoBuffer = 32768;
// The streaming open already knows the stream's types from the connection: it reads only as much as
// shows each promised stream once. A live reader hands out bytes at the rate they arrive, and the
// library's full probe (five seconds of stream) would be a five-second wait before the first packet.
constexpr int64_t kBriefProbeBytes = 256 * 1024;
constexpr int64_t kBriefProbeTime = AV_TIME_BASE / 2;
// Samples each output queue holds behind the one its peer has in hand: enough for the sound that comes
// ahead of a picture in the stream while the sound's renderer waits for its time, and few enough that
// the reader runs ahead of what plays by no more than it did when one thread delivered both (a live
// reader moved back stays behind where it was).
constexpr size_t kQueued = 2;

int readCallback(void* opaque, uint8_t* buf, int size) {
    return static_cast<MpegSplitter*>(opaque)->readBytes(buf, size);
}
int64_t seekCallback(void* opaque, int64_t offset, int whence) {
    return static_cast<MpegSplitter*>(opaque)->seekBytes(offset, whence);
}

CMediaType defaultVideoType() {
    CodedVideo v;
    v.codec = AV_CODEC_ID_MPEG2VIDEO;
    v.width = 720;
    v.height = 576;
    v.frameTime = 400000;
    v.bitRate = 6000000;
    return makeMpegVideoType(v);
}

CMediaType defaultAudioType() {
    CodedAudio a;
    a.codec = AV_CODEC_ID_MP2;
    a.sampleRate = 48000;
    a.channels = 2;
    a.bitRate = 224000;
    return makeMpegAudioType(a);
}
}  // namespace

SplitterInputPin::SplitterInputPin(MpegSplitter* owner)
    : BasePin(owner, L"Input", PINDIR_INPUT), owner_(owner) {}

HRESULT SplitterInputPin::checkMediaType(const CMediaType* pmt) {
    return owner_->checkStreamType(pmt);
}

HRESULT SplitterInputPin::checkConnect(IPin* pin) {
    HRESULT hr = BasePin::checkConnect(pin);
    if (FAILED(hr)) return hr;
    com::ComPtr<IAsyncReader> r;
    return SUCCEEDED(pin->QueryInterface(&r)) && r ? S_OK : VFW_E_NO_TRANSPORT;
}

HRESULT SplitterInputPin::completeConnect(IPin* pin) {
    com::ComPtr<IAsyncReader> r;
    if (FAILED(pin->QueryInterface(&r)) || !r) return VFW_E_NO_TRANSPORT;
    owner_->readerConnected(r.get());
    return S_OK;
}

HRESULT SplitterInputPin::breakConnect() {
    owner_->readerConnected(nullptr);
    return S_OK;
}

MpegSplitter::MpegSplitter(const CLSID& clsid) : CodecFilter(clsid), classId_(clsid) {
    input_ = std::make_unique<SplitterInputPin>(this);
    addOutput(L"Video");
    addOutput(L"Audio");
    for (int i = 0; i < 2; ++i) {
        queues_[i] = std::make_unique<dshow::OutputQueue>(outputPin(i), kQueued);
        outputPin(i)->deliverThrough(queues_[i].get());
    }
    videoType_ = defaultVideoType();
    audioType_ = defaultAudioType();
}

MpegSplitter::~MpegSplitter() {
    stopThread();
}

HRESULT MpegSplitter::queryOutputInterface(int, REFIID riid, void** ppv) {
    if (riid != IID_IMediaSeeking) return E_NOINTERFACE;
    *ppv = static_cast<IMediaSeeking*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP MpegSplitter::GetCapabilities(DWORD* p) {
    if (!p) return E_POINTER;
    *p = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
         AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
    return S_OK;
}
STDMETHODIMP MpegSplitter::CheckCapabilities(DWORD* p) {
    if (!p) return E_POINTER;
    DWORD mine = 0;
    GetCapabilities(&mine);
    DWORD asked = *p;
    *p &= mine;
    return *p == asked ? S_OK : *p ? S_FALSE : E_FAIL;
}
STDMETHODIMP MpegSplitter::IsFormatSupported(const GUID* p) {
    if (!p) return E_POINTER;
    return *p == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}
STDMETHODIMP MpegSplitter::QueryPreferredFormat(GUID* p) {
    if (!p) return E_POINTER;
    *p = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}
STDMETHODIMP MpegSplitter::GetTimeFormat(GUID* p) {
    return QueryPreferredFormat(p);
}
STDMETHODIMP MpegSplitter::IsUsingTimeFormat(const GUID* p) {
    return IsFormatSupported(p);
}
STDMETHODIMP MpegSplitter::SetTimeFormat(const GUID* p) {
    if (!p) return E_POINTER;
    return *p == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}
STDMETHODIMP MpegSplitter::GetDuration(LONGLONG* p) {
    if (!p) return E_POINTER;
    *p = duration_;
    return S_OK;
}
STDMETHODIMP MpegSplitter::GetStopPosition(LONGLONG* p) {
    if (!p) return E_POINTER;
    *p = stopAt_ ? stopAt_.load() : duration_.load();
    return S_OK;
}
STDMETHODIMP MpegSplitter::GetCurrentPosition(LONGLONG* p) {
    if (!p) return E_POINTER;
    LONGLONG pending = seekTo_;
    *p = pending >= 0 ? pending : position_.load();
    return S_OK;
}
STDMETHODIMP MpegSplitter::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                             const GUID* sourceFormat) {
    if (!target) return E_POINTER;
    bool okT = !targetFormat || *targetFormat == TIME_FORMAT_MEDIA_TIME;
    bool okS = !sourceFormat || *sourceFormat == TIME_FORMAT_MEDIA_TIME;
    if (!okT || !okS) return E_INVALIDARG;
    *target = source;
    return S_OK;
}
STDMETHODIMP MpegSplitter::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                        DWORD stopFlags) {
    DWORD how = currentFlags & AM_SEEKING_PositioningBitsMask;
    if (how != AM_SEEKING_NoPositioning) {
        if (!current) return E_POINTER;
        LONGLONG base = how == AM_SEEKING_AbsolutePositioning ? 0 : position_.load();
        LONGLONG to = std::clamp<LONGLONG>(base + *current, 0, std::max<LONGLONG>(duration_, 0));
        std::lock_guard<std::mutex> g(seekLock_);
        seekTo_ = to;
        // Downstream lets go now of what it holds from before the seek: the graph restarts its stream
        // time at once, and a renderer would wait for each old sample as long as it lay from the start.
        if (running_ && !flushBegun_) {
            flushBegun_ = true;
            beginFlushAll();
        }
        if (currentFlags & AM_SEEKING_ReturnTime) *current = to;
    }
    if ((stopFlags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_AbsolutePositioning) {
        if (!stop) return E_POINTER;
        stopAt_ = *stop >= duration_ ? 0 : std::max<LONGLONG>(*stop, 0);
    }
    return S_OK;
}
STDMETHODIMP MpegSplitter::GetPositions(LONGLONG* current, LONGLONG* stop) {
    if (current) GetCurrentPosition(current);
    if (stop) GetStopPosition(stop);
    return S_OK;
}
STDMETHODIMP MpegSplitter::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
    if (earliest) *earliest = 0;
    if (latest) *latest = duration_;
    return S_OK;
}
STDMETHODIMP MpegSplitter::SetRate(double rate) {
    return rate == 1.0 ? S_OK : E_NOTIMPL;
}
STDMETHODIMP MpegSplitter::GetRate(double* rate) {
    if (!rate) return E_POINTER;
    *rate = 1.0;
    return S_OK;
}
STDMETHODIMP MpegSplitter::GetPreroll(LONGLONG* p) {
    if (!p) return E_POINTER;
    *p = 0;
    return S_OK;
}

dshow::BasePin* MpegSplitter::pin(int index) {
    if (index == 0) return input_.get();
    if (index > 0 && index <= outputCount()) return outputPin(index - 1);
    return nullptr;
}

HRESULT MpegSplitter::checkInputType(int, const CMediaType* pmt) {
    return checkStreamType(pmt);
}

HRESULT MpegSplitter::checkStreamType(const CMediaType* pmt) {
    if (pmt->majortype != MEDIATYPE_Stream) return VFW_E_TYPE_NOT_ACCEPTED;
    const GUID& s = pmt->subtype;
    // The sound-file parsers take their files only.
    if (classId_ == CLSID_WAVEParser) return s == MEDIASUBTYPE_WAVE ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    if (classId_ == CLSID_MPEG1Splitter) return s == MEDIASUBTYPE_MPEG1Audio ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    bool ok = s == MEDIASUBTYPE_MPEG1System || s == MEDIASUBTYPE_MPEG2_PROGRAM ||
              s == MEDIASUBTYPE_MPEG1VideoCD || s == GUID_NULL;
    return ok ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT MpegSplitter::checkOutputType(int output, const CMediaType* pmt) {
    const CMediaType& mine = output == 0 ? videoType_ : audioType_;
    return pmt->majortype == mine.majortype && pmt->subtype == mine.subtype ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT MpegSplitter::getOutputType(int output, int position, CMediaType* pmt) {
    if (position > 0 || !reader_ || (output == 0 && !haveVideo_) || (output == 1 && !haveAudio_))
        return VFW_S_NO_MORE_ITEMS;
    *pmt = output == 0 ? videoType_ : audioType_;
    return S_OK;
}

void MpegSplitter::outputBuffers(int output, LONG* count, LONG* size) {
    *count = output == 0 ? 16 : 32;
    *size = output == 0 ? 256 * 1024 : 16 * 1024;
}

void MpegSplitter::readerConnected(IAsyncReader* reader) {
    reader_ = reader;
    container_ = classId_ == CLSID_WAVEParser ? "wav" : classId_ == CLSID_MPEG1Splitter ? "mp3" : "mpeg";
    haveVideo_ = haveAudio_ = true;
    probedBitRate_ = 0;
    videoType_ = defaultVideoType();
    audioType_ = defaultAudioType();
    if (reader_) probeTypes();
}

int MpegSplitter::readBytes(uint8_t* buf, int size) {
    if (seekReads_ == 0) return AVERROR_EXIT;
    if (seekReads_ > 0) --seekReads_;
    if (aligned_) return readAligned(buf, size);
    if (!reader_ || stop_) return AVERROR_EXIT;
    LONGLONG total = 0, available = 0;
    reader_->Length(&total, &available);
    if (readPos_ >= total) return AVERROR_EOF;
    LONG n = static_cast<LONG>(std::min<LONGLONG>(size, total - readPos_));
    HRESULT hr = reader_->SyncRead(readPos_, n, buf);
    if (FAILED(hr)) return AVERROR(EIO);
    readPos_ += n;
    return n;
}

bool MpegSplitter::takeBlockAllocator() {
    com::ComPtr<IMemAllocator> mine = com::makeObject<dshow::MemAllocator>();
    ALLOCATOR_PROPERTIES want{1, kIoBuffer * 2, 1, 0}, got{};
    com::ComPtr<IMemAllocator> actual;
    if (FAILED(reader_->RequestAllocator(mine.get(), &want, actual.getAddressOf())) || !actual) return false;
    if (FAILED(actual->GetProperties(&got)) || FAILED(actual->Commit())) return false;
    align_ = std::max<LONG>(got.cbAlign, 1);
    blocks_ = actual;
    return true;
}

void MpegSplitter::dropBlocks() {
    if (blocks_) blocks_->Decommit();
    blocks_.reset();
    block_.clear();
    blockStart_ = -1;
    discontinuity_ = true;
    aligned_ = false;
}

int MpegSplitter::readAligned(uint8_t* buf, int size) {
    if (!reader_ || stop_) return AVERROR_EXIT;
    LONGLONG total = 0, available = 0;
    reader_->Length(&total, &available);
    if (readPos_ >= total) return AVERROR_EOF;
    const int64_t held = static_cast<int64_t>(block_.size());
    if (blockStart_ < 0 || readPos_ < blockStart_ || readPos_ >= blockStart_ + held) {
        if (!blocks_ && !takeBlockAllocator()) return AVERROR(EIO);
        com::ComPtr<IMediaSample> sample;
        if (FAILED(blocks_->GetBuffer(sample.getAddressOf(), nullptr, nullptr, 0)) || !sample)
            return AVERROR(EIO);
        const LONGLONG start = readPos_ - readPos_ % align_;
        const LONGLONG end = std::min<LONGLONG>(start + sample->GetSize(), total);
        // The aligned read fills whole samples: the stream's last piece is read as it is.
        if (end - start < sample->GetSize()) {
            block_.resize(static_cast<size_t>(end - start));
            if (FAILED(reader_->SyncRead(start, static_cast<LONG>(end - start), block_.data())))
                return AVERROR(EIO);
            blockStart_ = start;
            return readAligned(buf, size);
        }
        REFERENCE_TIME a = start * kUnits, b = end * kUnits;
        sample->SetTime(&a, &b);
        // After a jump the reader re-bases its position (a live ring maps it to its seek block).
        if (discontinuity_) sample->SetDiscontinuity(TRUE);
        discontinuity_ = false;
        if (reader_->SyncReadAligned(sample.get()) != S_OK) return stop_ ? AVERROR_EXIT : AVERROR(EIO);
        BYTE* data = nullptr;
        sample->GetPointer(&data);
        const LONG got = sample->GetActualDataLength();
        if (!data || got <= readPos_ - start) return AVERROR_EOF;
        block_.assign(data, data + got);
        blockStart_ = start;
    }
    const int64_t at = readPos_ - blockStart_;
    const int n = static_cast<int>(std::min<int64_t>(size, static_cast<int64_t>(block_.size()) - at));
    std::memcpy(buf, block_.data() + at, static_cast<size_t>(n));
    readPos_ += n;
    return n;
}

int64_t MpegSplitter::seekBytes(int64_t offset, int whence) {
    if (!reader_) return -1;
    LONGLONG total = 0, available = 0;
    reader_->Length(&total, &available);
    if (whence == AVSEEK_SIZE) return total;
    whence &= ~AVSEEK_FORCE;
    int64_t pos = whence == SEEK_SET ? offset : whence == SEEK_CUR ? readPos_ + offset : total + offset;
    if (pos < 0) return -1;
    // A jump out of the held block is a discontinuity for the reader; inside it the block serves.
    if (aligned_ &&
        (blockStart_ < 0 || pos < blockStart_ || pos >= blockStart_ + static_cast<int64_t>(block_.size())))
        discontinuity_ = true;
    readPos_ = pos;
    return pos;
}

bool MpegSplitter::openContainer(AVFormatContext** fmt, AVIOContext** io, bool briefly) {
    readPos_ = 0;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBuffer));
    if (!buffer) return false;
    *io = avio_alloc_context(buffer, kIoBuffer, 0, this, readCallback, nullptr, seekCallback);
    if (!*io) {
        av_free(buffer);
        return false;
    }
    *fmt = avformat_alloc_context();
    if (!*fmt) return false;
    (*fmt)->pb = *io;
    (*fmt)->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (briefly) {
        (*fmt)->probesize = kBriefProbeBytes;
        (*fmt)->max_analyze_duration = kBriefProbeTime;
    }
    const AVInputFormat* ps = av_find_input_format(container_);
    if (avformat_open_input(fmt, nullptr, ps, nullptr) < 0) return false;  // frees *fmt on failure
    avformat_find_stream_info(*fmt, nullptr);
    return true;
}

static void closeContainer(AVFormatContext** fmt, AVIOContext** io) {
    if (*fmt) avformat_close_input(fmt);
    if (*io) {
        av_freep(&(*io)->buffer);
        avio_context_free(io);
    }
}

bool MpegSplitter::showsPromisedStreams(AVFormatContext* fmt) const {
    if (fmt->start_time == AV_NOPTS_VALUE) return false;
    bool video = false, audio = false;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVCodecParameters* c = fmt->streams[i]->codecpar;
        video = video || (c->codec_type == AVMEDIA_TYPE_VIDEO && c->width > 0 &&
                          fmt->streams[i]->start_time != AV_NOPTS_VALUE);
        audio = audio || (c->codec_type == AVMEDIA_TYPE_AUDIO && c->sample_rate > 0 &&
                          fmt->streams[i]->start_time != AV_NOPTS_VALUE);
    }
    return (video || !haveVideo_) && (audio || !haveAudio_);
}

void MpegSplitter::probeTypes() {
    AVFormatContext* fmt = nullptr;
    AVIOContext* io = nullptr;
    if (openContainer(&fmt, &io, false)) {
        int v = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        int a = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        haveVideo_ = v >= 0;
        haveAudio_ = a >= 0;
        probedBitRate_ = fmt->bit_rate;
        if (fmt->duration > 0)
            duration_ = av_rescale_q(fmt->duration, AV_TIME_BASE_Q, {1, static_cast<int>(kUnits)});
        if (haveVideo_) {
            AVStream* st = fmt->streams[v];
            CodedVideo cv;
            cv.codec = st->codecpar->codec_id == AV_CODEC_ID_MPEG1VIDEO ? AV_CODEC_ID_MPEG1VIDEO
                                                                        : AV_CODEC_ID_MPEG2VIDEO;
            cv.width = st->codecpar->width;
            cv.height = st->codecpar->height;
            AVRational r = st->avg_frame_rate.num ? st->avg_frame_rate : st->r_frame_rate;
            cv.frameTime = r.num ? av_rescale(kUnits, r.den, r.num) : 400000;
            cv.bitRate = static_cast<int>(st->codecpar->bit_rate);
            videoType_ = makeMpegVideoType(cv);
        }
        if (haveAudio_) {
            AVStream* st = fmt->streams[a];
            CodedAudio ca;
            ca.codec = st->codecpar->codec_id;
            ca.sampleRate = st->codecpar->sample_rate;
            ca.channels = st->codecpar->ch_layout.nb_channels;
            ca.bitRate = static_cast<int>(st->codecpar->bit_rate);
            audioType_ = ca.codec == AV_CODEC_ID_PCM_S16LE ? makePcmType(ca.sampleRate, ca.channels, 16)
                                                           : makeCodedAudioType(ca);
        }
    } else {
        codecTrace(kWho, "not a program stream");
        haveVideo_ = haveAudio_ = false;
    }
    closeContainer(&fmt, &io);
}

// Nothing is pushed into the splitter: it pulls.
HRESULT MpegSplitter::receiveSample(int, IMediaSample*) {
    return E_UNEXPECTED;
}
HRESULT MpegSplitter::inputEnded(int) {
    return S_OK;
}

HRESULT MpegSplitter::onPause() {
    for (int i = 0; i < outputCount(); ++i)
        if (outputPin(i)->isConnected()) queues_[i]->start();
    if (thread_.joinable() && running_) return S_OK;
    if (thread_.joinable()) thread_.join();  // the last run read to the end; a new one starts
    if (!reader_) return S_OK;
    stop_ = false;
    running_ = true;
    thread_ = std::thread([this] { streamingThread(); });
    return S_OK;
}

HRESULT MpegSplitter::onStop() {
    stopThread();
    return S_OK;
}

void MpegSplitter::stopThread() {
    stop_ = true;
    // The queues drop what they hold, and a streaming thread waiting for them to empty goes on to its end.
    for (auto& q : queues_) q->stop();
    if (thread_.joinable()) thread_.join();
}

void MpegSplitter::beginFlushAll() {
    for (int i = 0; i < outputCount(); ++i)
        if (outputPin(i)->isConnected()) queues_[i]->deliverBeginFlush();
}

void MpegSplitter::endFlushAll() {
    for (int i = 0; i < outputCount(); ++i)
        if (outputPin(i)->isConnected()) queues_[i]->deliverEndFlush();
}

void MpegSplitter::endOfStreamAll() {
    for (int i = 0; i < outputCount(); ++i)
        if (outputPin(i)->isConnected()) queues_[i]->deliverEndOfStream();
}

void MpegSplitter::streamingThread() {
    AVFormatContext* fmt = nullptr;
    AVIOContext* io = nullptr;
    dropBlocks();
    aligned_ = true;
    bool opened = openContainer(&fmt, &io, true);
    if (opened && !showsPromisedStreams(fmt)) {
        // Too little was read to see every stream the types promise, or where the stream starts: the
        // full probe, from the start again.
        codecTrace(kWho, "the brief probe missed a stream: probing in full");
        closeContainer(&fmt, &io);
        dropBlocks();
        aligned_ = true;
        opened = openContainer(&fmt, &io, false);
    }
    // The jump fallback of a seek goes by the stream's rate: the brief probe may not have summed it.
    if (opened && fmt->bit_rate <= 0) fmt->bit_rate = probedBitRate_;
    if (!opened) {
        closeContainer(&fmt, &io);
        dropBlocks();
        if (!stop_) endOfStreamAll();
        finishStreaming();
        return;
    }
    int video = -1, audio = -1;
    PacketPtr pkt(av_packet_alloc());
    int64_t zero = AV_NOPTS_VALUE;
    LONGLONG segment = 0;  // where the current segment starts in the stream
    bool ended[2] = {false, false};
    int errors = 0;
    AVRational units{1, static_cast<int>(kUnits)};
    int64_t origin =
        fmt->start_time != AV_NOPTS_VALUE ? av_rescale_q(fmt->start_time, AV_TIME_BASE_Q, units) : 0;
    while (!stop_ && pkt) {
        LONGLONG target = -1;
        {
            std::lock_guard<std::mutex> g(seekLock_);
            target = seekTo_.exchange(-1);
            if (target >= 0) {
                // A seek: downstream drops what it holds, the stream restarts at the picture before the
                // target.
                if (!flushBegun_) beginFlushAll();
                flushBegun_ = false;
                endFlushAll();
            }
        }
        if (target >= 0) {
            seekStream(fmt, av_rescale_q(origin + target, units, AV_TIME_BASE_Q),
                       av_rescale_q(target, units, AV_TIME_BASE_Q));
            for (int i = 0; i < outputCount(); ++i)
                if (outputPin(i)->isConnected()) queues_[i]->deliverNewSegment(target, MAX_TIME, 1.0);
            ended[0] = ended[1] = false;
            // The graph starts its stream time anew at a seek: the times go out from the new segment's
            // start, or the renderers would hold the pictures for as long as the target lies from 0.
            segment = target;
            zero = origin + target;
        }
        int rc = av_read_frame(fmt, pkt.get());
        if (rc == AVERROR_EOF || rc == AVERROR_EXIT || stop_) break;
        if (rc < 0) {
            if (++errors > 1000) break;  // damaged beyond resynchronising
            continue;
        }
        errors = 0;
        AVStream* st = fmt->streams[pkt->stream_index];
        AVMediaType kind = st->codecpar->codec_type;
        // The first stream of each kind goes out; the others are dropped.
        if (kind == AVMEDIA_TYPE_VIDEO && video < 0) video = pkt->stream_index;
        if (kind == AVMEDIA_TYPE_AUDIO && audio < 0) audio = pkt->stream_index;
        int out = pkt->stream_index == video ? 0 : pkt->stream_index == audio ? 1 : -1;
        if (out >= 0 && outputPin(out)->isConnected() && !ended[out]) {
            REFERENCE_TIME t = 0;
            REFERENCE_TIME* start = nullptr;
            if (pkt->pts != AV_NOPTS_VALUE) {
                int64_t pts = av_rescale_q(pkt->pts, st->time_base, units);
                if (zero == AV_NOPTS_VALUE)
                    zero = fmt->start_time != AV_NOPTS_VALUE
                               ? av_rescale_q(fmt->start_time, AV_TIME_BASE_Q, units)
                               : pts;
                t = pts - zero;
                start = &t;
                position_ = std::max<LONGLONG>(segment + t, 0);
                LONGLONG stopAt = stopAt_;
                if (stopAt > 0 && segment + t > stopAt) ended[out] = true;
            }
            if (!ended[out]) {
                HRESULT hr = outputPin(out)->deliverBytes(pkt->data, static_cast<size_t>(pkt->size), start,
                                                          nullptr, nullptr, pkt->flags & AV_PKT_FLAG_KEY);
                if (hr == S_OK) hr = queues_[out]->refused();
                if (hr != S_OK) ended[out] = true;  // downstream stopped taking this stream
            }
        }
        av_packet_unref(pkt.get());
        // A pending seek's flush also ends the deliveries: the seek starts them again.
        if ((ended[0] || !outputPin(0)->isConnected()) && (ended[1] || !outputPin(1)->isConnected()) &&
            seekTo_ < 0)
            break;
    }
    pkt.reset();
    closeContainer(&fmt, &io);
    dropBlocks();
    // The end goes out behind each stream's samples; streaming ends once downstream has taken them.
    if (!stop_) {
        endOfStreamAll();
        for (auto& q : queues_) q->waitUntilDelivered();
    }
    finishStreaming();
}

// A time seek with a bound on its reads. Every jump on a live time-shift source reads the block the
// source was moved to, so a search for a time beyond what was read so far would scan on through an
// endless stream; past the bound the seek is one jump by the stream's rate instead.
void MpegSplitter::seekStream(AVFormatContext* fmt, int64_t time, int64_t sinceStart) {
    constexpr int kSeekReads = 4096;
    seekReads_ = kSeekReads;
    const int rc = av_seek_frame(fmt, -1, time, AVSEEK_FLAG_BACKWARD);
    const bool overran = seekReads_ == 0;
    seekReads_ = -1;
    if (rc >= 0 && !overran) return;
    fmt->pb->error = 0;
    fmt->pb->eof_reached = 0;
    const int64_t bytesPerSecond = fmt->bit_rate > 0 ? fmt->bit_rate / 8 : 0;
    const int64_t at = bytesPerSecond > 0 ? av_rescale(sinceStart, bytesPerSecond, AV_TIME_BASE) : readPos_;
    blockStart_ = -1;  // a fresh read from the source, wherever it lands
    discontinuity_ = true;
    av_seek_frame(fmt, -1, at, AVSEEK_FLAG_BYTE);
}

void MpegSplitter::finishStreaming() {
    std::lock_guard<std::mutex> g(seekLock_);
    // A seek begun but not taken leaves no filter downstream flushing; the flush took the end with it, so
    // the end goes out again. The seek waits for the next start.
    if (flushBegun_) {
        endFlushAll();
        if (!stop_) endOfStreamAll();
    }
    flushBegun_ = false;
    running_ = false;
}

}  // namespace kivo::codecs
