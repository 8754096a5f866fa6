// The FM signal reader that the graph object opens for USB 28xx boxes: its operations and its maker.
#pragma once

#include <functional>

#include "win/types.h"

// The player's signal code supplies the reader; the graph object only makes, opens, reads, closes
// and deletes it.
class FmSignalReader {
  public:
    virtual ~FmSignalReader() = default;
    virtual bool Open(const WCHAR* deviceName) = 0;
    virtual bool readSignalStrength(DWORD* level) = 0;
    virtual void Close() = 0;
};

// Makes a reader, or null when the player has none. The player (or a test) installs the maker.
using FmSignalReaderMaker = std::function<FmSignalReader*()>;
void SetFmSignalReaderMaker(FmSignalReaderMaker maker);
FmSignalReader* MakeFmSignalReader();
