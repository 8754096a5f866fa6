// Block file streams of the ring file: whole-block disk access at 64-bit positions with a one-block cache.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ThreadMutex.h"
#include "win/types.h"

class CAsyncStream {
  public:
    virtual ~CAsyncStream() = default;
    // All return 0 on success, 1 on failure.
    virtual int32_t seek(uint64_t position) = 0;
    virtual int32_t read(uint64_t position, void* buffer, int32_t length, int32_t* got) = 0;
    virtual int32_t readBuffered(uint64_t position, void* buffer, int32_t length, int32_t* got) = 0;
    virtual int32_t write(uint64_t position, const void* data, int32_t length, int32_t* written) = 0;
    virtual int32_t writeBuffered(uint64_t position, const void* data, int32_t length, int32_t* written) = 0;
};

// A file handle behind the stream operations (the name is historical).
class CMemStream : public CAsyncStream {
  public:
    static constexpr int32_t MODE_READ_ONLY = 1;

    // Mode 1 opens an existing file for reading; any other mode creates the file anew.
    CMemStream(const std::string& fileName, int32_t mode);
    ~CMemStream() override;
    CMemStream(const CMemStream&) = delete;
    CMemStream& operator=(const CMemStream&) = delete;

    int32_t seek(uint64_t position) override;
    int32_t read(uint64_t position, void* buffer, int32_t length, int32_t* got) override;
    int32_t write(uint64_t position, const void* data, int32_t length, int32_t* written) override;

    bool isValid() const { return file_ != INVALID_HANDLE_VALUE; }
    const std::string& getFileName() const { return fileName_; }
    // Size of the file now, 0 with an invalid handle.
    uint64_t fileSize();

  protected:
    int32_t seekLocked(uint64_t position);

    ThreadMutex lock_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    std::string fileName_;
    uint64_t position_ = 0;
    int32_t mode_;
};

// One reader thread uses readBuffered and one writer thread writeBuffered; a block reaches the
// file when its last byte is written, and the bytes of a partial block when flush runs (also at
// destruction), so a recording keeps its last bytes.
class BufStream : public CMemStream {
  public:
    BufStream(const std::string& fileName, int32_t mode, int32_t blockSize);
    ~BufStream() override;

    int32_t readBuffered(uint64_t position, void* buffer, int32_t length, int32_t* got) override;
    int32_t writeBuffered(uint64_t position, const void* data, int32_t length, int32_t* written) override;
    // Writes the bytes gathered for a partial block; 0, or 1 when the write fails.
    int32_t flush();

    int32_t getBlockSize() const { return blockSize_; }
    // Times the read cache was filled from the disk.
    uint64_t cacheFills() const { return cacheFills_; }

  private:
    int32_t writeGathered();
    void dropCachedRange(uint64_t start, uint64_t end);

    uint64_t readStart_ = 0;
    uint64_t readEnd_ = 0;
    uint64_t writeStart_ = 0;
    uint64_t writeEnd_ = 0;
    // The part of the write buffer holding gathered bytes not yet in the file.
    int32_t writeLow_ = 0;
    int32_t writeHigh_ = 0;
    std::vector<uint8_t> readCache_;
    std::vector<uint8_t> writeBuffer_;
    int32_t blockSize_;
    uint64_t cacheFills_ = 0;
};
