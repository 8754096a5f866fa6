// Crossbar routing, proc-amp percent scaling and the TV standard mapping against a recording test board.
#include <gtest/gtest.h>

#include <climits>
#include <tuple>

#include "CCrossbar.h"
#include "VideoProcAmp.h"
#include "AnalogTestFilter.h"

namespace dstools_test {
namespace {

using Route = std::pair<LONG, LONG>;

// Outputs: 0 video decoder, 1 audio decoder. Inputs: 0 tuner, 1 composite, 2 S-Video, 3 audio tuner,
// 4 line audio.
ComPtr<AnalogTestFilter> standardBoard() {
    auto f = makeAnalogFilter();
    // A pin's place in its list is its index, and the numbers in an input's braces are the outputs
    // it can be routed to.
    f->outputs = {PhysConn_Video_VideoDecoder, PhysConn_Audio_AudioDecoder};
    f->inputs = {{PhysConn_Video_Tuner, {0}},
                 {PhysConn_Video_Composite, {0}},
                 {PhysConn_Video_SVideo, {0}},
                 {PhysConn_Audio_Tuner, {1}},
                 {PhysConn_Audio_Line, {1}}};
    return f;
}

TEST(Crossbar, EachInputRoutesItsVideoAndAudio) {
    auto board = standardBoard();
    CCrossbar xbar(board.get());
    // Until a route has succeeded there is no current input, which reads as -1.
    EXPECT_EQ(xbar.currentInput(), -1);
    struct Case {
        int input;
        std::vector<Route> routes;
    } cases[] = {
        {CROSSBAR_INPUT_COMPOSITE, {{0, 1}, {1, 4}}},
        {CROSSBAR_INPUT_SVIDEO, {{0, 2}, {1, 4}}},
        {CROSSBAR_INPUT_TUNER, {{0, 0}, {1, 3}}},
    };
    // One crossbar serves all the cases, so the recorded routes are cleared each time while the
    // current input carries over. A pair is output, then input, with video first: composite gives
    // {0, 1} for video and {1, 4} for line audio. S-Video uses the same line audio, and the tuner
    // has its own audio pin 3.
    for (const Case& c : cases) {
        board->routes.clear();
        EXPECT_TRUE(xbar.route(c.input)) << c.input;
        EXPECT_EQ(board->routes, c.routes) << c.input;
        EXPECT_EQ(xbar.currentInput(), c.input);
    }
}

TEST(Crossbar, InputsOutsideTheThreeRouteNothing) {
    auto board = standardBoard();
    CCrossbar xbar(board.get());
    ASSERT_TRUE(xbar.route(CROSSBAR_INPUT_SVIDEO));
    // Without this the two routes of the S-Video call would still be listed and the empty check
    // below would fail.
    board->routes.clear();
    for (int input : {0, 4, -1}) {
        EXPECT_FALSE(xbar.route(input));
        EXPECT_TRUE(board->routes.empty());
        // A refused number leaves the last good input in force.
        EXPECT_EQ(xbar.currentInput(), CROSSBAR_INPUT_SVIDEO);
    }
}

TEST(Crossbar, WithoutAudioDecoderOnlyVideoSwitches) {
    auto board = makeAnalogFilter();
    board->outputs = {PhysConn_Video_VideoDecoder};
    // Each input here reaches only output 0. Line audio is present, so the missing audio routes
    // come from the absent audio decoder and not from a missing input.
    board->inputs = {
        {PhysConn_Video_Tuner, {0}}, {PhysConn_Video_Composite, {0}}, {PhysConn_Audio_Line, {0}}};
    CCrossbar xbar(board.get());
    EXPECT_EQ(xbar.audioDecoderOut(), -1);
    EXPECT_EQ(xbar.audioCompositeIn(), -1);  // CanRoute(-1, i) fails for every input
    EXPECT_TRUE(xbar.route(CROSSBAR_INPUT_COMPOSITE));
    // Composite is input 1 and the video decoder output 0. The audio half is left out, and the
    // route still counts as a success.
    EXPECT_EQ(board->routes, (std::vector<Route>{{0, 1}}));
}

TEST(Crossbar, LastRoutablePinOfATypeWins) {
    auto board = makeAnalogFilter();
    board->outputs = {PhysConn_Video_VideoDecoder, PhysConn_Audio_AudioDecoder};
    // Composite at 0 and 2 both route; composite at 3 does not route to the decoder.
    board->inputs = {{PhysConn_Video_Composite, {0}},
                     {PhysConn_Audio_Line, {1}},
                     {PhysConn_Video_Composite, {0}},
                     {PhysConn_Video_Composite, {}},
                     {PhysConn_Audio_Line, {1}}};
    CCrossbar xbar(board.get());
    // The search doesn't stop at the first match: inputs 0 and 2 fit and input 3 reaches no
    // output, so 2 remains. Line audio at 1 and 4 gives 4 by the same rule.
    EXPECT_EQ(xbar.videoCompositeIn(), 2);
    EXPECT_EQ(xbar.audioCompositeIn(), 4);
    // The audio for S-Video is the line input, so it is found even though this board has no
    // S-Video pin.
    EXPECT_EQ(xbar.audioSVideoIn(), 4);
    EXPECT_EQ(xbar.videoSVideoIn(), -1);
}

TEST(Crossbar, NullOrMuteFilterFindsNothing) {
    CCrossbar none(nullptr);
    EXPECT_EQ(none.videoDecoderOut(), -1);
    EXPECT_EQ(none.videoTunerIn(), -1);
    EXPECT_EQ(none.audioTunerIn(), -1);
    EXPECT_FALSE(none.route(CROSSBAR_INPUT_TUNER));

    auto board = standardBoard();
    // The pins stay filled in, so the -1 below can only come from the absent crossbar and not from
    // an empty board.
    board->hasCrossbar = false;
    CCrossbar mute(board.get());
    EXPECT_EQ(mute.videoDecoderOut(), -1);
    EXPECT_FALSE(mute.route(CROSSBAR_INPUT_TUNER));
    EXPECT_TRUE(board->routes.empty());
}

TEST(Crossbar, RefusedOrMissingInputIsReported) {
    auto board = standardBoard();
    CCrossbar xbar(board.get());
    // All the pins exist and only the routing call fails, so false and the unchanged -1 show that
    // currentInput moves only on success.
    board->routeResult = E_FAIL;
    EXPECT_FALSE(xbar.route(CROSSBAR_INPUT_TUNER));
    EXPECT_EQ(xbar.currentInput(), -1);

    // A board without S-Video: the missing index (-1) reaches Route, which refuses it.
    auto noSvideo = makeAnalogFilter();
    noSvideo->outputs = {PhysConn_Video_VideoDecoder};
    noSvideo->inputs = {{PhysConn_Video_Tuner, {0}}};
    CCrossbar small(noSvideo.get());
    EXPECT_FALSE(small.route(CROSSBAR_INPUT_SVIDEO));
    // The test board records the attempt before it refuses it. There is no audio pair, since this
    // board has no audio decoder.
    EXPECT_EQ(noSvideo->routes, (std::vector<Route>{{0, -1}}));
    // An earlier refusal doesn't stop a later route to an input that exists.
    EXPECT_TRUE(small.route(CROSSBAR_INPUT_TUNER));
}

// ---- proc amp ----

TEST(ProcAmp, PercentMapsLinearlyOntoTheRange) {
    // The expected value is min + (max - min) * percent / 100, with the offset cut to a whole
    // number. For 33 percent of -10000 to 10000 the offset is 6600, giving -3400; for 50 percent
    // of 0 to 255 it is 127.5, cut to 127. From INT_MIN to INT_MAX the span is 4294967295, too
    // wide for 32 bits; half of it, cut to 2147483647, added to INT_MIN gives -1.
    struct Case {
        ProcAmpRange range;
        int percent;
        LONG expected;
    } cases[] = {
        {{-10000, 10000, 1, 0, 0}, 50, 0},
        {{-10000, 10000, 1, 0, 0}, 0, -10000},
        {{-10000, 10000, 1, 0, 0}, 100, 10000},
        {{-10000, 10000, 1, 0, 0}, 33, -3400},
        {{0, 255, 1, 128, 0}, 50, 127},
        // Wide driver ranges stay inside the range instead of wrapping.
        {{INT_MIN, INT_MAX, 1, 0, 0}, 100, INT_MAX},
        {{INT_MIN, INT_MAX, 1, 0, 0}, 50, -1},
        {{0, INT_MAX, 1, 0, 0}, 100, INT_MAX},
    };
    for (const Case& c : cases) {
        auto f = makeAnalogFilter();
        f->ranges[VideoProcAmp_Brightness] = c.range;
        setBrightness(ComPtr<IBaseFilter>(f.get()), c.percent);
        // ASSERT rather than EXPECT, because the next check reads sets[0], which doesn't exist if
        // nothing was set.
        ASSERT_EQ(f->sets.size(), 1u);
        EXPECT_EQ(f->sets[0],
                  std::make_tuple(LONG(VideoProcAmp_Brightness), c.expected, LONG(VideoProcAmp_Flags_Manual)))
            << c.range.min << ".." << c.range.max << " at " << c.percent;
    }
}

TEST(ProcAmp, NamedSettersUseTheirProperty) {
    auto f = makeAnalogFilter();
    // With a range of 0 to 100 the value set equals the percent, and each setter gets a different
    // percent, so two swapped properties would show.
    for (LONG p = 0; p <= 4; ++p) f->ranges[p] = {0, 100, 1, 50, 0};
    ComPtr<IBaseFilter> filter(f.get());
    setBrightness(filter, 10);
    setContrast(filter, 20);
    setHue(filter, 30);
    setSaturation(filter, 40);
    setSharpness(filter, 60);
    // Each entry is property, value and flag, in call order; 2 is VideoProcAmp_Flags_Manual.
    std::vector<std::tuple<LONG, LONG, LONG>> expected = {
        {0, 10, 2}, {1, 20, 2}, {2, 30, 2}, {3, 40, 2}, {4, 60, 2}};
    EXPECT_EQ(f->sets, expected);
}

TEST(ProcAmp, NothingIsSetWithoutInterfaceOrRange) {
    // The interface is there but no property has a range, so there is nothing to scale the percent
    // to.
    auto noRange = makeAnalogFilter();
    setContrast(ComPtr<IBaseFilter>(noRange.get()), 50);
    EXPECT_TRUE(noRange->sets.empty());
    auto noAmp = makeAnalogFilter();
    noAmp->hasProcAmp = false;
    // The range is filled in, so only the missing interface can explain why nothing is set.
    noAmp->ranges[1] = {0, 100, 1, 50, 0};
    setContrast(ComPtr<IBaseFilter>(noAmp.get()), 50);
    EXPECT_TRUE(noAmp->sets.empty());
    setContrast(ComPtr<IBaseFilter>(), 50);  // no filter: nothing happens
}

TEST(ProcAmp, DefaultPercent) {
    // The percent is (default - min) * 100 / (max - min): for a default of 5000 in -10000 to 10000
    // that is 15000 * 100 / 20000 = 75. When it can't be worked out the answer is 50: with no
    // interface, no range, or min equal to max, where the divisor would be 0.
    struct Case {
        bool hasAmp;
        bool hasRange;
        ProcAmpRange range;
        int expected;
    } cases[] = {
        {true, true, {0, 200, 1, 100, 0}, 50},
        {true, true, {-10000, 10000, 1, 5000, 0}, 75},
        {true, true, {0, 255, 1, 0, 0}, 0},
        {true, true, {7, 7, 1, 7, 0}, 50},  // empty range
        {true, false, {}, 50},
        {false, true, {0, 200, 1, 10, 0}, 50},
        {true, true, {INT_MIN, INT_MAX, 1, INT_MAX, 0}, 100},
    };
    for (const Case& c : cases) {
        auto f = makeAnalogFilter();
        f->hasProcAmp = c.hasAmp;
        if (c.hasRange) f->ranges[VideoProcAmp_Hue] = c.range;
        EXPECT_EQ(getProcAmpDefaultPercent(ComPtr<IBaseFilter>(f.get()), VideoProcAmp_Hue), c.expected)
            << c.range.min << ".." << c.range.max << " default " << c.range.def;
        // The named hue call has to agree with the general one on the same board.
        EXPECT_EQ(getHueDefaultPercent(ComPtr<IBaseFilter>(f.get())), c.expected);
    }
    EXPECT_EQ(getProcAmpDefaultPercent(ComPtr<IBaseFilter>(), VideoProcAmp_Hue), 50);
}

// ---- TV format ----

TEST(TvFormat, PutsTheFirstOfferedStandardOfTheCode) {
    // Each code stands for a list of standards in a fixed order, and the first one the board
    // offers is put. For SECAM BG, B comes before G: with both offered B is put, and with G and
    // PAL B offered it is G.
    struct Case {
        int code;
        LONG available;
        std::vector<LONG> puts;
    } cases[] = {
        {TV_SYS_SECAM_BG, AnalogVideo_SECAM_G | AnalogVideo_PAL_B, {AnalogVideo_SECAM_G}},
        {TV_SYS_SECAM_BG, AnalogVideo_SECAM_G | AnalogVideo_SECAM_B, {AnalogVideo_SECAM_B}},
        {TV_SYS_SECAM_DK, AnalogVideo_SECAM_K1, {AnalogVideo_SECAM_K1}},
        {TV_SYS_SECAM_DK, AnalogVideo_SECAM_K | AnalogVideo_SECAM_K1, {AnalogVideo_SECAM_K}},
        {TV_SYS_PAL_BG, 0x1FFFFF, {AnalogVideo_PAL_B}},
        {TV_SYS_PAL_443_60, 0x1FFFFF, {AnalogVideo_PAL_60}},
        {TV_SYS_NTSC_443_60, 0x1FFFFF, {AnalogVideo_NTSC_433}},
        {TV_SYS_NTSC_M_J, 0x1FFFFF, {AnalogVideo_NTSC_M_J}},
        {TV_SYS_PAL_N_COMBO, 0x1FFFFF, {AnalogVideo_PAL_N_COMBO}},
        {TV_SYS_SECAM_L1, 0x1FFFFF, {AnalogVideo_SECAM_L1}},
        {TV_SYS_NTSC_M, AnalogVideo_PAL_B | AnalogVideo_PAL_D, {}},  // not offered: left as it was
        {TV_SYS_NTSC_443_50, 0x1FFFFF, {}},
        {TV_SYS_NTSC_N, 0x1FFFFF, {}},
        {0x1234, 0x1FFFFF, {}},
    };
    // The mask 0x1FFFFF has its 21 low bits set, so an empty list next to it means that the code
    // itself leads to no standard. The whole list is compared, which also rules out a second put.
    for (const Case& c : cases) {
        auto f = makeAnalogFilter();
        f->available = c.available;
        setTvFormat(ComPtr<IBaseFilter>(f.get()), 0, c.code);
        EXPECT_EQ(f->puts, c.puts) << std::hex << c.code;
    }
}

TEST(TvFormat, StatusMapsTheCurrentStandardBack) {
    // The PAL and SECAM rows expect notNtsc 1 and the NTSC rows 0. A format without an entry and a
    // failed format call both come back as TV_SYS_NTSC_M with 0.
    struct Case {
        LONG format;
        HRESULT formatResult;
        int code;
        int notNtsc;
    } cases[] = {
        {AnalogVideo_PAL_B | AnalogVideo_PAL_D, S_OK, TV_SYS_PAL_BG, 1},  // PAL B is tested first
        {AnalogVideo_PAL_M, S_OK, TV_SYS_PAL_M, 1},
        {AnalogVideo_PAL_60, S_OK, TV_SYS_PAL_443_60, 1},
        {AnalogVideo_SECAM_G, S_OK, TV_SYS_SECAM_BG, 1},
        {AnalogVideo_SECAM_K1, S_OK, TV_SYS_SECAM_DK, 1},
        {AnalogVideo_SECAM_L, S_OK, TV_SYS_SECAM_L, 1},
        {AnalogVideo_NTSC_M_J, S_OK, TV_SYS_NTSC_M_J, 0},
        {AnalogVideo_NTSC_433, S_OK, TV_SYS_NTSC_443_60, 0},
        {AnalogVideo_PAL_G, S_OK, TV_SYS_NTSC_M, 0},    // a format not listed
        {AnalogVideo_PAL_I, E_FAIL, TV_SYS_NTSC_M, 0},  // a failed call counts as format 0
    };
    for (const Case& c : cases) {
        auto f = makeAnalogFilter();
        f->format = c.format;
        f->formatResult = c.formatResult;
        f->locked = 1;
        // Started at -1, which no row expects, so an output that was never written fails its
        // check.
        int notNtsc = -1, code = -1, locked = -1;
        // True is expected in the E_FAIL row as well: a failed format call doesn't make the status
        // call fail.
        EXPECT_TRUE(getVideoDecoderStatus(ComPtr<IBaseFilter>(f.get()), &notNtsc, &code, &locked));
        EXPECT_EQ(code, c.code) << std::hex << c.format;
        EXPECT_EQ(notNtsc, c.notNtsc) << std::hex << c.format;
        EXPECT_EQ(locked, 1);
    }
}

TEST(TvFormat, LockAndMissingDecoder) {
    auto f = makeAnalogFilter();
    ComPtr<IBaseFilter> filter(f.get());
    f->locked = 1;
    EXPECT_TRUE(isVideoLocked(filter));
    f->locked = 0;
    EXPECT_FALSE(isVideoLocked(filter));
    f->locked = 1;
    f->lockResult = S_FALSE;  // only S_OK counts
    EXPECT_FALSE(isVideoLocked(filter));
    // 7 is a marker: an output that still holds it afterwards was not written.
    int notNtsc = 7, code = 7, locked = 7;
    EXPECT_TRUE(getVideoDecoderStatus(filter, &notNtsc, &code, &locked));
    EXPECT_EQ(locked, 7);  // not written when the lock call failed

    f->hasDecoder = false;
    EXPECT_FALSE(isVideoLocked(filter));
    notNtsc = code = locked = 7;
    // A filter without a decoder still gives true and leaves all three outputs alone; only the
    // null filter below gives false.
    EXPECT_TRUE(getVideoDecoderStatus(filter, &notNtsc, &code, &locked));
    EXPECT_EQ(notNtsc, 7);
    EXPECT_EQ(code, 7);
    EXPECT_EQ(locked, 7);
    EXPECT_FALSE(getVideoDecoderStatus(ComPtr<IBaseFilter>(), &notNtsc, &code, &locked));
    EXPECT_FALSE(isVideoLocked(ComPtr<IBaseFilter>()));
    // The decoder is still switched off from above, so the standard has nowhere to go and no put
    // is recorded.
    setTvFormat(filter, 0, TV_SYS_PAL_BG);
    EXPECT_TRUE(f->puts.empty());
}

}  // namespace
}  // namespace dstools_test
