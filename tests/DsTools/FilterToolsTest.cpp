// Filter and pin search, insertion, connection and removal against the platform's graph.
#include "FilterTools.h"

#include <gtest/gtest.h>

#include "ToolTestFilters.h"
#include "dshow/registration.h"

using namespace dstools_test;

namespace {

// Devices in these tests are registered under kCategory only. kEmptyCategory stays without
// devices, so a search there shows that a name is looked up within its own category.
KIVO_DEFINE_GUID_TEXT(kCategory, "{5D7A0100-3C1B-4E2A-9B0D-7E11D4000100}");
KIVO_DEFINE_GUID_TEXT(kEmptyCategory, "{5D7A0101-3C1B-4E2A-9B0D-7E11D4000101}");

// Registers a device whose factory builds a new filter with one output pin for each bind. The
// lambda holds its own copy of the name because it runs later, when the device is bound, and must
// not refer to the caller's string.
void addDevice(const std::wstring& name) {
    kivo::dshow::DeviceRecord d{kCategory,
                                name,
                                GUID_NULL,
                                [name](IUnknown*, REFIID r, void** p) {
                                    auto f = makeFilter({{L"Out", PINDIR_OUTPUT, {}}});
                                    // Joining with a null graph only gives the filter its name.
                                    // boundName() reads that name back, which is how a test tells
                                    // which device was bound.
                                    f->JoinFilterGraph(nullptr, name.c_str());
                                    return f->QueryInterface(r, p);
                                },
                                L"",
                                {}};
    kivo::dshow::registerDevice(d);
}

std::string boundName(IBaseFilter* f) {
    return f ? kivo::win::toUtf8(kivo::dshow::filterName(f)) : "<none>";
}

}  // namespace

// Registration order matters: "Kivo TV Capture" comes first, so it wins when a list names both
// devices. The registry is reset first so that devices of other tests cannot match.
TEST(FindDeviceByFriendlyNames, MatchesListedNamesWithoutCaseSkippingEmptyOnes) {
    kivo::dshow::testing::reset();
    addDevice(L"Kivo TV Capture");
    addDevice(L"Kivo Audio Capture");
    std::wstring longName(100, L'x');
    // Replacing four of the 100 characters by four others keeps the length at 100: "Long" and then
    // 96 times x.
    longName.replace(0, 4, L"Long");
    addDevice(longName);

    // Names in the list are separated by '|', and the empty pieces between two bars match nothing.
    // "Kivo TV" is only the beginning of a device name and must miss, since whole names are
    // compared.
    struct Case {
        const char* list;
        bool found;
        const char* name;
    } cases[] = {
        {"|Nothing||kivo audio CAPTURE|", true, "Kivo Audio Capture"},
        {"Kivo TV Capture|Kivo Audio Capture", true, "Kivo TV Capture"},  // first device in enumeration order
        {"", false, "<none>"},
        {"||", false, "<none>"},
        {"Kivo TV", false, "<none>"},
    };
    for (const Case& c : cases) {
        ComPtr<IBaseFilter> f;
        EXPECT_EQ(c.found, findDeviceByFriendlyNames(kCategory, c.list, f.getAddressOf())) << c.list;
        EXPECT_EQ(c.name, boundName(f.get())) << c.list;
    }

    // A name longer than the field is compared within it: its full text and its cut text both find it.
    std::string full = kivo::win::toUtf8(longName);
    // The cut text has DEVICE_NAME_FIELD_SIZE - 1 characters, which leaves room for the
    // terminator. Either way the bound filter still carries the full name of 100 characters.
    for (const std::string& list : {full, full.substr(0, DEVICE_NAME_FIELD_SIZE - 1)}) {
        ComPtr<IBaseFilter> f;
        EXPECT_TRUE(findDeviceByFriendlyNames(kCategory, list.c_str(), f.getAddressOf()));
        EXPECT_EQ(full, boundName(f.get()));
    }

    ComPtr<IBaseFilter> none;
    // This name exists in kCategory, so the miss comes from the category and not from the name.
    EXPECT_FALSE(findDeviceByFriendlyNames(kEmptyCategory, "Kivo TV Capture", none.getAddressOf()));
}

TEST(PinSearch, LooksAtTenPreferredTypesAndTheDirection) {
    // Ten equal audio types come first and put the MPEG-2 video type in eleventh place, where only
    // a search that goes past the tenth type sees it.
    std::vector<TypeSpec> eleven(10, {MEDIATYPE_Audio, SUBTYPE_ToolA});
    eleven.push_back({MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO});
    // Pin indexes follow this list: 0 is the input "Video", 1 "Late", 2 the output "Video" and 3
    // "Audio Out". Searches that several pins could satisfy return the lowest index, so reordering
    // the list changes the expected answers.
    auto f =
        makeFilter({{L"Video", PINDIR_INPUT, {{MEDIATYPE_Video, SUBTYPE_ToolA}}},
                    {L"Late", PINDIR_OUTPUT, eleven},
                    {L"Video", PINDIR_OUTPUT, {{MEDIATYPE_Video, SUBTYPE_ToolB}}},
                    {L"Audio Out", PINDIR_OUTPUT, {{MEDIATYPE_Audio, SUBTYPE_ToolB}}, PIN_CATEGORY_CAPTURE}});
    auto filter = asFilter(f);
    auto nameOf = [](const ComPtr<IPin>& p) {
        return p ? kivo::win::toUtf8(kivo::dshow::pinName(p.get())) : "<none>";
    };

    ComPtr<IPin> p;
    EXPECT_TRUE(findPinByMajorType(filter, MEDIATYPE_Video, PINDIR_OUTPUT, p));
    EXPECT_EQ("Video", nameOf(p));  // the eleventh type of "Late" is not examined
    p.reset();
    // "Late" comes earlier and offers audio too, but with SUBTYPE_ToolA. The subtype has to match
    // as well, which leaves "Audio Out".
    EXPECT_TRUE(findPinByMediaType(filter, MEDIATYPE_Audio, SUBTYPE_ToolB, PINDIR_OUTPUT, p));
    EXPECT_EQ("Audio Out", nameOf(p));
    p.reset();
    EXPECT_FALSE(findPinByMediaType(filter, MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, PINDIR_OUTPUT, p));
    EXPECT_TRUE(findMpeg2VideoOutputPin(filter, p));  // every type counts here
    EXPECT_EQ("Late", nameOf(p));
    p.reset();
    // GUID_NULL accepts every major type, so the first pin of the right direction wins. Pin 0 is
    // passed over because it is an input.
    EXPECT_TRUE(findPinByMajorType(filter, GUID_NULL, PINDIR_OUTPUT, p));
    EXPECT_EQ("Late", nameOf(p));
    p.reset();
    // Names compare without regard to case. Two pins are called "Video", so the test compares the
    // pin pointer, as the name could not tell them apart.
    EXPECT_TRUE(findPinByName(filter, "video", PINDIR_OUTPUT, p));
    EXPECT_EQ(f->pin(2), p.get());  // not the input pin of the same name
    p.reset();
    // A part of the name is enough here, again without regard to case: "aud" is found in "Audio
    // Out".
    EXPECT_TRUE(findPinByNamePart(filter, "aud", PINDIR_OUTPUT, p));
    EXPECT_EQ("Audio Out", nameOf(p));
    p.reset();
    EXPECT_FALSE(findPinByNamePart(filter, "aud", PINDIR_INPUT, p));
    EXPECT_TRUE(findPinByCategory(filter, PIN_CATEGORY_CAPTURE, PINDIR_OUTPUT, p));
    EXPECT_EQ("Audio Out", nameOf(p));
    // p is not reset before this line, because it still has to hold the capture pin found just
    // above.
    EXPECT_TRUE(pinHasCategory(p, PIN_CATEGORY_CAPTURE));
    EXPECT_FALSE(pinHasCategory(p, PIN_CATEGORY_PREVIEW));
    // Pin 2 was made without a category, so asking for one gives false.
    EXPECT_FALSE(pinHasCategory(ComPtr<IPin>(f->pin(2)), PIN_CATEGORY_CAPTURE));
    p.reset();
    // A null filter gives a plain false instead of being dereferenced.
    EXPECT_FALSE(findPinByMajorType(ComPtr<IBaseFilter>(), GUID_NULL, PINDIR_OUTPUT, p));
}

// The input pin lists no preferred types, so a search that only walked the type list would find
// nothing on it. With GUID_NULL the connected pin still counts as a match.
TEST(PinSearch, NullMajorTypeTakesAConnectedPinWithoutTypes) {
    auto graph = makeGraph();
    auto up = makeFilter({{L"Out", PINDIR_OUTPUT, {{MEDIATYPE_Stream, SUBTYPE_ToolA}}}});
    auto down = makeFilter({{L"In", PINDIR_INPUT, {}}});
    graph->AddFilter(up.get(), L"up");
    graph->AddFilter(down.get(), L"down");
    // The connection has to exist before the searches, because it is the state under test.
    ASSERT_EQ(S_OK, graph->ConnectDirect(up->pin(0), down->pin(0), nullptr));
    ComPtr<IPin> p;
    EXPECT_TRUE(findPinByMajorType(asFilter(down), GUID_NULL, PINDIR_INPUT, p));
    EXPECT_EQ(down->pin(0), p.get());
    p.reset();
    // A definite major type still misses, although the pin is connected to an output that offers
    // MEDIATYPE_Stream: the pin's own list is empty.
    EXPECT_FALSE(findPinByMajorType(asFilter(down), MEDIATYPE_Stream, PINDIR_INPUT, p));
}

// Covers the connection helpers from the plain case to their failures. src3 is used twice: its
// output stays free after the refused connection to picky and is then joined to sink.
TEST(Connection, AddAndConnectSkipsConnectedInputsAndUndoesAFailure) {
    auto graph = makeGraph();
    auto src1 = makeFilter({{L"Out", PINDIR_OUTPUT, {{MEDIATYPE_Stream, SUBTYPE_ToolA}}}});
    auto src2 = makeFilter({{L"Out", PINDIR_OUTPUT, {{MEDIATYPE_Stream, SUBTYPE_ToolA}}}});
    auto mux = makeFilter({{L"In 1", PINDIR_INPUT, {}}, {L"In 2", PINDIR_INPUT, {}}});
    // Only src2 joins the graph here. The mux stays outside, since adding it is part of what the
    // helper has to do.
    graph->AddFilter(src2.get(), L"src2");
    // The first input is taken before the mux joins the graph.
    ASSERT_EQ(S_OK, src1->pin(0)->Connect(mux->pin(0), nullptr));
    // "In 1" is already taken by src1, so the helper has to go on to "In 2". The third argument
    // becomes the name of the mux in the graph.
    EXPECT_TRUE(addFilterAndConnectFromRaw(ComPtr<IPin>(src2->pin(0)), mux.get(), "Mux", graph.get()));
    EXPECT_EQ(L"Mux", kivo::dshow::filterName(mux.get()));
    ComPtr<IPin> peer;
    ASSERT_EQ(S_OK, mux->pin(1)->ConnectedTo(peer.getAddressOf()));
    EXPECT_EQ(src2->pin(0), peer.get());

    // picky takes only audio and src3 offers only a stream type, so the two cannot agree on a
    // connection.
    auto picky = makeFilter({{L"In", PINDIR_INPUT, {{MEDIATYPE_Audio, SUBTYPE_ToolA}}}});
    auto src3 = makeFilter({{L"Out", PINDIR_OUTPUT, {{MEDIATYPE_Stream, SUBTYPE_ToolA}}}});
    graph->AddFilter(src3.get(), L"src3");
    EXPECT_FALSE(addFilterAndConnectFrom(ComPtr<IPin>(src3->pin(0)), asFilter(picky), "", graph.get()));
    // After the failed connection the filter must not be left behind in the graph.
    EXPECT_FALSE(inGraph(graph.get(), picky.get()));

    auto sink = makeFilter({{L"In", PINDIR_INPUT, {}}});
    graph->AddFilter(sink.get(), L"sink");
    EXPECT_TRUE(connectPinToFilter(graph.get(), ComPtr<IPin>(src3->pin(0)), sink.get()));
    EXPECT_FALSE(connectPinToFilter(graph.get(), ComPtr<IPin>(src3->pin(0)), src1.get()));  // no input pin

    // This made-up pointer value shows whether the call writes to its output. It must never be
    // dereferenced or released. A null graph leaves it as it is, while a class that cannot be
    // created sets it to null.
    IBaseFilter* out = reinterpret_cast<IBaseFilter*>(0x1);
    EXPECT_EQ(E_POINTER, addFilterByClsid(nullptr, CLSID_NullRenderer, "x", &out));
    EXPECT_EQ(reinterpret_cast<IBaseFilter*>(0x1), out);
    EXPECT_EQ(REGDB_E_CLASSNOTREG, addFilterByClsid(graph.get(), CLSID_ToolFilter, "x", &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(S_OK, addFilterByClsid(graph.get(), CLSID_NullRenderer, "Null", &out));
    // Stops the test on null, because the lines below use the pointer.
    ASSERT_NE(nullptr, out);
    EXPECT_TRUE(inGraph(graph.get(), out));
    EXPECT_EQ(L"Null", kivo::dshow::filterName(out));
    // The call hands over a reference through a raw pointer, so the test has to release it itself.
    out->Release();
}

// The graph holds the chain src, mid, end, and beside it the unconnected filter other. Only what
// is reached from the outputs of src may go.
TEST(Connection, RemoveDownstreamLeavesTheSourceAlone) {
    auto graph = makeGraph();
    auto src = makeFilter({{L"Out", PINDIR_OUTPUT, {{MEDIATYPE_Stream, SUBTYPE_ToolA}}}});
    auto mid =
        makeFilter({{L"In", PINDIR_INPUT, {}}, {L"Out", PINDIR_OUTPUT, {{MEDIATYPE_Stream, SUBTYPE_ToolA}}}});
    auto end = makeFilter({{L"In", PINDIR_INPUT, {}}});
    auto other = makeFilter({{L"In", PINDIR_INPUT, {}}});
    for (auto* f : {src.get(), mid.get(), end.get(), other.get()}) graph->AddFilter(f, nullptr);
    ASSERT_EQ(S_OK, graph->ConnectDirect(src->pin(0), mid->pin(0), nullptr));
    // Output 1 of mid is its second pin: pin(), in() and out() all count over the whole pin list
    // and not per direction.
    ASSERT_EQ(S_OK, graph->ConnectDirect(mid->pin(1), end->pin(0), nullptr));

    removeDownstream(src.get(), graph.get());
    EXPECT_TRUE(inGraph(graph.get(), src.get()));
    EXPECT_TRUE(inGraph(graph.get(), other.get()));  // not downstream
    EXPECT_FALSE(inGraph(graph.get(), mid.get()));
    EXPECT_FALSE(inGraph(graph.get(), end.get()));
    // Both links must be gone, the one from the remaining source and the one between the two
    // removed filters.
    EXPECT_FALSE(src->out(0)->isConnected());
    EXPECT_FALSE(mid->out(1)->isConnected());
}

// The MixerState of the pin records each call, so the test sees the order and values of the
// writes. Without a MixerState the pin offers no mixer control.
TEST(AudioInputMixer, SwitchesTheNamedLineWithItsLevel) {
    auto f = makeFilter({{L"Line In", PINDIR_INPUT, {}}, {L"Capture", PINDIR_OUTPUT, {}}});
    f->in(0)->mixer = std::make_unique<MixerState>();
    EXPECT_TRUE(setAudioInputMixer(f.get(), "line in", true));
    EXPECT_TRUE(setAudioInputMixer(f.get(), "Line In", false));
    // Each call adds one entry to both lists: switching on writes TRUE and 0.5, switching off
    // writes FALSE and 0.0.
    EXPECT_EQ((std::vector<BOOL>{TRUE, FALSE}), f->in(0)->mixer->enables);
    EXPECT_EQ((std::vector<double>{0.5, 0.0}), f->in(0)->mixer->levels);
    EXPECT_FALSE(setAudioInputMixer(f.get(), "Capture", true));  // an output pin
    EXPECT_FALSE(setAudioInputMixer(f.get(), "Mic", true));
    // The pin is still there and its name still matches, but without its mixer the call has to
    // fail.
    f->in(0)->mixer.reset();
    EXPECT_FALSE(setAudioInputMixer(f.get(), "Line In", true));
}

TEST(FilterName, ComesFromTheGraphAndIsBoundedByTheNameField) {
    auto graph = makeGraph();
    auto f = makeFilter({});
    std::wstring longName(200, L'n');
    graph->AddFilter(f.get(), L"Short");
    // Wrapping the expected text in std::wstring compares characters. Two WCHAR pointers would be
    // compared as addresses.
    EXPECT_EQ(std::wstring(L"Short"), getFilterNameW(asFilter(f)));
    EXPECT_EQ("Short", getFilterName(asFilter(f)));
    auto g = makeFilter({});
    // Joining directly, without a graph, hands the filter the 200 characters unchanged, so any
    // shortening comes from getFilterNameW.
    g->JoinFilterGraph(nullptr, longName.c_str());
    const WCHAR* name = getFilterNameW(asFilter(g));
    // The last place of the field is kept for the terminator, hence one character less than
    // MAX_FILTER_NAME.
    EXPECT_EQ(static_cast<size_t>(MAX_FILTER_NAME - 1), std::wcslen(name));
    // A null filter gives an empty string and not a null pointer, so callers can use the result as
    // text.
    EXPECT_EQ(std::wstring(L""), getFilterNameW(ComPtr<IBaseFilter>()));
}
