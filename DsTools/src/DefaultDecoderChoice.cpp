// The default splitter of a stream kind and the default decoders of each splitter, by preference lists.
#include <span>

#include "GuidText.h"
#include "StreamFilterList.h"

namespace {

// Decoders of outside player software, known only by CLSID; most preferred first.
KIVO_DEFINE_GUID_TEXT(kVideo9A24, "{9A24C955-8845-4AC6-ADAD-9874E3B1317E}");
KIVO_DEFINE_GUID_TEXT(kVideo8ACD, "{8ACD52ED-9C2D-4008-9129-DCE955D86065}");
KIVO_DEFINE_GUID_TEXT(kVideo9BC1, "{9BC1B781-85E3-11D2-98D0-0080C84E9C39}");
KIVO_DEFINE_GUID_TEXT(kVideoF50B, "{F50B3F13-19C4-11CF-AA9A-02608C9BABA2}");
KIVO_DEFINE_GUID_TEXT(kVideo0246, "{0246CA20-776D-11D2-8010-00104B9B8592}");
KIVO_DEFINE_GUID_TEXT(kVideo61DC, "{61DC8C73-3303-4A3B-86DC-20FBC250DCB1}");
KIVO_DEFINE_GUID_TEXT(kVideo7EF5, "{7EF53EA1-98E5-11D2-BFEA-006097C50E25}");
// Differs from kVideo9BC1 only in the last digit of its first group.
KIVO_DEFINE_GUID_TEXT(kAudio9BC1, "{9BC1B780-85E3-11D2-98D0-0080C84E9C39}");
KIVO_DEFINE_GUID_TEXT(kAudio284D, "{284DC28A-4A7D-442C-BC2E-D7480556E4D8}");
KIVO_DEFINE_GUID_TEXT(kAudio7E2E, "{7E2E0DC1-31FD-11D2-9C21-00104B3801F6}");
KIVO_DEFINE_GUID_TEXT(kAudio71EF, "{71EF0221-05E1-4555-9243-B12F2D64D2A4}");
KIVO_DEFINE_GUID_TEXT(kAudio1EDE, "{1EDECD41-8B69-11D1-BFE9-006097C50D9C}");

// Order is preference. This list and kSplitterVideo hold the same seven decoders and differ only
// in the order of the first three, so the splitter in use decides which of those wins when several
// are installed.
constexpr GUID kDemuxVideo[] = {kVideo9A24, kVideo8ACD, kVideo9BC1, kVideoF50B,
                                kVideo0246, kVideo61DC, kVideo7EF5};
constexpr GUID kSplitterVideo[] = {kVideo8ACD, kVideo9BC1, kVideo9A24, kVideoF50B,
                                   kVideo0246, kVideo61DC, kVideo7EF5};
constexpr GUID kMpeg1Video[] = {CLSID_CMpegVideoCodec, kVideo9A24, kVideo0246, kVideo7EF5};
constexpr GUID kMpeg2Audio[] = {kAudio9BC1, kAudio284D, kAudio7E2E, kAudio71EF, kAudio1EDE};
constexpr GUID kMpeg1Audio[] = {CLSID_CMpegAudioCodec};

// Empty for splitters without preference lists.
std::span<const GUID> videoPreferences(const GUID& splitter) {
    // The returned span points into the constant arrays above, which last as long as the program,
    // so callers may keep it.
    if (splitter == CLSID_MPEG2Demultiplexer) return kDemuxVideo;
    if (splitter == CLSID_MMSPLITTER) return kSplitterVideo;
    if (splitter == CLSID_MPEG1Splitter) return kMpeg1Video;
    return {};
}

std::span<const GUID> audioPreferences(const GUID& splitter) {
    // Unlike video, audio has one shared order for both MPEG-2 splitters.
    if (splitter == CLSID_MPEG2Demultiplexer || splitter == CLSID_MMSPLITTER) return kMpeg2Audio;
    if (splitter == CLSID_MPEG1Splitter) return kMpeg1Audio;
    return {};
}

// The list's order decides, not the candidates' order; else the first candidate; else none.
bool chooseDefault(std::span<const GUID> preferences, int count,
                   ICFilterIDName* (ISplitterFilterNode::*at)(int), ISplitterFilterNode* node,
                   StringRegData* setting) {
    // A splitter without a list counts as success and its setting stays as it was, even if it has
    // decoders.
    if (preferences.empty()) return true;
    // Preferences form the outer loop. With the list A, B and the candidates B, A, the pass for A
    // finds it at i = 1 and stops, although B comes first among the candidates.
    for (const GUID& wanted : preferences) {
        for (int i = 0; i < count; ++i) {
            ICFilterIDName* candidate = (node->*at)(i);
            if (candidate && candidate->getClsid() == wanted) {
                setting->setValue(guidToString(wanted).c_str());
                return true;
            }
        }
    }
    // Reached only when no candidate is on the list.
    if (count > 0) {
        setting->setValue(guidToString((node->*at)(0)->getClsid()).c_str());
        return true;
    }
    setting->setValue("");
    return false;
}

}  // namespace

// The member pointer tells the shared search which decoders to read, and the last argument where
// to store the choice; the audio version differs in these and in its list.
bool SplitterFilterNode::selectDefaultVideoDecoder() {
    return chooseDefault(videoPreferences(splitter_.getClsid()), getVideoDecoderCount(),
                         &ISplitterFilterNode::getVideoDecoder, this, &videoGuid_);
}

bool SplitterFilterNode::selectDefaultAudioDecoder() {
    return chooseDefault(audioPreferences(splitter_.getClsid()), getAudioDecoderCount(),
                         &ISplitterFilterNode::getAudioDecoder, this, &audioGuid_);
}

bool StreamSplitters::selectDefaultSplitter() {
    GUID subtype;
    const char* text = streamGuid_.getValue();
    // A stream type that is missing or cannot be read as a GUID returns before any setting is
    // changed.
    if (text == nullptr || stringToGuid(text, &subtype) == 0) return false;
    bool program = subtype == MEDIASUBTYPE_MPEG2_PROGRAM;
    // Other subtypes have no default splitter and also keep their settings.
    if (!program && subtype != MEDIASUBTYPE_MPEG1System) return false;

    ISplitterFilterNode* chosen = nullptr;
    // There is no break, so each fitting node replaces the one before: for a program stream with
    // the demultiplexer at index 0 and CLSID_MMSPLITTER at index 1, the second is chosen.
    for (ISplitterFilterNode* node : splitters_) {
        GUID clsid = node->getSplitter()->getClsid();
        bool fits = program ? (clsid == CLSID_MPEG2Demultiplexer || clsid == CLSID_MMSPLITTER)
                            : clsid == CLSID_MPEG1Splitter;
        if (fits) chosen = node;  // the last one in list order wins
    }
    if (chosen == nullptr) {
        // The old selection is overwritten when nothing fits, but the decoder settings are not
        // touched.
        selectedSplitterGuid_.setValue("");
        return false;
    }
    selectedSplitterGuid_.setValue(guidToString(chosen->getSplitter()->getClsid()).c_str());
    // Each splitter gets its default decoders, not just the chosen one, so they are already set if
    // another splitter is selected later. The results are ignored, because a splitter without
    // decoders must not undo the choice made above.
    for (ISplitterFilterNode* node : splitters_) {
        node->selectDefaultVideoDecoder();
        node->selectDefaultAudioDecoder();
    }
    return true;
}
