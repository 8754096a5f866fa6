// Fixture of the DVB-T graph tests: a simulated DVB-T board driven through its own device module, the
// store's DVB-T list holding the air's services, and runs that record or preview them.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "DemuxPins.h"
#include "FilterTools.h"
#include "GraphBuilder_KEL98x.h"
#include "Graphkit.h"
#include "GraphBuilder_Ls527.h"
#include "HwEncoderFixture.h"
#include "HwID.h"
#include "IHardwareProp.h"
#include "IVideoProp.h"
#include "SettingString.h"
#include "Encode_Out_Setting.h"
#include "bda/bdaclasses.h"
#include "win/msgbox.h"
#include "bda/receiver.h"
#include "boards/air/Air.h"
#include "kivotest/DvbtModuleScan.h"
#include "kivotest/FfprobePrograms.h"
#include "kivotest/TestEnv.h"

namespace graphtest {

inline ComPtr<IGraphBuilder> newGraph() {
    ComPtr<IGraphBuilder> g;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IGraphBuilder,
                                     reinterpret_cast<void**>(g.getAddressOf())));
    return g;
}

inline ComPtr<IBaseFilter> demuxOf(IGraphBuilder* g) {
    ComPtr<IBaseFilter> demux;
    if (g != nullptr) g->FindFilterByName(L"MS Mpeg2 Demux", demux.getAddressOf());
    return demux;
}

// The card's module, with the service's video and audio PIDs (and the audio pin's type) set on the
// demultiplexers of both graphs whenever the builder lets the device set up its DVB-T input, so that
// the builders' tests do not rest on which device call maps what. With moduleMapsPids the module's own
// calls alone map them, as in the engine.
class ServiceMappingControl : public kivo::test::RecordingHwControl {
  public:
    using RecordingHwControl::RecordingHwControl;
    IGraphBuilder* graphs[2] = {};
    bool moduleMapsPids = false;
    void refreshVideoDecoder() override {
        RecordingHwControl::refreshVideoDecoder();
        mapAll();
    }
    void tuneDvbtChannel(IGraphBuilder* g, int unused) override {
        RecordingHwControl::tuneDvbtChannel(g, unused);
        mapAll();
    }

  private:
    void mapAll() {
        if (moduleMapsPids) return;
        IChannelProp* table = tunerCom_getChannelProp(-1);
        const DVBT_PID_Data* service = table ? getDvbtChannelInfo(table->getCurrentChannel()) : nullptr;
        if (service == nullptr) return;
        for (IGraphBuilder* g : graphs)
            if (ComPtr<IBaseFilter> demux = demuxOf(g)) {
                mapDemuxPidsOnFilter(demux, service);
                ComPtr<IPin> audio, peer;
                findPinByMajorType(demux, MEDIATYPE_Audio, PINDIR_OUTPUT, audio);
                if (audio && FAILED(audio->ConnectedTo(peer.getAddressOf())))
                    setDemuxAudioPinMediaType(audio, service->audio__type[dvbtAudioIndexOf(*service)]);
            }
    }
};

class DvbtGraphFixture : public HwEncoderFixture {
  protected:
    void findBoardFilters() {}

    void SetUp() override {
        HwEncoderFixture::SetUp();
        if (HasFatalFailure()) return;
        kivo::bda::registerReceiverDevices();
        table = kivo::test::useDvbtPlan(kivo::test::kGeoAustralia);
        ASSERT_NE(table, nullptr);
        kivo::test::storeAirServices(table);
        prop->getHardwareProp()->setParam(HWPARAM_SAVE_TRANSPORT_STREAM, 0);
        prop->setParam(KIVOPARAM_TIME_SHIFT_ON_OFF, 0);
        ASSERT_TRUE(useDeviceModule());
        mapping.forwardTo(module.control());
        selectInput(VIDEO_SOURCE_DVBT);
    }
    void TearDown() override {
        mapping.forwardTo(nullptr);
        HwEncoderFixture::TearDown();
        kivo::bda::registerReceiverDevices();
    }

    void selectInput(int input) {
        // The store lists the card's analog inputs only; its DVB-T receiver is input 5457 all the same.
        ISettingData* inputs = prop->getVideoProp()->getVideoSourceSetting();
        if (!inputs->hasKey(VIDEO_SOURCE_DVBT))
            if (auto* choices = dynamic_cast<SettingString*>(inputs))
                choices->addItem(VIDEO_SOURCE_DVBT, "DVBT");
        ASSERT_TRUE(inputs->selectKey(input));
        mapping.selectVideoSource(input);
    }
    // The service of the air by name, made current.
    const DVBT_PID_Data* tuneService(const char* name) {
        for (int c = table->getMinChannel(); c < table->getMaxChannel(); ++c) {
            DVBT_PID_Data* r = table->getDvbtChannelData(c);
            if (r != nullptr && std::strcmp(r->chName, name) == 0) {
                table->setCurrentChannel(c);
                mapping.setTvChannel(c);
                return r;
            }
        }
        return nullptr;
    }
    ISplitterFilterNode* node() { return searchedNode(OUTPUT_TYPE_MPEG2, SPLITTER_KIND_MPEG2_DEMUX); }
    std::string recordFile() const { return folder + "/Rec.mpg"; }
    // Runs both graphs for about the given time once the record file grows; the time recorded.
    double recordFor(double seconds) {
        std::chrono::steady_clock::time_point first{};
        runUntil([&] {
            if (fileBytes(recordFile()) == 0) return false;
            if (first == std::chrono::steady_clock::time_point{}) first = std::chrono::steady_clock::now();
            return std::chrono::steady_clock::now() - first >= std::chrono::duration<double>(seconds);
        });
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count();
    }
    bool soundArrived() { return audioArrival().bytes > 4096; }

    bool build(int kind, ISplitterFilterNode* splitter) {
        mapping.graphs[0] = graph.get();
        mapping.graphs[1] = sinkGraph.get();
        return Graphkit__buildGraph(graph.get(), sinkGraph.get(), &mapping, prop, status, kind, splitter,
                                    nullptr);
    }

    IChannelProp* table = nullptr;
    ServiceMappingControl mapping;
};

}  // namespace graphtest
