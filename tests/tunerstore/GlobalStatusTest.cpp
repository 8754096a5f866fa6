// The global status: its flags, the graph kind per board and run mode, and the time-shift answers.
#include <gtest/gtest.h>

#include "GlobalStatus.h"
#include "HwID.h"
#include "IKivoProp.h"
#include "IVideoProp.h"
#include "StoreTestSupport.h"
#include "TunerCom.h"

namespace {

// The states the tests put the global status into. run() turns each one into a single setter call;
// Cleared is not a mode but the absence of one, reached through clearRunMode().
enum class Mode { Preview, PreviewRecord, RecordOnly, PlayFile, Cleared };

// Fixture for the answers that depend on a selected board. The tests call board() first and run()
// second, so that the mode is set with the TV-out, time-shift, demux and USB choices already in
// place. RecordOnly, for example, still has to meet a TV-out flag that board() switched on.
class RunState : public AttachedStore {
  protected:
    // Selects the board and sets what the answers read.
    IKivoProp* board(int hardwareId, bool tvOut = false, int timeShiftOnOff = 0, int rawDemux = 0,
                     int usbSpeed = 11) {
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so
        // cannot be used in a function that returns a pointer.
        EXPECT_TRUE(tunerCom_selectHardware(hardwareId, 0));
        IKivoProp* kivo = tunerCom_getKivoProp();
        EXPECT_NE(kivo, nullptr);
        // TV-out belongs to the hardware property object, while the other three inputs sit in the
        // application settings. All four are written on every call, so a row that leaves one at
        // its default does not inherit the value of the row before.
        tunerCom_getHardwareProp()->setTvOutput(tvOut);
        kivo->setParam(KIVOPARAM_TIME_SHIFT_ON_OFF, timeShiftOnOff);
        kivo->setParam(KIVOPARAM_RAW_DATA_DEMUX, rawDemux);
        kivo->getUsbSpeedSetting()->setValue(usbSpeed);
        return kivo;
    }
    void run(Mode mode) {
        IGlobalStatus* s = tunerCom_getGlobalStatus();
        switch (mode) {
            case Mode::Preview:
                s->setPreviewMode();
                break;
            case Mode::PreviewRecord:
                s->setPreviewRecordMode();
                break;
            case Mode::RecordOnly:
                s->setRecordOnlyMode();
                break;
            case Mode::PlayFile:
                s->setPlayFileMode();
                break;
            case Mode::Cleared:
                s->clearRunMode();
                break;
        }
    }
};

}  // namespace

// A plain TEST without the fixture, so nothing is attached or selected when the object is asked.
TEST(GlobalStatusFresh, NewObjectAnswersNothingAndNeedsNoHardware) {
    GlobalStatus s;
    for (bool flag : {s.isGraphBuilt(), s.isGraphRunning(), s.hasRecordGraph(), s.hasTimeShiftGraph(),
                      s.hasPreviewGraph(), s.isRecording(), s.isPlayingFile(), s.isPreviewing(),
                      s.isTvOutput(), s.isPaused(), s.isRawDataDemuxGraph(), s.getUnusedFlag()})
        EXPECT_FALSE(flag);
    EXPECT_EQ(s.getGraphType(), 0);
    EXPECT_EQ(s.getCaptureOutputTypeA(), 0);
    EXPECT_EQ(s.getCaptureOutputTypeB(), 0);
    EXPECT_EQ(s.isVideoWindowActive(), 0);
    // No store, no hardware: neutral answers instead of a crash.
    EXPECT_FALSE(s.setPreviewMode());
    // The false returned by setPreviewMode() is not a refusal: the preview flag is set all the
    // same, so callers must not read the result as success or failure.
    EXPECT_TRUE(s.isPreviewing());
    EXPECT_EQ(s.computeGraphType(), 0);
    EXPECT_FALSE(s.isTimeShiftActive());
    EXPECT_FALSE(s.needsStreamFile());
    EXPECT_FALSE(s.isTimeShiftEnabled());
    // Only the second argument comes back from getUiState(); the 99 passed first leaves no trace
    // in the answer.
    s.setUiState(99, 6790);
    s.setDevicePresent(true);
    EXPECT_EQ(s.getUiState(), 6790);
    EXPECT_TRUE(s.isDevicePresent());
}

// Walks one status object through every row without a reset, so each kind must follow from the
// current board and mode alone. On HW_ZLW381I a preview is CX_RAW by default, CX_ENCODE with time
// shift and CX_DEMUX_RAW with the demux parameter at USB speed 20; TV-out beats both. On HW_RDX914
// the USB speed decides: 11 gives CX_DEMUX_RAW, 20 gives CX_RAW.
TEST_F(RunState, GraphKindByBoardAndMode) {
    // One row of inputs with the expected kind. TV-out does not count for every mode: HW_ZLW736
    // ignores it when only recording and stays at CX_ENCODE. It does not count for every board
    // either: HW_RDX263 plays a file through MPEG_FILE with TV-out on, where HW_RDX914 takes
    // CX_FILE_TV_OUT.
    struct Case {
        int id;
        Mode mode;
        bool tvOut;
        int timeShift, rawDemux, usbSpeed;
        int kind;
    } cases[] = {
        {HW_RDX914, Mode::Preview, false, 0, 0, 11, GRAPH_KIND_CX_DEMUX_RAW},
        {HW_RDX914, Mode::Preview, false, 0, 0, 20, GRAPH_KIND_CX_RAW},
        {HW_ZLW381I, Mode::Preview, false, 0, 0, 11, GRAPH_KIND_CX_RAW},
        {HW_ZLW381I, Mode::Preview, false, 1, 0, 11, GRAPH_KIND_CX_ENCODE},
        {HW_ZLW381I, Mode::Preview, false, 0, 1, 20, GRAPH_KIND_CX_DEMUX_RAW},
        {HW_ZLW381I, Mode::Preview, true, 1, 1, 20, GRAPH_KIND_CX_HW_TV_OUT},
        {HW_ZLW985, Mode::Preview, false, 0, 0, 20, GRAPH_KIND_CX_DEMUX_RAW},
        {HW_ZLW736, Mode::PreviewRecord, true, 1, 0, 11, GRAPH_KIND_CX_HW_TV_OUT},
        {HW_ZLW736, Mode::PreviewRecord, false, 1, 0, 11, GRAPH_KIND_CX_ENCODE},
        {HW_ZLW736, Mode::RecordOnly, true, 0, 0, 11, GRAPH_KIND_CX_ENCODE},
        {HW_RDX914, Mode::PlayFile, true, 0, 0, 11, GRAPH_KIND_CX_FILE_TV_OUT},
        {HW_RDX914, Mode::PlayFile, false, 0, 0, 11, GRAPH_KIND_MPEG_FILE},
        {HW_RDX263, Mode::PlayFile, true, 0, 0, 11, GRAPH_KIND_MPEG_FILE},
        {HW_RDX263, Mode::Preview, false, 0, 0, 11, GRAPH_KIND_EMPIA},
        {HW_RDX914, Mode::Cleared, false, 0, 0, 11, 0},
        {HW_KELXXX, Mode::Cleared, false, 0, 0, 11, GRAPH_KIND_KELXXX},
        {HW_KEL98X, Mode::Preview, false, 0, 0, 11, GRAPH_KIND_KEL98X},
        {HW_LS774, Mode::RecordOnly, false, 0, 0, 11, GRAPH_KIND_LS774},
        {HW_LS629, Mode::Preview, false, 0, 0, 11, GRAPH_KIND_LS629},
        {HW_NV_VGA, Mode::Preview, false, 0, 0, 11, GRAPH_KIND_VGA_CAPTURE},
        {HW_VN527, Mode::Preview, false, 0, 0, 11, GRAPH_KIND_VN527},
        {HW_KV527D, Mode::Preview, false, 0, 0, 11, GRAPH_KIND_KV527D},
        {HW_VN853, Mode::Preview, false, 0, 0, 11, GRAPH_KIND_BDAMIX},
        {HW_LS527, Mode::Preview, false, 0, 0, 11, GRAPH_KIND_LS527},
        {HW_LS852, Mode::Preview, false, 0, 0, 11, GRAPH_KIND_HW700},
        {HW_LS852, Mode::PlayFile, false, 0, 0, 11, GRAPH_KIND_MPEG_FILE},
    };
    // Fetched once, before the first board() call, and used for all rows: the status object has to
    // stay the same one while the selected hardware changes.
    IGlobalStatus* s = tunerCom_getGlobalStatus();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "id " << c.id << " mode " << static_cast<int>(c.mode));
        board(c.id, c.tvOut, c.timeShift, c.rawDemux, c.usbSpeed);
        run(c.mode);
        EXPECT_EQ(s->computeGraphType(), c.kind);
        // computeGraphType() stores its result as well as returning it, and getGraphType() only
        // reads what was stored. A change of board or mode therefore shows there only after a new
        // computation.
        EXPECT_EQ(s->getGraphType(), c.kind);
    }
    // The demux flag is checked after a computation that yields CX_DEMUX_RAW, which is what this
    // board gives for a preview in the table, there at USB speed 20.
    board(HW_ZLW985);
    run(Mode::Preview);
    s->computeGraphType();
    EXPECT_TRUE(s->isRawDataDemuxGraph());
}

TEST_F(RunState, FmInputChoosesTheFmGraph) {
    IGlobalStatus* s = tunerCom_getGlobalStatus();
    for (int id : {HW_NRT713, HW_KEL98X}) {
        board(id);
        // Fetched after board(), so that the FM source is added to the settings of the board just
        // selected. addFmSource() comes before selectKey() because the key has to be in the list
        // to be chosen.
        IVideoProp* video = tunerCom_getVideoProp();
        video->addFmSource();
        ASSERT_TRUE(video->getVideoSourceSetting()->selectKey(VIDEO_SOURCE_FM));
        run(Mode::Preview);
        EXPECT_EQ(s->computeGraphType(), GRAPH_KIND_FM) << id;
    }
    // The hardware-encoder board takes the FM graph even to play a file.
    board(HW_NRT713);
    // Neither board() nor run() selects a video source, so the FM choice made in the loop is what
    // these two play-file cases build on.
    run(Mode::PlayFile);
    EXPECT_EQ(s->computeGraphType(), GRAPH_KIND_FM);
    board(HW_KEL98X);
    run(Mode::PlayFile);
    EXPECT_EQ(s->computeGraphType(), GRAPH_KIND_MPEG_FILE);
}

// When time shift is on and the user chose ASF, a pure preview is encoded as DVD instead, and
// computeGraphType() writes this into the encoder status. A run that also records keeps the chosen
// format.
TEST_F(RunState, TimeShiftedAsfPreviewIsEncodedAsDvd) {
    IKivoProp* kivo = board(HW_RDX263, false, 1);
    IGlobalStatus* s = tunerCom_getGlobalStatus();
    ASSERT_TRUE(kivo->getOutputTypeSetting()->selectKey(OUTPUT_TYPE_MPEG4_ASF));
    EncoderChipStatus* status = kivo->buildEncoderChipStatus(3, true);
    ASSERT_EQ(status->format, OUTPUT_TYPE_MPEG4_ASF);
    // A copy by value, since the pointer leads to the live record that computeGraphType() may
    // rewrite.
    EncoderChipStatus before = *status;
    run(Mode::PreviewRecord);
    EXPECT_EQ(s->computeGraphType(), GRAPH_KIND_EMPIA);
    EXPECT_EQ(status->format, before.format);
    EXPECT_EQ(status->resolution, before.resolution);
    EXPECT_EQ(status->videoBitRate, before.videoBitRate);
    run(Mode::Preview);
    EXPECT_EQ(s->computeGraphType(), GRAPH_KIND_EMPIA);
    EXPECT_EQ(status->format, OUTPUT_TYPE_DVD);
    // Resolutions are width times 1000 plus height, so 720480 is 720 x 480. The bit rate counts in
    // units of 400 bit/s: 1600 stands for 4.0 Mbit/s.
    EXPECT_EQ(status->resolution, 720480);
    EXPECT_EQ(status->videoBitRate, 1600);
}

TEST_F(RunState, TimeShiftAnswers) {
    IGlobalStatus* s = tunerCom_getGlobalStatus();
    // Boards with the answer expected while the enable parameter is 1. The parameter alone is not
    // enough, because four of the boards listed answer false even then; with the parameter at 0 no
    // board here answers true.
    struct Enabled {
        int id;
        bool enabled;
    } enabled[] = {{HW_RDX418, false}, {HW_RDX418_PRO, false}, {HW_NV_VGA, false}, {HW_ZLW527I, false},
                   {HW_RDX914, true},  {HW_LS527, true},       {HW_ZLW736, true},  {HW_VN795, true}};
    for (const Enabled& c : enabled) {
        IKivoProp* kivo = board(c.id);
        kivo->setParam(KIVOPARAM_TIME_SHIFT_ENABLE, 1);
        EXPECT_EQ(s->isTimeShiftEnabled(), c.enabled) << c.id;
        kivo->setParam(KIVOPARAM_TIME_SHIFT_ENABLE, 0);
        EXPECT_FALSE(s->isTimeShiftEnabled()) << c.id;
    }

    board(HW_KELXXX);
    run(Mode::Preview);
    s->setGraphBuiltPreviewOnly();
    // On this board the capture output types make the difference: with the preview graph built, 0
    // and 0 mean no time shift, 3 and 3 mean it is active.
    s->setCaptureOutputTypes(0, 0);
    EXPECT_FALSE(s->isTimeShiftActive());
    s->setCaptureOutputTypes(3, 3);
    EXPECT_TRUE(s->isTimeShiftActive());
    // Active time shift and the need for a stream file are separate answers. Here the preview
    // shifts time without the file, and only playing a file asks for it.
    EXPECT_FALSE(s->needsStreamFile());
    run(Mode::PlayFile);
    EXPECT_TRUE(s->needsStreamFile());

    // The encoder boards: a preview needs the stream file only with time shift or TV-out.
    board(HW_RDX914, false, 0);
    run(Mode::Preview);
    EXPECT_FALSE(s->needsStreamFile());
    EXPECT_FALSE(s->isTimeShiftActive());
    board(HW_RDX914, false, 1);
    run(Mode::Preview);
    EXPECT_TRUE(s->needsStreamFile());
    board(HW_RDX914, true, 0);
    run(Mode::Preview);
    EXPECT_TRUE(s->isTvOutput());
    // Time shift was switched off in board(), yet TV-out alone makes it count as active on this
    // board.
    EXPECT_TRUE(s->isTimeShiftActive());
    board(HW_NV_VGA);
    run(Mode::PreviewRecord);
    EXPECT_FALSE(s->isTimeShiftActive());
}

// Follows one object through building, running, pausing and the three ways of clearing, to pin
// down which state each call keeps and which it drops.
TEST_F(RunState, BuiltAndRunningStates) {
    board(HW_RDX914, true);
    IGlobalStatus* s = tunerCom_getGlobalStatus();
    EXPECT_TRUE(s->setPreviewRecordModeKeepGraph());
    EXPECT_TRUE(s->isRecording() && s->isPreviewing() && !s->isPlayingFile());
    s->setGraphBuiltRecordOnly();
    EXPECT_TRUE(s->isGraphBuilt() && s->hasRecordGraph() && !s->hasPreviewGraph());
    // The window is marked inactive before starting. A record-only graph has no preview, so
    // setGraphRunning() leaves the 0 alone; once a preview graph is built, the same call sets it
    // to 1.
    s->setVideoWindowActive(0);
    s->setGraphRunning();
    EXPECT_EQ(s->isVideoWindowActive(), 0);
    // Building a graph of another kind replaces the record flag by the time-shift and preview
    // flags but leaves the running flag on.
    s->setGraphBuiltTimeShiftPreview();
    EXPECT_TRUE(s->hasTimeShiftGraph() && s->hasPreviewGraph() && !s->hasRecordGraph());
    EXPECT_TRUE(s->isGraphRunning());
    s->setGraphRunning();
    EXPECT_EQ(s->isVideoWindowActive(), 1);
    s->setPaused(true);
    EXPECT_TRUE(s->isPaused());
    s->setCaptureOutputTypes(15, 10);
    EXPECT_EQ(s->computeGraphType(), GRAPH_KIND_CX_HW_TV_OUT);

    // clearRunState() ends the run, not the graph: running, paused, preview graph and recording
    // go, while the built flag, TV-out, the output types and the graph kind remain.
    s->clearRunState();
    EXPECT_FALSE(s->isGraphRunning() || s->isPaused() || s->hasPreviewGraph() || s->isRecording());
    EXPECT_TRUE(s->isGraphBuilt());
    EXPECT_TRUE(s->isTvOutput());
    EXPECT_EQ(s->getCaptureOutputTypeA(), 15);
    EXPECT_EQ(s->getCaptureOutputTypeB(), 10);
    EXPECT_EQ(s->getGraphType(), GRAPH_KIND_CX_HW_TV_OUT);

    s->setPreviewModeKeepGraph();
    s->setGraphBuiltPreviewRecord();
    // The counterpart of clearRunState(): the built flags and both output types go, the run mode
    // and the last computed graph kind stay.
    s->clearGraphBuilt();
    EXPECT_FALSE(s->isGraphBuilt() || s->hasRecordGraph());
    EXPECT_EQ(s->getCaptureOutputTypeA(), 0);
    EXPECT_EQ(s->getCaptureOutputTypeB(), 0);
    EXPECT_TRUE(s->isPreviewing());
    EXPECT_EQ(s->getGraphType(), GRAPH_KIND_CX_HW_TV_OUT);
    // Dropping the run mode also drops the TV-out flag, although the hardware property still has
    // it switched on.
    s->clearRunMode();
    EXPECT_FALSE(s->isTvOutput() || s->isPreviewing());
}
