// Time-shift seeking: the wrapper of each filter kind over the shared seek-target rules, and the
// temporary object that finds the filter of a graph and makes its wrapper.
#pragma once

#include <dshow.h>

#include "DecoderChain.h"
#include "IKivoSeeking.h"
#include "MyDebug.h"

inline constexpr REFERENCE_TIME SEEK_ONE_SECOND = 10000000;
inline constexpr REFERENCE_TIME SEEK_LIVE_WINDOW = 50000000;
inline constexpr REFERENCE_TIME SEEK_WRAP3_TOP_BACKOFF = 5000000;
inline constexpr REFERENCE_TIME SEEK_UNSET = -1;
// Preset of a range call asking the pull filters for the next written block's time.
inline constexpr REFERENCE_TIME TIME_RANGE_WAIT_MARKER = 0x123456;

// An absolute seek of the current position, the stop position left alone.
void seekAbsolute(IMediaSeeking* seeking, REFERENCE_TIME t);

// What the seek-target rules give: the percentage to answer and, when there is one, the time to seek.
struct SeekTarget {
    int result = 0;
    bool hasTarget = false;
    REFERENCE_TIME target = 0;
};

// The rules every wrapper shares; each kind supplies its range, position and seek calls.
class KivoSeekingWrap : public CKivoSeeking {
  public:
    KivoSeekingWrap(IFilterGraph* graph, const char* sourceFile, const char* debugName);
    ~KivoSeekingWrap() override;

    int seekingPos(int pos, bool hasTimeShiftGraph, bool isTvOutput) override;
    int getCurrentWrTime(int* ms) override;
    int getCurrentRdTime(int* ms) override;
    int syncToDsWrTime(int ms) override;
    void setSeekingToStart() override;

    SeekTarget computeSeekTarget(int pos);

  protected:
    // The kind's differences.
    virtual bool hasFilterInterface() = 0;
    virtual HRESULT readRange(REFERENCE_TIME* first, REFERENCE_TIME* last) = 0;
    virtual HRESULT readFilterTime(REFERENCE_TIME* t) = 0;
    virtual void seekFilter(REFERENCE_TIME t) = 0;
    virtual REFERENCE_TIME& rememberedPosition() = 0;
    // Whether the graph's position and seeking take part (else the filter alone).
    virtual bool usesGraphSeeking() { return true; }
    virtual bool shiftsStart() { return true; }
    virtual bool isAboveTop(int pos) { return pos > 100; }
    virtual REFERENCE_TIME topTarget(REFERENCE_TIME last) { return last; }
    virtual HRESULT readCurrent(REFERENCE_TIME* c);
    virtual void afterSeek() {}

    HRESULT graphPositions(REFERENCE_TIME* current, REFERENCE_TIME* stop);
    void seekGraph(REFERENCE_TIME t);

    IFilterGraph* graph_;
    kivo::com::ComPtr<IMediaSeeking> graphSeeking_;
    MyDebug debug_;
};

class DsSeekingWrap : public KivoSeekingWrap {
  public:
    DsSeekingWrap(IFilterGraph* graph, IBaseFilter* filter);
    static REFERENCE_TIME remembered;

  protected:
    bool hasFilterInterface() override { return static_cast<bool>(filter_); }
    HRESULT readRange(REFERENCE_TIME* first, REFERENCE_TIME* last) override;
    HRESULT readFilterTime(REFERENCE_TIME* t) override;
    void seekFilter(REFERENCE_TIME t) override;
    REFERENCE_TIME& rememberedPosition() override { return remembered; }
    bool shiftsStart() override { return false; }
    void afterSeek() override;

  private:
    kivo::com::ComPtr<IMediaSeeking> filter_;
};

// The wrappers over a private time-shift interface: its range, read time and seek.
template <class Interface>
class KivoFilterSeekingWrap : public KivoSeekingWrap {
  public:
    KivoFilterSeekingWrap(IFilterGraph* graph, IBaseFilter* filter, const char* sourceFile,
                          const char* debugName, bool withGraphSeeking)
        : KivoSeekingWrap(graph, sourceFile, debugName) {
        if (filter != nullptr)
            filter->QueryInterface(kivo::com::uuidOf<Interface>(),
                                   reinterpret_cast<void**>(filter_.getAddressOf()));
        if (withGraphSeeking && graph != nullptr)
            graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(graphSeeking_.getAddressOf()));
    }

  protected:
    bool hasFilterInterface() override { return static_cast<bool>(filter_); }
    HRESULT readRange(REFERENCE_TIME* first, REFERENCE_TIME* last) override {
        return filter_ ? filter_->getTimeRange(first, last) : E_NOINTERFACE;
    }
    HRESULT readFilterTime(REFERENCE_TIME* t) override {
        return filter_ ? filter_->getReadTime(t) : E_NOINTERFACE;
    }
    void seekFilter(REFERENCE_TIME t) override {
        if (filter_) filter_->seekToTime(&t);
    }

  private:
    kivo::com::ComPtr<Interface> filter_;
};

class DsSeekingWrap3 : public KivoFilterSeekingWrap<IKivo> {
  public:
    DsSeekingWrap3(IFilterGraph* graph, IBaseFilter* filter);
    static REFERENCE_TIME remembered;

  protected:
    REFERENCE_TIME& rememberedPosition() override { return remembered; }
    bool isAboveTop(int pos) override { return pos >= 100; }
    REFERENCE_TIME topTarget(REFERENCE_TIME last) override { return last - SEEK_WRAP3_TOP_BACKOFF; }
};

class DsSeekingWrap5 : public KivoFilterSeekingWrap<IKivo> {
  public:
    DsSeekingWrap5(IFilterGraph* graph, IBaseFilter* filter);
    static REFERENCE_TIME remembered;

  protected:
    REFERENCE_TIME& rememberedPosition() override { return remembered; }
    bool usesGraphSeeking() override { return false; }
    HRESULT readCurrent(REFERENCE_TIME* c) override { return readFilterTime(c); }
};

class DsSeekingPushSrc : public KivoFilterSeekingWrap<IKivoPushSrc> {
  public:
    DsSeekingPushSrc(IFilterGraph* graph, IBaseFilter* filter);
    static REFERENCE_TIME remembered;

  protected:
    REFERENCE_TIME& rememberedPosition() override { return remembered; }
    bool usesGraphSeeking() override { return false; }
    HRESULT readCurrent(REFERENCE_TIME* c) override { return readFilterTime(c); }
};

class DsSeekingPullSrc : public KivoFilterSeekingWrap<IKivoPullSrc> {
  public:
    DsSeekingPullSrc(IFilterGraph* graph, IBaseFilter* filter);
    static REFERENCE_TIME remembered;

  protected:
    REFERENCE_TIME& rememberedPosition() override { return remembered; }
};

// Lives for one export call: the wrapper of the graph's time-shift filter, or none.
class DsSeeking {
  public:
    explicit DsSeeking(IFilterGraph* graph);
    virtual ~DsSeeking();
    DsSeeking(const DsSeeking&) = delete;
    DsSeeking& operator=(const DsSeeking&) = delete;

    CKivoSeeking* wrapper() const { return wrapper_; }

  private:
    CKivoSeeking* wrapper_ = nullptr;
};
