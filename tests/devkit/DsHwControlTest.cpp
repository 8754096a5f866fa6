// The generic device control over a small recording wrapper on the analog board's filters: the
// picture cache, input switching and tuning, signal detection (mask bits, resolution swaps), the
// EEPROM follow-ups and the MTS reset timing on the virtual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "DsHwControl.h"
#include "EncoderChipStatus.h"
#include "Gendevice.h"
#include "IChannelProp.h"
#include "IHardwareProp.h"
#include "IKivoProp.h"
#include "ITunerSysManager.h"
#include "IVideoProp.h"
#include "RdXXX_Filter.h"
#include "TunerCom.h"
#include "boards/Machine.h"
#include "com/runtime.h"
#include "kivotest/TestEnv.h"
#include "win/clock.h"

namespace {

namespace bt = kivo::boards::testing;

// A wrapper without a driver: the analog board's filters, scripted detection, and a record of calls.
class RecordingWrapper : public RdXXX_Filter {
  public:
    explicit RecordingWrapper(IKivoProp* p) : RdXXX_Filter(p, true) {}
    void routeVideoInput(int) override {}
    void routeAudioInput(int) override {}
    void initBoardGpio(int) override {}
    // Notes each call and reports success, so the length of audioModes tells how often the control
    // has set the audio mode.
    bool setTvAudioMode(int flags, int system) override {
        audioModes.emplace_back(flags, system);
        return true;
    }
    int setAudioSampleRate(int, int) override { return 1; }
    bool setAudioMute(bool) override { return true; }
    // Reports through the pointer that a reset has started.
    void startMtsReset(int* started) override { *started = 1; }
    bool hasMtsChip() override { return true; }
    bool checkDeviceStatus(int* code) override {
        *code = 0;
        return true;
    }
    // Returns no filter, so picture values go nowhere; the number of requests for the filter
    // stands for the number of attempted writes.
    IBaseFilter* getCaptureFilter() override {
        ++captureCalls;
        return nullptr;
    }
    // Null until a test binds a filter to the member, so tests that do not route or tune need no
    // filters.
    IBaseFilter* getCrossbarFilter() override { return crossbar.get(); }
    IBaseFilter* getTunerFilter() override { return tuner.get(); }
    // Hands back whatever the test put into the three detected fields, the same for each source,
    // and reports success. Differences between inputs in the results therefore come from the
    // control.
    int detectVideoSignal(int, int* is625, int* locked, int* standard) override {
        *is625 = detected625;
        *locked = detectedLock;
        *standard = detectedStandard;
        return 1;
    }
    // Counts the forwarded requests and leaves the request itself untouched, so a result code
    // found in it was not set here.
    int eepromCommand(EepromRequest*) override {
        ++eepromCalls;
        return 1;
    }
    int detectBoardChips() override { return ++chipDetections; }

    FilterPtr crossbar, tuner;
    int captureCalls = 0, eepromCalls = 0, chipDetections = 0;
    int detected625 = 0, detectedLock = 0, detectedStandard = 0;
    std::vector<std::pair<int, int>> audioModes;
};

// Holds the property store, the setting record and the wrapper, but builds no control: a test
// calls make() itself, after it has given the wrapper the filters it needs.
class DsHwControlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CoInitialize(nullptr);
        setenv("KIVO_AIR", (kivo::test::sourceDir() + "/data/boards/kivoAir.xml").c_str(), 1);
        bt::useBoards("[main]\nkind=analog\n");
        ASSERT_TRUE(tunerCom_selectHardware(800, 0));
        prop = tunerCom_getKivoProp();
        rec = prop->getEncoderChipStatus();
        ASSERT_TRUE(rec);
        wrapper = std::make_unique<RecordingWrapper>(prop);
        // The tests begin with the TV input selected in the store; the MTS reset depends on it, as
        // its test shows by switching away.
        source(VIDEO_SOURCE_TV);
    }
    void TearDown() override {
        // The control works through a plain pointer to the wrapper, so it has to go first.
        control.reset();
        wrapper.reset();
        // The host program number is global and outlives the fixture, and the EEPROM test changes
        // it; without this line later tests would run as the factory tool.
        tunerCom_setGlobalParameter(GLOBAL_PARAM_HOST_APP, 0);
        CoUninitialize();
    }
    void make() { control = std::make_unique<DsHwControl>(wrapper.get(), prop); }
    // Changes the stored selection alone; the control is not told and nothing is routed.
    void source(int s) { prop->getVideoProp()->getVideoSourceSetting()->selectKey(s); }
    int mask() { return prop->getHardwareProp()->getVideoSignalMask(); }
    // Returns -1 for a key the board has not set, which keeps it apart from input 0.
    long long boardInt(const char* key) {
        return kivo::boards::Machine::instance().board("main")->state().getInt(key, -1);
    }

    IKivoProp* prop = nullptr;
    EncoderChipStatus* rec = nullptr;
    std::unique_ptr<RecordingWrapper> wrapper;
    std::unique_ptr<DsHwControl> control;
};

TEST_F(DsHwControlTest, PictureValuesAreWrittenOnlyWhenTheyChange) {
    make();
    control->setBrightness(50);
    EXPECT_EQ(1, wrapper->captureCalls);
    control->setBrightness(50);
    EXPECT_EQ(1, wrapper->captureCalls) << "the cached value writes nothing";
    control->setBrightness(51);
    EXPECT_EQ(2, wrapper->captureCalls);
    control->applyVideoSettings();
    // The first apply may write some values, so its count is taken as the starting point; what
    // matters is that the second apply adds nothing.
    const int afterApply = wrapper->captureCalls;
    control->applyVideoSettings();
    EXPECT_EQ(afterApply, wrapper->captureCalls);
    // Unlike apply, this ignores the cached values: five more requests, one for each picture
    // value, though none has changed.
    control->reapplyVideoSettings();
    EXPECT_EQ(afterApply + 5, wrapper->captureCalls) << "every proc-amp value again";
}

TEST_F(DsHwControlTest, TunerInputRoutesOnceAndTunesOnlyANewChannel) {
    ASSERT_TRUE(createFilterByFriendlyName(KSCATEGORY_CROSSBAR, "Kivo Analog Crossbar", wrapper->crossbar));
    ASSERT_TRUE(createFilterByFriendlyName(KSCATEGORY_TVTUNER, "Kivo Analog Tuner", wrapper->tuner));
    make();
    // Starts on another input so that the later choice of the TV input is a real change and has to
    // route.
    control->selectVideoSource(VIDEO_SOURCE_AV1);
    EXPECT_EQ(1, boardInt(kivo::boards::keys::kInput));
    ITunerSysManager* tuners = tunerCom_getTunerSysManager();
    tuners->setTunerSource(1);
    IChannelProp* table = tunerCom_getChannelProp(-1);
    table->setCurrentChannel(4);
    control->selectVideoSource(VIDEO_SOURCE_TV);
    EXPECT_EQ(0, boardInt(kivo::boards::keys::kInput));
    const long long tuned = boardInt(kivo::boards::keys::kTunedHz);
    EXPECT_GT(tuned, 0);
    EXPECT_EQ(4, control->currentChannel());
    // Again on the same channel: no routing and no tuning.
    kivo::boards::Machine::instance().board("main")->state().setInt(kivo::boards::keys::kTunedHz, 1);
    control->selectVideoSource(VIDEO_SOURCE_TV);
    // The stored frequency was replaced by 1, which no real channel uses. Still finding 1 shows
    // that no tuning took place.
    EXPECT_EQ(1, boardInt(kivo::boards::keys::kTunedHz));
    // The input stays the same and the channel alone changes, which must be enough to tune again.
    table->setCurrentChannel(5);
    control->selectVideoSource(VIDEO_SOURCE_TV);
    EXPECT_NE(1, boardInt(kivo::boards::keys::kTunedHz));
    EXPECT_EQ(5, control->currentChannel());
}

TEST_F(DsHwControlTest, DetectionSetsTheInputsMaskBitAndSwapsTheResolution) {
    make();
    // Each input owns one bit, four bits apart, so every input has its own hexadecimal digit in
    // the mask.
    const struct {
        int source, bit;
    } inputs[] = {{VIDEO_SOURCE_TV, 0x1},
                  {VIDEO_SOURCE_AV1, 0x10},
                  {VIDEO_SOURCE_SVHS1, 0x100},
                  {VIDEO_SOURCE_AV2, 0x1000},
                  {VIDEO_SOURCE_SVHS2, 0x10000}};
    // Each input is run with a signal and then without, so the bit is seen going on and off again.
    for (const auto& in : inputs) {
        wrapper->detectedLock = 1;
        int p625 = -1, locked = -1, standard = -1;
        EXPECT_EQ(1, control->detectVideoSignal(in.source, &p625, &locked, &standard));
        EXPECT_EQ(in.bit, mask() & in.bit);
        wrapper->detectedLock = 0;
        control->detectVideoSignal(in.source, &p625, &locked, &standard);
        EXPECT_EQ(0, mask() & in.bit) << in.source;
    }
    const int before = mask();
    control->detectVideoSignal(VIDEO_SOURCE_FM, nullptr, nullptr, nullptr);
    EXPECT_EQ(before, mask()) << "other inputs leave the mask";

    const struct {
        int from, lines625, to;
    } swaps[] = {{720480, 1, 720576}, {720576, 0, 720480}, {352240, 1, 352288}, {480576, 0, 480480},
                 {640480, 1, 640576}, {320240, 1, 320240}, {720576, 1, 720576}};
    for (const auto& s : swaps) {
        rec->resolution = s.from;
        wrapper->detected625 = s.lines625;
        wrapper->detectedLock = 0;  // swapped whether locked or not
        control->detectVideoSignal(VIDEO_SOURCE_AV1, nullptr, nullptr, nullptr);
        EXPECT_EQ(s.to, rec->resolution) << s.from;
    }
    // With a locked signal the detection also goes into the store: the record's PAL flag follows
    // the 625-line result, and the reported standard becomes the selected colour type.
    wrapper->detectedLock = 1;
    wrapper->detected625 = 1;
    wrapper->detectedStandard = 16913;
    control->detectVideoSignal(VIDEO_SOURCE_AV1, nullptr, nullptr, nullptr);
    EXPECT_EQ(1, rec->palFlag);
    EXPECT_EQ(16913, prop->getVideoProp()->getDecoderColorTypeSetting()->getSelectedKey());
}

TEST_F(DsHwControlTest, EepromWritesAreForTheFactoryToolAndSomeRedetectTheChips) {
    make();
    EepromRequest req{};
    req.operation = EEPROM_OP_WRITE;
    req.modelCode = 0xAA55;
    // The request is stopped before the wrapper, and the control itself marks it as failed.
    control->eepromCommand(&req);
    EXPECT_EQ(0, wrapper->eepromCalls) << "another host program writes nothing";
    EXPECT_EQ(EEPROM_RESULT_FAILED, req.result);
    tunerCom_setGlobalParameter(GLOBAL_PARAM_HOST_APP, HOST_APP_FACTORY_TEST);
    // As the factory tool each request is forwarded. Writing the codes 0xAA55 and 0x1278 is
    // followed by one chip detection, writing 0xAA41 by none, and reading 0xAA55 also by none.
    const struct {
        int op, code, detections;
    } cases[] = {{EEPROM_OP_WRITE, 0xAA55, 1},
                 {EEPROM_OP_WRITE, 0xAA41, 0},
                 {EEPROM_OP_WRITE, 0x1278, 1},
                 {EEPROM_OP_READ, 0xAA55, 0}};
    for (const auto& c : cases) {
        wrapper->chipDetections = 0;
        const int calls = wrapper->eepromCalls;
        req = EepromRequest{};
        req.operation = c.op;
        req.modelCode = c.code;
        control->eepromCommand(&req);
        EXPECT_EQ(calls + 1, wrapper->eepromCalls) << "forwarded";
        EXPECT_EQ(c.detections, wrapper->chipDetections) << std::hex << c.code;
    }
}

TEST_F(DsHwControlTest, MtsResetWaitsOutEightHundredMilliseconds) {
    make();
    // The virtual clock stands still until the test advances it, so the waiting time can be
    // checked to the millisecond.
    kivo::win::testing::installVirtualClock();
    std::atomic<bool> done{false};
    // Without a noted reset the mode is set at once.
    std::thread first([&] {
        control->completeMtsReset();
        done = true;
    });
    // Nobody advances the clock here, so if the call waited at all, this join would never return.
    first.join();
    EXPECT_TRUE(done);
    ASSERT_EQ(1u, wrapper->audioModes.size());

    // Notes the time of the reset. Of the 800 ms, 300 pass before the waiter starts, so it has 500
    // left.
    control->startMtsReset();
    kivo::win::testing::advanceVirtualClock(300);
    done = false;
    std::thread waiter([&] {
        control->completeMtsReset();
        done = true;
    });
    // The clock may move on only once the waiter is asleep on it; advancing earlier would shorten
    // the rest it works out for itself. The check of done keeps the loop from running forever if
    // the call returned without waiting.
    while (kivo::win::testing::virtualClockWaiters() == 0 && !done)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kivo::win::testing::advanceVirtualClock(499);
    // Real time, to let a waiter that woke too early set done before it is checked. The virtual
    // time is now 300 + 499 = 799 ms after the reset.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(done) << "still 1 ms of the 800 to go";
    kivo::win::testing::advanceVirtualClock(1);
    waiter.join();
    EXPECT_EQ(2u, wrapper->audioModes.size());
    kivo::win::testing::removeVirtualClock();

    // Not on the tuner input: nothing at all.
    source(VIDEO_SOURCE_AV1);
    control->startMtsReset();
    control->completeMtsReset();
    EXPECT_EQ(2u, wrapper->audioModes.size());
}

TEST_F(DsHwControlTest, WithoutWrapperNothingIsTouched) {
    DsHwControl none(nullptr, prop);
    // The values 77 here and 99 below are planted to show that, without a wrapper, the output
    // variables are left as they were.
    intptr_t result = 77;
    none.scanChannelByDecoder(5, &result);
    EXPECT_EQ(77, result);
    EXPECT_FALSE(none.applyVideoFormat(1, 0));
    EXPECT_FALSE(none.setEncoderFormat(50));
    EXPECT_STREQ("ErrorDrvVer", none.getDriverVersion());
    EXPECT_STREQ("ErrorFwVer", none.getFirmwareVersion());
    EXPECT_EQ(0, none.detectVideoSignal(VIDEO_SOURCE_TV, nullptr, nullptr, nullptr));
    int code = 99;
    EXPECT_FALSE(none.checkDeviceStatus(&code));
    EXPECT_EQ(99, code);
    EXPECT_EQ(nullptr, none.getCaptureFilter());
    EXPECT_EQ(0, none.selectVideoSource(VIDEO_SOURCE_AV1));
}

}  // namespace
