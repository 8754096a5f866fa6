// The maker of the FM signal reader that the player installs.
#include "FmSignalReader.h"

#include <mutex>
#include <utility>

namespace {

std::mutex gMakerLock;
FmSignalReaderMaker gMaker;

}  // namespace

void SetFmSignalReaderMaker(FmSignalReaderMaker maker) {
    std::lock_guard<std::mutex> l(gMakerLock);
    gMaker = std::move(maker);
}

FmSignalReader* MakeFmSignalReader() {
    std::lock_guard<std::mutex> l(gMakerLock);
    return gMaker ? gMaker() : nullptr;
}
