// The dump filter: writes the stream it receives into the file its sink interface names, replacing
// the file at each start.
#pragma once

#include "codecs/CodecGuids.h"
#include "dshow/base/filesink.h"

namespace kivo::codecs {

class DumpFilter final : public dshow::FileSinkFilter {
  public:
    DumpFilter() : FileSinkFilter(CLSID_DumpFile, {L"Input", false}) {}
};

}  // namespace kivo::codecs
