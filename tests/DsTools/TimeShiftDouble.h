// A stand-in for the time-shift filters: answers a chosen set of their private interfaces, logs every
// query for them and every call, and registers under the six filters' classes.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "TimeShiftInterfaces.h"
#include "ToolTestFilters.h"

namespace dstools_test {

// Builds a pinless filter that answers any chosen subset of the time-shift interfaces and records
// how it is used. Each interface is a small member object that sends QueryInterface back to the
// filter and adds a line to the filter's log for each call. registerTimeShiftDoubles puts such a
// filter behind each of the six classes, after which createTimeShiftDouble can make one through
// COM. A test can also construct one directly with a set of its own, including the empty one.
enum class Face { Kivo, PushSrc, PullSrc, PushSink, PullSink, PushFile };

class TimeShiftDouble;

// The interface objects' AddRef and Release do nothing, as the filters' own do.
#define TSD_UNKNOWN                                                 \
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { \
        return owner->QueryInterface(riid, ppv);                    \
    }                                                               \
    STDMETHODIMP_(ULONG) AddRef() override {                        \
        return 1;                                                   \
    }                                                               \
    STDMETHODIMP_(ULONG) Release() override {                       \
        return 1;                                                   \
    }
// Ends the method, so anything a method has to do, such as filling its out parameters, must come
// before it. It expands to two statements and leaves the last semicolon to the caller, so it can't
// follow an if without braces. The text may be a literal or a std::string.
#define TSD_CALL(text)                                  \
    owner->log.push_back(std::string(prefix) + (text)); \
    return S_OK

// The interface objects don't count references, so a pointer to one doesn't keep the filter alive:
// whoever uses it must hold a reference to the filter itself.
class TimeShiftDouble final : public BaseFilter {
  public:
    // The class id matters only to doubles made through COM; tests that call makeObject themselves
    // can leave the default.
    TimeShiftDouble(std::set<Face> faces, int kind, const CLSID& clsid = CLSID_ToolFilter)
        : BaseFilter(clsid), faces_(std::move(faces)), kind_(kind) {
        // The owner pointers stay valid because the objects are members and live exactly as long
        // as the filter.
        kivo_.owner = pushSrc_.owner = pullSrc_.owner = pushSink_.owner = pullSink_.owner = pushFile_.owner =
            this;
    }
    // With no pins the double can't be connected; only its private interfaces are of use.
    int pinCount() override { return 0; }
    BasePin* pin(int) override { return nullptr; }

    // Collects entries over the object's whole life and is never cleared here, so a test that
    // makes several calls sees them all in order.
    std::vector<std::string> log;      // calls, "IKivo::openBuffer(record)"
    // Includes queries that were refused, which is how a test can see the order of a search and
    // where it stopped.
    std::vector<std::string> queries;  // private interfaces asked for, in order
    // A test sets these beforehand, and getBufferStatus returns them as its first and second out
    // value.
    int statusFirst = 0, statusSecond = 0;
    int kind() const { return kind_; }

  protected:
    // Serves queries made on the filter as well as those made on one of its interface objects,
    // since the latter are passed on to the owner.
    HRESULT queryOtherInterface(REFIID riid, void** ppv) override {
        // Built on each call because the rows hold the addresses of this object's own members.
        struct Entry {
            const GUID* iid;
            Face face;
            const char* name;
            IUnknown* object;
        } entries[] = {
            {&IID_IKivo, Face::Kivo, "IKivo", &kivo_},
            {&IID_IKivoPushSrc, Face::PushSrc, "IKivoPushSrc", &pushSrc_},
            {&IID_IKivoPullSrc, Face::PullSrc, "IKivoPullSrc", &pullSrc_},
            {&IID_IKivoPushSink, Face::PushSink, "IKivoPushSink", &pushSink_},
            {&IID_IKivoPullSink, Face::PullSink, "IKivoPullSink", &pullSink_},
            {&IID_IKivoPushFile, Face::PushFile, "IKivoPushFile", &pushFile_},
        };
        for (const Entry& e : entries) {
            if (riid != *e.iid) continue;
            // Logged before the set is checked, so that a refusal leaves a trace too. A double
            // with only PullSink that is asked for IKivo logs "IKivo" and then refuses.
            queries.push_back(e.name);
            // Leaves the loop instead of returning, so a refused interface gets the base class's
            // answer, just as an unknown id does.
            if (!faces_.count(e.face)) break;
            *ppv = e.object;
            // No AddRef is needed before this, as the interface objects' AddRef does nothing.
            return S_OK;
        }
        return BaseFilter::queryOtherInterface(riid, ppv);
    }

  private:
    // Covers opening, status, pausing and live-edge control in one interface, which is why a delay
    // filter can be driven through this object alone.
    struct KivoImpl : IKivo {
        TimeShiftDouble* owner = nullptr;
        const char* prefix = "IKivo::";
        TSD_UNKNOWN
        STDMETHODIMP openPlayback(IKivoProp* p) override {
            // Tells a null prop from a real one; the other objects log "(prop)" whatever they are
            // given.
            TSD_CALL(p ? "openPlayback(prop)" : "openPlayback(null)");
        }
        STDMETHODIMP openBuffer(IKivoProp*, bool r) override {
            // The flag alone decides the text: true logs a recording, false a ring buffer.
            TSD_CALL(r ? "openBuffer(record)" : "openBuffer(ring)");
        }
        // Logged like any other method, so that an unexpected call to a reserved slot shows up in
        // the comparison.
        STDMETHODIMP reserved1() override { TSD_CALL("reserved1"); }
        STDMETHODIMP getBufferStatus(int* a, int* b) override {
            *a = owner->statusFirst;
            *b = owner->statusSecond;
            // Comes after the two assignments because the macro returns.
            TSD_CALL("getBufferStatus");
        }
        STDMETHODIMP reserved2() override { TSD_CALL("reserved2"); }
        STDMETHODIMP getFilterKind(int* k) override {
            *k = owner->kind_;
            TSD_CALL("getFilterKind");
        }
        // Like getReadTime below, it reports success without writing its out parameters, so a
        // caller must not rely on their contents.
        STDMETHODIMP getTimeRange(REFERENCE_TIME*, REFERENCE_TIME*) override { TSD_CALL("getTimeRange"); }
        STDMETHODIMP getReadTime(REFERENCE_TIME*) override { TSD_CALL("getReadTime"); }
        STDMETHODIMP seekToTime(const REFERENCE_TIME*) override { TSD_CALL("seekToTime"); }
        STDMETHODIMP closeBuffer() override { TSD_CALL("closeBuffer"); }
        // The argument becomes part of the entry, as in "IKivo::pauseGraph(1)", so a wrong value
        // fails the comparison too.
        STDMETHODIMP pauseGraph(int v) override { TSD_CALL("pauseGraph(" + std::to_string(v) + ")"); }
        STDMETHODIMP jumpToLive(int v) override { TSD_CALL("jumpToLive(" + std::to_string(v) + ")"); }
        STDMETHODIMP waitWhileAtLiveEdge(int v) override {
            TSD_CALL("waitWhileAtLiveEdge(" + std::to_string(v) + ")");
        }
    };
    // Has closeView but no openBuffer or getBufferStatus, so the tests expect closeView for an
    // open that isn't playback, and an empty log for a status request.
    struct PushSrcImpl : IKivoPushSrc {
        TimeShiftDouble* owner = nullptr;
        const char* prefix = "IKivoPushSrc::";
        TSD_UNKNOWN
        STDMETHODIMP openPlayback(IKivoProp*) override { TSD_CALL("openPlayback(prop)"); }
        STDMETHODIMP closeView() override { TSD_CALL("closeView"); }
        STDMETHODIMP reserved1() override { TSD_CALL("reserved1"); }
        STDMETHODIMP reserved2() override { TSD_CALL("reserved2"); }
        STDMETHODIMP getFilterKind(int* k) override {
            *k = owner->kind_;
            TSD_CALL("getFilterKind");
        }
        STDMETHODIMP getTimeRange(REFERENCE_TIME*, REFERENCE_TIME*) override { TSD_CALL("getTimeRange"); }
        STDMETHODIMP getReadTime(REFERENCE_TIME*) override { TSD_CALL("getReadTime"); }
        STDMETHODIMP seekToTime(const REFERENCE_TIME*) override { TSD_CALL("seekToTime"); }
        STDMETHODIMP closeBuffer() override { TSD_CALL("closeBuffer"); }
        STDMETHODIMP pauseGraph(int v) override { TSD_CALL("pauseGraph(" + std::to_string(v) + ")"); }
        STDMETHODIMP jumpToLive(int v) override { TSD_CALL("jumpToLive(" + std::to_string(v) + ")"); }
        // Only this interface has keepBehindLiveEdge; IKivo and IKivoPullSrc have
        // waitWhileAtLiveEdge, and the differing log texts show which one was used.
        STDMETHODIMP keepBehindLiveEdge(int v) override {
            TSD_CALL("keepBehindLiveEdge(" + std::to_string(v) + ")");
        }
    };
    // Offers both openBuffer and closeView. The wrapper tests expect closeView for a ring request,
    // and a call to openBuffer would show up as a different entry.
    struct PullSrcImpl : IKivoPullSrc {
        TimeShiftDouble* owner = nullptr;
        const char* prefix = "IKivoPullSrc::";
        TSD_UNKNOWN
        STDMETHODIMP openPlayback(IKivoProp*) override { TSD_CALL("openPlayback(prop)"); }
        STDMETHODIMP openBuffer(IKivoProp*, bool r) override {
            TSD_CALL(r ? "openBuffer(record)" : "openBuffer(ring)");
        }
        STDMETHODIMP reserved1() override { TSD_CALL("reserved1"); }
        STDMETHODIMP reserved2() override { TSD_CALL("reserved2"); }
        STDMETHODIMP getFilterKind(int* k) override {
            *k = owner->kind_;
            TSD_CALL("getFilterKind");
        }
        STDMETHODIMP getTimeRange(REFERENCE_TIME*, REFERENCE_TIME*) override { TSD_CALL("getTimeRange"); }
        STDMETHODIMP getReadTime(REFERENCE_TIME*) override { TSD_CALL("getReadTime"); }
        STDMETHODIMP seekToTime(const REFERENCE_TIME*) override { TSD_CALL("seekToTime"); }
        STDMETHODIMP closeBuffer() override { TSD_CALL("closeBuffer"); }
        STDMETHODIMP closeView() override { TSD_CALL("closeView"); }
        STDMETHODIMP pauseGraph(int v) override { TSD_CALL("pauseGraph(" + std::to_string(v) + ")"); }
        STDMETHODIMP jumpToLive(int v) override { TSD_CALL("jumpToLive(" + std::to_string(v) + ")"); }
        STDMETHODIMP waitWhileAtLiveEdge(int v) override {
            TSD_CALL("waitWhileAtLiveEdge(" + std::to_string(v) + ")");
        }
    };
    // Has no methods for playback, pausing or live-edge control, which matches the empty logs that
    // the wrapper tests expect for those operations.
    struct PushSinkImpl : IKivoPushSink {
        TimeShiftDouble* owner = nullptr;
        const char* prefix = "IKivoPushSink::";
        TSD_UNKNOWN
        STDMETHODIMP openBuffer(IKivoProp*, bool r) override {
            TSD_CALL(r ? "openBuffer(record)" : "openBuffer(ring)");
        }
        STDMETHODIMP reserved1() override { TSD_CALL("reserved1"); }
        STDMETHODIMP getBufferStatus(int* a, int* b) override {
            *a = owner->statusFirst;
            *b = owner->statusSecond;
            TSD_CALL("getBufferStatus");
        }
        STDMETHODIMP reserved2() override { TSD_CALL("reserved2"); }
        STDMETHODIMP getFilterKind(int* k) override {
            *k = owner->kind_;
            TSD_CALL("getFilterKind");
        }
        STDMETHODIMP getTimeRange(REFERENCE_TIME*, REFERENCE_TIME*) override { TSD_CALL("getTimeRange"); }
        STDMETHODIMP closeBuffer() override { TSD_CALL("closeBuffer"); }
    };
    // Does have openPlayback, so an empty log after a playback request proves that the wrapper
    // chose not to call it.
    struct PullSinkImpl : IKivoPullSink {
        TimeShiftDouble* owner = nullptr;
        const char* prefix = "IKivoPullSink::";
        TSD_UNKNOWN
        STDMETHODIMP openPlayback(IKivoProp*) override { TSD_CALL("openPlayback(prop)"); }
        STDMETHODIMP openBuffer(IKivoProp*, bool r) override {
            TSD_CALL(r ? "openBuffer(record)" : "openBuffer(ring)");
        }
        STDMETHODIMP reserved1() override { TSD_CALL("reserved1"); }
        STDMETHODIMP getBufferStatus(int* a, int* b) override {
            *a = owner->statusFirst;
            *b = owner->statusSecond;
            TSD_CALL("getBufferStatus");
        }
        STDMETHODIMP reserved2() override { TSD_CALL("reserved2"); }
        STDMETHODIMP getFilterKind(int* k) override {
            *k = owner->kind_;
            TSD_CALL("getFilterKind");
        }
        STDMETHODIMP getTimeRange(REFERENCE_TIME*, REFERENCE_TIME*) override { TSD_CALL("getTimeRange"); }
        STDMETHODIMP getReadTime(REFERENCE_TIME*) override { TSD_CALL("getReadTime"); }
        STDMETHODIMP seekToTime(const REFERENCE_TIME*) override { TSD_CALL("seekToTime"); }
        STDMETHODIMP closeBuffer() override { TSD_CALL("closeBuffer"); }
    };
    // With only one method, it logs the same entry for every kind of open.
    struct PushFileImpl : IKivoPushFile {
        TimeShiftDouble* owner = nullptr;
        const char* prefix = "IKivoPushFile::";
        TSD_UNKNOWN
        STDMETHODIMP openFile(IKivoProp*) override { TSD_CALL("openFile(prop)"); }
    };

    // Set at construction and not changed afterwards, so a double answers the same interfaces
    // throughout its life.
    std::set<Face> faces_;
    int kind_;
    // Held by value, not allocated one by one, which is what lets their AddRef and Release do
    // nothing.
    KivoImpl kivo_;
    PushSrcImpl pushSrc_;
    PullSrcImpl pullSrc_;
    PushSinkImpl pushSink_;
    PullSinkImpl pullSink_;
    PushFileImpl pushFile_;
};

#undef TSD_UNKNOWN
#undef TSD_CALL

// The six filters' classes with their interfaces and kinds.
struct TimeShiftClass {
    // Points at the class id constant instead of copying it, so copies of a row still refer to the
    // same constant.
    const CLSID* clsid;
    Face face;
    int kind;
    const char* name;
};
// Both delay filters answer IKivo and differ only in class and kind; each of the other four has an
// interface of its own.
inline const TimeShiftClass kTimeShiftClasses[] = {
    {&CLSID_KivoDelayFilter3, Face::Kivo, TD_KIND_DELAY3, "lagfilter3"},
    {&CLSID_KivoDelayFilter5, Face::Kivo, TD_KIND_DELAY5, "lagfilter5"},
    {&CLSID_KivoPushSource, Face::PushSrc, TD_KIND_PUSH_SRC, "lagfeedpush"},
    {&CLSID_KivoPushSink, Face::PushSink, TD_KIND_PUSH_SINK, "lagdrainpush"},
    {&CLSID_KivoPullSource, Face::PullSrc, TD_KIND_PULL_SRC, "lagfeedpull"},
    {&CLSID_KivoPullSink, Face::PullSink, TD_KIND_PULL_SINK, "lagdrainpull"},
};

inline void registerTimeShiftDoubles() {
    for (const TimeShiftClass& c : kTimeShiftClasses) {
        // The factory runs long after this loop has ended, so it captures its own copy of the row.
        TimeShiftClass copy = c;
        kivo::com::registerInProcessClass(*c.clsid, [copy](IUnknown*, REFIID riid, void** ppv) {
            auto f =
                kivo::com::makeObject<TimeShiftDouble>(std::set<Face>{copy.face}, copy.kind, *copy.clsid);
            // The local reference goes away on return, leaving the caller with the one that
            // QueryInterface added.
            return f->QueryInterface(riid, ppv);
        });
    }
}

// Creates one of the registered doubles through the COM runtime, as the graph builders do.
inline ComPtr<TimeShiftDouble> createTimeShiftDouble(const CLSID& clsid) {
    ComPtr<IBaseFilter> f;
    // ASSERT can't be used in a function that returns a value. After a failure f stays null, the
    // cast below gives null, and the caller has to check the result.
    EXPECT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IBaseFilter,
                                     reinterpret_cast<void**>(f.getAddressOf())));
    // Also gives null if the class created some other filter. The returned pointer holds its own
    // reference, so the object outlives f.
    return ComPtr<TimeShiftDouble>(dynamic_cast<TimeShiftDouble*>(f.get()));
}

}  // namespace dstools_test
