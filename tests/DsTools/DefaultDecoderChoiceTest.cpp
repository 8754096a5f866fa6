// The default splitter and decoders picked after a decoder search.
#include <gtest/gtest.h>

#include "GuidText.h"
#include "StreamFilterList.h"

namespace {

// The digits in each name are the opening digits of its GUID, with kV for video candidates and kA
// for audio ones. kV9BC1 and kA9BC1 differ only in the last digit of the first group (B781 against
// B780), so a mix-up of the two would show in the compared texts.
KIVO_DEFINE_GUID_TEXT(kV9A24, "{9A24C955-8845-4AC6-ADAD-9874E3B1317E}");
KIVO_DEFINE_GUID_TEXT(kV8ACD, "{8ACD52ED-9C2D-4008-9129-DCE955D86065}");
KIVO_DEFINE_GUID_TEXT(kV9BC1, "{9BC1B781-85E3-11D2-98D0-0080C84E9C39}");
KIVO_DEFINE_GUID_TEXT(kV7EF5, "{7EF53EA1-98E5-11D2-BFEA-006097C50E25}");
KIVO_DEFINE_GUID_TEXT(kV0246, "{0246CA20-776D-11D2-8010-00104B9B8592}");
KIVO_DEFINE_GUID_TEXT(kA9BC1, "{9BC1B780-85E3-11D2-98D0-0080C84E9C39}");
KIVO_DEFINE_GUID_TEXT(kA1EDE, "{1EDECD41-8B69-11D1-BFE9-006097C50D9C}");
// These two are expected to win only by position, when no listed decoder is among the candidates.
KIVO_DEFINE_GUID_TEXT(kOutside1, "{0C0C0C0C-1111-2222-3333-444444444444}");
KIVO_DEFINE_GUID_TEXT(kOutside2, "{0D0D0D0D-1111-2222-3333-444444444444}");

// Keeps a null value apart from an empty one in the comparisons; building a std::string from null
// would be undefined.
std::string text(StringRegData* s) {
    return s->getValue() ? s->getValue() : "<null>";
}

// Candidates are added in the order of the vectors, and that order decides the fallback choice.
// The node comes back as a raw pointer: the first test puts it in a unique_ptr, the second hands
// it to addSplitter and never deletes it. The stream type is the same for every node, even for
// those with the MPEG-1 splitter.
SplitterFilterNode* node(const GUID& splitter, std::vector<GUID> video, std::vector<GUID> audio) {
    auto* n = new SplitterFilterNode(MEDIASUBTYPE_MPEG2_PROGRAM, splitter, "splitter");
    for (const GUID& g : video) n->addVideoDecoder(new CFilterIDName(g, guidToString(g).c_str()));
    for (const GUID& g : audio) n->addAudioDecoder(new CFilterIDName(g, guidToString(g).c_str()));
    return n;
}

}  // namespace

// A row passes if the earliest entry of the splitter's own list that is among the candidates is
// chosen, and otherwise candidate 0. With the MPEG-1 splitter, {kV7EF5, CLSID_CMpegVideoCodec}
// gives the second candidate, while {kOutside1, kV8ACD} gives kOutside1.
TEST(DefaultDecoders, FollowTheSplittersPreferenceListThenTheFirstCandidate) {
    struct Case {
        const char* what;
        GUID splitter;
        std::vector<GUID> video, audio;
        // False is expected exactly in the rows whose candidate list is empty.
        bool videoResult, audioResult;
        std::string videoGuid, audioGuid;
    } cases[] = {
        {"MPEG-1 list order beats candidate order",
         CLSID_MPEG1Splitter,
         {kV7EF5, CLSID_CMpegVideoCodec},
         {kOutside1, CLSID_CMpegAudioCodec},
         true,
         true,
         guidToString(CLSID_CMpegVideoCodec),
         guidToString(CLSID_CMpegAudioCodec)},
        {"demux prefers 9A24",
         CLSID_MPEG2Demultiplexer,
         {kV8ACD, kV9A24},
         {},
         true,
         false,
         guidToString(kV9A24),
         ""},
        {"splitter prefers 8ACD",
         CLSID_MMSPLITTER,
         {kV8ACD, kV9A24},
         {kA1EDE, kA9BC1},
         true,
         true,
         guidToString(kV8ACD),
         guidToString(kA9BC1)},
        {"9BC1 video and audio differ",
         CLSID_MMSPLITTER,
         {kV0246, kV9BC1},
         {kA1EDE},
         true,
         true,
         guidToString(kV9BC1),
         guidToString(kA1EDE)},
        {"outside candidates: the first",
         CLSID_MMSPLITTER,
         {kOutside2, kOutside1},
         {kOutside1, kOutside2},
         true,
         true,
         guidToString(kOutside2),
         guidToString(kOutside1)},
        {"MPEG-1 list does not hold 8ACD",
         CLSID_MPEG1Splitter,
         {kOutside1, kV8ACD},
         {},
         true,
         false,
         guidToString(kOutside1),
         ""},
    };
    for (const Case& c : cases) {
        std::unique_ptr<SplitterFilterNode> n(node(c.splitter, c.video, c.audio));
        // A preset text shows that an empty candidate list clears the setting: "demux prefers
        // 9A24" has no audio candidates and must go from "before" to an empty text.
        n->getVideoGuidSetting()->setValue("before");
        n->getAudioGuidSetting()->setValue("before");
        EXPECT_EQ(c.videoResult, n->selectDefaultVideoDecoder()) << c.what;
        EXPECT_EQ(c.audioResult, n->selectDefaultAudioDecoder()) << c.what;
        EXPECT_EQ(c.videoGuid, text(n->getVideoGuidSetting())) << c.what;
        EXPECT_EQ(c.audioGuid, text(n->getAudioGuidSetting())) << c.what;
    }
    // Splitters without preference lists change nothing.
    for (const GUID& splitter : {CLSID_PsSplitter, CLSID_CLMpeg1Splter, kOutside1}) {
        std::unique_ptr<SplitterFilterNode> n(node(splitter, {kV9A24}, {kA9BC1}));
        n->getVideoGuidSetting()->setValue("kept");
        // True does not prove that a decoder was picked: without a preference list the call
        // succeeds and leaves "kept" in place, although a candidate exists.
        EXPECT_TRUE(n->selectDefaultVideoDecoder());
        EXPECT_TRUE(n->selectDefaultAudioDecoder());
        EXPECT_EQ("kept", text(n->getVideoGuidSetting()));
        EXPECT_EQ("", text(n->getAudioGuidSetting()));
    }
}

TEST(DefaultSplitter, TheLastQualifyingNodeWinsAndEveryNodeGetsDefaults) {
    // Both orders run so that the winner can only be explained by position, not by a ranking of
    // the two splitters.
    for (bool demuxFirst : {true, false}) {
        StreamFilterList list(false);
        IStreamSplitters* ps = list.getProgramStream();
        ps->addSplitter(node(CLSID_PsSplitter, {kV9A24}, {}));
        ps->addSplitter(
            node(demuxFirst ? CLSID_MPEG2Demultiplexer : CLSID_MMSPLITTER, {kV8ACD, kV9A24}, {kA9BC1}));
        ps->addSplitter(
            node(demuxFirst ? CLSID_MMSPLITTER : CLSID_MPEG2Demultiplexer, {kV8ACD, kV9A24}, {kA9BC1}));
        EXPECT_TRUE(ps->selectDefaultSplitter());
        EXPECT_EQ(guidToString(demuxFirst ? CLSID_MMSPLITTER : CLSID_MPEG2Demultiplexer),
                  text(ps->getSelectedSplitterGuidSetting()));
        // Index 2 is the last node added, so it is selected in both runs.
        EXPECT_EQ(ps->getSplitter(2), list.getProgramStreamSplitter());
        // Node 1 loses the selection but still gets its own default. With demuxFirst it is the
        // demultiplexer and takes kV9A24, while node 2 takes kV8ACD from the same two candidates.
        EXPECT_EQ(guidToString(demuxFirst ? kV9A24 : kV8ACD),
                  text(ps->getSplitter(1)->getVideoGuidSetting()));
        EXPECT_EQ(guidToString(demuxFirst ? kV8ACD : kV9A24),
                  text(ps->getSplitter(2)->getVideoGuidSetting()));
        EXPECT_EQ("", text(ps->getSplitter(0)->getVideoGuidSetting()));  // no list: unchanged
        EXPECT_TRUE(list.isDecoderChainReady(3));
    }

    StreamFilterList list(false);
    IStreamSplitters* ps = list.getProgramStream();
    ps->addSplitter(node(CLSID_PsSplitter, {kV9A24}, {}));
    // Gives the failing call below a selection to clear; the setting must end up empty.
    ps->selectSplitter(0);
    EXPECT_FALSE(ps->selectDefaultSplitter());
    EXPECT_EQ("", text(ps->getSelectedSplitterGuidSetting()));

    // The MPEG-4/ASF list follows the program-stream rule; MPEG-1 takes its own splitter only.
    list.getMpeg4AsfStream()->addSplitter(node(CLSID_MMSPLITTER, {}, {}));
    // The node has no decoders at all, so the result depends on the splitter alone.
    EXPECT_TRUE(list.getMpeg4AsfStream()->selectDefaultSplitter());
    list.getMpeg1Stream()->addSplitter(
        node(CLSID_MPEG1Splitter, {CLSID_CMpegVideoCodec}, {CLSID_CMpegAudioCodec}));
    // Added last, so it would win under the program-stream rule; the MPEG-1 list must still choose
    // node 0.
    list.getMpeg1Stream()->addSplitter(node(CLSID_MMSPLITTER, {}, {}));
    EXPECT_TRUE(list.getMpeg1Stream()->selectDefaultSplitter());
    EXPECT_EQ(guidToString(CLSID_MPEG1Splitter),
              text(list.getMpeg1Stream()->getSelectedSplitterGuidSetting()));
    EXPECT_TRUE(list.isDecoderChainReady(0));

    // Transport streams and a stream GUID that is no GUID text: false and nothing changes.
    IStreamSplitters* ts = list.getTransportStream();
    ts->addSplitter(node(CLSID_MPEG2Demultiplexer, {kV9A24}, {}));
    ts->selectSplitter(0);
    // Unlike the program stream above, a failure here keeps the earlier selection and leaves the
    // node's decoders alone.
    EXPECT_FALSE(ts->selectDefaultSplitter());
    EXPECT_EQ(guidToString(CLSID_MPEG2Demultiplexer), text(ts->getSelectedSplitterGuidSetting()));
    EXPECT_EQ("", text(ts->getSplitter(0)->getVideoGuidSetting()));
    auto* ps2 = static_cast<StreamSplitters*>(list.getProgramStream());
    ps2->getStreamGuidSetting()->setValue("not a guid");
    // This splitter qualifies in the loop above, so only the unreadable stream GUID can make the
    // call fail.
    ps2->addSplitter(node(CLSID_MMSPLITTER, {kV9A24}, {}));
    // A marker text shows that this failure returns before the selection is cleared.
    ps2->getSelectedSplitterGuidSetting()->setValue("Error");
    EXPECT_FALSE(ps2->selectDefaultSplitter());
    EXPECT_EQ("Error", text(ps2->getSelectedSplitterGuidSetting()));
}
