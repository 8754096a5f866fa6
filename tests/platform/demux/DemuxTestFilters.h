// Test filters around the demultiplexer: a source the test pushes stream bytes through, a sink that
// records every sample, a small graph runner, and helpers for streams made by ffmpeg.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "dshow/base/filter.h"
#include "dshow/control.h"
#include "dshow/demux.h"
#include "kivotest/TestEnv.h"
#include "win/strings.h"
#include "win/clock.h"

namespace kivo::demuxtest {

using namespace kivo::dshow;
using com::ComPtr;

KIVO_DEFINE_GUID_TEXT(CLSID_TestPushSource, "{6B1F3D20-0C4E-4C55-9E61-3A7C2B9D0A11}");
KIVO_DEFINE_GUID_TEXT(CLSID_TestRecordSink, "{6B1F3D21-0C4E-4C55-9E61-3A7C2B9D0A11}");

class PushSource;

class PushPin final : public BaseOutputPin {
  public:
    PushPin(BaseFilter* f, const CMediaType& mt) : BaseOutputPin(f, L"Out"), mt_(mt) {}
    HRESULT checkMediaType(const CMediaType* pmt) override {
        return pmt->majortype == mt_.majortype && pmt->subtype == mt_.subtype ? S_OK
                                                                              : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT getMediaType(int position, CMediaType* pmt) override {
        if (position != 0) return VFW_S_NO_MORE_ITEMS;
        *pmt = mt_;
        return S_OK;
    }
    HRESULT decideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
        ALLOCATOR_PROPERTIES want{4, 64 * 1024, 1, 0};
        return alloc->SetProperties(&want, props);
    }

  private:
    CMediaType mt_;
};

// The test thread pushes bytes; each push goes out in samples of at most `chunk` bytes.
class PushSource final : public BaseFilter {
  public:
    explicit PushSource(const GUID& subtype)
        : BaseFilter(CLSID_TestPushSource), pin_(this, makeType(subtype)) {}
    int pinCount() override { return 1; }
    BasePin* pin(int i) override { return i == 0 ? &pin_ : nullptr; }
    PushPin* out() { return &pin_; }

    HRESULT push(const uint8_t* data, size_t n, size_t chunk = 64 * 1024) {
        for (size_t done = 0; done < n;) {
            ComPtr<IMediaSample> s;
            HRESULT hr = pin_.getDeliveryBuffer(&s, nullptr, nullptr, 0);
            if (FAILED(hr)) return hr;
            BYTE* p = nullptr;
            s->GetPointer(&p);
            size_t k = std::min({n - done, chunk, size_t(s->GetSize())});
            std::memcpy(p, data + done, k);
            s->SetActualDataLength(LONG(k));
            hr = pin_.deliver(s.get());
            if (FAILED(hr)) return hr;
            done += k;
        }
        return S_OK;
    }
    HRESULT push(const std::string& bytes, size_t chunk = 64 * 1024) {
        return push(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), chunk);
    }
    HRESULT endOfStream() { return pin_.deliverEndOfStream(); }

  private:
    static CMediaType makeType(const GUID& subtype) {
        CMediaType mt;
        mt.SetType(&MEDIATYPE_Stream);
        mt.SetSubtype(&subtype);
        return mt;
    }
    PushPin pin_;
};

struct Recorded {
    std::vector<uint8_t> data;
    bool timed = false;
    REFERENCE_TIME start = 0;
    bool sync = false;
    bool discontinuity = false;
    LONGLONG mediaStart = -1;
};

class RecordSink;

class RecordPin final : public BaseInputPin {
  public:
    RecordPin(BaseFilter* f, RecordSink* owner) : BaseInputPin(f, L"In"), owner_(owner) {}
    HRESULT checkMediaType(const CMediaType*) override { return S_OK; }
    HRESULT receive(IMediaSample* s) override;
    HRESULT onEndOfStream() override;

  private:
    RecordSink* owner_;
};

class RecordSink final : public BaseFilter {
  public:
    RecordSink() : BaseFilter(CLSID_TestRecordSink), pin_(this, this) {}
    int pinCount() override { return 1; }
    BasePin* pin(int i) override { return i == 0 ? &pin_ : nullptr; }
    RecordPin* in() { return &pin_; }

    std::vector<Recorded> samples() {
        std::lock_guard<std::mutex> g(m_);
        return samples_;
    }
    std::vector<uint8_t> bytes() {
        std::lock_guard<std::mutex> g(m_);
        std::vector<uint8_t> all;
        for (auto& r : samples_) all.insert(all.end(), r.data.begin(), r.data.end());
        return all;
    }
    bool ended() {
        std::lock_guard<std::mutex> g(m_);
        return ended_;
    }
    // The demultiplexer delivers from a thread per pin: a stop before the end of the stream has come
    // through would drop what is still queued.
    bool waitForEnd() {
        std::unique_lock<std::mutex> g(m_);
        return changed_.wait_for(g, std::chrono::seconds(60), [&] { return ended_; });
    }
    void add(Recorded r) {
        std::unique_lock<std::mutex> g(m_);
        samples_.push_back(std::move(r));
        changed_.notify_all();
        // A held sink keeps the sample, as a renderer waiting for its time does.
        changed_.wait(g, [&] { return !held_; });
    }
    void hold(bool on) {
        std::lock_guard<std::mutex> g(m_);
        held_ = on;
        changed_.notify_all();
    }
    // Waits (a minute at most) for `count` samples.
    bool waitForSamples(size_t count) {
        std::unique_lock<std::mutex> g(m_);
        return changed_.wait_for(g, std::chrono::seconds(60), [&] { return samples_.size() >= count; });
    }
    void end() {
        std::lock_guard<std::mutex> g(m_);
        ended_ = true;
        changed_.notify_all();
    }

  private:
    RecordPin pin_;
    std::mutex m_;
    std::condition_variable changed_;
    std::vector<Recorded> samples_;
    bool ended_ = false;
    bool held_ = false;
};

inline HRESULT RecordPin::receive(IMediaSample* s) {
    Recorded r;
    BYTE* p = nullptr;
    s->GetPointer(&p);
    r.data.assign(p, p + s->GetActualDataLength());
    REFERENCE_TIME a = 0, b = 0;
    HRESULT hr = s->GetTime(&a, &b);
    r.timed = SUCCEEDED(hr);
    r.start = a;
    r.sync = s->IsSyncPoint() == S_OK;
    r.discontinuity = s->IsDiscontinuity() == S_OK;
    LONGLONG ma = 0, mb = 0;
    if (SUCCEEDED(s->GetMediaTime(&ma, &mb))) r.mediaStart = ma;
    owner_->add(std::move(r));
    return S_OK;
}
inline HRESULT RecordPin::onEndOfStream() {
    owner_->end();
    return S_OK;
}

template <class T, class... A>
ComPtr<T> make(A&&... a) {
    return com::makeObject<T>(std::forward<A>(a)...);
}

// A COM apartment for the test's thread.
struct ComScope {
    ComScope() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComScope() { CoUninitialize(); }
};

inline std::string readAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Runs ffmpeg with the given arguments into `out`; fails the test when it does not work.
inline bool ffmpeg(const std::string& args, const std::string& out) {
    std::string cmd = "ffmpeg -hide_banner -loglevel error -y " + args + " '" + out + "' 2>&1";
    std::string log;
    int rc = test::runCommand(cmd, &log);
    EXPECT_EQ(rc, 0) << cmd << "\n" << log;
    return rc == 0;
}

// Makes a two-second stream of MPEG-2 video and MP2 audio: transport (video PID 0x100, audio 0x101,
// service 0x101 with names) or program.
inline std::string makeStream(bool transport, const std::string& dir, const std::string& extra = "") {
    std::string out = dir + (transport ? "/av.ts" : "/av.mpg");
    std::string args =
        "-f lavfi -i testsrc=size=352x288:rate=25 -f lavfi -i sine=frequency=1000:sample_rate=48000 -t 2 "
        "-c:v mpeg2video -b:v 1M -g 12 -bf 2 -c:a mp2 -b:a 128k ";
    if (transport)
        args +=
            "-metadata service_name=KivoOne -metadata service_provider=KivoNet -mpegts_service_id 0x101 "
            "-mpegts_pmt_start_pid 0x1000 -mpegts_start_pid 0x100 -mpegts_original_network_id 0x2233 "
            "-mpegts_transport_stream_id 0x0456 -mpegts_flags +nit " +
            extra + " -f mpegts";
    else
        args += extra + " -f vob";
    ffmpeg(args, out);
    return out;
}

// The pts (90 kHz) of each packet of one stream, in file order, from ffprobe.
inline std::vector<int64_t> ffprobePts(const std::string& file, const std::string& stream) {
    std::string out;
    test::runCommand(
        "ffprobe -v error -select_streams " + stream + " -show_entries packet=pts -of csv=p=0 '" + file + "'",
        &out);
    std::vector<int64_t> pts;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line != "N/A") pts.push_back(std::stoll(line));
    return pts;
}

}  // namespace kivo::demuxtest
