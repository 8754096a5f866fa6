// The fixture of the raw-video board graph tests: the live encoder record, starting over between the
// cases of one test, and the raw video type of test capture pins.
#pragma once

#include "Graphkit.h"
#include "HwEncoderFixture.h"
#include "IChannelProp.h"
#include "ITunerSysManager.h"
#include "IVideoProp.h"

namespace graphtest {

class AnalogGraphFixture : public HwEncoderFixture {
  protected:
    void SetUp() override {
        HwEncoderFixture::SetUp();
        if (HasFatalFailure()) return;
        live = prop->getEncoderChipStatus();
        ASSERT_NE(nullptr, live);
    }
    // Empties both graphs (the device's filters and any test filter left) and the logs.
    void startOver() {
        Graphkit__removeAllFilter(graph.get(), sinkGraph.get(), &hw, prop, status);
        Graphkit__removeAllFilter(graph.get(), sinkGraph.get(), nullptr, prop, status);
        hw.clear();
        std::lock_guard<std::mutex> g(videoArrival().lock);
        videoArrival().frames = 0;
        audioArrival().bytes = 0;
        audioArrival().loudBytes = 0;
    }
    static bool linkedTo(IBaseFilter* from, IBaseFilter* to) {
        return from != nullptr && upstreamOf(to).get() == from;
    }
    EncoderChipStatus* live = nullptr;
};

// The store on the FM channel at `hz` (radio source); false when the FM plan has none there.
inline bool tuneFmStoreTo(int hz) {
    ITunerSysManager* tuners = tunerCom_getTunerSysManager();
    if (tuners == nullptr) return false;
    tuners->setTunerSource(TUNER_SOURCE_FM);
    IChannelProp* table = tunerCom_getChannelProp(-1);
    if (table == nullptr) return false;
    for (int c = table->getPlanMinChannel(); c <= table->getPlanMaxChannel(); ++c) {
        if (table->getChannelFreq(c) != hz) continue;
        table->setCurrentChannel(c);
        table->setFreqOffset(c, 0);
        return true;
    }
    return false;
}

// A raw YUY2 picture type of the size.
inline CMediaType rawVideoInfo(int width, int height) {
    CMediaType mt(&MEDIATYPE_Video);
    mt.SetSubtype(&MEDIASUBTYPE_YUY2);
    mt.SetFormatType(&FORMAT_VideoInfo);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = width;
    vih->bmiHeader.biHeight = height;
    vih->bmiHeader.biBitCount = 16;
    return mt;
}

}  // namespace graphtest
