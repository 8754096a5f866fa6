// The decoder finder: which splitters and decoders are installed and really connect, recorded in the
// soft-decoder registry.
#pragma once

#include <string>
#include <vector>

#include <dshow.h>

#include "Encode_Out_Setting.h"
#include "IKivoProp.h"
#include "IStreamFilterList.h"
#include "MyDebug.h"

// The sample program stream beside the program, and the splitter tried on it.
inline constexpr const char* CODEC_FINDER_SAMPLE_FILE = "codecFinder.bin";
KIVO_DEFINE_GUID_TEXT(CLSID_SampleFileSplitter, "{555C90CD-D094-4672-9B26-B73BDD38FEEE}");
// Program-stream splitters besides the MPEG-2 Splitter (CLSID_MMSPLITTER) and CLSID_PsSplitter.
KIVO_DEFINE_GUID_TEXT(CLSID_PsSplitterB, "{433716DB-A6B0-4FA3-B2B0-7B101B643C48}");
KIVO_DEFINE_GUID_TEXT(CLSID_PsSplitterC, "{8C76E4E3-BEC7-455C-AF0A-4BD0A35639D1}");
// Decoders that are never recorded.
KIVO_DEFINE_GUID_TEXT(CLSID_ExcludedVideoDecoder, "{5EE6D663-3958-4ED0-875F-71FDF3A35C9C}");
KIVO_DEFINE_GUID_TEXT(CLSID_ExcludedAudioDecoder, "{0BEDA08A-C516-4A44-9141-7B2CF28975EA}");
inline constexpr const char* EXCLUDED_AUDIO_DECODER_NAME = "INTERVIDEO AUDIO PROCESSOR";
// Lowest merit of the candidates.
inline constexpr DWORD FINDER_MERIT_FLOOR = 0x400000;

struct MatchFilter {
    GUID clsid;
    std::string name;
};

struct DsStreamType {
    GUID majorType;
    GUID subtype;
};

class CFindDecoders {
  public:
    // Takes the settings object of the configuration store when the search starts.
    CFindDecoders();
    // With the settings object given (a process without the configuration store, tests).
    explicit CFindDecoders(IKivoProp* prop);
    virtual ~CFindDecoders();
    CFindDecoders(const CFindDecoders&) = delete;
    CFindDecoders& operator=(const CFindDecoders&) = delete;

    // Searches the stream kind of the output type and fills its list; false only when the pause file's
    // folder (or the private graph) is missing, and then the lists are untouched.
    bool findDecoders(int outputType, IStreamFilterList* list);

    bool findSplitters(GUID subtype, IStreamSplitters* list);
    bool enumSplitterCandidates(GUID subtype, std::vector<MatchFilter>& out);
    bool findVideoDecoders(ISplitterFilterNode* node, const kivo::com::ComPtr<IPin>& splitterPin);
    bool findAudioDecoders(ISplitterFilterNode* node, const kivo::com::ComPtr<IPin>& splitterPin);
    bool collectPinMediaTypes(const kivo::com::ComPtr<IPin>& pin, std::vector<DsStreamType>& out,
                              GUID majorType);
    bool addMsDemuxSplitter(GUID subtype, IStreamSplitters* list);
    bool addSplitterFromSampleFile(GUID subtype, IStreamSplitters* list);

  private:
    bool findDecodersOfKind(ISplitterFilterNode* node, const kivo::com::ComPtr<IPin>& splitterPin,
                            bool video);
    // Opens a new time-shift filter of the kind as a stream source in the private graph.
    IBaseFilter* addStreamSource(int kind);
    // Closes the stream sources' buffers and takes them out of the private graph.
    void closeStreamSources();
    void probeSplitterPins(ISplitterFilterNode* node, IBaseFilter* splitter);
    void log(const char* text);

    MyDebug debug;
    IGraphBuilder* graph = nullptr;
    IKivoProp* prop_ = nullptr;
    bool propGiven_ = false;
    std::vector<kivo::com::ComPtr<IBaseFilter>> sources_;
};
