// The frame of every codec filter: numbered input and output pins whose work the filter supplies.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <dshow.h>

#include "dshow/base/filter.h"
#include "dshow/base/seeking.h"

namespace kivo::dshow {
class OutputQueue;
}

namespace kivo::codecs {

class CodecFilter;

class CodecInputPin final : public dshow::BaseInputPin {
  public:
    CodecInputPin(CodecFilter* owner, std::wstring name, int index);
    HRESULT checkMediaType(const CMediaType* pmt) override;
    HRESULT receive(IMediaSample* sample) override;
    HRESULT onEndOfStream() override;
    HRESULT onBeginFlush() override;
    HRESULT onEndFlush() override;
    HRESULT completeConnect(IPin* pin) override;
    HRESULT breakConnect() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
    int index() const { return index_; }

  private:
    CodecFilter* owner_;
    int index_;
};

class CodecOutputPin final : public dshow::BaseOutputPin, public dshow::PassThroughSeeking {
  public:
    CodecOutputPin(CodecFilter* owner, std::wstring name, int index, dshow::BasePin* seekingInput);
    KIVO_DS_FORWARD_UNKNOWN(dshow::BaseOutputPin)
    HRESULT checkMediaType(const CMediaType* pmt) override;
    HRESULT getMediaType(int position, CMediaType* pmt) override;
    HRESULT decideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;
    HRESULT checkConnect(IPin* pin) override;
    int index() const { return index_; }

    // Copies bytes into delivery buffers (split over several when larger than one) and sends them.
    // Times are set when given; the media time of the first buffer carries the decoding time.
    HRESULT deliverBytes(const BYTE* data, size_t size, const REFERENCE_TIME* start,
                         const REFERENCE_TIME* stop, const REFERENCE_TIME* decodeTime, bool syncPoint,
                         const CMediaType* newType = nullptr, bool discontinuity = false);
    // deliverBytes() hands its samples to this queue instead of the peer (the filter owns the queue).
    void deliverThrough(dshow::OutputQueue* queue) { queue_ = queue; }

  protected:
    HRESULT queryPinInterface(REFIID riid, void** ppv) override;

  private:
    CodecFilter* owner_;
    int index_;
    dshow::OutputQueue* queue_ = nullptr;
};

class CodecFilter : public dshow::BaseFilter {
  public:
    explicit CodecFilter(const CLSID& clsid) : BaseFilter(clsid) {}

    int pinCount() override { return static_cast<int>(inputs_.size() + outputs_.size()); }
    dshow::BasePin* pin(int index) override;

    // What a concrete filter supplies.
    virtual HRESULT checkInputType(int input, const CMediaType* pmt) = 0;
    virtual HRESULT checkOutputType(int output, const CMediaType* pmt) = 0;
    virtual HRESULT getOutputType(int output, int position, CMediaType* pmt) = 0;
    virtual void outputBuffers(int output, LONG* count, LONG* size) = 0;
    virtual HRESULT receiveSample(int input, IMediaSample* sample) = 0;
    virtual HRESULT inputEnded(int input) = 0;
    // The stream state is dropped on a flush and when the filter stops.
    virtual void resetStream() = 0;
    // Whether an output may connect before the inputs are connected.
    virtual bool outputNeedsInput(int output) {
        (void)output;
        return true;
    }
    virtual void inputConnected(int input) { (void)input; }
    // Interfaces an output pin answers for the filter (IAMStreamConfig …); the reference is the filter's.
    virtual HRESULT queryOutputInterface(int output, REFIID riid, void** ppv) {
        (void)output, (void)riid, (void)ppv;
        return E_NOINTERFACE;
    }

    CodecInputPin* inputPin(int i) { return inputs_[static_cast<size_t>(i)].get(); }
    CodecOutputPin* outputPin(int i) { return outputs_[static_cast<size_t>(i)].get(); }
    int inputCount() const { return static_cast<int>(inputs_.size()); }
    int outputCount() const { return static_cast<int>(outputs_.size()); }
    void flushStream();
    HRESULT deliverEndOfStreamAll();
    HRESULT deliverBeginFlushAll();
    HRESULT deliverEndFlushAll();

  protected:
    CodecInputPin* addInput(std::wstring name);
    CodecOutputPin* addOutput(std::wstring name);
    HRESULT onStop() override;
    // Drops the stream state and any failure to start with it, as a flush or a stop does.
    void restartStream();
    // The stream did not start: its state goes, the graph hears of it, and every later sample is
    // refused until the stream restarts. Returns hr, the failed sample's result.
    HRESULT failStream(HRESULT hr);
    bool streamFailed() const { return streamFailed_; }

    std::mutex streamMutex_;  // the codec state, shared by the streaming threads of all inputs

  private:
    bool streamFailed_ = false;  // (streamMutex_)
    std::vector<std::unique_ptr<CodecInputPin>> inputs_;
    std::vector<std::unique_ptr<CodecOutputPin>> outputs_;
};

}  // namespace kivo::codecs
