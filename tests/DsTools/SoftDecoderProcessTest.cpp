// The soft-decoder registry filled from the filter mapper, saved, and read back by a second process.
#include <gtest/gtest.h>

#include "GuidText.h"
#include "StreamFilterList.h"
#include "ToolTestFilters.h"
#include "dshow/registration.h"
#include "kivotest/TestEnv.h"

using namespace dstools_test;

namespace {

// The expected dump further down spells out these ids, and the choice of video decoder depends on
// this first one being preferred over the other.
KIVO_DEFINE_GUID_TEXT(kVideoDecoder, "{9A24C955-8845-4AC6-ADAD-9874E3B1317E}");
KIVO_DEFINE_GUID_TEXT(kOtherVideo, "{5D7A0201-3C1B-4E2A-9B0D-7E11D4000201}");
KIVO_DEFINE_GUID_TEXT(kAudioDecoder, "{5D7A0202-3C1B-4E2A-9B0D-7E11D4000202}");
KIVO_DEFINE_GUID_TEXT(kLowMerit, "{5D7A0203-3C1B-4E2A-9B0D-7E11D4000203}");

kivo::dshow::FilterRecord filterRecord(const CLSID& clsid, const wchar_t* name, DWORD merit, GUID major,
                                       GUID sub) {
    kivo::dshow::FilterRecord r;
    r.clsid = clsid;
    r.name = name;
    r.merit = merit;
    kivo::dshow::FilterPinRecord in;
    in.name = L"Input";
    // Only the input pin declares a media type, since the search in matching() asks for input
    // types alone.
    in.types = {{major, sub}};
    kivo::dshow::FilterPinRecord out;
    out.name = L"Output";
    out.output = true;
    r.pins = {in, out};
    return r;
}

// The registrations whose input takes the type, as the decoder search asks the old mapper.
std::vector<std::pair<CLSID, std::string>> matching(const GUID& major, const GUID& sub) {
    ComPtr<IFilterMapper> mapper;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                                     reinterpret_cast<void**>(mapper.getAddressOf())));
    ComPtr<IEnumRegFilters> en;
    std::vector<std::pair<CLSID, std::string>> found;
    // MERIT_UNLIKELY is the lowest merit accepted, so a filter at MERIT_DO_NOT_USE is left out.
    // TRUE asks for an input pin of the given type; the two FALSE values require neither a
    // renderer nor an output pin, and the GUID_NULL pair leaves the output type open. Success
    // without an enumerator counts as no match.
    if (FAILED(mapper->EnumMatchingFilters(en.getAddressOf(), MERIT_UNLIKELY, TRUE, major, sub, FALSE, FALSE,
                                           GUID_NULL, GUID_NULL)) ||
        !en)
        return found;
    en->Reset();
    REGFILTER* rf = nullptr;
    while (en->Next(1, &rf, nullptr) == S_OK && rf) {
        // The id and the name are taken first, because the entry is freed right after. Setting rf
        // back to null lets the loop condition tell a new entry from the old pointer.
        found.emplace_back(rf->Clsid, kivo::win::toUtf8(rf->Name));
        CoTaskMemFree(rf);
        rf = nullptr;
    }
    return found;
}

}  // namespace

TEST(SoftDecoderRegistry, FilledFromTheMapperIsSeenByAnotherProcess) {
    kivo::dshow::testing::reset();
    kivo::dshow::registerFilter(filterRecord(CLSID_MPEG1Splitter, L"MPEG-1 Stream Splitter", MERIT_NORMAL,
                                             MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1System));
    kivo::dshow::registerFilter(filterRecord(kVideoDecoder, L"Kivo Video Decoder", MERIT_NORMAL,
                                             MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload));
    // Takes the same input type as the decoder above but has the higher merit, so the mapper lists
    // it first. That sets merit order against the preference list.
    kivo::dshow::registerFilter(filterRecord(kOtherVideo, L"Other Video Decoder", MERIT_PREFERRED,
                                             MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload));
    kivo::dshow::registerFilter(filterRecord(kAudioDecoder, L"Kivo Audio Decoder", MERIT_NORMAL,
                                             MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Payload));
    kivo::dshow::registerFilter(filterRecord(kLowMerit, L"Unlikely Decoder", MERIT_DO_NOT_USE,
                                             MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload));

    auto splitters = matching(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1System);
    auto videos = matching(MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload);
    auto audios = matching(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Payload);
    auto has = [](const auto& list, const CLSID& c) {
        return std::any_of(list.begin(), list.end(), [&](const auto& e) { return e.first == c; });
    };
    // The loops below pick these ids out of the results, so a missing one would otherwise only
    // show up later as a shorter dump.
    ASSERT_TRUE(has(splitters, CLSID_MPEG1Splitter));
    ASSERT_TRUE(has(videos, kVideoDecoder) && has(videos, kOtherVideo));
    EXPECT_FALSE(has(videos, kLowMerit));
    ASSERT_TRUE(has(audios, kAudioDecoder));
    {
        // The block ends the list's life before the other process starts. No save is called here,
        // so that process depends on what has been written by the time the block closes.
        StreamFilterList list(true);
        IStreamSplitters* mpeg1 = list.getMpeg1Stream();
        mpeg1->clear();
        for (const auto& [clsid, name] : splitters) {
            if (clsid != CLSID_MPEG1Splitter) continue;  // our registrations only, not the platform's own
            auto* node = new SplitterFilterNode(MEDIASUBTYPE_MPEG1System, clsid, name.c_str());
            for (const auto& [v, vn] : videos)
                if (v == kVideoDecoder || v == kOtherVideo)
                    node->addVideoDecoder(new CFilterIDName(v, vn.c_str()));
            for (const auto& [a, an] : audios)
                if (a == kAudioDecoder) node->addAudioDecoder(new CFilterIDName(a, an.c_str()));
            mpeg1->addSplitter(node);
        }
        // Selection comes after the splitter and its decoders are in place, so that it has them to
        // choose from.
        ASSERT_TRUE(mpeg1->selectDefaultSplitter());
    }

    std::string out;
    ASSERT_EQ(0, kivo::test::runCommand(kivo::test::testProgram("dstools_softdecoder_dump"), &out)) << out;
    // If the heading is missing, find gives npos and substr throws, which fails the test. The
    // second cut drops everything from the first ready line on, so the exact comparison covers
    // this one section.
    std::string m1 = out.substr(out.find("Mpeg1Stream"));
    m1 = m1.substr(0, m1.find("ready"));
    // Merit order puts the preferred decoder first; the preference list still picks 9A24.
    EXPECT_EQ(
        "Mpeg1Stream selected={336475D0-942A-11CE-A870-00AA002FEAB5} kind=10\n"
        " node {336475D0-942A-11CE-A870-00AA002FEAB5} MPEG-1 Stream Splitter kind=10 format=4 "
        "video={9A24C955-8845-4AC6-ADAD-9874E3B1317E} audio={5D7A0202-3C1B-4E2A-9B0D-7E11D4000202}\n"
        "  V {5D7A0201-3C1B-4E2A-9B0D-7E11D4000201} Other Video Decoder\n"
        "  V {9A24C955-8845-4AC6-ADAD-9874E3B1317E} Kivo Video Decoder\n"
        "  A {5D7A0202-3C1B-4E2A-9B0D-7E11D4000202} Kivo Audio Decoder\n",
        m1);
    EXPECT_NE(std::string::npos, out.find("ready 0=1\n"));
    EXPECT_NE(std::string::npos, out.find("ready 4=1\n"));
    EXPECT_NE(std::string::npos, out.find("ready 3=0\n"));
    // No splitter was added for this stream type here, and the dump shows nothing selected for it.
    EXPECT_NE(std::string::npos, out.find("ProgramStream selected=Error kind=0\n"));
}
