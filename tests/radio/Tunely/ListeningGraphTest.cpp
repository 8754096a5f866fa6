// The listening graph on the simulated boards: the station heard at the set volume, tuning flags,
// signal strength, input routing and the signal reader's life.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "TunelyFixture.h"
#include "win/clock.h"
#include "win/msgbox.h"

#include <sys/stat.h>

namespace tunely_test {
namespace {

// Runs the player's movie object on simulated boards and compares what it reports with the state
// the board records. The fixture's open() selects a device and reopens it as a capture graph,
// after which the tests tune, switch inputs, record or read the signal strength. The box tests
// also plug in a counting signal reader to follow its ownership and its use from two threads.
constexpr DWORD kStationHz = 104300000;  // "Kivo Hits", a 1500 Hz tone

class Listening : public TunelyFixture {
  protected:
    void open() {
        selectDevice();
        bool em2800 = false;
        IMoniker* audio = audioMoniker(&em2800);
        // Closed first, so that the graph under test comes from the one OpenCaptureDevice call
        // below.
        movie()->CloseMovie();
        movie()->OpenCaptureDevice(app->GetDeviceInfo().pIMoniker, audio, em2800);
        // The caller owns the moniker reference, which is null when there is no separate sound
        // device.
        if (audio) audio->Release();
    }
    CMovie* movie() { return app->m_pMovie; }
    // A key the board has not recorded reads as -1.
    long long boardInt(const char* key) { return board()->state().getInt(key, -1); }
};

// The RMS level in dB of a WAV file, as ffmpeg's astats measures it.
double rmsLevelDb(const std::string& path) {
    std::string out;
    // ffmpeg writes its statistics to stderr, so that is merged into the captured output.
    kivo::test::runCommand(
        "ffmpeg -nostdin -v info -i '" + path + "' -af astats=measure_perchannel=none -f null - 2>&1", &out);
    const std::string key = "RMS level dB:";
    size_t at = out.rfind(key);
    // NAN marks a missing level line; the caller tests for it before comparing, since atof alone
    // would give a plausible 0.
    return at == std::string::npos ? NAN : std::atof(out.c_str() + at + key.size());
}

std::string listenAt(Listening&, CMovie* movie, int volume, const std::string& name) {
    return listenToStation(movie, volume, kStationHz, name);
}

TEST_F(Listening, TheStationPlaysAtTheSetVolume) {
    open();
    const std::string loud = listenAt(*this, movie(), 100, "loud.wav");
    // Reopens the device so that the second recording starts from a new graph too.
    movie()->OpenCaptureDevice(app->GetDeviceInfo().pIMoniker, nullptr, false);
    const std::string soft = listenAt(*this, movie(), 70, "soft.wav");
    const double a = rmsLevelDb(loud), b = rmsLevelDb(soft);
    ASSERT_FALSE(std::isnan(a));
    ASSERT_FALSE(std::isnan(b));
    // Guards the comparison below, since a difference between two near-silent recordings would say
    // nothing about the volume.
    EXPECT_GT(a, -40.0) << "the station's tone is missing";
    // Volume 70 maps to (70 - 100) * 30 = -900 hundredths of a decibel, so the soft recording must
    // lie 9 dB under the loud one.
    EXPECT_NEAR(-9.0, b - a, 0.3);
}

TEST_F(Listening, DriverTunesWithTheFineFlagOnceTheFmCapsAreRead) {
    open();
    ASSERT_TRUE(movie()->SetFrequency(kStationHz));
    // Before the FM capabilities are read the tuning flag is 1, exact; after SetInputType(2) has
    // filled m_TunerModeCaps the same call tunes with 2, fine.
    EXPECT_EQ(1, boardInt("tuner.tuningFlags"));
    EXPECT_TRUE(movie()->SetInputType(2));
    EXPECT_EQ(KS_TUNER_STRATEGY_DRIVER_TUNES, movie()->m_TunerModeCaps.Strategy);
    ASSERT_TRUE(movie()->SetFrequency(kStationHz));
    EXPECT_EQ(2, boardInt("tuner.tuningFlags"));
    EXPECT_EQ(kStationHz, boardInt(kivo::boards::keys::kTunedHz));
}

TEST_F(Listening, ABusyTunerReadsNothingThenTheStrengthFallsWithTheDistance) {
    open();
    ASSERT_TRUE(movie()->SetInputType(2));
    // Time stands still unless the test advances it, so the settling period can be observed
    // without real waiting.
    kivo::win::testing::installVirtualClock();
    struct Case {
        DWORD hz;
        DWORD level;
    } cases[] = {
        {kStationHz, 100}, {kStationHz + 75000, 50}, {kStationHz - 30000, 80}, {kStationHz + 200000, 0}};
    // Each retuning starts a new settling period. The expected levels fit a loss of 2 per 3 kHz of
    // distance in either direction: 30 kHz off gives 80, 75 kHz gives 50, and 200 kHz stops at 0.
    for (const Case& c : cases) {
        ASSERT_TRUE(movie()->SetFrequency(c.hz));
        // A value no case expects, so the 0 read while busy must have been written by the call.
        DWORD level = 77;
        EXPECT_TRUE(movie()->GetSignalStrength(&level));
        EXPECT_EQ(0u, level) << "busy while settling";
        kivo::win::testing::advanceVirtualClock(movie()->m_TunerModeCaps.SettlingTime);
        EXPECT_TRUE(movie()->GetSignalStrength(&level));
        EXPECT_EQ(c.level, level) << c.hz;
    }
    kivo::win::testing::removeVirtualClock();
}

TEST_F(Listening, FmModeIsSetWithoutACrossbarAndOtherInputsAreStored) {
    open();
    ASSERT_TRUE(movie()->SetInputType(0));
    EXPECT_EQ(AMTUNER_MODE_TV, boardInt(kivo::boards::keys::kTunerMode));
    delete movie()->m_pCrossbar;
    // Cleared along with the delete, so that the movie holds no dangling pointer when it switches
    // input or closes.
    movie()->m_pCrossbar = nullptr;
    EXPECT_TRUE(movie()->SetInputType(2));
    EXPECT_EQ(AMTUNER_MODE_FM_RADIO, boardInt(kivo::boards::keys::kTunerMode));
    EXPECT_EQ(2, movie()->m_nInputType);
    // An input number other than the ones for TV and FM is accepted and remembered as it is.
    EXPECT_TRUE(movie()->SetInputType(7));
    EXPECT_EQ(7, movie()->m_nInputType);
    movie()->CloseMovie();
    // Without a tuner the mode cannot be set, and the result says so.
    EXPECT_FALSE(movie()->SetInputType(2));
    EXPECT_FALSE(movie()->SetFrequency(kStationHz));
    EXPECT_EQ(-1, movie()->GetState());
}

// A signal reader that counts what the graph object does with it and notices overlapping reads.
struct ReaderLog {
    // Atomic, because the search thread and the test thread both count here.
    std::atomic<int> opened{0}, closed{0}, deleted{0}, inRead{0}, overlaps{0}, reads{0};
};

class CountingReader final : public FmSignalReader {
  public:
    explicit CountingReader(ReaderLog& log) : log_(log) {}
    ~CountingReader() override { ++log_.deleted; }
    bool Open(const WCHAR*) override { return ++log_.opened > 0; }
    bool readSignalStrength(DWORD* level) override {
        // The counter is raised on entry and lowered on exit, so a value above 1 means another
        // thread is inside. The sleep widens the window in which an overlap would be caught.
        if (++log_.inRead > 1) ++log_.overlaps;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        *level = 42;
        ++log_.reads;
        --log_.inRead;
        return true;
    }
    void Close() override { ++log_.closed; }

  private:
    ReaderLog& log_;
};

class BoxListening : public Listening {
  protected:
    std::string boardsText() const override { return "[main]\nkind=101\ntuner=12363\n"; }
    void SetUp() override {
        Listening::SetUp();
        // The callback captures this fixture, so it must not stay installed beyond the fixture's
        // life.
        SetFmSignalReaderMaker([this] { return new CountingReader(log); });
    }
    void TearDown() override {
        // The base runs first: readers destroyed there still write to the log, which lives as long
        // as the fixture.
        Listening::TearDown();
        SetFmSignalReaderMaker(nullptr);
    }
    ReaderLog log;
};

TEST_F(BoxListening, DeletingTheGraphObjectClosesAndDeletesItsReader) {
    open();
    // Selecting the device and reopening it in open() adds up to a single opened reader.
    EXPECT_EQ(1, log.opened.load());
    ASSERT_NE(nullptr, movie()->m_pI2cSignal);
    // The graph object owns its reader, so deleting it must close the reader once and delete it
    // once.
    app->DeleteMovie();
    EXPECT_EQ(1, log.closed.load());
    EXPECT_EQ(1, log.deleted.load());
}

TEST_F(BoxListening, ReadingsOfTwoThreadsTakeTurns) {
    open();
    std::thread search([&] {
        for (int i = 0; i < 50; ++i) {
            DWORD level = 0;
            movie()->GetSignalStrength(&level);
        }
    });
    for (int i = 0; i < 50; ++i) {
        DWORD level = 0;
        EXPECT_TRUE(movie()->GetSignalStrength(&level));
        EXPECT_EQ(42u, level);
    }
    // Joined before the totals are read, so that all 50 + 50 reads are counted.
    search.join();
    EXPECT_EQ(100, log.reads.load());
    EXPECT_EQ(0, log.overlaps.load());
}

TEST_F(BoxListening, WithoutAReaderTheBoxReportsTheMissingComponent) {
    // Takes away the maker installed in SetUp before the device is selected.
    SetFmSignalReaderMaker(nullptr);
    kivo::win::testing::resetMessageBoxes();
    selectDevice();
    bool em2800 = false;
    IMoniker* audio = audioMoniker(&em2800);
    ASSERT_TRUE(em2800);
    ASSERT_NE(nullptr, audio);
    // The missing reader makes the call report failure, with exactly one message box since the
    // reset.
    EXPECT_FALSE(movie()->OpenCaptureDevice(app->GetDeviceInfo().pIMoniker, audio, em2800));
    audio->Release();
    const auto boxes = kivo::win::testing::messageBoxLog();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("Some componts is not found. please reinstall software again.", boxes[0].request.text);
    // The graph still stands: the separate sound device renders.
    EXPECT_TRUE(movie()->BuildPreviewGraph(nullptr));
}

}  // namespace
}  // namespace tunely_test
