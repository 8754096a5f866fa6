// The push generation's stream queue on the shared ring implementation.
#include "CAsyncIo.h"

namespace ringio {

CAsyncIo::CAsyncIo(TimeShiftStoreBinder binder, FreeSpaceProbe freeSpace)
    : buffer_(RingGeneration::Push, binder, std::move(freeSpace)) {}

bool CAsyncIo::getTimeRange(REFERENCE_TIME* first, REFERENCE_TIME* last) {
    if (!first || !last) return false;
    return buffer_.getTimeRange(first, last);
}

}  // namespace ringio
