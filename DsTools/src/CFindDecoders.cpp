// Decoder finder: filter-mapper candidates tried in a private graph behind a stream source.
#include "CFindDecoders.h"

#include <windows.h>

#include "DecoderChain.h"
#include "DemuxPins.h"
#include "FileTools.h"
#include "FilterTools.h"
#include "StreamFilterList.h"
#include "TimeDelayFilterWrap.h"

using kivo::com::ComPtr;

// The configuration store's export; weak, so that only deliverables that link the store need it.
extern "C" IKivoProp* tunerCom_getKivoProp() __attribute__((weak));

namespace {

// Upper bound on the registrations enumSplitterCandidates examines, whether they are kept or not.
constexpr int kMaxRegistrations = 1001;
// Bounds how many media types of a pin are read, and with that how many mapper searches one pin
// can cause.
constexpr int kMaxPinTypes = 10;
constexpr const char* kSourceName = "KivoTimeDelayFilter";

ComPtr<IFilterMapper> createMapper() {
    ComPtr<IFilterMapper> mapper;
    CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_ALL, IID_IFilterMapper,
                     reinterpret_cast<void**>(mapper.getAddressOf()));
    return mapper;
}

// Callers test only the pointer. Because it is empty for a filter that is registered but cannot be
// created, the function also serves as a check that a registration works.
ComPtr<IBaseFilter> createFilter(const GUID& clsid) {
    ComPtr<IBaseFilter> filter;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IBaseFilter,
                                reinterpret_cast<void**>(filter.getAddressOf()))))
        filter.reset();
    return filter;
}

std::string registeredName(const REGFILTER* reg) {
    return reg->Name ? kivo::win::toUtf8(reg->Name) : std::string();
}

}  // namespace

// The private graph is held as a raw pointer and released in the destructor. A failed creation is
// not reported here; findDecoders and the searches test graph for null.
CFindDecoders::CFindDecoders() : debug("FindDecoders", "CFindDecoders") {
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_ALL, IID_IGraphBuilder,
                     reinterpret_cast<void**>(&graph));
}

// propGiven_ keeps findDecoders from replacing the caller's object with the configuration store's,
// even when the caller passed null.
CFindDecoders::CFindDecoders(IKivoProp* prop) : CFindDecoders() {
    prop_ = prop;
    propGiven_ = true;
}

CFindDecoders::~CFindDecoders() {
    if (graph) graph->Release();
}

// The text is passed as an argument and not as the format, since registered filter names may
// contain percent signs.
void CFindDecoders::log(const char* text) {
    debug.print("%s", text);
}

// Clears and refills the splitter list that belongs to the output type. The result is true once
// the search could be started: the results of the single searches are not passed on, and types
// without a case also give true.
bool CFindDecoders::findDecoders(int outputType, IStreamFilterList* list) {
    // A weak function that was not linked has a null address, so it must be tested before the
    // call.
    if (!propGiven_) prop_ = tunerCom_getKivoProp ? tunerCom_getKivoProp() : nullptr;
    if (prop_ == nullptr || list == nullptr) return false;
    IStringSetting* pause = prop_->getPauseFileNameSetting();
    if (pause == nullptr || !ensureFileFolder(pause->getValue())) return false;
    // Nothing of the search works without the private graph: report it and leave the lists alone.
    if (graph == nullptr) return false;
    // The stream sources open the time-shift file; a file that only the search made goes again.
    const std::string pauseFile = pause->getValue();
    // This has to be read before a source opens the file; afterwards the file exists in either
    // case and a user's own file could not be told from one the search made.
    const bool pauseFileWasThere = GetFileAttributesA(pauseFile.c_str()) != INVALID_FILE_ATTRIBUTES;
    switch (outputType) {
        case OUTPUT_TYPE_VCD:
        case OUTPUT_TYPE_MPEG1: {
            IStreamSplitters* mpeg1 = list->getMpeg1Stream();
            mpeg1->clear();
            findSplitters(MEDIASUBTYPE_MPEG1System, mpeg1);
            mpeg1->selectDefaultSplitter();
            break;
        }
        case OUTPUT_TYPE_SVCD:
        case OUTPUT_TYPE_MPEG2:
        case OUTPUT_TYPE_DVD: {
            IStreamSplitters* program = list->getProgramStream();
            program->clear();
            findSplitters(MEDIASUBTYPE_MPEG2_PROGRAM, program);
            addMsDemuxSplitter(MEDIASUBTYPE_MPEG2_PROGRAM, program);
            // The default is chosen from the mapper's splitters and the Microsoft demultiplexer.
            // The sample file's splitter is added after this and so takes no part in the choice.
            program->selectDefaultSplitter();
            addSplitterFromSampleFile(MEDIASUBTYPE_MPEG2_PROGRAM, program);
            break;
        }
        default:
            break;
    }
    // The sources must let go of the pause file first, since Windows does not delete a file that
    // is held open without delete sharing.
    closeStreamSources();
    if (!pauseFileWasThere) DeleteFileA(pauseFile.c_str());
    return true;
}

// Makes a time-shift source, opens its buffer and puts it into the private graph. The caller takes
// over the returned reference with attach, while sources_ keeps the filter for closeStreamSources.
IBaseFilter* CFindDecoders::addStreamSource(int kind) {
    IBaseFilter* source = nullptr;
    if (!createTimeShiftFilterRaw(reinterpret_cast<void**>(&source), kind) || source == nullptr)
        return nullptr;
    // With neither playback nor record set, the wrapper opens the time-shift ring in the pause
    // file.
    TimeDelayFilterWrap(source, prop_).openBuffer(false, false);
    std::wstring name = kivo::win::toWide(kSourceName);
    graph->AddFilter(source, name.c_str());
    sources_.emplace_back(source);
    return source;
}

// Runs once after all searches, so the sources of findSplitters and addMsDemuxSplitter are in the
// graph together until then. Each buffer is closed before its filter leaves the graph and the
// list.
void CFindDecoders::closeStreamSources() {
    for (const ComPtr<IBaseFilter>& source : sources_) {
        TimeDelayFilterWrap(source.get(), prop_).closeBuffer();
        graph->RemoveFilter(source.get());
    }
    sources_.clear();
}

// To be called while the splitter is connected to its source, because many splitters create their
// output pins only then. Audio and video are independent: a splitter with just one of the pins
// gets just that list filled.
void CFindDecoders::probeSplitterPins(ISplitterFilterNode* node, IBaseFilter* splitter) {
    ComPtr<IPin> audio, video;
    if (findDemuxAudioPin(audio, splitter)) {
        log("***** Find Audio Decoder Begin *******");
        findAudioDecoders(node, audio);
        log("***** Find Audio Decoder End *******");
    }
    if (findDemuxVideoPin(video, splitter)) {
        log("***** Find Video Decoder Begin *******");
        findVideoDecoders(node, video);
        log("***** Find Video Decoder End *******");
    }
}

// Connects the candidates one after another behind a single source and lists those that connect,
// with the decoders found on their pins. A splitter is listed even if no decoder was found for it.
bool CFindDecoders::findSplitters(GUID subtype, IStreamSplitters* list) {
    if (graph == nullptr || list == nullptr) return false;
    IBaseFilter* source = addStreamSource(TD_KIND_DELAY3);
    if (source == nullptr) return false;
    ComPtr<IBaseFilter> sourceRef;
    sourceRef.attach(source);  // the finder's own reference, released on every way out
    log("***** Find Splliter Begin *******");
    std::vector<MatchFilter> candidates;
    if (!enumSplitterCandidates(subtype, candidates)) return false;
    log("***** Find Splliter End *******");
    for (const MatchFilter& candidate : candidates) {
        log(("CoCreateInstance " + candidate.name).c_str());
        ComPtr<IBaseFilter> splitter = createFilter(candidate.clsid);
        if (!splitter) continue;
        ComPtr<IPin> sourcePin;
        if (!findPinByMajorType(sourceRef, MEDIATYPE_Stream, PINDIR_OUTPUT, sourcePin)) continue;
        if (addFilterAndConnectFrom(sourcePin, splitter, candidate.name.c_str(), graph)) {
            auto* node = new SplitterFilterNode(subtype, candidate.clsid, candidate.name.c_str());
            probeSplitterPins(node, splitter.get());
            list->addSplitter(node);
        }
        // Clears everything behind the source, after a failed attempt too, so that the next
        // candidate finds the output pin free.
        removeDownstream(source, graph);
    }
    return true;
}

// Asks the filter mapper for filters that accept a stream of the subtype. For program streams a
// fixed set of class ids is kept, for MPEG-1 everything except CLSID_MPEG1Splitter, and for any
// other subtype nothing.
bool CFindDecoders::enumSplitterCandidates(GUID subtype, std::vector<MatchFilter>& out) {
    ComPtr<IFilterMapper> mapper = createMapper();
    if (!mapper) return false;
    ComPtr<IEnumRegFilters> en;
    if (FAILED(mapper->EnumMatchingFilters(en.getAddressOf(), FINDER_MERIT_FLOOR, TRUE, MEDIATYPE_Stream,
                                           subtype, FALSE, FALSE, GUID_NULL, GUID_NULL)) ||
        !en)
        return false;
    en->Reset();
    const bool program = subtype == MEDIASUBTYPE_MPEG2_PROGRAM;
    const bool mpeg1 = subtype == MEDIASUBTYPE_MPEG1System;
    bool preferredSplitterSeen = false;
    for (int examined = 0; examined < kMaxRegistrations; ++examined) {
        REGFILTER* reg = nullptr;
        ULONG got = 0;
        if (en->Next(1, &reg, &got) != S_OK || got != 1 || reg == nullptr) break;
        bool keep = false;
        if (program) {
            // CLSID_PsSplitterC is kept but does not count as preferred. If it is the only one
            // registered, the result holds two candidates: itself and the entry added after the
            // loop.
            bool preferred = reg->Clsid == CLSID_MMSPLITTER || reg->Clsid == CLSID_PsSplitter ||
                             reg->Clsid == CLSID_PsSplitterB;
            keep = preferred || reg->Clsid == CLSID_PsSplitterC;
            if (preferred) preferredSplitterSeen = true;
        } else if (mpeg1) {
            keep = reg->Clsid != CLSID_MPEG1Splitter;
        }
        if (keep) {
            log("***** CoCreateInstance Splliter *******");
            // The instance is made only as a test and is dropped at once; findSplitters creates
            // its own later.
            if (createFilter(reg->Clsid)) {
                out.push_back({reg->Clsid, registeredName(reg)});
                log(out.back().name.c_str());
            }
        }
        // The record is freed for rejected registrations too. The class id and name were copied
        // into out before this.
        CoTaskMemFree(reg);
    }
    // This entry is added without the creation test the others pass. If the filter is missing,
    // createFilter in findSplitters fails and the entry is skipped there.
    if (program && !preferredSplitterSeen) {
        out.push_back({CLSID_MMSPLITTER, "MPEG-2 Splitter"});
        log("Can't fine MPEG-2 Splitter");
        MessageBeep(0);
    }
    return true;
}

bool CFindDecoders::findVideoDecoders(ISplitterFilterNode* node, const ComPtr<IPin>& splitterPin) {
    return findDecodersOfKind(node, splitterPin, true);
}

bool CFindDecoders::findAudioDecoders(ISplitterFilterNode* node, const ComPtr<IPin>& splitterPin) {
    return findDecodersOfKind(node, splitterPin, false);
}

// For each media type of the pin, asks the mapper for filters that accept it and connects each to
// the pin as a trial. Those that connect are added to the node. True means the search ran, not
// that a decoder was found.
bool CFindDecoders::findDecodersOfKind(ISplitterFilterNode* node, const ComPtr<IPin>& splitterPin,
                                       bool video) {
    if (node == nullptr || !splitterPin || graph == nullptr) return false;
    std::vector<DsStreamType> types;
    if (!collectPinMediaTypes(splitterPin, types, GUID_NULL)) return false;
    ComPtr<IFilterMapper> mapper = createMapper();
    if (!mapper) return false;
    for (const DsStreamType& type : types) {
        // GUID_NULL is a wildcard for the mapper, so such a type would bring in filters that have
        // nothing to do with this stream.
        if (type.majorType == GUID_NULL || type.subtype == GUID_NULL) continue;
        ComPtr<IEnumRegFilters> en;
        if (FAILED(mapper->EnumMatchingFilters(en.getAddressOf(), FINDER_MERIT_FLOOR, TRUE, type.majorType,
                                               type.subtype, FALSE, FALSE, GUID_NULL, GUID_NULL)) ||
            !en)
            continue;
        en->Reset();
        for (;;) {
            REGFILTER* reg = nullptr;
            ULONG got = 0;
            if (en->Next(1, &reg, &got) != S_OK || got != 1 || reg == nullptr) break;
            const GUID clsid = reg->Clsid;
            const std::string name = registeredName(reg);
            CoTaskMemFree(reg);  // every record is freed, whatever becomes of its candidate
            if (!video) {
                // The test by name also catches the excluded decoder when it is registered under
                // another class id.
                if (clsid == CLSID_ExcludedAudioDecoder ||
                    kivo::win::upperAnsi(name).find(EXCLUDED_AUDIO_DECODER_NAME) != std::string::npos) {
                    OutputDebugStringA(("CFindDecoders: audio decoder left out: " + name + "\n").c_str());
                    continue;
                }
                if (clsid == CLSID_CMpegAudioCodec)
                    OutputDebugStringA("CFindDecoders: trying the MPEG audio codec\n");
            }
            ComPtr<IBaseFilter> candidate = createFilter(clsid);
            if (!candidate) continue;
            if (video && clsid == CLSID_ExcludedVideoDecoder) {
                OutputDebugStringA(("CFindDecoders: video decoder left out: " + name + "\n").c_str());
                continue;
            }
            // The connection itself is the test: a registration only claims that a filter takes
            // the type, while connecting lets both pins agree on a format.
            if (!addFilterAndConnectFrom(splitterPin, candidate, name.c_str(), graph)) continue;
            ComPtr<IPin> peer;
            // Disconnect breaks one side of a connection, so it is called for both pins. If the
            // splitter pin stayed connected, the next candidate could not be joined to it.
            if (SUCCEEDED(splitterPin->ConnectedTo(peer.getAddressOf())) && peer) {
                graph->Disconnect(peer.get());
                graph->Disconnect(splitterPin.get());
            }
            graph->RemoveFilter(candidate.get());
            int count = video ? node->getVideoDecoderCount() : node->getAudioDecoderCount();
            bool known = false;
            // A decoder that accepts several types of the pin comes up once for each. One that
            // matches two types is connected twice but listed once, by class id.
            for (int i = 0; i < count && !known; ++i) {
                ICFilterIDName* d = video ? node->getVideoDecoder(i) : node->getAudioDecoder(i);
                known = d != nullptr && d->getClsid() == clsid;
            }
            if (known) continue;
            auto* entry = new CFilterIDName(clsid, name.c_str());
            if (video)
                node->addVideoDecoder(entry);
            else
                node->addAudioDecoder(entry);
        }
    }
    return true;
}

// Collects major type and subtype pairs; GUID_NULL as majorType takes them all. The limit counts
// types read, not types kept, so a match in eleventh place is not seen. False means that nothing
// was collected.
bool CFindDecoders::collectPinMediaTypes(const ComPtr<IPin>& pin, std::vector<DsStreamType>& out,
                                         GUID majorType) {
    if (!pin) return false;
    ComPtr<IEnumMediaTypes> en;
    if (SUCCEEDED(pin->EnumMediaTypes(en.getAddressOf())) && en) {
        en->Reset();
        for (int i = 0; i < kMaxPinTypes; ++i) {
            AM_MEDIA_TYPE* mt = nullptr;
            ULONG got = 0;
            if (en->Next(1, &mt, &got) != S_OK || got != 1 || mt == nullptr) break;
            if (majorType == GUID_NULL || mt->majortype == majorType)
                out.push_back({mt->majortype, mt->subtype});
            // Frees the format block along with the structure. Only the two GUIDs were copied, so
            // nothing in out points into it.
            DeleteMediaType(mt);
        }
    }
    return !out.empty();
}

// Does the work of findSplitters for the system's MPEG-2 demultiplexer. That filter has no output
// pins until they are set up, so the decoders are searched on the pins from configureProgramDemux
// and not through probeSplitterPins.
bool CFindDecoders::addMsDemuxSplitter(GUID subtype, IStreamSplitters* list) {
    if (graph == nullptr || list == nullptr) return false;
    IBaseFilter* source = addStreamSource(TD_KIND_DELAY5);
    if (source == nullptr) return false;
    ComPtr<IBaseFilter> sourceRef;
    sourceRef.attach(source);
    ComPtr<IBaseFilter> demux = createFilter(CLSID_MPEG2Demultiplexer);
    // A missing demultiplexer is not treated as an error. The source opened above remains in
    // sources_ and is closed with the others.
    if (!demux) return true;
    EncoderChipStatus status{};
    status.resolution = 720480;
    ComPtr<IPin> videoPin, audioPin;
    configureProgramDemux(demux, videoPin, audioPin, &status);
    ComPtr<IPin> sourcePin;
    if (findPinByMajorType(sourceRef, MEDIATYPE_Stream, PINDIR_OUTPUT, sourcePin)) {
        if (addFilterAndConnectFrom(sourcePin, demux, "MsDemux", graph)) {
            auto* node = new SplitterFilterNode(subtype, CLSID_MPEG2Demultiplexer, "MPEG-2 Demultiplexer");
            if (audioPin) {
                log("***** Find Audio Decoder Begin *******");
                findAudioDecoders(node, audioPin);
                log("***** Find Audio Decoder End *******");
            }
            if (videoPin) {
                log("***** Find Video Decoder Begin *******");
                findVideoDecoders(node, videoPin);
                log("***** Find Video Decoder End *******");
            }
            list->addSplitter(node);
        }
        removeDownstream(source, graph);
    }
    return true;
}

// Tries one particular splitter on a sample file beside the executable, read through the system's
// file reader instead of a time-shift source. Without the sample file nothing is added, and
// findDecoders goes on regardless.
bool CFindDecoders::addSplitterFromSampleFile(GUID subtype, IStreamSplitters* list) {
    if (graph == nullptr || list == nullptr) return false;
    char exe[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(nullptr, exe, MAX_PATH);
    // A path that does not fit is cut off and reported with the buffer size, so a length of
    // MAX_PATH means an incomplete name.
    if (n == 0 || n >= MAX_PATH) return false;
    std::string path(exe, n);
    size_t cut = path.find_last_of("/\\");
    // Keeps the folder with its separator: for C:\App\tool.exe the last separator is at 6, so the
    // first 7 characters, C:\App\, go before the sample's name.
    path = (cut == std::string::npos ? std::string() : path.substr(0, cut + 1)) + CODEC_FINDER_SAMPLE_FILE;
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return false;

    ComPtr<IBaseFilter> reader = createFilter(CLSID_AsyncReader);
    if (!reader) return false;
    graph->AddFilter(reader.get(), L"FileAsyncReader");
    ComPtr<IFileSourceFilter> file;
    if (FAILED(
            reader->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(file.getAddressOf()))) ||
        !file)
        return false;
    std::wstring wide = kivo::win::toWide(path);
    // The file has to be loaded before the pin search, because the reader offers its output pin
    // only for an opened file. A failed load therefore shows up below as a pin that is not found.
    file->Load(wide.c_str(), nullptr);
    ComPtr<IBaseFilter> splitter = createFilter(CLSID_SampleFileSplitter);
    if (!splitter) return false;
    ComPtr<IPin> readerPin;
    if (findPinByMajorType(reader, MEDIATYPE_Stream, PINDIR_OUTPUT, readerPin)) {
        if (addFilterAndConnectFrom(readerPin, splitter, "PDVD6_DemuxFilter", graph)) {
            auto* node = new SplitterFilterNode(subtype, CLSID_SampleFileSplitter, "PDVD6_DemuxFilter");
            probeSplitterPins(node, splitter.get());
            list->addSplitter(node);
        }
        removeDownstream(reader.get(), graph);
    }
    return true;
}
