// The six filters registered by their modules and created by CLSID: kinds, identities, pins, mapper data.
#include <gtest/gtest.h>

#include "TimeShiftInterfaces.h"
#include "TimeShiftTestSupport.h"
#include "dshow/registration.h"

using tstest::ComPtr;

namespace {

// What one filter is expected to report: the module that registers it, the class, the control
// interface with its kind, the name in the filter mapper, the number of pins, and the direction of
// the pin in its registration.
struct FilterCase {
    const char* module;
    CLSID clsid;
    IID iid;
    int kind;
    const wchar_t* mapperName;
    int pins;
    bool registeredPinIsOutput;
};

// A row is all a further filter needs for the registration test, provided kindOf knows its
// interface. The two delay filters share IID_IKivo and are told apart by kind and class.
const FilterCase kFilters[] = {
    {"lagfilter3", CLSID_KivoDelayFilter3, IID_IKivo, TD_KIND_DELAY3, L"Kivo Pull TimeDelay", 2, true},
    {"lagfilter5", CLSID_KivoDelayFilter5, IID_IKivo, TD_KIND_DELAY5, L"Kivo Push TimeDelay", 2, true},
    {"lagfeedpush", CLSID_KivoPushSource, IID_IKivoPushSrc, TD_KIND_PUSH_SRC, L"Kivo Push Source TimeDelay",
     1, true},
    {"lagdrainpush", CLSID_KivoPushSink, IID_IKivoPushSink, TD_KIND_PUSH_SINK, L"Kivo Push Sink TimeDelay", 1,
     false},
    {"lagfeedpull", CLSID_KivoPullSource, IID_IKivoPullSrc, TD_KIND_PULL_SRC, L"Kivo Pull Src TimeDelay", 1,
     true},
    {"lagdrainpull", CLSID_KivoPullSink, IID_IKivoPullSink, TD_KIND_PULL_SINK, L"Kivo Pull Sink TimeDelay", 1,
     false},
};

// getFilterKind sits in a different slot of each interface.
int kindOf(IUnknown* control, const IID& iid) {
    // Stays -1 for an interface not listed here, which then fails the comparison with the expected
    // kind.
    int kind = -1;
    // The cast is valid only because the pointer was obtained with this same iid; a mismatch would
    // call through the wrong slot.
    if (iid == IID_IKivo) static_cast<IKivo*>(control)->getFilterKind(&kind);
    if (iid == IID_IKivoPushSrc) static_cast<IKivoPushSrc*>(control)->getFilterKind(&kind);
    if (iid == IID_IKivoPushSink) static_cast<IKivoPushSink*>(control)->getFilterKind(&kind);
    if (iid == IID_IKivoPullSrc) static_cast<IKivoPullSrc*>(control)->getFilterKind(&kind);
    if (iid == IID_IKivoPullSink) static_cast<IKivoPullSink*>(control)->getFilterKind(&kind);
    return kind;
}

TEST(TimeShiftRegistration, EachFilterIsCreatedByItsClassAndReportsItsOwnIdentity) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    for (const FilterCase& c : kFilters) {
        SCOPED_TRACE(c.module);
        tstest::loadAndRegister(c.module);
        ComPtr<IBaseFilter> filter = tstest::createFilter(c.clsid);
        ASSERT_TRUE(filter);

        CLSID reported{};
        ASSERT_EQ(S_OK, filter->GetClassID(&reported));
        EXPECT_EQ(c.clsid, reported);  // a saved graph must re-create this very filter

        // A plain pointer, since a counting smart pointer would have no effect on this object. It
        // is used only while the filter is held.
        void* control = nullptr;
        ASSERT_EQ(S_OK, filter->QueryInterface(c.iid, &control));
        EXPECT_EQ(c.kind, kindOf(static_cast<IUnknown*>(control), c.iid));
        // The control objects count no references.
        EXPECT_EQ(0u, static_cast<IUnknown*>(control)->AddRef());
        EXPECT_EQ(0u, static_cast<IUnknown*>(control)->Release());

        EXPECT_EQ(static_cast<size_t>(c.pins), kivo::dshow::filterPins(filter.get()).size());

        bool found = false;
        for (const auto& rec : kivo::dshow::registeredFilters()) {
            // The loop has registered the modules of earlier rows too, so records of other classes
            // are passed over.
            if (rec.clsid != c.clsid) continue;
            found = true;
            EXPECT_EQ(c.mapperName, rec.name);
            EXPECT_EQ(0x400000u, rec.merit);
            // One pin is registered even for the delay filters, which have two; for those it is
            // the output. The assertion also guards the access to the first element below.
            ASSERT_EQ(1u, rec.pins.size());
            EXPECT_EQ(c.registeredPinIsOutput, rec.pins[0].output);
        }
        EXPECT_TRUE(found);
    }
}

TEST(TimeShiftRegistration, ComServerNamesFollowTheRegistry) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    tstest::loadAndRegister("lagfilter5");
    char name[256] = {};
    // In and out: the buffer's size in bytes on entry, the length of the stored text on return.
    LONG size = sizeof name;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueA(HKEY_CLASSES_ROOT,
                                            "CLSID\\{CF347007-C34E-489C-B603-8B95074C59B9}", name, &size));
    EXPECT_STREQ("Kivo Puah TimeDelay", name);
}

TEST(TimeShiftRegistration, PullFiltersAnswerNoSeekingAndTheSourceHasOnlyItsOutput) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    tstest::loadAndRegister("lagfeedpull");
    ComPtr<IBaseFilter> src = tstest::createFilter(CLSID_KivoPullSource);
    ASSERT_TRUE(src);
    ComPtr<IMediaSeeking> seeking;
    // The exact code matters: a graph that looks for seeking takes E_NOINTERFACE as the plain
    // answer that the filter does not offer it.
    EXPECT_EQ(E_NOINTERFACE, src->QueryInterface(IID_IMediaSeeking, &seeking));
    auto pins = kivo::dshow::filterPins(src.get());
    ASSERT_EQ(1u, pins.size());
    EXPECT_EQ(PINDIR_OUTPUT, kivo::dshow::pinDirection(pins[0].get()));
    FILTER_STATE st{};
    // A filter that was never in a graph or run reports the stopped state at once, even with a
    // time-out of 0.
    EXPECT_EQ(S_OK, src->GetState(0, &st));
    EXPECT_EQ(State_Stopped, st);
}

}  // namespace
