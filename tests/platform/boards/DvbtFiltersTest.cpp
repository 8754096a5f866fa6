// The generic DVB-T card in a BDA graph: the network provider tunes it, its pins report the signal,
// and its TS capture streams the tuned multiplex that ffprobe reads.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <dshow.h>
#include <windows.h>

#include <bda/bda.h>
#include <bda/bdaclasses.h>

#include <thread>

#include "boards/Machine.h"
#include "kivotest/TestEnv.h"

namespace bt = kivo::boards::testing;
using kivo::com::ComPtr;

namespace {

// The tuner's output pin answers this set; signalQuality reads property 1 of it.
KIVO_DEFINE_GUID_TEXT(kSignalStats, "{1347D106-CF3A-428A-A5CB-AC0D9A2A4338}");

// Binds the first device of the category and returns an empty pointer if there is none. The
// comparison is with S_OK because CreateClassEnumerator answers an empty category with S_FALSE, a
// success code that comes with no enumerator to call.
ComPtr<IBaseFilter> deviceFilter(const GUID& category) {
    ComPtr<ICreateDevEnum> devEnum;
    CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum, &devEnum);
    ComPtr<IEnumMoniker> en;
    ComPtr<IBaseFilter> f;
    if (!devEnum || devEnum->CreateClassEnumerator(category, &en, 0) != S_OK) return f;
    IMoniker* m = nullptr;
    if (en->Next(1, &m, nullptr) == S_OK) {
        m->BindToObject(nullptr, nullptr, IID_IBaseFilter, &f);
        m->Release();
    }
    return f;
}

// Returns the first pin of the wanted direction, or an empty pointer. Callers use the result at
// once, so they may ask only for a direction the filter has.
ComPtr<IPin> pinOf(IBaseFilter* f, PIN_DIRECTION dir) {
    ComPtr<IEnumPins> en;
    f->EnumPins(&en);
    IPin* p = nullptr;
    while (en->Next(1, &p, nullptr) == S_OK) {
        PIN_DIRECTION d;
        p->QueryDirection(&d);
        if (d == dir) {
            ComPtr<IPin> pin;
            pin.attach(p);  // Next gave the reference
            return pin;
        }
        // A pin that isn't returned gives back the reference Next added; the one returned keeps it
        // through attach.
        p->Release();
    }
    return {};
}

LONG signalQuality(IBaseFilter* tuner) {
    ComPtr<IKsPropertySet> ks;
    pinOf(tuner, PINDIR_OUTPUT)->QueryInterface(IID_IKsPropertySet, &ks);
    uint8_t instance[24] = {};
    // Starting at -1 keeps a Get that wrote nothing from looking like 0, the reading for no
    // signal.
    LONG q = -1;
    DWORD got = 0;
    EXPECT_EQ(S_OK, ks->Get(kSignalStats, 1, instance, sizeof instance, &q, sizeof q, &got));
    return q;
}

// The carrier is in kHz and the bandwidth in MHz, so (474000, 8) means 474 MHz with an 8 MHz
// channel. The request comes from the tuning space and the locator inside it carries both numbers.
ComPtr<ITuneRequest> request(LONG khz, LONG mhz) {
    ComPtr<IDVBTuningSpace> space;
    CoCreateInstance(CLSID_DVBTuningSpace, nullptr, CLSCTX_ALL, IID_IDVBTuningSpace, &space);
    ComPtr<ITuneRequest> req;
    EXPECT_EQ(S_OK, space->CreateTuneRequest(&req));
    ComPtr<IDVBTLocator> loc;
    CoCreateInstance(CLSID_DVBTLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IDVBTLocator, &loc);
    loc->put_CarrierFrequency(khz);
    loc->put_Bandwidth(mhz);
    req->put_Locator(loc.get());
    return req;
}

// A file that doesn't exist yet counts as 0 bytes, so the capture loop can poll before the writer
// has created it.
long fileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

}  // namespace

TEST(DvbtCard, NetworkProviderTunesTheCardWhoseCaptureStreamsTheMultiplex) {
    CoInitialize(nullptr);
    // The variable is set before the boards are chosen, so the card finds the test's own air file
    // from the start.
    setenv("KIVO_AIR", (kivo::test::sourceDir() + "/data/boards/kivoAir.xml").c_str(), 1);
    bt::useBoards("[dvb]\nkind=dvbt\n");
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(S_OK,
              CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, &graph));
    ComPtr<IBaseFilter> provider, writer;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DVBTNetworkProvider, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_IBaseFilter, &provider));
    ComPtr<IBaseFilter> tuner = deviceFilter(KSCATEGORY_BDA_NETWORK_TUNER);
    ComPtr<IBaseFilter> capture = deviceFilter(KSCATEGORY_BDA_RECEIVER_COMPONENT);
    ASSERT_TRUE(tuner && capture);
    ASSERT_EQ(S_OK,
              CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, &writer));
    // All four filters join the graph before any connection, since ConnectDirect works only on
    // pins of filters the graph already holds.
    for (auto [f, n] : {std::pair{provider.get(), L"NP"}, std::pair{tuner.get(), L"Tuner"},
                        std::pair{capture.get(), L"Capture"}, std::pair{writer.get(), L"Writer"}})
        ASSERT_EQ(S_OK, graph->AddFilter(f, n));
    std::string file = kivo::test::freshDir("dvbt") + "/mux.ts";
    ComPtr<IFileSinkFilter> sink;
    writer->QueryInterface(IID_IFileSinkFilter, &sink);
    sink->SetFileName(kivo::win::toWide(file).c_str(), nullptr);
    // The chain is provider, tuner, capture, writer. The null media type in each connection leaves
    // the two pins to agree on a format.
    ASSERT_EQ(S_OK, graph->ConnectDirect(pinOf(provider.get(), PINDIR_OUTPUT).get(),
                                         pinOf(tuner.get(), PINDIR_INPUT).get(), nullptr));
    ASSERT_EQ(S_OK, graph->ConnectDirect(pinOf(tuner.get(), PINDIR_OUTPUT).get(),
                                         pinOf(capture.get(), PINDIR_INPUT).get(), nullptr));
    ASSERT_EQ(S_OK, graph->ConnectDirect(pinOf(capture.get(), PINDIR_OUTPUT).get(),
                                         pinOf(writer.get(), PINDIR_INPUT).get(), nullptr));
    ComPtr<ITuner> np;
    ASSERT_EQ(S_OK, provider->QueryInterface(IID_ITuner, &np));
    // Off the multiplex: no signal; at its centre with its bandwidth: locked.
    ASSERT_EQ(S_OK, np->put_TuneRequest(request(474300, 8).get()));
    EXPECT_EQ(0, signalQuality(tuner.get()));
    ASSERT_EQ(S_OK, np->put_TuneRequest(request(474000, 7).get()));
    EXPECT_EQ(0, signalQuality(tuner.get()));
    ASSERT_EQ(S_OK, np->put_TuneRequest(request(474000, 8).get()));
    EXPECT_GT(signalQuality(tuner.get()), 50);

    ComPtr<IMediaControl> control;
    graph->QueryInterface(IID_IMediaControl, &control);
    ASSERT_EQ(S_OK, control->Run());
    // Waits at most 1200 times 50 ms, one minute, and leaves as soon as 400000 bytes are written.
    // The size is checked again below, so running out of time fails the test.
    for (int i = 0; i < 1200 && fileSize(file) < 400000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The graph is stopped before ffprobe opens the file, so the file no longer grows while it is
    // read.
    control->Stop();
    ASSERT_GE(fileSize(file), 400000);
    std::string out;
    ASSERT_EQ(0, kivo::test::runCommand("ffprobe -v error -show_programs -of compact '" + file + "'", &out));
    // The shipped air has two TV services and a radio service at 474 MHz, one with AC-3.
    EXPECT_NE(out.find("mpeg2video"), std::string::npos) << out;
    EXPECT_NE(out.find("ac3"), std::string::npos) << out;
    EXPECT_NE(out.find("mp2"), std::string::npos) << out;
    graph.reset();
    CoUninitialize();
}
