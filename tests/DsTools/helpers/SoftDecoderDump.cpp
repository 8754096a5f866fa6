// Prints the soft-decoder registry as a freshly loaded list of this process sees it.
#include <cstdio>

#include "GuidText.h"
#include "StreamFilterList.h"

namespace {

// Writes the stream lists of a StreamFilterList as text: a title line with the selected splitter,
// then each splitter node followed by its video (V) and audio (A) decoders. main dumps four lists
// taken from one StreamFilterList and then prints, for a fixed set of type numbers, whether the
// decoder chain is ready.
void dumpList(const char* title, IStreamSplitters* list) {
    std::printf("%s selected=%s kind=%d\n", title, list->getSelectedSplitterGuidSetting()->getValue(),
                list->getSelectedSplitterKind());
    for (int i = 0; i < list->getSplitterCount(); ++i) {
        ISplitterFilterNode* node = list->getSplitter(i);
        // A temporary string from guidToString lives until the whole printf call ends, so the
        // pointer from c_str() stays valid while it is printed.
        std::printf(" node %s %s kind=%d format=%d video=%s audio=%s\n",
                    guidToString(node->getSplitter()->getClsid()).c_str(), node->getSplitter()->getName(),
                    node->getSplitterKind(), node->getStreamFormatId(),
                    node->getVideoGuidSetting()->getValue(), node->getAudioGuidSetting()->getValue());
        for (int v = 0; v < node->getVideoDecoderCount(); ++v)
            std::printf("  V %s %s\n", guidToString(node->getVideoDecoder(v)->getClsid()).c_str(),
                        node->getVideoDecoder(v)->getName());
        for (int a = 0; a < node->getAudioDecoderCount(); ++a)
            std::printf("  A %s %s\n", guidToString(node->getAudioDecoder(a)->getClsid()).c_str(),
                        node->getAudioDecoder(a)->getName());
    }
}

}  // namespace

int main() {
    StreamFilterList list(false);
    dumpList("ProgramStream", list.getProgramStream());
    dumpList("Mpeg4AsfStream", list.getMpeg4AsfStream());
    dumpList("TransportStream", list.getTransportStream());
    dumpList("Mpeg1Stream", list.getMpeg1Stream());
    for (int type : {0, 1, 3, 4, 5, 57})
        std::printf("ready %d=%d\n", type, list.isDecoderChainReady(type) ? 1 : 0);
    return 0;
}
