// The graph controller's housekeeping of a running graph, the live position of the models without time
// shift, the record-limit check and the free-space guards of a start, against the real store and the
// file system's free space.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>

#include "DsControlTestSupport.h"
#include "FileTools.h"
#include "IGlobalStatus.h"
#include "IKivoProp.h"
#include "TimeShiftDouble.h"
#include "TunerCom.h"
#include "WinVersions.h"
#include "kivotest/TestEnv.h"
#include "win/clock.h"
#include "win/files.h"
#include "win/osinfo.h"

namespace dsctltest {
namespace {

using dstools_test::Face;
using dstools_test::TimeShiftDouble;
using kivo::com::ComPtr;

// Free MiB of the folder's file system as the kernel tells it.
int freeMegabytes(const std::string& folder) {
    struct statvfs v {};
    EXPECT_EQ(0, statvfs(folder.c_str(), &v));
    return static_cast<int>((static_cast<uint64_t>(v.f_bavail) * (v.f_frsize ? v.f_frsize : v.f_bsize)) >>
                            20);
}

class Housekeeping : public ::testing::Test {
  protected:
    void SetUp() override { useHardware(800); }
    void TearDown() override {
        control.reset();
        status->clearRunState();
        status->clearGraphBuilt();
        kivo::win::testing::removeVirtualClock();
    }
    void useHardware(int id) {
        control.reset();
        ASSERT_TRUE(tunerCom_selectHardware(id, 0));
        prop = tunerCom_getKivoProp();
        status = tunerCom_getGlobalStatus();
        folder = kivo::test::freshDir("housekeeping");
        prop->getRecordFileNameSetting()->setValue((folder + "/Rec.mpg").c_str());
        prop->getPauseFileNameSetting()->setValue((folder + "/Pause.mpg").c_str());
        control = std::make_unique<OpenDsControl>(prop, nullptr, nullptr, status, nullptr);
    }
    void setRunning(bool running, bool record = false) {
        status->clearRunState();
        status->clearGraphBuilt();
        if (!running) return;
        if (record)
            status->setGraphBuiltPreviewRecord();
        else
            status->setGraphBuiltPreviewOnly();
        status->setGraphRunning();
    }
    // A media control of the test's in the slot the strategy fills; the teardown deletes it.
    CountingMediaControl* installMediaControl() {
        auto* mc = new CountingMediaControl();
        control->mediaControl() = mc;
        return mc;
    }
    TimeShiftDouble* addTimeShiftFilter(IGraphBuilder* graph) {
        auto filter = kivo::com::makeObject<TimeShiftDouble>(std::set<Face>{Face::Kivo}, TD_KIND_DELAY3);
        EXPECT_EQ(S_OK, graph->AddFilter(filter.get(), L"KivoTimeDelayFilter"));
        return filter.get();  // the graph holds it
    }

    IKivoProp* prop = nullptr;
    IGlobalStatus* status = nullptr;
    std::string folder;
    std::unique_ptr<OpenDsControl> control;
};

TEST_F(Housekeeping, PeriodicCallsRefreshTheMediaControlOrHoldTheReaderByTheirCount) {
    struct Case {
        int callsBefore;
        bool running;
        int refreshes;
        bool holds;
    } cases[] = {
        {300, true, 1, false}, {900, true, 1, false}, {313, true, 0, true},   {61, true, 0, true},
        {49, true, 0, false},  {1, true, 0, false},   {300, false, 0, false}, {313, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.callsBefore << (c.running ? " running" : " stopped"));
        useHardware(800);
        CountingMediaControl* mc = installMediaControl();
        TimeShiftDouble* delay = addTimeShiftFilter(control->mainGraph());
        setRunning(false);
        for (int i = 0; i < c.callsBefore; ++i) EXPECT_TRUE(control->onPeriodic());
        EXPECT_EQ(0, mc->refreshes);
        setRunning(c.running);
        EXPECT_TRUE(control->onPeriodic());
        EXPECT_EQ(c.callsBefore + 1, control->periodicCount());
        EXPECT_EQ(c.refreshes, mc->refreshes);
        const auto held =
            std::count(delay->log.begin(), delay->log.end(), "IKivo::waitWhileAtLiveEdge(2000)");
        EXPECT_EQ(c.holds ? 1 : 0, held);
        setRunning(false);
    }
}

TEST_F(Housekeeping, LivePositionFollowsTheClockOnEveryOtherCallOfTheModelsWithoutTimeShift) {
    struct Case {
        int hardwareId;
        int writes;  // of four calls
    } cases[] = {{101, 2}, {880, 0}};
    kivo::win::testing::installVirtualClock();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hardwareId);
        useHardware(c.hardwareId);
        prop->setParam(KIVOPARAM_TIME_SHIFT_ON_OFF, 0);
        setRunning(true);
        ASSERT_FALSE(status->hasTimeShiftGraph() || status->isTimeShiftActive());
        std::vector<int> written;
        for (int i = 0; i < 4; ++i) {
            kivo::win::testing::advanceVirtualClock(10);
            prop->setTimeShiftPosition(7, 0, 0);
            EXPECT_TRUE(control->markLivePosition());
            int first = 0, second = 0, third = 0;
            prop->getTimeShiftPosition(&first, &second, &third);
            EXPECT_EQ(7, first);
            if (second != 0) {
                EXPECT_EQ(static_cast<int>(GetTickCount()), second);
                EXPECT_EQ(second, third);
                written.push_back(i);
            }
        }
        ASSERT_EQ(static_cast<size_t>(c.writes), written.size());
        if (c.writes == 2) EXPECT_EQ(2, written[1] - written[0]);
        // Not running: nothing is written.
        setRunning(false);
        prop->setTimeShiftPosition(7, 0, 0);
        control->markLivePosition();
        control->markLivePosition();
        int first = 0, second = 0, third = 0;
        prop->getTimeShiftPosition(&first, &second, &third);
        EXPECT_EQ(0, second);
    }
}

TEST_F(Housekeeping, RecordLimitCheckAlternatesItsFreeSpaceTestAndIgnoresAGraphWithoutRecord) {
    const int freeMb = freeMegabytes(folder);
    // Other tests write meanwhile: margins of 256 MiB keep the comparison honest.
    struct Case {
        int systemSpace;
        int lowOfTwo;  // calls of two in a row that report low space
    } cases[] = {{freeMb + 256, 1}, {freeMb - 256, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.systemSpace);
        prop->getSystemSpaceSetting()->setValue(c.systemSpace);
        setRunning(true, true);
        int lows = 0;
        for (int i = 0; i < 2; ++i) {
            int pauseLow = 1, spaceLow = 1;
            EXPECT_TRUE(control->checkRecordLimits(pauseLow, spaceLow));
            EXPECT_EQ(0, pauseLow);
            lows += spaceLow;
        }
        EXPECT_EQ(c.lowOfTwo, lows);
    }

    // A preview without record neither checks nor counts: the calls around it still alternate.
    prop->getSystemSpaceSetting()->setValue(freeMb + 256);
    int pauseLow = 1, before = 1, during = 1, after = 1;
    control->checkRecordLimits(pauseLow, before);
    setRunning(true, false);
    control->checkRecordLimits(pauseLow, during);
    EXPECT_EQ(0, pauseLow);
    EXPECT_EQ(0, during);
    setRunning(true, true);
    control->checkRecordLimits(pauseLow, after);
    EXPECT_EQ(1, before + after);
}

TEST_F(Housekeeping, OnTheOldSystemsTheOtherCallsWatchTheSinkGraphsBufferSize) {
    ASSERT_TRUE(kivo::win::testing::setWindowsVersion("98se"));
    forgetWindowsVersion();
    ASSERT_EQ(WINDOWS_VERSION_98SE, getWindowsVersion());
    useHardware(800);
    prop->getSystemSpaceSetting()->setValue(-1);  // the space test always passes
    TimeShiftDouble* sink = addTimeShiftFilter(control->sinkGraph());
    setRunning(true, true);
    struct Case {
        int second;
        int lowOfTwo;
    } cases[] = {{0x73800001, 1}, {0x73800000, 0}};
    for (const Case& c : cases) {
        sink->statusSecond = c.second;
        int lows = 0;
        for (int i = 0; i < 2; ++i) {
            int pauseLow = 1, spaceLow = 1;
            control->checkRecordLimits(pauseLow, spaceLow);
            lows += spaceLow;
        }
        EXPECT_EQ(c.lowOfTwo, lows) << std::hex << c.second;
    }
    kivo::win::testing::setWindowsVersion("xpsp2");
    forgetWindowsVersion();
}

TEST_F(Housekeeping, StartGuardsNeedTheFolderAndMoreRoomThanSystemSpace) {
    const int freeMb = freeMegabytes(folder);
    int err = -1;
    // The record folder cannot be made: a file is in its way.
    kivo::test::writeFile(folder + "/plain", "x");
    prop->getRecordFileNameSetting()->setValue((folder + "/plain/sub/Rec.mpg").c_str());
    EXPECT_FALSE(control->startRecord(&err));
    EXPECT_EQ(RESULT_RECORD_PATH_ERROR, err);
    err = -1;
    EXPECT_FALSE(control->startPreviewRecord(nullptr, &err));
    EXPECT_EQ(RESULT_RECORD_PATH_ERROR, err);

    // A creatable folder on a drive with too little room.
    const std::string record = folder + "/new/Rec.mpg";
    prop->getRecordFileNameSetting()->setValue(record.c_str());
    prop->getSystemSpaceSetting()->setValue(freeMb + 256);
    err = -1;
    EXPECT_FALSE(control->startRecord(&err));
    EXPECT_EQ(RESULT_NO_SPACE, err);
    err = -1;
    EXPECT_FALSE(control->checkRecordSpace(&err));
    EXPECT_EQ(RESULT_NO_SPACE, err);

    // The record file already there counts as room: its size plus the free space.
    HANDLE h =
        CreateFileA(record.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    LARGE_INTEGER size;
    size.QuadPart = 1024ll << 20;  // sparse: takes no room
    ASSERT_TRUE(SetFilePointerEx(h, size, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(h));
    CloseHandle(h);
    err = -1;
    EXPECT_TRUE(control->checkRecordSpace(&err));
    EXPECT_EQ(-1, err);
    prop->getSystemSpaceSetting()->setValue(freeMb - 256);
    EXPECT_TRUE(control->checkRecordSpace(&err));
    EXPECT_EQ(-1, err);
}

// A drive of known size: a private tmpfs, where the machine lets the test mount one.
class SmallDrive {
  public:
    explicit SmallDrive(int megabytes) : dir_(kivo::test::freshDir("drive")) {
        const std::string options = "size=" + std::to_string(megabytes) + "m";
        mounted_ = mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    }
    ~SmallDrive() {
        if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string& dir() const { return dir_; }
    // A file that really takes its room.
    bool fill(const std::string& name, int megabytes) {
        const int fd = open((dir_ + "/" + name).c_str(), O_CREAT | O_WRONLY, 0600);
        const bool ok = fd >= 0 && fallocate(fd, 0, 0, static_cast<off_t>(megabytes) << 20) == 0;
        if (fd >= 0) close(fd);
        return ok;
    }

  private:
    std::string dir_;
    bool mounted_ = false;
};

TEST_F(Housekeeping, SystemSpaceOf500NeedsMoreThan500MiBOnADriveOfKnownSize) {
    prop->getSystemSpaceSetting()->setValue(500);
    struct Case {
        int driveMb;
        int recordFileMb;  // already on the drive, overwritten by the recording
        int otherMb;       // taken by something else
        bool passes;
    } cases[] = {{600, 0, 101, false}, {600, 0, 99, true}, {550, 300, 0, true}, {550, 200, 100, false}};
    for (const Case& c : cases) {
        SmallDrive drive(c.driveMb);
        if (!drive.mounted()) GTEST_SKIP() << "no tmpfs may be mounted here; the relative checks stand";
        if (c.recordFileMb > 0) ASSERT_TRUE(drive.fill("Rec.mpg", c.recordFileMb));
        if (c.otherMb > 0) ASSERT_TRUE(drive.fill("other", c.otherMb));
        SCOPED_TRACE(testing::Message()
                     << freeMegabytes(drive.dir()) << " MiB free, record file " << c.recordFileMb);
        prop->getRecordFileNameSetting()->setValue((drive.dir() + "/Rec.mpg").c_str());
        int err = -1;
        if (c.passes) {
            EXPECT_TRUE(control->checkRecordSpace(&err));
            EXPECT_EQ(-1, err);
        } else {
            EXPECT_FALSE(control->startRecord(&err));
            EXPECT_EQ(RESULT_NO_SPACE, err);
        }
        // The record-limit check of a running record asks the drive's free space alone.
        if (c.recordFileMb == 0) {
            setRunning(true, true);
            int lows = 0;
            for (int i = 0; i < 2; ++i) {
                int pauseLow = 1, spaceLow = 1;
                control->checkRecordLimits(pauseLow, spaceLow);
                lows += spaceLow;
            }
            EXPECT_EQ(c.passes ? 0 : 1, lows);
            setRunning(false);
        }
    }
}

TEST_F(Housekeeping, TimeShiftGuardAddsTheBufferSizeToSystemSpace) {
    const int freeMb = freeMegabytes(folder);
    const int buffer = prop->getPauseBufferSizeMB();
    ASSERT_GT(buffer, 0);
    struct Case {
        int systemSpace;
        bool passes;
    } cases[] = {{freeMb - buffer - 256, true}, {freeMb - buffer + 256, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.systemSpace);
        prop->getSystemSpaceSetting()->setValue(c.systemSpace);
        int err = -1;
        EXPECT_EQ(c.passes, control->checkTimeShiftSpace(&err));
        EXPECT_EQ(c.passes ? -1 : RESULT_NO_SPACE, err);
    }
    kivo::test::writeFile(folder + "/plain", "x");
    prop->getPauseFileNameSetting()->setValue((folder + "/plain/Pause.mpg").c_str());
    int err = -1;
    EXPECT_FALSE(control->checkTimeShiftSpace(&err));
    EXPECT_EQ(RESULT_RECORD_PATH_ERROR, err);
}

}  // namespace
}  // namespace dsctltest
