// Access to the USB MPEG encoder box through its driver, shared by the bridge library and the USB
// source filter: finding the box, its pipes and their overlapped transfers with time-outs, the control
// and data locks on the named mutexes, the box-state events, the command exchange and the firmware
// download.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <windows.h>

namespace kivo::usbaccess {

// Where the access layer's texts go (the owner's debug channel).
using LogFn = std::function<void(const std::string&)>;

// Pipes of the box.
enum BoxPipe { kPipeData = 0, kPipeCommand = 1, kPipeReply = 2, kPipeAux = 3 };

inline constexpr DWORD kProbeCode = 0x220004;
inline constexpr DWORD kTransferTimeoutMs = 5000;
inline constexpr DWORD kLockTimeoutMs = 20000;
inline constexpr size_t kChunkSize = 32768;
inline constexpr size_t kRomNameSize = 260;
inline constexpr const char* kIvacKey = "SOFTWARE\\iCompression\\iVac\\1.00.000";

// Transfer results: 0 done, 1 timed out, kNoEvent, else 0x80070000 | the Windows error.
inline constexpr int kTransferDone = 0;
inline constexpr int kTransferTimedOut = 1;
inline constexpr int kNoEvent = static_cast<int>(0x80008000u);

// Lock results.
inline constexpr int kLockHeld = 0;
inline constexpr int kLockTimedOut = static_cast<int>(0x80000001u);
inline constexpr int kLockPipesFailed = -1;

// The table of boxes the probe found: ten entries of {device number, device handle, four pipes}.
class DeviceTable {
  public:
    struct Entry {
        unsigned number = 0;
        HANDLE device = nullptr;
        HANDLE pipes[4] = {nullptr, nullptr, nullptr, nullptr};
    };
    static constexpr int kEntries = 10;

    // Up to two rounds over "\\.\NCUSB-0".."9" (the second 100 ms after the first ended when the first
    // found nothing); the first box that answers the probe is recorded. True when one was.
    bool probe(const std::function<void(const char*)>& log = {});
    // Closes every pipe and device handle, last entry first (20 ms after each device handle that closed,
    // 10 ms after one that did not), and empties the table.
    void closeAll();
    bool found() const { return count_ > 0; }
    const Entry* inUse() const { return count_ > 0 ? &entries_[inUse_] : nullptr; }
    // The pipe's handle of the box in use; INVALID_HANDLE_VALUE when none.
    HANDLE pipe(int p) const;
    // Opens or closes a pipe of the box in use ("\\.\NCUSB-%d\PIPE0%d", read and write, shared,
    // overlapped). open answers false when it did not open.
    bool openPipe(int p);
    void closePipe(int p, bool pause = false);
    std::string pipeName(int p) const;

  private:
    Entry entries_[kEntries];
    int count_ = 0;
    int inUse_ = 0;
};

// One overlapped transfer on a pipe, waited for at most `timeoutMs`. A transfer that times out is
// cancelled, and its completion is awaited, so the buffer is never written after the call returns.
// A failure or time-out is logged with the pipe's number when a log is given.
struct PipeLog {
    int pipe = -1;
    LogFn write;
};
int readPipe(HANDLE pipe, void* buffer, DWORD size, DWORD* done, const PipeLog& log = {},
             DWORD timeoutMs = kTransferTimeoutMs);
int writePipe(HANDLE pipe, const void* buffer, DWORD size, DWORD* done, const PipeLog& log = {},
              DWORD timeoutMs = kTransferTimeoutMs);

// A hold on one of the named mutexes: nested takes by the holding thread count; another thread of
// the process waits for the holder to give it up, so two threads never interleave exchanges on the
// pipes. The first take waits at most kLockTimeoutMs for the named mutex (one abandoned by a dead
// holder is taken) and opens the guarded pipes; the last give-up closes them and releases the mutex.
class HeldMutex {
  public:
    using PipesFn = std::function<bool()>;
    using CloseFn = std::function<void()>;
    using LogFn = usbaccess::LogFn;

    // Creates or opens the named mutex, not owned; *existed (if given) says whether it existed.
    HeldMutex(const char* name, const char* label, PipesFn open, CloseFn close, LogFn log);
    ~HeldMutex();
    HeldMutex(const HeldMutex&) = delete;
    HeldMutex& operator=(const HeldMutex&) = delete;

    bool valid() const { return handle_ != nullptr; }
    bool existed() const { return existed_; }
    int lock();
    // False when the calling thread holds nothing (nothing is given up then).
    bool unlock();
    int holds() const;
    bool heldByThisThread() const;
    // True when the last take found the mutex abandoned by a dead holder.
    bool tookAbandoned() const { return abandoned_; }

  private:
    HANDLE handle_ = nullptr;
    bool existed_ = false;
    std::string label_;
    PipesFn open_;
    CloseFn close_;
    LogFn log_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::thread::id owner_;
    int depth_ = 0;
    bool abandoned_ = false;
};

// The control lock (pipes 1 and 2) and the data lock (pipes 0 and 3, the aux pipe may be missing) of
// the box in use of a device table, on the named mutexes "iVACControlIOMutex" and "iVACDataIOMutex".
class BoxLocks {
  public:
    BoxLocks(DeviceTable& table, HeldMutex::LogFn log);
    int lockControl() { return control_.lock(); }
    void unlockControl() { control_.unlock(); }
    int lockData() { return data_.lock(); }
    void unlockData() { data_.unlock(); }
    bool valid() const { return control_.valid() && data_.valid(); }
    bool controlValid() const { return control_.valid(); }
    bool controlExisted() const { return control_.existed(); }

  private:
    HeldMutex control_;
    HeldMutex data_;
};

// A box-state event: its name and the texts its reading logs (with the event's handle).
struct StateEventKind {
    const char* name;
    const char* setText;
    const char* clearText;
};
inline constexpr StateEventKind kFirmwareState{"iVACFWDownloadEvent", "FW already downloadded; 0x%X",
                                               "FW not downloaded yet; 0x%X"};
inline constexpr StateEventKind kI2CState{"iVACI2CDeviceInitEvent", "I2C initialized; 0x%X",
                                          "I2C not initialized yet; 0x%X"};

// A box-state event: manual reset, created non-signalled. state() is 2 when it is signalled (read with
// a 100 ms wait), else 0, and logs which; set(2) signals it, any other value resets it.
class StateEvent {
  public:
    StateEvent(const StateEventKind& kind, LogFn log);
    ~StateEvent();
    StateEvent(const StateEvent&) = delete;
    StateEvent& operator=(const StateEvent&) = delete;
    int state() const;
    void set(int state);

  private:
    HANDLE handle_ = nullptr;
    StateEventKind kind_;
    LogFn log_;
};

// The command record as the box's pipe 1 takes it: code, 0, 0x60000000, eight parameter words.
struct CommandPacket {
    uint32_t code = 0;
    uint32_t zero = 0;
    uint32_t marker = 0;
    uint32_t params[8] = {};
};
static_assert(sizeof(CommandPacket) == 44);

// Writes the packet to pipe 1 and reads its reply from pipe 2, the caller holding the control lock:
// -1 when a pipe is missing or a transfer failed or moved nothing; code 72 answers its one reply
// byte; code 81 reads no reply and answers -1; otherwise the status, and status 0 copies the eight
// result words over the parameters.
int exchangePacket(HANDLE command, HANDLE reply, CommandPacket& packet, const LogFn& log = {});

// The MPEG-1 image's name for a stored ROM name: "_m1" before the last '.', then the dot and at most
// three characters of the old extension. False (the name unchanged) when the result would not fit
// kRomNameSize bytes with its terminator.
bool mpeg1RomName(std::string& name);

// Reads `valueName` (a string, at most kRomNameSize bytes) or a DWORD under HKLM\kIvacKey, creating
// the key when it is missing. False when the value is missing.
bool readIvacString(const char* valueName, std::string* value);
bool readIvacDword(const char* valueName, DWORD* value);

// The ROM file download: the 76-byte header's byte 74 must equal `versionMinor`; LoadRAM, the file in
// chunks of at most 32768 bytes on pipe 1 (every whole little-endian word summed), SendCheckSum, then
// UseNewROM. A chunk that reads or writes short ends the download with 0x80000000, and UseNewROM is
// then never sent. Results: 0x80000000 (file, LoadRAM or a chunk failed), 0x80000040 (header), else the
// last command's result.
struct RomDownload {
    std::function<int(uint32_t code, uint32_t param0)> command;       // sends one command, its result
    std::function<bool(const uint8_t* data, DWORD size)> writeChunk;  // true when all bytes went
};
int downloadRomFile(const std::string& path, uint8_t versionMinor, const RomDownload& io);

// The box described by the registry value USBSubDeviceId.
struct SubDevice {
    int boardType = 3;
    int videoDecoder = 1;  // bits 5-7: 000 -> 0, 001 -> 1, 010 -> 4, 111 -> 2
    int memory = 1;        // bit 0
    int samplingCaps = 2;  // bits 1-3: 000 -> 1, 001 -> 4, 010 -> 2
    int ccir656 = 1;       // bit 4
    int audioInput = 0;    // bits 8-9: 00 -> 1, 01 -> 2, 10 -> 3 (0: not described)
    int audioChip = 255;   // bits 10-12: 1 to 4, else 255 (none)
    // SetAudioInputMode's value from bits 1-3 (000, 001 -> 0; 010 -> 1), or -1 for none.
    int audioInputMode = 0;
};
SubDevice decodeSubDevice(DWORD id);

// Names the commands for the command trace ("Unknown" for a code without one).
const char* commandName(uint32_t code);

}  // namespace kivo::usbaccess
