// The pull generation's buffer: the interface's operations on the shared ring implementation.
#include "CAsyncIo.h"

namespace ringio2 {

// Hands the pull interface's calls to a RingBuffer built for the pull generation, adapting only
// the out parameters where the two differ.
CAsyncIo::CAsyncIo(TimeShiftStoreBinder binder, FreeSpaceProbe freeSpace)
    : buffer_(RingGeneration::Pull, binder, std::move(freeSpace)) {}

int32_t CAsyncIo::read(int64_t position, int32_t length, BYTE* buffer) {
    // This interface has no byte count to return, so the caller gets only the return code.
    return buffer_.read(position, length, buffer, nullptr);
}

int32_t CAsyncIo::write(int32_t length, const BYTE* data, int32_t* written) {
    return buffer_.write(length, data, written);
}

bool CAsyncIo::getTimeRange(REFERENCE_TIME* first, REFERENCE_TIME* last) {
    if (!first || !last) return false;
    return buffer_.getTimeRange(first, last);
}

int32_t CAsyncIo::readFromFile(int64_t position, int32_t length, BYTE* buffer) {
    return buffer_.readFromFile(position, length, buffer);
}

bool CAsyncIo::getLength(int64_t* total, int64_t* available) {
    // Locals let the caller pass null for either value; non-null outputs are written even when the
    // call fails.
    int64_t t = 0, a = 0;
    const bool ok = buffer_.getLength(&t, &a);
    if (total) *total = t;
    if (available) *available = a;
    return ok;
}

}  // namespace ringio2
