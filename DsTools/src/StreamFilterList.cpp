// The soft-decoder registry: filter names, splitter nodes, stream-kind lists and their registry form.
#include "StreamFilterList.h"

#include <algorithm>

#include "GuidText.h"
#include "win/registry.h"
#include "win/strings.h"

namespace {

// Keeps, for four stream kinds, the known splitters and their video and audio decoder candidates,
// and remembers which are chosen. A StreamFilterList holds four StreamSplitters lists, each list
// owns its SplitterFilterNode objects, and each node owns its decoder entries. Choices are kept as
// CLSID text in settings and resolved by searching the lists on every request, so a choice with no
// matching entry yields null. Constructing a StreamFilterList loads all four lists; changes stay
// in memory until a save, except that StreamSplitters::clear deletes registry keys at once.
constexpr const char* UNKNOWN_SPLITTER_NAME = "Unknown";
// Default for settings that should hold a CLSID. It is not GUID text, so a setting still holding
// it fails the isGuidText test and counts as no selection, or as an entry to skip.
constexpr const char* ERROR_TEXT = "Error";

const char* textOf(IStringSetting* setting) {
    const char* v = setting->getValue();
    return v ? v : "";
}

// Callers pass an uninitialised GUID, so its content may be used only after a true result.
bool isGuidText(const char* text, GUID* guid) {
    return text != nullptr && stringToGuid(text, guid) != 0;
}

// An HKLM key opened for reading and writing, created when missing; closed when destroyed.
class WritableKey {
  public:
    explicit WritableKey(const std::string& path) {
        DWORD disposition = 0;
        // RegCreateKeyExA opens an existing key and creates a missing one, so even code that only
        // lists names leaves the key behind. Write access under HKLM normally needs administrator
        // rights; when it is refused, key_ stays null and both listing methods return nothing.
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_READ | KEY_WRITE, nullptr, &key_, &disposition) != ERROR_SUCCESS)
            key_ = nullptr;
    }
    ~WritableKey() {
        if (key_) RegCloseKey(key_);
    }
    // A copy would hold the same handle, and the second destructor would close it again.
    WritableKey(const WritableKey&) = delete;
    WritableKey& operator=(const WritableKey&) = delete;

    HKEY get() const { return key_; }

    std::vector<std::string> subKeyNames() const {
        std::vector<std::string> names;
        if (!key_) return names;
        // Registry key names have at most 255 characters, so 256 bytes leave room for the
        // terminator.
        char name[256];
        for (DWORD i = 0;; ++i) {
            // The call replaces length with the length of the name it found, so the full buffer
            // size must be set again on every pass. Otherwise a short name would make the next
            // longer one fail and end the listing early.
            DWORD length = sizeof name;
            if (RegEnumKeyExA(key_, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            names.emplace_back(name, length);
        }
        return names;
    }

    std::vector<std::string> valueNames() const {
        std::vector<std::string> names;
        if (!key_) return names;
        // Value names may be far longer than key names, up to 16383 characters, hence the larger
        // buffer.
        char name[16384];
        for (DWORD i = 0;; ++i) {
            DWORD length = sizeof name;
            if (RegEnumValueA(key_, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            names.emplace_back(name, length);
        }
        return names;
    }

  private:
    HKEY key_ = nullptr;
};

// The decoder candidates stored as values of one subkey: value name = friendly name, data = CLSID text.
void loadCandidates(const std::string& keyPath, std::vector<ICFilterIDName*>* list) {
    // The names are collected before any data is read. Opening through WritableKey also creates
    // the subkey when it is missing, in which case the list simply stays as it was.
    WritableKey key(keyPath);
    std::vector<std::string> names = key.valueNames();
    if (names.empty()) return;
    HKLM_RegDataRW values(keyPath.c_str(), 0);
    for (const std::string& name : names) {
        StringRegData data(name.c_str(), ERROR_TEXT);
        data.load(&values);
        GUID clsid;
        // Values whose data is not a CLSID are skipped. The new entry belongs to the list's owner,
        // which for both callers is the node that deletes it in its destructor. Entries are
        // appended, so loading twice would double them.
        if (isGuidText(data.getValue(), &clsid)) list->push_back(new CFilterIDName(clsid, name.c_str()));
    }
}

// The friendly name is the value name, so two decoders with the same name in one list share one
// value and the later one is what remains.
void saveCandidates(const std::string& keyPath, const std::vector<ICFilterIDName*>& list) {
    HKLM_RegDataRW values(keyPath.c_str(), 0);
    for (ICFilterIDName* decoder : list)
        values.writeString(decoder->getName(), guidToString(decoder->getClsid()).c_str());
}

bool selectByIndex(const std::vector<ICFilterIDName*>& list, int index, StringRegData* setting) {
    if (index < 0 || index >= static_cast<int>(list.size())) return false;
    setting->setValue(guidToString(list[static_cast<size_t>(index)]->getClsid()).c_str());
    return true;
}

// Ignores letter case by raising both sides to upper case, and stores the list entry's own text
// rather than the caller's spelling. With no match the earlier selection is kept and false is
// returned.
bool selectByText(const std::vector<ICFilterIDName*>& list, const char* clsidText, StringRegData* setting) {
    if (clsidText == nullptr) return false;
    std::string wanted = kivo::win::upperAscii(clsidText);
    for (ICFilterIDName* decoder : list) {
        std::string own = guidToString(decoder->getClsid());
        if (kivo::win::upperAscii(own) == wanted) {
            setting->setValue(own.c_str());
            return true;
        }
    }
    return false;
}

// Resolves the stored CLSID to an entry by value, not by position, so the choice survives a
// reordered list. Null means that the text is no CLSID or that no candidate carries it; the
// returned entry still belongs to the list.
ICFilterIDName* selectedOf(const std::vector<ICFilterIDName*>& list, StringRegData* setting) {
    GUID clsid;
    if (!isGuidText(setting->getValue(), &clsid)) return nullptr;
    for (ICFilterIDName* decoder : list)
        if (decoder->getClsid() == clsid) return decoder;
    return nullptr;
}

}  // namespace

int splitterKindOf(const GUID& clsid) {
    if (clsid == CLSID_MMSPLITTER) return SPLITTER_KIND_MPEG2_SPLITTER;
    if (clsid == CLSID_MPEG2Demultiplexer) return SPLITTER_KIND_MPEG2_DEMUX;
    if (clsid == CLSID_PsSplitter) return SPLITTER_KIND_PS_SPLITTER;
    if (clsid == CLSID_MPEG1Splitter) return SPLITTER_KIND_MPEG1_SPLITTER;
    if (clsid == CLSID_CLMpeg1Splter) return SPLITTER_KIND_CL_MPEG1;
    return SPLITTER_KIND_OTHER;
}

// ---- CFilterIDName ----

CFilterIDName::CFilterIDName(const GUID& clsid, const char* name) : clsid_(clsid), name_(name ? name : "") {}

// The cast only allows the getters to be called on the const argument; other is read, not changed.
void CFilterIDName::assign(const ICFilterIDName* other) {
    if (other == nullptr) return;
    auto* o = const_cast<ICFilterIDName*>(other);
    clsid_ = o->getClsid();
    setName(o->getName());
}

// ---- SplitterFilterNode ----

SplitterFilterNode::SplitterFilterNode(const GUID& splitterClsid, int streamFormatId, const char* registryKey)
    : splitter_(splitterClsid, UNKNOWN_SPLITTER_NAME),
      registryKey_(registryKey ? registryKey : ""),
      videoGuid_("VideoGuid", ""),
      audioGuid_("AudioGuid", ""),
      streamFormatId_(streamFormatId),
      splitterKind_(splitterKindOf(splitterClsid)) {}

namespace {
struct StreamKindKey {
    int formatId;
    const char* keyName;
};
// Any subtype other than ASF, program or transport falls through to the MPEG-1 entry. The key
// names must equal the last path parts used in the StreamFilterList constructor, or nodes built
// from a subtype would be saved where no list looks for them.
StreamKindKey streamKindOfSubtype(const GUID& subtype) {
    if (subtype == MEDIASUBTYPE_Asf) return {STREAM_FORMAT_MPEG4ASF, "Mpeg4AsfStream"};
    if (subtype == MEDIASUBTYPE_MPEG2_PROGRAM) return {STREAM_FORMAT_PROGRAM, "ProgramStream"};
    if (subtype == MEDIASUBTYPE_MPEG2_TRANSPORT) return {STREAM_FORMAT_TRANSPORT, "TransportStream"};
    return {STREAM_FORMAT_MPEG1, "Mpeg1Stream"};
}
}  // namespace

// For a node that does not come from the registry: format and key path are derived from the
// subtype. A transport subtype gives SOFTDECODER_KEY, then "TransportStream\", then the splitter's
// CLSID text, which is the subkey form StreamSplitters::loadFromRegistry looks for.
SplitterFilterNode::SplitterFilterNode(const GUID& streamSubtype, const GUID& splitterClsid, const char* name)
    : splitter_(splitterClsid, name),
      videoGuid_("VideoGuid", ""),
      audioGuid_("AudioGuid", ""),
      splitterKind_(splitterKindOf(splitterClsid)) {
    StreamKindKey kind = streamKindOfSubtype(streamSubtype);
    streamFormatId_ = kind.formatId;
    registryKey_ = std::string(SOFTDECODER_KEY) + kind.keyName + "\\" + guidToString(splitterClsid);
}

// The node owns every decoder in both lists, including those handed to addVideoDecoder and
// addAudioDecoder, so one object must not be put into two lists or nodes.
SplitterFilterNode::~SplitterFilterNode() {
    for (ICFilterIDName* d : videoDecoders_) delete d;
    for (ICFilterIDName* d : audioDecoders_) delete d;
}

std::string SplitterFilterNode::subKey(const char* name) const {
    return registryKey_ + "\\" + name;
}

bool SplitterFilterNode::selectVideoDecoder(int index) {
    return selectByIndex(videoDecoders_, index, &videoGuid_);
}
bool SplitterFilterNode::selectAudioDecoder(int index) {
    return selectByIndex(audioDecoders_, index, &audioGuid_);
}
bool SplitterFilterNode::selectVideoDecoderByGuid(const char* clsidText) {
    return selectByText(videoDecoders_, clsidText, &videoGuid_);
}
bool SplitterFilterNode::selectAudioDecoderByGuid(const char* clsidText) {
    return selectByText(audioDecoders_, clsidText, &audioGuid_);
}
ICFilterIDName* SplitterFilterNode::getSelectedVideoDecoder() {
    return selectedOf(videoDecoders_, &videoGuid_);
}
ICFilterIDName* SplitterFilterNode::getSelectedAudioDecoder() {
    return selectedOf(audioDecoders_, &audioGuid_);
}

ICFilterIDName* SplitterFilterNode::getVideoDecoder(int index) {
    if (index < 0 || index >= getVideoDecoderCount()) return nullptr;
    return videoDecoders_[static_cast<size_t>(index)];
}
ICFilterIDName* SplitterFilterNode::getAudioDecoder(int index) {
    if (index < 0 || index >= getAudioDecoderCount()) return nullptr;
    return audioDecoders_[static_cast<size_t>(index)];
}

// The current name and CLSID serve as defaults for the two splitter settings. The candidate lists
// are appended to, not replaced, so this is meant for a node whose lists are still empty.
void SplitterFilterNode::loadFromRegistry() {
    std::string clsidText = guidToString(splitter_.getClsid());
    StringRegData splitterName("SplitterName", splitter_.getName());
    StringRegData splitterGuid("SplitterGuid", clsidText.c_str());
    {
        HKLM_RegDataRW key(registryKey_.c_str(), 0);
        splitterName.load(&key);
        splitterGuid.load(&key);
        videoGuid_.load(&key);
        audioGuid_.load(&key);
    }
    splitter_.setName(textOf(&splitterName));
    GUID clsid;
    // Text that does not parse leaves the CLSID given to the constructor in place.
    if (isGuidText(splitterGuid.getValue(), &clsid)) splitter_.setClsid(clsid);
    loadCandidates(subKey("Video"), &videoDecoders_);
    loadCandidates(subKey("Audio"), &audioDecoders_);
}

void SplitterFilterNode::saveToRegistry() {
    {
        HKLM_RegDataRW key(registryKey_.c_str(), 0);
        // Without the node's own key nothing is written, the candidate subkeys included.
        if (!key.isOpened()) return;
        key.writeString("SplitterName", splitter_.getName());
        key.writeString("SplitterGuid", guidToString(splitter_.getClsid()).c_str());
        videoGuid_.save(&key);
        audioGuid_.save(&key);
    }
    saveCandidates(subKey("Video"), videoDecoders_);
    saveCandidates(subKey("Audio"), audioDecoders_);
}

// Both a video and an audio decoder must resolve to a listed candidate; a stored CLSID alone is
// not enough.
bool SplitterFilterNode::hasSelectedDecoders() {
    return getSelectedVideoDecoder() != nullptr && getSelectedAudioDecoder() != nullptr;
}

void SplitterFilterNode::addVideoDecoder(ICFilterIDName* decoder) {
    if (decoder) videoDecoders_.push_back(decoder);
}
void SplitterFilterNode::addAudioDecoder(ICFilterIDName* decoder) {
    if (decoder) audioDecoders_.push_back(decoder);
}

// ---- StreamSplitters ----

StreamSplitters::StreamSplitters(const GUID& streamSubtype, int streamFormatId, const char* registryKey)
    : selectedSplitterGuid_("SelectedSplitterGuid", ERROR_TEXT),
      registryKey_(registryKey ? registryKey : ""),
      streamGuid_("StreamGuid", guidToString(streamSubtype).c_str()),
      streamFormatId_(streamFormatId) {}

StreamSplitters::~StreamSplitters() {
    deleteNodes();
}

// Pointers handed out by getSplitter or getSelectedSplitter dangle after this.
void StreamSplitters::deleteNodes() {
    for (ISplitterFilterNode* node : splitters_) delete node;
    splitters_.clear();
}

ISplitterFilterNode* StreamSplitters::getSelectedSplitter() {
    GUID clsid;
    if (!isGuidText(selectedSplitterGuid_.getValue(), &clsid)) return nullptr;
    for (ISplitterFilterNode* node : splitters_)
        if (node->getSplitter()->getClsid() == clsid) return node;
    return nullptr;
}

int StreamSplitters::getSelectedSplitterKind() {
    ISplitterFilterNode* node = getSelectedSplitter();
    return node ? node->getSplitterKind() : 0;
}

// Each subkey named by a CLSID becomes one node, for example "...\ProgramStream\{CLSID}"; subkeys
// with other names are passed over. Nodes are appended to those already held, so a second call
// without clear would list each splitter twice.
void StreamSplitters::loadFromRegistry() {
    std::vector<std::string> names;
    {
        WritableKey key(registryKey_);
        if (!key.get()) return;
        names = key.subKeyNames();
    }
    for (const std::string& name : names) {
        GUID clsid;
        if (!isGuidText(name.c_str(), &clsid)) continue;
        auto* node = new SplitterFilterNode(clsid, streamFormatId_, (registryKey_ + "\\" + name).c_str());
        node->loadFromRegistry();
        splitters_.push_back(node);
    }
    HKLM_RegDataRW key(registryKey_.c_str(), 0);
    selectedSplitterGuid_.load(&key);
    streamGuid_.load(&key);
}

void StreamSplitters::saveToRegistry() {
    {
        HKLM_RegDataRW key(registryKey_.c_str(), 0);
        if (!key.isOpened()) return;
        selectedSplitterGuid_.save(&key);
        streamGuid_.save(&key);
    }
    for (ISplitterFilterNode* node : splitters_) node->saveToRegistry();
}

bool StreamSplitters::selectSplitter(int index) {
    if (index < 0 || index >= getSplitterCount()) return false;
    selectedSplitterGuid_.setValue(
        guidToString(splitters_[static_cast<size_t>(index)]->getSplitter()->getClsid()).c_str());
    return true;
}

bool StreamSplitters::selectSplitterByGuid(const char* clsidText) {
    if (clsidText == nullptr) return false;
    std::string wanted = kivo::win::upperAscii(clsidText);
    for (ISplitterFilterNode* node : splitters_) {
        std::string own = guidToString(node->getSplitter()->getClsid());
        if (own == wanted) {
            selectedSplitterGuid_.setValue(own.c_str());
            return true;
        }
    }
    return false;
}

ISplitterFilterNode* StreamSplitters::getSplitter(int index) {
    if (index < 0 || index >= getSplitterCount()) return nullptr;
    return splitters_[static_cast<size_t>(index)];
}

// Removes the list from the registry with everything below it, then from memory. Unlike the select
// methods, it does not wait for saveToRegistry.
void StreamSplitters::clear() {
    // The list's own key below the root: what follows SOFTDECODER_KEY in its path.
    std::string root = SOFTDECODER_KEY;
    std::string own = registryKey_;
    if (own.size() > root.size() && kivo::win::equalsNoCase(own.substr(0, root.size()), root))
        own = own.substr(root.size());
    else if (size_t cut = own.find_last_of('\\'); cut != std::string::npos)
        own = own.substr(cut + 1);
    // SOFTDECODER_KEY ends in a backslash, as other paths are built by appending directly to it;
    // the key is opened without it.
    root.pop_back();
    {
        WritableKey key(root);
        // An empty name would refer to the root itself, so the delete is skipped then, and the
        // lists of the other stream kinds stay.
        if (key.get() && !own.empty()) RegDeleteTreeA(key.get(), own.c_str());
    }
    deleteNodes();
    selectedSplitterGuid_.setValue("");
}

// The list takes ownership and deletes the node later. A null node is ignored and also answered
// with true.
bool StreamSplitters::addSplitter(ISplitterFilterNode* node) {
    if (node) splitters_.push_back(node);
    return true;
}

// Copies choices, not entries: nodes are paired by splitter CLSID, and a node without a partner in
// other keeps its decoder choices. The selected splitter is copied even when this list lacks it,
// and getSelectedSplitter then returns null.
void StreamSplitters::copySelectionFrom(IStreamSplitters* other) {
    if (other == nullptr) return;
    selectedSplitterGuid_.setValue(textOf(other->getSelectedSplitterGuidSetting()));
    int count = other->getSplitterCount();
    for (ISplitterFilterNode* node : splitters_) {
        GUID own = node->getSplitter()->getClsid();
        for (int i = 0; i < count; ++i) {
            ISplitterFilterNode* theirs = other->getSplitter(i);
            if (theirs && theirs->getSplitter()->getClsid() == own) {
                node->getVideoGuidSetting()->setValue(textOf(theirs->getVideoGuidSetting()));
                node->getAudioGuidSetting()->setValue(textOf(theirs->getAudioGuidSetting()));
                break;
            }
        }
    }
}

// ---- StreamFilterList ----

StreamFilterList::StreamFilterList(bool saveOnDestroy)
    : programStream_(MEDIASUBTYPE_MPEG2_PROGRAM, STREAM_FORMAT_PROGRAM,
                     "SOFTWARE\\Kivo Devices\\SotwareDecoder\\ProgramStream"),
      // The MPEG-4/ASF list carries the program-stream subtype, so it follows the program-stream rules.
      mpeg4AsfStream_(MEDIASUBTYPE_MPEG2_PROGRAM, STREAM_FORMAT_MPEG4ASF,
                      "SOFTWARE\\Kivo Devices\\SotwareDecoder\\Mpeg4AsfStream"),
      transportStream_(MEDIASUBTYPE_MPEG2_TRANSPORT, STREAM_FORMAT_TRANSPORT,
                       "SOFTWARE\\Kivo Devices\\SotwareDecoder\\TransportStream"),
      mpeg1Stream_(MEDIASUBTYPE_MPEG1System, STREAM_FORMAT_MPEG1,
                   "SOFTWARE\\Kivo Devices\\SotwareDecoder\\Mpeg1Stream"),
      saveOnDestroy_(saveOnDestroy) {
    // Loading also creates the four list keys when they are missing, since it opens them through
    // WritableKey.
    programStream_.loadFromRegistry();
    transportStream_.loadFromRegistry();
    mpeg1Stream_.loadFromRegistry();
    mpeg4AsfStream_.loadFromRegistry();
}

StreamFilterList::~StreamFilterList() {
    // The member lists are destroyed only after this body, so their nodes still exist while they
    // are saved.
    if (saveOnDestroy_) saveAll();
}

ISplitterFilterNode* StreamFilterList::getProgramStreamSplitter() {
    return programStream_.getSelectedSplitter();
}
ISplitterFilterNode* StreamFilterList::getTransportStreamSplitter() {
    return transportStream_.getSelectedSplitter();
}
ISplitterFilterNode* StreamFilterList::getMpeg1StreamSplitter() {
    return mpeg1Stream_.getSelectedSplitter();
}
ISplitterFilterNode* StreamFilterList::getMpeg4AsfStreamSplitter() {
    return mpeg4AsfStream_.getSelectedSplitter();
}

void StreamFilterList::saveAll() {
    programStream_.saveToRegistry();
    transportStream_.saveToRegistry();
    mpeg1Stream_.saveToRegistry();
    mpeg4AsfStream_.saveToRegistry();
}

// Ready means that the stream kind's selected splitter is in its list and both of its decoders
// resolve. Output type 3, for instance, checks the program-stream list, while type 6 is ready
// without any lookup.
bool StreamFilterList::isDecoderChainReady(int outputType) {
    ISplitterFilterNode* node = nullptr;
    switch (outputType) {
        case 0:  // VCD
        case 4:  // MPEG-1
            node = getMpeg1StreamSplitter();
            break;
        case 1:  // SVCD
        case 3:  // MPEG-2
        case 5:  // DVD
            node = getProgramStreamSplitter();
            break;
        default:  // MPEG-4 ASF and anything else need no soft decoders
            return true;
    }
    return node != nullptr && node->hasSelectedDecoders();
}

void StreamFilterList::copySelectionFrom(IStreamFilterList* other) {
    if (other == nullptr) return;
    programStream_.copySelectionFrom(other->getProgramStream());
    transportStream_.copySelectionFrom(other->getTransportStream());
    mpeg1Stream_.copySelectionFrom(other->getMpeg1Stream());
    mpeg4AsfStream_.copySelectionFrom(other->getMpeg4AsfStream());
}
