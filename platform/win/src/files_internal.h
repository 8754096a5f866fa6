// The regular-file object behind file handles, and the share-mode markers.
#pragma once

#include <sys/types.h>

#include <string>

#include "win/files.h"

namespace kivo::win {

class FileObject final : public IoObject {
  public:
    FileObject(int fd, std::string path, bool canRead, bool canWrite)
        : fd_(fd), path_(std::move(path)), canRead_(canRead), canWrite_(canWrite) {}
    ~FileObject() override;
    void setWriteThrough(bool on) { writeThrough_ = on; }
    void setDeleteOnClose(bool on) { deleteOnClose_ = on; }
    void setOverlapped(bool on) { overlapped_ = on; }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

    void onLastHandleClosed() override;
    BOOL read(void* buffer, DWORD size, DWORD* done, OVERLAPPED* ov) override;
    BOOL write(const void* buffer, DWORD size, DWORD* done, OVERLAPPED* ov) override;
    BOOL seek(int64_t distance, DWORD method, int64_t* newPosition) override;
    BOOL size(int64_t* size) override;
    BOOL setEnd() override;
    BOOL flush() override;
    BOOL times(FILETIME* creation, FILETIME* access, FILETIME* write) override;
    BOOL setTimes(const FILETIME* creation, const FILETIME* access, const FILETIME* write) override;

  private:
    void complete(OVERLAPPED* ov, off_t at, size_t total);
    int fd_;
    std::string path_;
    bool canRead_;
    bool canWrite_;
    bool writeThrough_ = false;
    bool deleteOnClose_ = false;
    bool overlapped_ = false;  // FILE_FLAG_OVERLAPPED: transfers at given offsets leave the position
};

namespace detail {
// Checks the sharing of an open against every other open of the file and records its own.
bool claimSharing(int fd, DWORD access, DWORD share);
// True when some open of the file denies delete sharing (DeleteFile and MoveFile then fail).
bool openWithoutDeleteSharing(const std::string& hostPath);
// The read-only attribute of a mode: no write permission for the owner.
bool isReadOnlyMode(mode_t mode);
}  // namespace detail

}  // namespace kivo::win
