// The soft-decoder registry as the deliverables share it: filter names, splitter nodes, stream lists.
#pragma once

#include "RegData.h"
#include "win/types.h"

// Root of the registry below HKEY_LOCAL_MACHINE (spelled as the installed systems have it).
inline constexpr const char* SOFTDECODER_KEY = "SOFTWARE\\Kivo Devices\\SotwareDecoder\\";

// Stream format ids (the recording-format codes of the same value).
inline constexpr int STREAM_FORMAT_PROGRAM = 3;
inline constexpr int STREAM_FORMAT_MPEG1 = 4;
inline constexpr int STREAM_FORMAT_TRANSPORT = 6;
inline constexpr int STREAM_FORMAT_MPEG4ASF = 57;

// Splitter kinds, from the splitter's CLSID.
inline constexpr int SPLITTER_KIND_OTHER = 0;
inline constexpr int SPLITTER_KIND_MPEG2_SPLITTER = 1;
inline constexpr int SPLITTER_KIND_MPEG2_DEMUX = 2;
inline constexpr int SPLITTER_KIND_PS_SPLITTER = 3;
inline constexpr int SPLITTER_KIND_MPEG1_SPLITTER = 10;
inline constexpr int SPLITTER_KIND_CL_MPEG1 = 13;

// One filter's CLSID and friendly name. Slot order is the contract between the deliverables.
class ICFilterIDName {
  public:
    virtual GUID getClsid() = 0;
    virtual const char* getName() = 0;
    virtual ~ICFilterIDName() = default;
};

// One installed splitter with its candidate decoders and the chosen one of each kind.
class ISplitterFilterNode {
  public:
    virtual int getStreamFormatId() = 0;
    virtual bool selectVideoDecoder(int index) = 0;
    virtual bool selectAudioDecoder(int index) = 0;
    virtual bool selectVideoDecoderByGuid(const char* clsidText) = 0;
    virtual bool selectAudioDecoderByGuid(const char* clsidText) = 0;
    virtual ICFilterIDName* getSelectedVideoDecoder() = 0;
    virtual ICFilterIDName* getSelectedAudioDecoder() = 0;
    virtual StringRegData* getVideoGuidSetting() = 0;
    virtual StringRegData* getAudioGuidSetting() = 0;
    virtual ICFilterIDName* getSplitter() = 0;
    virtual int getSplitterKind() = 0;
    virtual const char* getRegistryKey() = 0;
    virtual int getVideoDecoderCount() = 0;
    virtual int getAudioDecoderCount() = 0;
    virtual ICFilterIDName* getVideoDecoder(int index) = 0;
    virtual ICFilterIDName* getAudioDecoder(int index) = 0;
    virtual void loadFromRegistry() = 0;
    virtual void saveToRegistry() = 0;
    virtual bool selectDefaultVideoDecoder() = 0;
    virtual bool selectDefaultAudioDecoder() = 0;
    virtual bool hasSelectedDecoders() = 0;
    // Both take ownership.
    virtual void addVideoDecoder(ICFilterIDName* decoder) = 0;
    virtual void addAudioDecoder(ICFilterIDName* decoder) = 0;
    virtual ~ISplitterFilterNode() = default;
};

// The splitters of one stream kind and the chosen splitter.
class IStreamSplitters {
  public:
    virtual ISplitterFilterNode* getSelectedSplitter() = 0;
    virtual int getSelectedSplitterKind() = 0;
    virtual void loadFromRegistry() = 0;
    virtual void saveToRegistry() = 0;
    virtual bool selectSplitter(int index) = 0;
    virtual bool selectSplitterByGuid(const char* clsidText) = 0;
    virtual StringRegData* getSelectedSplitterGuidSetting() = 0;
    virtual int getSplitterCount() = 0;
    virtual ISplitterFilterNode* getSplitter(int index) = 0;
    virtual void clear() = 0;
    virtual bool selectDefaultSplitter() = 0;
    // Takes ownership.
    virtual bool addSplitter(ISplitterFilterNode* node) = 0;
    virtual void copySelectionFrom(IStreamSplitters* other) = 0;
    virtual ~IStreamSplitters() = default;
};

// The four stream kinds together.
class IStreamFilterList {
  public:
    virtual IStreamSplitters* getProgramStream() = 0;
    virtual IStreamSplitters* getMpeg4AsfStream() = 0;
    virtual IStreamSplitters* getTransportStream() = 0;
    virtual IStreamSplitters* getMpeg1Stream() = 0;
    virtual ISplitterFilterNode* getProgramStreamSplitter() = 0;
    virtual ISplitterFilterNode* getTransportStreamSplitter() = 0;
    virtual ISplitterFilterNode* getMpeg1StreamSplitter() = 0;
    virtual ISplitterFilterNode* getMpeg4AsfStreamSplitter() = 0;
    virtual void saveAll() = 0;
    virtual bool isDecoderChainReady(int outputType) = 0;
    virtual void copySelectionFrom(IStreamFilterList* other) = 0;
    virtual ~IStreamFilterList() = default;
};
