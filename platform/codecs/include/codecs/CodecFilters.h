// What the codec library provides: its filter table and the call that puts it in the filter mapper.
#pragma once

#include <vector>

#include "codecs/AsfWriter.h"
#include "codecs/CodecGuids.h"
#include "codecs/CodecInterfaces.h"
#include "dshow/registration.h"

namespace kivo::codecs {

// Every codec filter with its name, merit, category and pins, one constant table.
const std::vector<dshow::FilterRecord>& codecFilterTable();

// Registers the table with the filter mapper (done when the library loads; again after a test reset
// of the streaming layer's registrations).
void registerCodecFilters();

}  // namespace kivo::codecs
