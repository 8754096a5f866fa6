// The two libraries as programs load them: attach builds the databases, both export names answer, the
// tuning exports drive a bus, and detach writes the sample plan file.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <string>

#include <windows.h>

#include "ITunerDataBase.h"
#include "RecordingI2cBus.h"
#include "SettingString.h"
#include "TunerDb.h"
#include "kivotest/TestEnv.h"

namespace {

namespace fs = std::filesystem;

// Loads the two built libraries as a host program would and calls their exports through typed
// function pointers. The fixture points the emulated program directory at a fresh folder first,
// because the channel database reads the user's plan from there at attach and may write a sample
// at detach. Closing the wrapper triggers the detach at a chosen moment, so that a test can
// inspect the folder afterwards. The tuner exports are driven with a recording bus whose log shows
// what was sent.
class Library {
  public:
    // Immediate binding makes an unresolved symbol fail the load itself instead of a later call. A
    // failed load leaves a null handle, so callers check loaded() before they ask for exports.
    explicit Library(const std::string& file)
        : handle_(dlopen((kivo::test::binDir() + "/" + file).c_str(), RTLD_NOW)) {}
    ~Library() { close(); }
    // Clearing the handle lets a test close early without the destructor releasing the library a
    // second time.
    void close() {
        if (handle_) dlclose(handle_);
        handle_ = nullptr;
    }
    bool loaded() const { return handle_ != nullptr; }
    template <class Fn>
    Fn get(const char* name) {
        // A missing export comes back as a null pointer, so tests check the result before calling
        // it.
        return reinterpret_cast<Fn>(dlsym(handle_, name));
    }

  private:
    void* handle_;
};

class LibraryExportsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = kivo::test::freshDir("prog");
        kivo::win::testing::setProgramDirectory(folder);
    }
    void TearDown() override {
        kivo::win::testing::setProgramDirectory("");
        kivo::win::testing::resetMessageBoxes();
    }
    std::string folder;
};

TEST_F(LibraryExportsTest, ChannelDatabaseFromAttachToDetach) {
    // The file has to exist before the library is loaded, since the plan is read at attach.
    kivo::test::writeFile(folder + "/tvFreq.frq",
                          "AIR_MIN_CH = 1\r\nAIR_MAX_CH = 2\r\nAIR_CH_2 = 62250000\r\n");
    Library lib("libchandb.so");
    ASSERT_TRUE(lib.loaded()) << dlerror();
    for (const char* prefix : {"", "_"}) {
        auto country =
            lib.get<TunerDbGetCountryFn>((std::string(prefix) + "tunerDb_getCountryTvDataBase").c_str());
        auto analog =
            lib.get<TunerDbGetPlanFn>((std::string(prefix) + "tunerDb_getFreqTableDataBase").c_str());
        auto dvbt =
            lib.get<TunerDbGetPlanFn>((std::string(prefix) + "tunerDb_getDvbtFreqTableDataBase").c_str());
        auto fm = lib.get<TunerDbGetPlanFn>((std::string(prefix) + "tunerDb_getFmFreqTableDataBase").c_str());
        ASSERT_TRUE(country && analog && dvbt && fm) << prefix;
        ASSERT_NE(country(), nullptr);
        EXPECT_EQ(country()->getDialCode(39), 2);
        EXPECT_GT(country()->getCountryList()->getItemCount(), 200);
        CountrySetting s;
        country()->getCountrySetting(242, -1, &s);
        EXPECT_EQ(s.airChSys, 1090);
        EXPECT_EQ(analog()->getChannelFreq(890, 69), 801250000);
        // The user's plan was read from the program folder at attach.
        EXPECT_EQ(analog()->getChannelFreq(8000, 2), 62250000);
        EXPECT_EQ(dvbt()->getChannelFreq(100886, 1), 473000006);
        EXPECT_EQ(fm()->getChannelFreq(200044, 1000), 100000000);
    }
    // Both names must resolve to one address, so they are aliases of a single function and not two
    // copies.
    EXPECT_EQ(lib.get<void*>("tunerDb_getCountryTvDataBase"),
              lib.get<void*>("_tunerDb_getCountryTvDataBase"));
    // The detach has to run before the folder is examined; the destructor would come too late for
    // the checks below.
    lib.close();
    // The user has a plan file: no sample is written at detach.
    EXPECT_FALSE(fs::exists(folder + "/tvFreqTest.frq"));

    fs::remove(folder + "/tvFreq.frq");
    // A second load runs attach again, now without a plan file, so plan 8000 has no frequency for
    // channel 2 and the detach leaves a sample.
    Library again("libchandb.so");
    ASSERT_TRUE(again.loaded());
    EXPECT_EQ(again.get<TunerDbGetPlanFn>("tunerDb_getFreqTableDataBase")()->getChannelFreq(8000, 2), 0);
    again.close();
    EXPECT_TRUE(fs::exists(folder + "/tvFreqTest.frq"));
}

TEST_F(LibraryExportsTest, TunerLibraryExports) {
    Library lib("librfdial.so");
    ASSERT_TRUE(lib.loaded()) << dlerror();
    for (const char* prefix : {"", "_"}) {
        std::string p(prefix);
        auto getDb = lib.get<RfdialGetTunerDataBaseFn>((p + "rfdial_getTunerDataBase").c_str());
        auto setFreq = lib.get<RfdialSetTunerFreqFn>((p + "rfdial_setTunerFreq").c_str());
        auto reset = lib.get<RfdialSetTunerFreqFn>((p + "rfdial_setTunerFreq_PowerOnReset").c_str());
        auto lock = lib.get<RfdialGetTunerLockedStatusFn>((p + "rfdial_getTunerLockedStatus").c_str());
        auto code = lib.get<RfdialGetTunerFreqI2cCodeFn>((p + "rfdial_getTunerFreq_I2cCode").c_str());
        ASSERT_TRUE(getDb && setFreq && reset && lock && code) << prefix;
        ASSERT_NE(getDb(), nullptr);
        EXPECT_EQ(getDb()->getManufacturerList()->getItemCount(), 6);

        // A new bus for each prefix starts with an empty log, which the transfer counts below rely
        // on.
        RecordingI2cBus bus;
        EXPECT_TRUE(setFreq(&bus, 0x60, 1236, TV_SYS_NTSC_M, 55250000));
        ASSERT_EQ(bus.log().size(), 1u);
        EXPECT_EQ(hexBytes(bus.log()[0].data), "06 50 8E A0");
        EXPECT_TRUE(reset(&bus, 0x61, 12363, TV_SYS_NTSC_M, 55250000));
        // The log still holds the write from setFreq, so the reset variant added two transfers.
        // The first of them goes to 0x43, not to the address 0x61 passed in.
        ASSERT_EQ(bus.log().size(), 3u);
        EXPECT_EQ(bus.log()[1].address, 0x43);
        EXPECT_EQ(hexBytes(bus.log()[1].data), "16 10 44");

        // Unknown modules: nothing is sent.
        bus.clear();
        EXPECT_FALSE(setFreq(&bus, 0x60, 4242, TV_SYS_NTSC_M, 55250000));
        EXPECT_FALSE(reset(&bus, 0x60, 4242, TV_SYS_NTSC_M, 55250000));
        int afc = 7, locked = 7;
        EXPECT_EQ(lock(&bus, 0x60, 4242, &afc, &locked), 0);
        EXPECT_TRUE(bus.log().empty());
        // The script is added only now: the unknown module above must fail without reading, and
        // this status byte is meant for module 1236.
        bus.scriptRead(0x60, 0x42);
        EXPECT_EQ(lock(&bus, 0x60, 1236, &afc, &locked), 1);
        EXPECT_EQ(locked, 1);
        EXPECT_EQ(afc, 2);

        unsigned char pll[16], ifb[16];
        // The lengths work both ways: they go in as buffer capacity and come back as bytes used,
        // here 5 and 4.
        int pllLen = 16, ifLen = 16;
        EXPECT_EQ(code(pll, &pllLen, ifb, &ifLen, 12363, TV_SYS_NTSC_M, 55250000), 1);
        EXPECT_EQ(pllLen, 5);
        EXPECT_EQ(ifLen, 4);
        // The previous call overwrote both lengths with the sizes used, so the capacities are set
        // again.
        pllLen = 16, ifLen = 16;
        EXPECT_EQ(code(pll, &pllLen, ifb, &ifLen, 4242, TV_SYS_NTSC_M, 55250000), 0);
        // A buffer too small for the module's bytes is refused, not overrun.
        pllLen = 4, ifLen = 4;
        // Four is one byte short of the five PLL bytes, while the other block's four bytes would
        // fit; one short buffer is enough for a refusal.
        EXPECT_EQ(code(pll, &pllLen, ifb, &ifLen, 12363, TV_SYS_NTSC_M, 55250000), 0);
    }
}

}  // namespace
