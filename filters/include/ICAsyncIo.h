// The time-shift buffer of the pull filters (ringio2): one per process, from Td_get_ISyncIo.
#pragma once

#include <cstdint>
#include <string>

#include "KivoExport.h"
#include "RingBufferTypes.h"
#include "win/types.h"

class IKivoProp;
typedef LONGLONG REFERENCE_TIME;

namespace ringio2 {

// No reference counting: the library owns its one buffer and callers never release it.
class ICAsyncIo {
  public:
    virtual int32_t read(int64_t position, int32_t length, BYTE* buffer) = 0;
    virtual int32_t write(int32_t length, const BYTE* data, int32_t* written) = 0;
    virtual void setWriteChunkSize(int32_t bytes) = 0;
    virtual bool isOpened() = 0;
    // sizeMB -1 plays the existing file back; otherwise a time-shift ring of sizeMB megabytes.
    virtual void open(const char* fileName, int32_t sizeMB) = 0;
    virtual void openPlayback(IKivoProp* settings) = 0;
    // kind 1: record; any other kind: time shift.
    virtual void openFromSettings(IKivoProp* settings, int32_t kind) = 0;
    virtual void close() = 0;
    virtual bool getTimeRange(REFERENCE_TIME* first, REFERENCE_TIME* last) = 0;
    virtual bool seekToTime(REFERENCE_TIME t) = 0;
    virtual IKivoProp* getSettings() = 0;
    virtual int32_t getBlockSize() = 0;
    virtual int32_t getReadPercent() = 0;
    virtual void setSampleSize(int32_t bytes) = 0;
    virtual int64_t getWritePosition() = 0;
    virtual REFERENCE_TIME getReadTime() = 0;
    virtual void resetProgress() = 0;
    virtual void setReadAhead(int32_t bytes) = 0;
    virtual int32_t readFromFile(int64_t position, int32_t length, BYTE* buffer) = 0;
    virtual std::string getFileName() = 0;
    virtual bool getLength(int64_t* total, int64_t* available) = 0;
    virtual int32_t getMode() = 0;
    virtual int32_t getSeekBlock() = 0;
    virtual bool isFreshlyOpened() = 0;
    virtual void clearFreshlyOpened() = 0;
    virtual bool waitForWriteProgress(int32_t* writeTimeMs) = 0;
    virtual HANDLE getAbortEvent() = 0;
    virtual void waitForBufferedBlocks(int32_t blocks, int32_t timeoutMs) = 0;
    virtual bool isAtLiveEdge() = 0;
    virtual ~ICAsyncIo() = default;
};

using TdGetISyncIoFn = ICAsyncIo* (*)();

}  // namespace ringio2

KIVO_DECLARE_EXPORT_TWICE(ringio2::ICAsyncIo*, Td_get_ISyncIo, ())
