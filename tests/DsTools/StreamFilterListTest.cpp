// The soft-decoder registry: keys, selections, persistence, clearing and copying a choice.
#include "StreamFilterList.h"

#include <gtest/gtest.h>

#include "GuidText.h"
#include "kivotest/TestEnv.h"
#include "win/registry.h"

namespace {

// Checks the registry-backed decoder lists from both sides: a test prepares state through a list
// object or by writing registry values, then reads it back through a new list or the raw helpers.
// A list loads in its constructor and is stored by saveAll, or by its destructor when it was built
// with true. Tests that save and reload therefore end the first list's scope before the second
// begins. The expected counts hold only if a test starts with none of the decoder keys present.
constexpr const char* PS_KEY = "SOFTWARE\\Kivo Devices\\SotwareDecoder\\ProgramStream";
constexpr const char* ASF_KEY = "SOFTWARE\\Kivo Devices\\SotwareDecoder\\Mpeg4AsfStream";
// Kept in upper case because the tests compare it exactly with the stored text, even after a
// lower-case GUID was passed in.
constexpr const char* MMSPLITTER_TEXT = "{3AE86B20-7BE8-11D1-ABE6-00A0C905F375}";
constexpr const char* DEMUX_TEXT = "{AFB6C280-2C41-11D3-8A60-0000F81E0E4A}";
// Digits only, so its text is the same in upper and lower case.
KIVO_DEFINE_GUID_TEXT(kDecoderA, "{11111111-2222-3333-4444-555555555555}");
// Letters only, so a missed case conversion shows up in every comparison that uses it.
KIVO_DEFINE_GUID_TEXT(kDecoderB, "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}");

// Any failure to open counts as absent, so a key that exists but can't be read also gives false.
bool keyExists(const std::string& path) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
}

std::string readText(const std::string& path, const char* name) {
    HKLM_RegDataRW key(path.c_str(), 1);
    char buffer[512] = {};
    return key.readString(name, buffer, sizeof buffer) ? std::string(buffer) : std::string("<none>");
}

// ASSERT_TRUE needs a function returning void, and it leaves only this helper: after a failed
// write the calling test goes on.
void writeText(const std::string& path, const char* name, const char* text) {
    HKLM_RegDataRW key(path.c_str(), 0);
    ASSERT_TRUE(key.writeString(name, text));
}

// Building a std::string from a null pointer is undefined, hence the marker; returning a string
// also makes EXPECT_EQ compare contents instead of addresses.
std::string text(StringRegData* s) {
    return s->getValue() ? s->getValue() : "<null>";
}

// A program-stream node of the MPEG-2 Splitter with two video and one audio candidate.
SplitterFilterNode* splitterNode() {
    // Decoder B is a candidate for both video and audio while A is for video only, so a test can
    // tell whether the two candidate lists are kept apart. Callers hand the node to addSplitter
    // and don't delete it.
    auto* node = new SplitterFilterNode(MEDIASUBTYPE_MPEG2_PROGRAM, CLSID_MMSPLITTER, "MPEG-2 Splitter");
    node->addVideoDecoder(new CFilterIDName(kDecoderA, "Video A"));
    node->addVideoDecoder(new CFilterIDName(kDecoderB, "Video B"));
    node->addAudioDecoder(new CFilterIDName(kDecoderB, "Audio B"));
    return node;
}

}  // namespace

// Nothing is saved before the checks, so the constructor alone must have created the four keys.
TEST(StreamFilterList, OnAnEmptyMachineCreatesTheKeysAndNothingIsReady) {
    StreamFilterList list(false);
    for (const char* kind : {"ProgramStream", "Mpeg4AsfStream", "TransportStream", "Mpeg1Stream"})
        EXPECT_TRUE(keyExists(std::string(SOFTDECODER_KEY) + kind)) << kind;
    for (IStreamSplitters* s : {list.getProgramStream(), list.getMpeg4AsfStream(), list.getTransportStream(),
                                list.getMpeg1Stream()}) {
        EXPECT_EQ(0, s->getSplitterCount());
        // "Error" is the selection text when nothing was ever chosen. It is no GUID, so it
        // resolves to no splitter and to kind 0.
        EXPECT_EQ("Error", text(s->getSelectedSplitterGuidSetting()));
        EXPECT_EQ(nullptr, s->getSelectedSplitter());
        EXPECT_EQ(0, s->getSelectedSplitterKind());
    }
    EXPECT_EQ(nullptr, list.getProgramStreamSplitter());
    EXPECT_EQ(nullptr, list.getTransportStreamSplitter());
    EXPECT_EQ(nullptr, list.getMpeg1StreamSplitter());
    EXPECT_EQ(nullptr, list.getMpeg4AsfStreamSplitter());
    // Types 1, 3 and 5 depend on the program-stream choice and 0 and 4 on the MPEG-1 one, so all
    // five are unready here. Types 2, 6 and 57 are ready without any choice.
    struct Case {
        int type;
        bool ready;
    } cases[] = {{0, false}, {1, false}, {3, false}, {4, false},
                 {5, false}, {2, true},  {6, true},  {57, true}};
    for (const Case& c : cases) EXPECT_EQ(c.ready, list.isDecoderChainReady(c.type)) << c.type;
}

TEST(StreamFilterList, NodesKnowTheirKindFormatAndKey) {
    SplitterFilterNode finder(MEDIASUBTYPE_MPEG2_PROGRAM, CLSID_MMSPLITTER, "MPEG-2 Splitter");
    EXPECT_STREQ(
        "SOFTWARE\\Kivo Devices\\SotwareDecoder\\ProgramStream\\{3AE86B20-7BE8-11D1-ABE6-00A0C905F375}",
        finder.getRegistryKey());
    EXPECT_EQ(3, finder.getStreamFormatId());
    EXPECT_EQ(SPLITTER_KIND_MPEG2_SPLITTER, finder.getSplitterKind());
    EXPECT_STREQ("MPEG-2 Splitter", finder.getSplitter()->getName());

    // Two subtypes share a row result: MPEG-1 system and MPEG-2 video both give format 4 and the
    // Mpeg1Stream key, so nodes of either kind are stored in the same place.
    struct Case {
        GUID subtype;
        int format;
        const char* kind;
    } subtypes[] = {{MEDIASUBTYPE_Asf, 57, "Mpeg4AsfStream"},
                    {MEDIASUBTYPE_MPEG2_TRANSPORT, 6, "TransportStream"},
                    {MEDIASUBTYPE_MPEG1System, 4, "Mpeg1Stream"},
                    {MEDIASUBTYPE_MPEG2_VIDEO, 4, "Mpeg1Stream"}};
    for (const Case& c : subtypes) {
        SplitterFilterNode n(c.subtype, CLSID_MPEG1Splitter, "x");
        EXPECT_EQ(c.format, n.getStreamFormatId());
        // SOFTDECODER_KEY already ends in a backslash, so the kind is appended directly.
        EXPECT_EQ(std::string(SOFTDECODER_KEY) + c.kind + "\\{336475D0-942A-11CE-A870-00AA002FEAB5}",
                  n.getRegistryKey());
    }

    // The kind follows from the CLSID alone. A class that isn't known gives 0, the same number a
    // list reports when nothing is selected.
    struct Kind {
        GUID clsid;
        int kind;
    } kinds[] = {{CLSID_MMSPLITTER, 1},     {CLSID_MPEG2Demultiplexer, 2}, {CLSID_PsSplitter, 3},
                 {CLSID_MPEG1Splitter, 10}, {CLSID_CLMpeg1Splter, 13},     {kDecoderA, 0}};
    for (const Kind& k : kinds) {
        // This constructor takes the format number and a key path directly and gets no name, so
        // the name is "Unknown", as for a loaded node with no stored SplitterName.
        SplitterFilterNode n(k.clsid, 3, "SOFTWARE\\x");
        EXPECT_EQ(k.kind, n.getSplitterKind());
        EXPECT_STREQ("Unknown", n.getSplitter()->getName());
    }
}

TEST(StreamFilterList, SelectionsTakeValidIndexesAndAnyCaseAndStoreUpperCase) {
    StreamFilterList list(false);
    IStreamSplitters* ps = list.getProgramStream();
    ps->addSplitter(splitterNode());
    ISplitterFilterNode* node = ps->getSplitter(0);

    EXPECT_TRUE(ps->selectSplitterByGuid("{3ae86b20-7be8-11d1-abe6-00a0c905f375}"));
    EXPECT_EQ(MMSPLITTER_TEXT, text(ps->getSelectedSplitterGuidSetting()));
    EXPECT_EQ(node, ps->getSelectedSplitter());
    EXPECT_EQ(1, ps->getSelectedSplitterKind());
    // The demultiplexer isn't in the list, and with one splitter only index 0 is valid. A refused
    // choice must leave the earlier one in place, which the text check after these calls shows.
    EXPECT_FALSE(ps->selectSplitterByGuid(DEMUX_TEXT));
    EXPECT_FALSE(ps->selectSplitter(1));
    EXPECT_FALSE(ps->selectSplitter(-1));
    EXPECT_EQ(MMSPLITTER_TEXT, text(ps->getSelectedSplitterGuidSetting()));
    // Writing the setting directly skips the check that selectSplitterByGuid makes. The selected
    // splitter changes with no further call, so it is looked up from the text each time, and
    // malformed text must give null and kind 0.
    for (const char* t : {"Error", "", "{3AE86B20-7BE8-11D1-ABE6}"}) {
        ps->getSelectedSplitterGuidSetting()->setValue(t);
        EXPECT_EQ(nullptr, ps->getSelectedSplitter()) << t;
        EXPECT_EQ(0, ps->getSelectedSplitterKind()) << t;
    }
    // Needed because the loop left unusable text behind; without a valid splitter the readiness
    // checks below could not turn true.
    EXPECT_TRUE(ps->selectSplitter(0));
    EXPECT_EQ(node, list.getProgramStreamSplitter());

    EXPECT_TRUE(node->selectVideoDecoder(1));
    EXPECT_EQ(guidToString(kDecoderB), text(node->getVideoGuidSetting()));
    EXPECT_FALSE(node->selectVideoDecoder(-1));
    // The count is the first index past the end: with two video candidates, 2 is refused and
    // decoder B stays chosen.
    EXPECT_FALSE(node->selectVideoDecoder(node->getVideoDecoderCount()));
    EXPECT_EQ(guidToString(kDecoderB), text(node->getVideoGuidSetting()));
    // Only video is chosen so far, and a chain needs both a video and an audio decoder.
    EXPECT_FALSE(node->hasSelectedDecoders());
    EXPECT_FALSE(list.isDecoderChainReady(3));
    EXPECT_TRUE(node->selectAudioDecoderByGuid("{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}"));
    EXPECT_EQ(guidToString(kDecoderB), text(node->getAudioGuidSetting()));
    // Decoder A is a candidate for video but not for audio, so the audio side refuses it.
    EXPECT_FALSE(node->selectAudioDecoderByGuid(guidToString(kDecoderA).c_str()));
    EXPECT_TRUE(node->selectVideoDecoderByGuid("{11111111-2222-3333-4444-555555555555}"));
    EXPECT_STREQ("Video A", node->getSelectedVideoDecoder()->getName());
    EXPECT_STREQ("Audio B", node->getSelectedAudioDecoder()->getName());
    EXPECT_TRUE(list.isDecoderChainReady(1));
    EXPECT_TRUE(list.isDecoderChainReady(3));
    EXPECT_TRUE(list.isDecoderChainReady(5));
    EXPECT_FALSE(list.isDecoderChainReady(0));  // the MPEG-1 list has nothing
    EXPECT_FALSE(list.isDecoderChainReady(4));
}

TEST(StreamFilterList, SavesAndLoadsKeepingForeignKeysAndSkippingNonGuidData) {
    // Written before the list exists, so that both loading and saving meet a subkey whose name is
    // no GUID.
    writeText(std::string(PS_KEY) + "\\NotAGuid", "Keep", "me");
    {
        StreamFilterList list(true);  // saved when destroyed
        IStreamSplitters* ps = list.getProgramStream();
        EXPECT_EQ(0, ps->getSplitterCount());  // the foreign subkey is no splitter
        SplitterFilterNode* node = splitterNode();
        // Candidates are stored as values named after the decoder, so equal names overwrite each
        // other: the three added here become two values, and "Video A" ends up holding the GUID of
        // B.
        node->addVideoDecoder(new CFilterIDName(kDecoderB, "Video A"));  // same friendly name as the first
        ps->addSplitter(node);
        ps->selectSplitter(0);
        // Chooses decoder A, whose own entry is then lost to the duplicate name on saving; the end
        // of the test depends on this.
        node->selectVideoDecoder(0);
        node->selectAudioDecoder(0);
    }
    // The reads come after the inner scope because the list's destructor does the writing.
    std::string nodeKey = std::string(PS_KEY) + "\\" + MMSPLITTER_TEXT;
    EXPECT_EQ(MMSPLITTER_TEXT, readText(PS_KEY, "SelectedSplitterGuid"));
    EXPECT_EQ("{E06D8022-DB46-11CF-B4D1-00805F6CBBEA}", readText(PS_KEY, "StreamGuid"));
    EXPECT_EQ("MPEG-2 Splitter", readText(nodeKey, "SplitterName"));
    EXPECT_EQ(MMSPLITTER_TEXT, readText(nodeKey, "SplitterGuid"));
    EXPECT_EQ(guidToString(kDecoderA), readText(nodeKey, "VideoGuid"));
    EXPECT_EQ(guidToString(kDecoderB), readText(nodeKey + "\\Video", "Video A"));  // the later one won
    EXPECT_EQ(guidToString(kDecoderB), readText(nodeKey + "\\Audio", "Audio B"));
    EXPECT_EQ("me", readText(std::string(PS_KEY) + "\\NotAGuid", "Keep"));
    // Puts a third value beside the two real ones, which loading must pass over without giving up
    // on the rest.
    writeText(nodeKey + "\\Video", "Broken", "not a guid");

    StreamFilterList again(false);
    IStreamSplitters* ps = again.getProgramStream();
    ASSERT_EQ(1, ps->getSplitterCount());
    ISplitterFilterNode* node = ps->getSplitter(0);
    EXPECT_STREQ("MPEG-2 Splitter", node->getSplitter()->getName());
    EXPECT_EQ(3, node->getStreamFormatId());
    ASSERT_EQ(2, node->getVideoDecoderCount());  // the two of one name came back as one; "Broken" skipped
    EXPECT_STREQ("Video A", node->getVideoDecoder(0)->getName());
    EXPECT_EQ(kDecoderB, node->getVideoDecoder(0)->getClsid());
    EXPECT_STREQ("Video B", node->getVideoDecoder(1)->getName());
    ASSERT_EQ(1, node->getAudioDecoderCount());
    EXPECT_EQ(node, again.getProgramStreamSplitter());
    // The chosen video decoder A is no longer a candidate: nothing is selected, the text stays.
    EXPECT_EQ(nullptr, node->getSelectedVideoDecoder());
    EXPECT_EQ(guidToString(kDecoderA), text(node->getVideoGuidSetting()));
}

TEST(StreamFilterList, LoadingTakesTheStoredSplitterGuidAndKeepsTheKeyOtherwise) {
    // The subkey name is in lower case, so loading must accept a GUID in either case.
    std::string lowerKey = std::string(PS_KEY) + "\\{3ae86b20-7be8-11d1-abe6-00a0c905f375}";
    writeText(lowerKey, "SplitterName", "Renamed");
    writeText(lowerKey, "SplitterGuid", "garbage");
    std::string otherKey = std::string(PS_KEY) + "\\" + DEMUX_TEXT;
    // The subkey names the demultiplexer but the value names the MPEG-1 splitter. The class comes
    // from the value, while the kind stays 2 from the key instead of becoming 10.
    writeText(otherKey, "SplitterGuid", "{336475d0-942a-11ce-a870-00aa002feab5}");
    StreamFilterList list(false);
    IStreamSplitters* ps = list.getProgramStream();
    ASSERT_EQ(2, ps->getSplitterCount());
    // The indexes rely on the subkeys being listed in this order, {3ae... before {AFB...
    ISplitterFilterNode* a = ps->getSplitter(0);
    ISplitterFilterNode* b = ps->getSplitter(1);
    EXPECT_STREQ("Renamed", a->getSplitter()->getName());
    EXPECT_EQ(CLSID_MMSPLITTER, a->getSplitter()->getClsid());  // no GUID text: keeps the key's CLSID
    EXPECT_STREQ("Unknown", b->getSplitter()->getName());
    EXPECT_EQ(CLSID_MPEG1Splitter, b->getSplitter()->getClsid());
    EXPECT_EQ(SPLITTER_KIND_MPEG2_DEMUX, b->getSplitterKind());  // computed once, from the key
    // The test wrote neither of these subkeys, so loading a node creates its decoder subkeys.
    EXPECT_TRUE(keyExists(lowerKey + "\\Video"));
    EXPECT_TRUE(keyExists(otherKey + "\\Audio"));
}

TEST(StreamFilterList, ClearDeletesOnlyItsOwnKindAndEmptiesTheSelection) {
    {
        StreamFilterList list(false);
        list.getProgramStream()->addSplitter(splitterNode());
        list.getMpeg4AsfStream()->addSplitter(
            new SplitterFilterNode(MEDIASUBTYPE_Asf, CLSID_MMSPLITTER, "MPEG-2 Splitter"));
        list.getMpeg4AsfStream()->selectSplitter(0);
        // Needed because a list built with false isn't counted on to save itself.
        list.saveAll();
    }
    writeText(std::string(ASF_KEY) + "\\NotAGuid", "Keep", "me");
    StreamFilterList list(false);
    IStreamSplitters* asf = list.getMpeg4AsfStream();
    ASSERT_EQ(1, asf->getSplitterCount());
    // Unlike saving, clearing removes the whole key of its kind, the foreign subkey included.
    asf->clear();
    EXPECT_EQ(0, asf->getSplitterCount());
    EXPECT_EQ("", text(asf->getSelectedSplitterGuidSetting()));
    EXPECT_FALSE(keyExists(ASF_KEY));
    // The same splitter class is stored under both kinds, so this would fail if clearing went by
    // GUID instead of by kind.
    EXPECT_TRUE(keyExists(std::string(PS_KEY) + "\\" + MMSPLITTER_TEXT));
    // Saving after a clear creates the deleted key again and stores the emptied selection.
    list.saveAll();
    EXPECT_EQ("", readText(ASF_KEY, "SelectedSplitterGuid"));
}

TEST(StreamFilterList, CopyingAChoiceLeavesNodesWithoutACounterpart) {
    StreamFilterList mine(false), theirs(false);
    auto* own1 = new SplitterFilterNode(MEDIASUBTYPE_MPEG2_PROGRAM, CLSID_MMSPLITTER, "Splitter");
    auto* own2 = new SplitterFilterNode(MEDIASUBTYPE_MPEG2_PROGRAM, CLSID_MPEG2Demultiplexer, "Demux");
    own2->getVideoGuidSetting()->setValue("mine");
    mine.getProgramStream()->addSplitter(own1);
    mine.getProgramStream()->addSplitter(own2);
    auto* other = new SplitterFilterNode(MEDIASUBTYPE_MPEG2_PROGRAM, CLSID_MMSPLITTER, "Splitter");
    other->getVideoGuidSetting()->setValue("v");
    other->getAudioGuidSetting()->setValue("a");
    theirs.getProgramStream()->addSplitter(other);
    // Names a splitter that theirs doesn't hold, so the selection must be copied as plain text
    // without being looked up.
    theirs.getProgramStream()->getSelectedSplitterGuidSetting()->setValue(DEMUX_TEXT);
    theirs.getMpeg1Stream()->getSelectedSplitterGuidSetting()->setValue("m1");

    // own1 has a counterpart of the same class in theirs and takes both of its texts; own2 has
    // none and keeps its own. The MPEG-1 selection is copied although neither list has a splitter
    // there.
    mine.copySelectionFrom(&theirs);
    EXPECT_EQ(DEMUX_TEXT, text(mine.getProgramStream()->getSelectedSplitterGuidSetting()));
    EXPECT_EQ("v", text(own1->getVideoGuidSetting()));
    EXPECT_EQ("a", text(own1->getAudioGuidSetting()));
    EXPECT_EQ("mine", text(own2->getVideoGuidSetting()));
    EXPECT_EQ("", text(own2->getAudioGuidSetting()));
    EXPECT_EQ("m1", text(mine.getMpeg1Stream()->getSelectedSplitterGuidSetting()));
    EXPECT_EQ("<none>", readText(PS_KEY, "SelectedSplitterGuid"));  // nothing written
}

TEST(StreamFilterList, WithoutWriteAccessLoadsNothingAndSavesNothing) {
    {
        StreamFilterList list(false);
        list.getProgramStream()->addSplitter(splitterNode());
        // Stores a node while the keys can still be written. No splitter is selected, so "Error"
        // goes into the registry, and the last check looks for it.
        list.saveAll();
    }
    std::string nodeKey = std::string(PS_KEY) + "\\" + MMSPLITTER_TEXT;
    // Drops the trailing backslash to get the path of the root key itself.
    std::string root = std::string(SOFTDECODER_KEY).substr(0, std::string(SOFTDECODER_KEY).size() - 1);
    for (const std::string& k :
         {root, std::string(PS_KEY), nodeKey, nodeKey + "\\Video", nodeKey + "\\Audio"})
        ASSERT_EQ(ERROR_SUCCESS,
                  kivo::win::testing::setKeyProtection(HKEY_LOCAL_MACHINE, k.c_str(),
                                                       kivo::win::testing::KeyProtection::DenyWrite));
    StreamFilterList list(false);
    // The node is still stored, yet it isn't loaded: without write access the list stays empty
    // instead of being read-only.
    EXPECT_EQ(0, list.getProgramStream()->getSplitterCount());
    list.getProgramStream()->addSplitter(splitterNode());
    list.getProgramStream()->selectSplitter(0);
    list.saveAll();
    // Clearing empties the list in memory even though the stored keys can't be deleted.
    list.getProgramStream()->clear();
    EXPECT_EQ(0, list.getProgramStream()->getSplitterCount());
    EXPECT_TRUE(keyExists(std::string(PS_KEY) + "\\" + MMSPLITTER_TEXT));
    EXPECT_EQ("Error", readText(PS_KEY, "SelectedSplitterGuid"));  // the new choice was not written
}
