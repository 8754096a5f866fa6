// Loading BDA device filters by category and joining them pin to pin in a graph.
#include <gtest/gtest.h>

#include <dshow/devenum.h>
#include <dshow/registration.h>
#include <win/debug.h>

#include <bda/receiver.h>

#include "BdaFilterLoad.h"
#include "ToolTestFilters.h"

using namespace dstools_test;

namespace {

// Registers fake devices under BDA categories and checks how loadBdaFilter picks one of them, adds
// it to a graph and joins it to an upstream filter. Candidates are tried in turn; one that fails
// to bind or connect is passed over, and it must not stay in the graph. The remaining tests call
// connectBdaFilters directly to settle which pins it pairs. Success is judged from the graph and
// the pins as well as from the returned code.
KIVO_DEFINE_GUID_TEXT(MEDIATYPE_TestBda, "{6E1B0001-51C2-4A7D-8F3E-0B5A0C000001}");
KIVO_DEFINE_GUID_TEXT(CATEGORY_TestEmpty, "{6E1B0002-51C2-4A7D-8F3E-0B5A0C000002}");

// A marker that is only compared, never dereferenced. Finding it unchanged proves that a failed
// call did not write to its out parameter.
IBaseFilter* const kUntouched = reinterpret_cast<IBaseFilter*>(0x5A5A);

const PinSpec kOut{L"Out", PINDIR_OUTPUT, {{MEDIATYPE_TestBda, GUID_NULL}}};
const PinSpec kIn{L"In", PINDIR_INPUT, {{MEDIATYPE_TestBda, GUID_NULL}}};
// Has the same media type as kIn, but the final false makes it refuse connections, so a failure to
// join cannot be blamed on the type.
const PinSpec kDeafIn{L"In", PINDIR_INPUT, {{MEDIATYPE_TestBda, GUID_NULL}}, GUID_NULL, false};

// A device of the category whose filter is made from the pins; null pins: the device cannot be bound.
void addDevice(const GUID& category, const std::wstring& name, const std::vector<PinSpec>* pins,
               std::vector<ComPtr<ToolFilter>>* made = nullptr) {
    kivo::dshow::DeviceRecord d;
    d.category = category;
    d.friendlyName = name;
    d.devicePath = L"\\\\?\\test#" + name;
    // Both pointers are captured, not what they point to. The pin list has to live as long as the
    // registered device, which is why the tests declare their lists static.
    d.create = [pins, made](IUnknown*, REFIID riid, void** ppv) -> HRESULT {
        if (!pins) return E_FAIL;
        auto f = makeFilter(*pins);
        // Holds a further reference, so a test can still examine a filter after the loader has
        // dropped it.
        if (made) made->push_back(f);
        return f->QueryInterface(riid, ppv);
    };
    kivo::dshow::registerDevice(d);
}

std::wstring nameInGraph(IBaseFilter* f) {
    FILTER_INFO info{};
    if (FAILED(f->QueryFilterInfo(&info))) return L"";
    // QueryFilterInfo hands out a counted reference to the graph, which would leak if it were not
    // released here.
    if (info.pGraph) info.pGraph->Release();
    return info.achName;
}

// The layer's own receiver component and IP sink live in their categories as a machine's devices do;
// a test that walks one of those categories over its own devices takes them out for its run.
struct WithoutLayerReceivers {
    WithoutLayerReceivers() { kivo::bda::unregisterReceiverDevices(); }
    // Running in the destructor restores the devices even when a failed ASSERT leaves the test
    // early.
    ~WithoutLayerReceivers() { kivo::bda::registerReceiverDevices(); }
};

int filterCount(IGraphBuilder* g) {
    ComPtr<IEnumFilters> en;
    g->EnumFilters(en.getAddressOf());
    int n = 0;
    // The pointer is reused for each filter; releaseAndGetAddressOf gives up the previous
    // reference before Next stores a new one.
    ComPtr<IBaseFilter> x;
    while (en->Next(1, x.releaseAndGetAddressOf(), nullptr) == S_OK) ++n;
    return n;
}

}  // namespace

TEST(BdaFilterLoad, EmptyCategoryIsUnexpectedAndLeavesOut) {
    auto graph = makeGraph();
    IBaseFilter* out = kUntouched;
    // A category with no devices gives E_UNEXPECTED, which sets it apart from E_FAIL, the result
    // when devices exist but none connects.
    EXPECT_EQ(loadBdaFilter(graph.get(), &CATEGORY_TestEmpty, &out, nullptr), E_UNEXPECTED);
    EXPECT_EQ(out, kUntouched);
    EXPECT_EQ(loadBdaFilter(graph.get(), nullptr, &out, nullptr), E_POINTER);
}

TEST(BdaFilterLoad, DeviceThatDoesNotConnectIsRemovedAndTheNextTaken) {
    static const std::vector<PinSpec> deaf{kDeafIn, kOut}, good{kIn, kOut};
    WithoutLayerReceivers onlyTheseDevices;
    std::vector<ComPtr<ToolFilter>> made;
    // The refusing device is registered first, so the loader has to try it, take it out again and
    // move on.
    addDevice(KSCATEGORY_BDA_RECEIVER_COMPONENT, L"Deaf Receiver", &deaf, &made);
    addDevice(KSCATEGORY_BDA_RECEIVER_COMPONENT, L"Kivo Receiver", &good, &made);
    auto graph = makeGraph();
    auto tuner = makeFilter({kOut});
    ASSERT_EQ(graph->AddFilter(asFilter(tuner).get(), L"Tuner"), S_OK);

    std::vector<std::string> debug;
    kivo::win::testing::setDebugCapture([&](const std::string& s) { debug.push_back(s); });
    IBaseFilter* out = nullptr;
    ASSERT_EQ(loadBdaFilter(graph.get(), &KSCATEGORY_BDA_RECEIVER_COMPONENT, &out, asFilter(tuner).get()),
              S_OK);
    kivo::win::testing::setDebugCapture(nullptr);
    ComPtr<IBaseFilter> loaded;
    // The loader returns an owned reference; attach takes it over without adding another.
    loaded.attach(out);

    ASSERT_EQ(made.size(), 2u);
    // The filters in made stand in the order they were created, so the second one belongs to Kivo
    // Receiver.
    EXPECT_EQ(loaded.get(), asFilter(made[1]).get());
    EXPECT_EQ(nameInGraph(loaded.get()), L"Kivo Receiver");
    EXPECT_TRUE(made[1]->in(0)->isConnected());
    EXPECT_TRUE(tuner->out(0)->isConnected());
    EXPECT_FALSE(inGraph(graph.get(), asFilter(made[0]).get()));
    // The two are the tuner and the loaded receiver; a leftover Deaf Receiver would make three.
    EXPECT_EQ(filterCount(graph.get()), 2);
    ASSERT_EQ(debug.size(), 2u);
    EXPECT_EQ(debug[0], "BDASample: CBDAFilterGraph::ConnectFilters\n");
}

TEST(BdaFilterLoad, NoDeviceConnectsIsAFailureThatLeavesOutAndTheGraph) {
    // Two different reasons to fail: an input that refuses the connection, and a filter that has
    // no input at all.
    static const std::vector<PinSpec> deaf{kDeafIn}, outputsOnly{kOut};
    addDevice(KSCATEGORY_BDA_NETWORK_TUNER, L"Deaf", &deaf);
    addDevice(KSCATEGORY_BDA_NETWORK_TUNER, L"Outputs only", &outputsOnly);
    auto graph = makeGraph();
    auto provider = makeFilter({kOut});
    graph->AddFilter(asFilter(provider).get(), L"Provider");
    IBaseFilter* out = kUntouched;
    EXPECT_EQ(loadBdaFilter(graph.get(), &KSCATEGORY_BDA_NETWORK_TUNER, &out, asFilter(provider).get()),
              E_FAIL);
    EXPECT_EQ(out, kUntouched);
    // Only the provider remains, so both rejected candidates were removed.
    EXPECT_EQ(filterCount(graph.get()), 1);
}

TEST(BdaFilterLoad, WithoutConnectToTheFirstDeviceThatBindsIsAddedUnconnected) {
    static const std::vector<PinSpec> pins{kIn, kOut};
    // With null pins the create function returns E_FAIL, so this device cannot be bound and the
    // search goes on to First Tuner.
    addDevice(KSCATEGORY_BDA_NETWORK_TUNER, L"Unbindable", nullptr);
    addDevice(KSCATEGORY_BDA_NETWORK_TUNER, L"First Tuner", &pins);
    addDevice(KSCATEGORY_BDA_NETWORK_TUNER, L"Second Tuner", &pins);
    auto graph = makeGraph();
    IBaseFilter* out = nullptr;
    // With no filter to connect to, binding and adding are enough, and Second Tuner is not needed.
    ASSERT_EQ(loadBdaFilter(graph.get(), &KSCATEGORY_BDA_NETWORK_TUNER, &out, nullptr), S_OK);
    ComPtr<IBaseFilter> loaded;
    loaded.attach(out);
    EXPECT_EQ(nameInGraph(loaded.get()), L"First Tuner");
    EXPECT_EQ(filterCount(graph.get()), 1);
}

TEST(BdaFilterLoad, ConnectUsesTheFirstFreeOutputAndInput) {
    auto graph = makeGraph();
    // The numbers given to in() and out() count all pins of the filter, so the outputs here are 1
    // and 2, and the inputs of down are 1 and 2 as well.
    auto up = makeFilter({kIn, kOut, kOut});
    auto down = makeFilter({kOut, kIn, kIn});
    auto other = makeFilter({kIn, kOut});
    for (ToolFilter* f : {up.get(), down.get(), other.get()}) graph->AddFilter(f, nullptr);
    // The first output and the first input are taken already.
    ASSERT_EQ(graph->ConnectDirect(up->out(1), other->in(0), nullptr), S_OK);
    // Now only output 2 of up and input 2 of down are free, so the call below can succeed only by
    // skipping the pins in use.
    ASSERT_EQ(graph->ConnectDirect(other->out(1), down->in(1), nullptr), S_OK);

    EXPECT_EQ(connectBdaFilters(graph.get(), asFilter(up).get(), asFilter(down).get()), S_OK);
    ComPtr<IPin> peer;
    ASSERT_EQ(up->out(2)->ConnectedTo(&peer), S_OK);
    EXPECT_EQ(peer.get(), static_cast<IPin*>(down->in(2)));

    // Nothing free is left on either side now.
    EXPECT_EQ(connectBdaFilters(graph.get(), asFilter(up).get(), asFilter(down).get()), E_FAIL);
}

// Neither filter has an input, so no pair can be formed, and the output of the first must stay
// unconnected.
TEST(BdaFilterLoad, ConnectBetweenTwoOutputsFails) {
    auto graph = makeGraph();
    auto a = makeFilter({kOut});
    auto b = makeFilter({kOut});
    graph->AddFilter(asFilter(a).get(), L"A");
    graph->AddFilter(asFilter(b).get(), L"B");
    EXPECT_EQ(connectBdaFilters(graph.get(), asFilter(a).get(), asFilter(b).get()), E_FAIL);
    EXPECT_FALSE(a->out(0)->isConnected());
}
