// The air file: the shipped air, receivers' lookups by frequency, and files the air refuses.
#include <gtest/gtest.h>

#include <cstdlib>

#include "boards/air/Air.h"
#include "kivotest/TestEnv.h"
#include "win/debug.h"

using namespace kivo::boards;

namespace {

// Uses EXPECT because gtest's ASSERT macros return without a value and so fit only void functions.
// After a failed load the air is still returned, and the failure stands in the test's result with
// the parser's message.
Air shippedAir() {
    Air air;
    EXPECT_TRUE(air.loadFile(kivo::test::sourceDir() + "/data/boards/kivoAir.xml")) << air.error();
    return air;
}

}  // namespace

TEST(AirFile, ShippedAirHasUsChannelsFmAndTwoMultiplexes) {
    Air air = shippedAir();
    // Asking for the channel's exact frequency must give offset 0. Labels are compared as text, so
    // "4" is a name here and not a number.
    auto four = air.analogAt(67250000);
    ASSERT_TRUE(four);
    EXPECT_EQ(four->channel->programme.label, "4");
    EXPECT_EQ(four->offsetHz, 0);
    EXPECT_STREQ(four->channel->programme.standard->name, "NTSC_M");
    EXPECT_EQ(four->channel->programme.standard->height, 480);
    EXPECT_TRUE(four->channel->programme.sound & kSoundStereo);
    for (const AnalogChannel& c : air.analog())
        EXPECT_EQ(c.programme.standard->bits, 0x1) << c.programme.label;
    // A lower bound, so more stations can be added to the shipped file without touching this test.
    // The multiplex checks below use exact counts, and changing the services at 474 MHz means
    // changing them too.
    EXPECT_GE(air.fm().size(), 2u);
    EXPECT_TRUE(air.fmAt(95500000));

    // The second argument is the channel bandwidth in MHz, which has to fit as well as the
    // frequency.
    const DvbMultiplex* m474 = air.dvbtAt(474000000, 8);
    ASSERT_TRUE(m474);
    ASSERT_EQ(m474->services.size(), 3u);
    // tv and radio count services, split by whether videoPid is non-zero, while ac3 counts audio
    // streams across all services. A service with two AC-3 streams would therefore add 2 to ac3
    // but only 1 to tv.
    int tv = 0, radio = 0, ac3 = 0;
    for (const DvbService& s : m474->services) {
        (s.videoPid ? tv : radio) += 1;
        for (const DvbAudio& a : s.audio) ac3 += a.codec == AudioCodec::Ac3;
    }
    EXPECT_EQ(tv, 2);
    EXPECT_EQ(radio, 1);
    EXPECT_EQ(ac3, 1);
    const DvbMultiplex* m522 = air.dvbtAt(522000000, 8);
    ASSERT_TRUE(m522);
    EXPECT_NE(m522->tsid, m474->tsid);
    EXPECT_FALSE(m522->services.empty());
}

TEST(AirFile, ReceiversTakeWhatIsInRange) {
    Air air;
    // Most attributes are left out on purpose: the first analog channel has no standard, sound or
    // tone, and the service has neither pcrPid nor type. The checks at the end of the test read
    // the values filled in for them.
    ASSERT_TRUE(air.loadText(R"(<air>
        <analog freq="67250000" label="4"/>
        <analog freq="71000000" label="X" standard="PAL_BG"/>
        <fm freq="95500000" name="Kivo FM"/>
        <dvbt freq="474000000" bandwidth="8"><service id="1" name="S" pmtPid="256" videoPid="257"/></dvbt>
        <line name="AV1" label="Line"/>
      </air>)"))
        << air.error();
    // The offset is the asked frequency minus the channel's, so it is negative below the channel.
    // The reach is 2 MHz either way with the edge included: 65250000 still finds "4" and 65249999
    // finds nothing. Where two channels are in reach the nearer wins: 69250000 is 2000000 from "4"
    // but 1750000 from "X". At 69125000 both are 1875000 away, and the one listed first is taken.
    struct AnalogCase {
        uint32_t hz;
        const char* label;  // null: nothing
        int offset;
    } analog[] = {
        {67250000, "4", 0},
        {67250000 + 62500 * 3, "4", 187500},
        {67250000 - 2000000, "4", -2000000},
        {67250000 - 2000001, nullptr, 0},
        {69000000, "4", 1750000},
        {69125000, "4", 1875000},   // just as far from both: the first
        {69250000, "X", -1750000},  // nearer to the second
        {100000000, nullptr, 0},
    };
    for (const AnalogCase& c : analog) {
        auto got = air.analogAt(c.hz);
        // Must come before the result is used: for a miss there is no channel to look at, and
        // c.label is null and cannot be compared with a string.
        ASSERT_EQ(static_cast<bool>(got), c.label != nullptr) << c.hz;
        if (!got) continue;
        EXPECT_EQ(got->channel->programme.label, c.label) << c.hz;
        EXPECT_EQ(got->offsetHz, c.offset) << c.hz;
    }
    // FM reach is much narrower than analog TV: 40 kHz either way, edge included, so 95540000 is
    // found and 95540001 is not.
    struct FmCase {
        uint32_t hz;
        bool found;
        int offset;
    } fm[] = {{95500000, true, 0},
              {95540000, true, 40000},
              {95460000, true, -40000},
              {95540001, false, 0},
              {95459999, false, 0}};
    for (const FmCase& c : fm) {
        // A start value that no case expects, so the exact hit with offset 0 passes only if fmAt
        // really wrote the offset.
        int offset = 12345;
        const FmStation* s = air.fmAt(c.hz, &offset);
        ASSERT_EQ(s != nullptr, c.found) << c.hz;
        if (s) {
            EXPECT_EQ(offset, c.offset) << c.hz;
        }
    }
    EXPECT_TRUE(air.dvbtAt(474000000, 8));
    // Bandwidth 0 matches a multiplex of any width, for a caller that does not know it. A non-zero
    // width has to agree, as the 7 below shows.
    EXPECT_TRUE(air.dvbtAt(474000000, 0));
    // 166 kHz off the centre is still in reach, while the full 1 MHz further down is not.
    EXPECT_TRUE(air.dvbtAt(474166000, 8));
    EXPECT_FALSE(air.dvbtAt(474000000, 7));  // wrong bandwidth
    EXPECT_FALSE(air.dvbtAt(475000000, 8));
    // The file spells the name "AV1", so both lookups rely on line names being matched without
    // regard to case. The same rule makes "av1" and "AV1" duplicates in one file.
    ASSERT_TRUE(air.line("av1"));
    EXPECT_EQ(air.line("Av1")->programme.label, "Line");
    EXPECT_FALSE(air.line("av2"));
    // Defaults of a sparse file: NTSC-M, mono 1000 Hz, a TV service's PCR on its video.
    const Programme& p = air.analogAt(67250000)->channel->programme;
    EXPECT_STREQ(p.standard->name, "NTSC_M");
    EXPECT_EQ(p.toneHz, 1000);
    EXPECT_EQ(p.sound, kSoundMono);
    // The service names no pcrPid, so it takes 257 from videoPid. Type 1 is likewise filled in for
    // a service with video.
    EXPECT_EQ(air.dvbt()[0].services[0].pcrPid, 257);
    EXPECT_EQ(air.dvbt()[0].services[0].type, 1);
}

TEST(AirFile, BadFilesLeaveTheAirEmptyAndSayWhy) {
    // Each case is a small file with one fault. The reason is only searched for inside the error,
    // so the wording around it may change, but the quoted part may not.
    struct Case {
        const char* xml;
        const char* reason;
    } cases[] = {
        {"<air><analog freq=\"67250000\"", "line 1"},
        {"<channels/>", "not an <air>"},
        {"<air>\n<analog freq=\"6725x\" label=\"4\"/></air>",
         "line 2: <analog> freq=\"6725x\" is not a number"},
        {"<air><analog label=\"4\"/></air>", "<analog> needs freq"},
        {"<air><analog freq=\"67250000\" standard=\"NTSC_Q\"/></air>", "unknown standard NTSC_Q"},
        {"<air><analog freq=\"67250000\" sound=\"surround\"/></air>", "unknown sound surround"},
        {"<air><analog freq=\"67250000\" colour=\"red\"/></air>", "unknown attribute colour"},
        {"<air><satellite/></air>", "<satellite> is not part of an air"},
        {"<air><line name=\"av1\"/><line name=\"AV1\"/></air>", "repeats the line name"},
        {"<air><fm freq=\"95500000\"/></air>", "<fm> needs name"},
        {"<air><dvbt freq=\"474000000\"/></air>", "has no service"},
        {"<air><dvbt freq=\"474000000\" bandwidth=\"9\"><service id=\"1\" name=\"S\" pmtPid=\"256\" "
         "videoPid=\"257\"/></dvbt></air>",
         "bandwidth=9 is out of range"},
        {"<air><dvbt freq=\"474000000\"><service id=\"1\" name=\"S\" pmtPid=\"256\"/></dvbt></air>",
         "neither video nor audio"},
        {"<air><dvbt freq=\"474000000\"><service id=\"1\" name=\"S\" pmtPid=\"256\" "
         "videoPid=\"256\"/></dvbt></air>",
         "uses PID 256 twice"},
        {"<air><dvbt freq=\"474000000\"><service id=\"1\" name=\"S\" pmtPid=\"256\" videoPid=\"257\"/>"
         "<service id=\"1\" name=\"T\" pmtPid=\"512\" videoPid=\"513\"/></dvbt></air>",
         "repeats service id 1"},
        {"<air><dvbt freq=\"474000000\"><service id=\"1\" name=\"S\" pmtPid=\"256\" videoPid=\"257\">"
         "<audio pid=\"258\" codec=\"aac\"/></service></dvbt></air>",
         "unknown codec aac"},
        {"<air><dvbt freq=\"474000000\"><service id=\"1\" name=\"S\" pmtPid=\"16\" "
         "videoPid=\"257\"/></dvbt></air>",
         "pmtPid=16 is out of range"},
        {"<air><dvbt freq=\"474000000\"><service id=\"1\" name=\"S\" pmtPid=\"256\" videoPid=\"257\" "
         "pcrPid=\"300\"/></dvbt></air>",
         "pcrPid must be the service's first stream"},
    };
    std::vector<std::string> logged;
    kivo::win::testing::setDebugCapture([&](const std::string& line) { logged.push_back(line); });
    for (const Case& c : cases) {
        // Every case starts from a loaded air. With an empty one, the checks below could not tell
        // a load that clears the old channels from one that leaves them in place.
        Air air = shippedAir();
        ASSERT_FALSE(air.empty());
        // Drops whatever loading the shipped file may have logged, so the count of 1 below belongs
        // to the refused text alone.
        logged.clear();
        EXPECT_FALSE(air.loadText(c.xml)) << c.xml;
        EXPECT_TRUE(air.empty()) << c.xml;
        EXPECT_FALSE(air.analogAt(67250000)) << c.xml;
        EXPECT_NE(air.error().find(c.reason), std::string::npos) << c.xml << "\n -> " << air.error();
        ASSERT_EQ(logged.size(), 1u) << c.xml;
        EXPECT_NE(logged[0].find(air.error()), std::string::npos) << logged[0];
    }
    // The capture refers to the local vector logged, so it has to be taken off before that vector
    // goes away.
    kivo::win::testing::setDebugCapture({});
}

TEST(AirFile, CurrentAirFollowsKivoAirAndItsChanges) {
    std::string dir = kivo::test::freshDir("air");
    std::string path = dir + "/myAir.xml";
    kivo::test::writeFile(path, "<air><analog freq=\"100000000\" label=\"A\"/></air>");
    setenv("KIVO_AIR", path.c_str(), 1);
    EXPECT_EQ(Air::defaultPath(), path);
    // This result is held through the whole test, to be compared with later calls after the file
    // has changed.
    auto first = Air::current();
    ASSERT_TRUE(first->analogAt(100000000));
    EXPECT_EQ(first->analogAt(100000000)->channel->programme.label, "A");
    // The new label is longer, so the file differs in size as well as in content, even if both
    // writes get the same timestamp.
    kivo::test::writeFile(path, "<air><analog freq=\"100000000\" label=\"Longer B\"/></air>");
    EXPECT_EQ(Air::current()->analogAt(100000000)->channel->programme.label, "Longer B");
    EXPECT_EQ(first->analogAt(100000000)->channel->programme.label, "A");  // a holder keeps its air

    setenv("KIVO_AIR", (dir + "/missing.xml").c_str(), 1);
    // An unreadable file still gives an air object, an empty one with its error set, so callers
    // can look things up in it without a special case.
    auto missing = Air::current();
    EXPECT_TRUE(missing->empty());
    EXPECT_NE(missing->error().find("missing.xml: cannot be read"), std::string::npos) << missing->error();

    // Neither a folder nor a device that never ends is read.
    for (const std::string& name : {dir, std::string("/dev/zero")}) {
        // The folder does exist, so its refusal is for what it is and not for a missing path.
        setenv("KIVO_AIR", name.c_str(), 1);
        auto refused = Air::current();
        EXPECT_TRUE(refused->empty()) << name;
        EXPECT_NE(refused->error().find(name + ": cannot be read"), std::string::npos) << refused->error();
    }

    // Unset: the shipped file the build copies beside the programs and this library.
    unsetenv("KIVO_AIR");
    // With KIVO_AIR unset, defaultPath() falls back to the shipped file. The path is printed on
    // failure because it depends on where the build put it.
    auto shipped = Air::current();
    EXPECT_TRUE(shipped->analogAt(67250000)) << Air::defaultPath() << ": " << shipped->error();
}
