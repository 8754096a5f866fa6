// The stream queue of the push filters (ringio): one per process, from Td_get_ISyncIo.
#pragma once

#include <cstdint>

#include "KivoExport.h"
#include "RingBufferTypes.h"
#include "win/types.h"

class IKivoProp;
typedef LONGLONG REFERENCE_TIME;

namespace ringio {

// No reference counting and no play back; a seek waits for the reading pin as a pending flag.
class ICAsyncIo {
  public:
    virtual int32_t read(int64_t position, int32_t length, BYTE* buffer, int32_t* got) = 0;
    // In record mode E_FAIL once the write position is within 2 MiB of the capacity.
    virtual int32_t write(int32_t length, const BYTE* data, int32_t* written) = 0;
    virtual void setWriteChunkSize(int32_t bytes) = 0;
    virtual bool isOpened() = 0;
    virtual void open(const char* fileName, int32_t sizeMB) = 0;
    virtual void openFromSettings(IKivoProp* settings, int32_t kind) = 0;
    virtual void close() = 0;
    virtual bool getTimeRange(REFERENCE_TIME* first, REFERENCE_TIME* last) = 0;
    virtual bool seekToTime(REFERENCE_TIME t) = 0;
    virtual IKivoProp* getSettings() = 0;
    virtual int32_t getBlockSize() = 0;
    virtual int32_t getReadPercent() = 0;
    virtual void setSampleSize(int32_t bytes) = 0;
    virtual int64_t getWritePosition() = 0;
    virtual void resetProgress() = 0;
    virtual void resetWriterProgress() = 0;
    virtual int64_t getSeekPosition() = 0;
    virtual bool isSeekPending() = 0;
    virtual void clearSeekPending() = 0;
    virtual void setReadAhead(int32_t bytes) = 0;
    virtual bool isFilling() = 0;
    virtual REFERENCE_TIME getReadTime() = 0;
    virtual HANDLE getAbortEvent() = 0;
    virtual void waitForBufferedBlocks(int32_t blocks, int32_t timeoutMs) = 0;
    virtual bool isAtLiveEdge() = 0;
    virtual ~ICAsyncIo() = default;
};

using TdGetISyncIoFn = ICAsyncIo* (*)();

}  // namespace ringio

KIVO_DECLARE_EXPORT_TWICE(ringio::ICAsyncIo*, Td_get_ISyncIo, ())
