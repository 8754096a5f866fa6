// A graph controller for the engine's tests: every call goes into one log shared by all instances
// ("new", "startPreview", "stop(1)", "delete" …), and the answers come from one script.
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "IDsControl.h"
#include "IGlobalStatus.h"
#include "TunerCom.h"
#include "win/sync.h"

namespace enginetest {

// Stands in for the graph controller so that engine tests need no real graph. The engine gets its
// instances from make(); their methods write a line to the log and answer from the script, while a
// few harmless queries stay silent. Log and script are static, so a test can prepare answers
// before a controller exists and read the calls after it is deleted. reset() has to run before
// each test, or the lines and answers of the previous one remain.
struct FakeDsScript {
    bool startOk = true;
    int startError = 0;
    int seekAnswer = 0;
    int pauseBufferLow = 0;
    int systemSpaceLow = 0;
    std::deque<std::pair<int, int>> graphEvents;
    HANDLE notifyEvent = nullptr;  // when set, kept signalled while graphEvents holds any
    char stillName[64] = "still.bmp";
};

class FakeDsControl : public IDsControl {
  public:
    static std::vector<std::string>& log() {
        static std::vector<std::string> calls;
        return calls;
    }
    static FakeDsScript& script() {
        static FakeDsScript s;
        return s;
    }
    // Puts the script back to its defaults, where starts succeed and no events wait. It only
    // forgets notifyEvent; closing the handle is left to the test that created it.
    static void reset() {
        log().clear();
        script() = FakeDsScript{};
    }
    // Has the signature setDsControlFactory() takes. Of the arguments only the device is looked
    // at, and only for null, which gives a log line of its own. The new object belongs to the
    // caller.
    static IDsControl* make(IKivoProp*, ISoundCardCtl*, IHwControlBase* device, IGlobalStatus*,
                            IStreamFilterList*) {
        log().push_back(device ? "new" : "new(no device)");
        return new FakeDsControl;
    }
    // The calls of the log that are not constructions or deletions.
    static std::vector<std::string> operations() {
        std::vector<std::string> out;
        for (const auto& c : log())
            if (c.rfind("new", 0) != 0 && c != "delete") out.push_back(c);
        return out;
    }

    ~FakeDsControl() override { log().push_back("delete"); }

    HANDLE getNotifyEvent() override { return script().notifyEvent; }
    // With no event queued, code and value stay untouched, so the caller has to set them
    // beforehand. The call is logged either way.
    void getGraphEvent(int* code, int* value) override {
        log().push_back("getGraphEvent");
        if (script().graphEvents.empty()) return;
        *code = script().graphEvents.front().first;
        *value = script().graphEvents.front().second;
        script().graphEvents.pop_front();
        // The event is reset only when the last entry is taken. With two queued, it stays
        // signalled after the first call and is reset by the second.
        if (script().graphEvents.empty() && script().notifyEvent) ResetEvent(script().notifyEvent);
    }
    bool checkRecordLimits(int& pauseBufferLow, int& systemSpaceLow) override {
        log().push_back("checkRecordLimits");
        pauseBufferLow = script().pauseBufferLow;
        systemSpaceLow = script().systemSpaceLow;
        return true;
    }
    bool onPeriodic() override { return note("onPeriodic"); }
    bool markLivePosition() override { return note("markLivePosition"); }
    void togglePause() override {
        note("togglePause");
        IGlobalStatus* status = tunerCom_getGlobalStatus();
        // Flips the real global status and not just the log, so the flag outlasts this controller
        // and a test has to clear it before the next case.
        status->setPaused(!status->isPaused());
    }
    int seekStream(int position) override {
        note("seekStream(" + std::to_string(position) + ")");
        return script().seekAnswer;
    }
    void getStillImage(kivo::vcl::TBitmap*, char** fileName) override {
        // The caller gets a pointer into the static script, not a copy; it must not free it, and
        // reset() overwrites the text.
        note("getStillImage");
        *fileName = script().stillName;
    }
    void videoWindowOption(int value) override { note("videoWindowOption(" + std::to_string(value) + ")"); }
    void setVideoWindow(CmdParamRecord*) override { note("setVideoWindow"); }
    // The two time queries and drawOnVideo() leave no log line, so tests that compare the whole
    // log do not see them.
    int getCurrentWriteTime(int*) override { return 0; }
    int getCurrentReadTime(int*) override { return 0; }
    bool resetTimeShift() override { return note("resetTimeShift"); }
    void drawOnVideo(kivo::vcl::TGraphic*) override {}
    bool startRadio(int* err) override { return start("startRadio", err); }
    bool startPreview(CmdParamRecord*, int* err) override { return start("startPreview", err); }
    bool startRecord(int* err) override { return start("startRecord", err); }
    bool startPreviewRecord(CmdParamRecord*, int* err) override { return start("startPreviewRecord", err); }
    bool applySource() override { return note("applySource"); }
    bool applyChannel() override { return note("applyChannel"); }
    // Passes no error address, so a scripted failure shows only in the false result.
    bool playFile(CmdParamRecord*, int) override { return start("playFile", nullptr); }
    bool restartPreviewRecord(CmdParamRecord*, int* err) override {
        return start("restartPreviewRecord", err);
    }
    bool restartPreview(CmdParamRecord*, int* err) override { return start("restartPreview", err); }
    bool playFileWithDevice(int) override { return start("playFileWithDevice", nullptr); }
    bool stop(bool keepGraph) override { return note(keepGraph ? "stop(1)" : "stop(0)"); }
    void startRecordOnPreview() override { note("startRecordOnPreview"); }
    void stopRecordOnPreview() override { note("stopRecordOnPreview"); }

  private:
    // Returns true so that the bool methods can log and report success in one statement; the
    // script cannot make them fail.
    static bool note(const std::string& call) {
        log().push_back(call);
        return true;
    }
    static bool start(const std::string& call, int* err) {
        log().push_back(call);
        // The error is written only on failure. With startOk false and startError RESULT_NO_SPACE
        // the caller gets false and that code; on success its variable keeps its old value.
        if (err && !script().startOk) *err = script().startError;
        return script().startOk;
    }
};

}  // namespace enginetest
