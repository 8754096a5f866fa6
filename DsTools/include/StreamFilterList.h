// The soft-decoder registry's classes, persisted below SOFTDECODER_KEY.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <dshow.h>

#include "IStreamFilterList.h"
#include "dshow/demux.h"

// The splitters the system tells apart (the MPEG-2 Demultiplexer is CLSID_MPEG2Demultiplexer) and the
// two decoders of the MPEG-1 splitter's preference lists.
KIVO_DEFINE_GUID_TEXT(CLSID_MMSPLITTER, "{3AE86B20-7BE8-11D1-ABE6-00A0C905F375}");
KIVO_DEFINE_GUID_TEXT(CLSID_PsSplitter, "{4EDEAD14-2AAF-4B94-B9B9-128D0D5D71AB}");
KIVO_DEFINE_GUID_TEXT(CLSID_MPEG1Splitter, "{336475D0-942A-11CE-A870-00AA002FEAB5}");
KIVO_DEFINE_GUID_TEXT(CLSID_CLMpeg1Splter, "{47B0901D-6273-4C21-B5B6-8CDD911B4E35}");
KIVO_DEFINE_GUID_TEXT(CLSID_CMpegVideoCodec, "{FEB50740-7BEF-11CE-9BD9-0000E202599C}");
KIVO_DEFINE_GUID_TEXT(CLSID_CMpegAudioCodec, "{4A2286E0-7BEF-11CE-9BD9-0000E202599C}");

// The splitter kind of a CLSID (SPLITTER_KIND_*).
int splitterKindOf(const GUID& splitterClsid);

// The ICFilterIDName interface only reads, so the setters and assign can be reached only by code
// that holds this concrete class, such as a node with its own splitter entry.
class CFilterIDName : public ICFilterIDName {
  public:
    CFilterIDName(const GUID& clsid, const char* name);

    GUID getClsid() override { return clsid_; }
    // The pointer leads into name_ and is good only until the name changes or the object is
    // destroyed, so a caller that keeps the text must copy it.
    const char* getName() override { return name_.c_str(); }

    void assign(const ICFilterIDName* other);
    // A null name is stored as empty text, because assigning a null pointer to std::string is
    // undefined; getName therefore still has a valid string to return.
    void setName(const char* name) { name_ = name ? name : ""; }
    void setClsid(const GUID& clsid) { clsid_ = clsid; }

  private:
    GUID clsid_;
    std::string name_;
};

class SplitterFilterNode : public ISplitterFilterNode {
  public:
    // The loader's form: the splitter is (splitterClsid, "Unknown") until the node loads.
    SplitterFilterNode(const GUID& splitterClsid, int streamFormatId, const char* registryKey);
    // The decoder finder's form: format id and key follow from the stream subtype.
    SplitterFilterNode(const GUID& streamSubtype, const GUID& splitterClsid, const char* name);
    ~SplitterFilterNode() override;

    int getStreamFormatId() override { return streamFormatId_; }
    bool selectVideoDecoder(int index) override;
    bool selectAudioDecoder(int index) override;
    bool selectVideoDecoderByGuid(const char* clsidText) override;
    bool selectAudioDecoderByGuid(const char* clsidText) override;
    ICFilterIDName* getSelectedVideoDecoder() override;
    ICFilterIDName* getSelectedAudioDecoder() override;
    // Both settings are handed out as addresses of members: a change made through the pointer
    // changes this node itself, and the pointer ends with the node.
    StringRegData* getVideoGuidSetting() override { return &videoGuid_; }
    StringRegData* getAudioGuidSetting() override { return &audioGuid_; }
    // This is the address of a member held by value, so the caller must not delete it, and what it
    // reads there can change when the node loads.
    ICFilterIDName* getSplitter() override { return &splitter_; }
    int getSplitterKind() override { return splitterKind_; }
    const char* getRegistryKey() override { return registryKey_.c_str(); }
    int getVideoDecoderCount() override { return static_cast<int>(videoDecoders_.size()); }
    int getAudioDecoderCount() override { return static_cast<int>(audioDecoders_.size()); }
    ICFilterIDName* getVideoDecoder(int index) override;
    ICFilterIDName* getAudioDecoder(int index) override;
    void loadFromRegistry() override;
    void saveToRegistry() override;
    bool selectDefaultVideoDecoder() override;
    bool selectDefaultAudioDecoder() override;
    bool hasSelectedDecoders() override;
    // The node becomes the owner, so the same object must not be handed to a second node or list,
    // nor deleted by the caller.
    void addVideoDecoder(ICFilterIDName* decoder) override;
    void addAudioDecoder(ICFilterIDName* decoder) override;

  private:
    using DecoderList = std::vector<ICFilterIDName*>;

    std::string subKey(const char* name) const;

    // Plain pointers to owned objects; the virtual destructor of ICFilterIDName lets them be
    // deleted through the interface whatever their concrete class.
    DecoderList videoDecoders_;
    DecoderList audioDecoders_;
    CFilterIDName splitter_;
    // Members are initialised in the order declared here, whatever a constructor's initialiser
    // list says. The key is thus complete before the two settings below it, while streamFormatId_
    // and splitterKind_ are not yet set at that point.
    std::string registryKey_;
    StringRegData videoGuid_;
    StringRegData audioGuid_;
    int streamFormatId_;
    int splitterKind_;
};

class StreamSplitters : public IStreamSplitters {
  public:
    StreamSplitters(const GUID& streamSubtype, int streamFormatId, const char* registryKey);
    ~StreamSplitters() override;

    ISplitterFilterNode* getSelectedSplitter() override;
    int getSelectedSplitterKind() override;
    void loadFromRegistry() override;
    void saveToRegistry() override;
    bool selectSplitter(int index) override;
    bool selectSplitterByGuid(const char* clsidText) override;
    StringRegData* getSelectedSplitterGuidSetting() override { return &selectedSplitterGuid_; }
    int getSplitterCount() override { return static_cast<int>(splitters_.size()); }
    ISplitterFilterNode* getSplitter(int index) override;
    void clear() override;
    bool selectDefaultSplitter() override;
    bool addSplitter(ISplitterFilterNode* node) override;
    void copySelectionFrom(IStreamSplitters* other) override;

    // These three getters are not part of IStreamSplitters, so code holding only the interface
    // pointer cannot call them.
    StringRegData* getStreamGuidSetting() { return &streamGuid_; }
    int getStreamFormatId() const { return streamFormatId_; }
    const char* getRegistryKey() const { return registryKey_.c_str(); }

  private:
    void deleteNodes();

    // The nodes belong to this object once addSplitter has taken them over; pointers from
    // getSplitter are only borrowed.
    std::vector<ISplitterFilterNode*> splitters_;
    // Declared before registryKey_ and so initialised earlier: its initialiser may use the
    // constructor's registryKey parameter but not the member. streamGuid_, which comes after the
    // key, may use either.
    StringRegData selectedSplitterGuid_;
    std::string registryKey_;
    StringRegData streamGuid_;
    int streamFormatId_;
};

class StreamFilterList : public IStreamFilterList {
  public:
    explicit StreamFilterList(bool saveOnDestroy);
    ~StreamFilterList() override;
    // A memberwise copy would leave two lists owning the same splitter nodes through plain
    // pointers; copySelectionFrom is the way to carry choices from one list to another.
    StreamFilterList(const StreamFilterList&) = delete;
    StreamFilterList& operator=(const StreamFilterList&) = delete;

    // The four stream getters return addresses of members, so the pointers are never null, stay
    // the same for the list's lifetime and must not be deleted.
    IStreamSplitters* getProgramStream() override { return &programStream_; }
    IStreamSplitters* getMpeg4AsfStream() override { return &mpeg4AsfStream_; }
    IStreamSplitters* getTransportStream() override { return &transportStream_; }
    IStreamSplitters* getMpeg1Stream() override { return &mpeg1Stream_; }
    ISplitterFilterNode* getProgramStreamSplitter() override;
    ISplitterFilterNode* getTransportStreamSplitter() override;
    ISplitterFilterNode* getMpeg1StreamSplitter() override;
    ISplitterFilterNode* getMpeg4AsfStreamSplitter() override;
    void saveAll() override;
    bool isDecoderChainReady(int outputType) override;
    void copySelectionFrom(IStreamFilterList* other) override;

  private:
    // Held by value, the four streams are destroyed only after the destructor's body has run, so
    // that body can still read them.
    StreamSplitters programStream_;
    StreamSplitters mpeg4AsfStream_;
    StreamSplitters transportStream_;
    StreamSplitters mpeg1Stream_;
    bool saveOnDestroy_;
};
