// Read-only scan of an MPEG file for its first and last GOP time codes (the play-back duration).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win/types.h"

inline constexpr const char* OPEN_FILE_ERROR_TITLE = "lagfilter.dll : Open File Error";

class FileStream {
  public:
    // Opens for reading; on failure shows the open-error box and the size stays 0.
    explicit FileStream(const std::string& fileName);
    ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    bool readAt(uint64_t position, void* buffer, int32_t length, DWORD* got);
    uint64_t getFileSize() const { return fileSize_; }

  protected:
    uint64_t fileSize_ = 0;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    uint64_t position_ = 0;
    uint64_t filePosition_ = ~0ull;
};

class FileBuf : public FileStream {
  public:
    FileBuf(const std::string& fileName, int32_t bufferSize);

    bool fill(uint64_t position);
    bool read(int32_t length, void* destination);
    // The byte after the next 00 00 01, 255 when the scan ends (also a real code 0xFF: see scanEnded).
    BYTE nextStartCode();
    // True once nextStartCode ran out of whole buffers.
    bool scanEnded() const { return scanEnded_; }

    uint64_t getCurrent() const { return current_; }

  protected:
    int32_t bufferSize_;
    uint64_t current_ = 0;
    std::vector<uint8_t> data_;
    uint64_t bufStart_ = 0;
    uint64_t bufEnd_ = 0;
    bool scanEnded_ = false;
};

class MpegFileInfo : public FileBuf {
  public:
    MpegFileInfo(const std::string& fileName, int32_t bufferSize);
    // Seconds of the first and the last usable GOP header; false when no last time was found.
    bool getFirstLastSeconds(int32_t* first, int32_t* last);
    // Seconds of a GOP header's time code (its four bytes, big-endian).
    static int32_t gopSeconds(const uint8_t header[4]);
};
