// The USB box's device, pipes, locks, state events, command exchange and firmware download.
#include "BoxAccess.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace kivo::usbaccess {

namespace {
// CreateFile reports failure with INVALID_HANDLE_VALUE while other Windows calls use null, so both
// count as closed.
bool isOpen(HANDLE h) {
    return h != nullptr && h != INVALID_HANDLE_VALUE;
}
// Cuts the handle to 32 bits to suit the %X in the log texts; the result is for display and not
// for use as a handle.
unsigned handleText(HANDLE h) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(h));
}
// A text with one number in it.
std::string format(const char* text, unsigned value) {
    // Longer texts are cut at 127 characters. The text must contain exactly one conversion that
    // takes an unsigned value.
    char line[128];
    std::snprintf(line, sizeof line, text, value);
    return line;
}
}  // namespace

// Drops whatever was open, then tries the numbered device names in order and keeps the first one
// that opens and answers the probe request. The table therefore holds at most one device, and
// inUse_ points at its entry.
bool DeviceTable::probe(const std::function<void(const char*)>& log) {
    closeAll();
    for (int round = 0; round < 2 && count_ == 0; ++round) {
        // The second round runs only if the first found nothing, after a pause of about 100 ms.
        if (round == 1) {
            DWORD start = GetTickCount();
            while (GetTickCount() - start < 100) Sleep(100);
        }
        for (int n = 0; n < kEntries; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "\\\\.\\NCUSB-%u", static_cast<unsigned>(n));
            HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            if (h == INVALID_HANDLE_VALUE) continue;
            uint8_t in[256] = {}, out[256] = {};
            DWORD returned = 0;
            // Opening the name is not enough: a device that does not answer the probe code is
            // closed again and the search moves on.
            if (!DeviceIoControl(h, kProbeCode, in, sizeof in, out, sizeof out, &returned, nullptr)) {
                CloseHandle(h);
                continue;
            }
            entries_[n].number = static_cast<unsigned>(n);
            entries_[n].device = h;
            // The pipes must start as closed, because openPipe and closeAll close any handle here
            // that looks open.
            for (HANDLE& p : entries_[n].pipes) p = INVALID_HANDLE_VALUE;
            inUse_ = n;
            count_ = 1;
            if (log) log(name);
            break;
        }
    }
    return count_ > 0;
}

// Closes the pipes of each entry before the device they belong to, then resets the table so that
// the pipe methods refuse to work until the next successful probe.
void DeviceTable::closeAll() {
    for (int i = kEntries - 1; i >= 0; --i) {
        Entry& e = entries_[i];
        if (!isOpen(e.device)) continue;
        for (HANDLE& p : e.pipes) {
            if (isOpen(p)) CloseHandle(p);
            p = INVALID_HANDLE_VALUE;
        }
        const BOOL closed = CloseHandle(e.device);
        Sleep(closed ? 20 : 10);
        e.device = INVALID_HANDLE_VALUE;
        e.number = 0;
    }
    count_ = 0;
    inUse_ = 0;
}

// The handle stays owned by the table: callers must not close it, and it is no longer valid after
// closePipe or closeAll. No device, a number outside 0 to 3 and a closed pipe all give
// INVALID_HANDLE_VALUE.
HANDLE DeviceTable::pipe(int p) const {
    if (count_ == 0 || p < 0 || p > 3) return INVALID_HANDLE_VALUE;
    HANDLE h = entries_[inUse_].pipes[p];
    return isOpen(h) ? h : INVALID_HANDLE_VALUE;
}

// Pipe 2 of device 0 becomes \\.\NCUSB-0\PIPE02. The fixed 0 before the number suits the
// single-digit pipes that openPipe lets through.
std::string DeviceTable::pipeName(int p) const {
    char name[40];
    std::snprintf(name, sizeof name, "\\\\.\\NCUSB-%d\\PIPE0%d", static_cast<int>(entries_[inUse_].number),
                  p);
    return name;
}

bool DeviceTable::openPipe(int p) {
    if (count_ == 0 || p < 0 || p > 3) return false;
    HANDLE& h = entries_[inUse_].pipes[p];
    // Opening a pipe again replaces its handle; without this close the old one would leak.
    if (isOpen(h)) CloseHandle(h);
    // The overlapped flag is what lets transfer wait with a timeout instead of blocking inside the
    // read or write.
    h = CreateFileA(pipeName(p).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    return isOpen(h);
}

// Can be called on a pipe that is already closed. The pause applies just when a handle was really
// closed.
void DeviceTable::closePipe(int p, bool pause) {
    if (count_ == 0 || p < 0 || p > 3) return;
    HANDLE& h = entries_[inUse_].pipes[p];
    if (isOpen(h)) {
        BOOL ok = CloseHandle(h);
        if (pause) Sleep(ok ? 20 : 10);
    }
    h = INVALID_HANDLE_VALUE;
}

namespace {
// Runs one overlapped read or write and waits for it. Windows errors come back as 0x80070000 plus
// the low 16 bits of the code, so error 5 gives 0x80070005. On every failure done stays 0.
int transfer(bool write, HANDLE pipe, void* buffer, DWORD size, DWORD* done, const PipeLog& log,
             DWORD timeoutMs) {
    if (done) *done = 0;
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!event) return kNoEvent;
    OVERLAPPED ov{};
    ov.hEvent = event;
    DWORD n = 0;
    BOOL ok = write ? WriteFile(pipe, buffer, size, &n, &ov) : ReadFile(pipe, buffer, size, &n, &ov);
    if (!ok) {
        DWORD err = GetLastError();
        // ERROR_IO_PENDING is the normal answer for an overlapped call that is still running; any
        // other error means the transfer never started. A call that finishes at once signals the
        // event too, so both cases meet at the wait below.
        if (err != ERROR_IO_PENDING) {
            if (log.write) {
                char line[96];
                std::snprintf(line, sizeof line,
                              write ? "Error writing to USB Pipe %d; Err: 0x%X"
                                    : "Error reading from USB Pipe %d; Err: 0x%X",
                              log.pipe, static_cast<unsigned>(err));
                log.write(line);
            }
            CloseHandle(event);
            return static_cast<int>(0x80070000u | (err & 0xFFFF));
        }
    }
    if (WaitForSingleObject(event, timeoutMs) != WAIT_OBJECT_0) {
        // The driver keeps the transfer until it is cancelled: wait for the cancel to land so the
        // buffer and the overlapped record are not used after this returns.
        CancelIo(pipe);
        WaitForSingleObject(event, kTransferTimeoutMs);
        CloseHandle(event);
        if (log.write)
            log.write(format(write ? "Timeout writing to USB Pipe %d" : "Timeout reading from USB Pipe %d",
                             static_cast<unsigned>(log.pipe)));
        return kTransferTimedOut;
    }
    DWORD moved = 0;
    // The event has already signalled completion, so there is no need to let this call wait.
    BOOL got = GetOverlappedResult(pipe, &ov, &moved, FALSE);
    CloseHandle(event);
    if (!got) return static_cast<int>(0x80070000u | (GetLastError() & 0xFFFF));
    // The count may be smaller than the size asked for and still be reported as done, so callers
    // that need a full buffer must compare.
    if (done) *done = moved;
    return kTransferDone;
}
}  // namespace

int readPipe(HANDLE pipe, void* buffer, DWORD size, DWORD* done, const PipeLog& log, DWORD timeoutMs) {
    return transfer(false, pipe, buffer, size, done, log, timeoutMs);
}
int writePipe(HANDLE pipe, const void* buffer, DWORD size, DWORD* done, const PipeLog& log, DWORD timeoutMs) {
    // The cast only serves the shared signature; on the write path the buffer is passed to
    // WriteFile, which does not change it.
    return transfer(true, pipe, const_cast<void*>(buffer), size, done, log, timeoutMs);
}

// The mutex is created without being owned, and its name lets several processes share it. The two
// callbacks run at the outermost lock and unlock, so the pipes are open just while the lock is
// held.
HeldMutex::HeldMutex(const char* name, const char* label, PipesFn open, CloseFn close, LogFn log)
    : label_(label), open_(std::move(open)), close_(std::move(close)), log_(std::move(log)) {
    handle_ = CreateMutexA(nullptr, FALSE, name);
    // For a name already in use CreateMutex still returns a valid handle, and only the last error
    // tells the difference, so it has to be read before any other Windows call.
    existed_ = handle_ && GetLastError() == ERROR_ALREADY_EXISTS;
}

// Neither releases a held lock nor runs the close callback, so the owner has to unlock first.
HeldMutex::~HeldMutex() {
    if (handle_) CloseHandle(handle_);
}

// Takes two locks in turn: depth_ and owner_ keep out other threads of this process, then the
// named mutex keeps out other processes. The owning thread may lock again, which only raises the
// count. Each kLockHeld needs one matching unlock; after any other result nothing is held.
int HeldMutex::lock() {
    const auto me = std::this_thread::get_id();
    // This deadline covers the wait for other threads only. The named mutex gets its own full
    // kLockTimeoutMs afterwards, so a call can take up to twice that long.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockTimeoutMs);
    std::unique_lock l(m_);
    if (depth_ > 0 && owner_ == me) {
        ++depth_;
        return kLockHeld;
    }
    // Another thread of this process holds it: wait for it to give it up.
    if (!cv_.wait_until(l, deadline, [&] { return depth_ == 0; })) {
        if (log_)
            log_(
                format(("Grabbed " + label_ + " synch mutex by timeout; 0x%X").c_str(), handleText(handle_)));
        return kLockTimedOut;
    }
    owner_ = me;
    depth_ = 1;  // reserved while the named mutex is waited for
    // m_ must not be held during the long wait, or holds() and other threads' timeouts would block
    // with it. The reserved depth_ keeps those threads out meanwhile.
    l.unlock();
    DWORD start = GetTickCount();
    DWORD w = handle_ ? WaitForSingleObject(handle_, kLockTimeoutMs) : WAIT_FAILED;
    char text[96];
    // An abandoned mutex is owned by this thread all the same, but its last owner ended without
    // releasing it, so the flag is kept for callers who care.
    abandoned_ = w == WAIT_ABANDONED;
    if (w == WAIT_OBJECT_0 || w == WAIT_ABANDONED) {
        // The abandonment text uses two of the three arguments; printf functions ignore the spare
        // one.
        std::snprintf(text, sizeof text,
                      w == WAIT_ABANDONED ? "Grabbed %s synch mutex by abandonment; 0x%X"
                                          : "Grabbed %s synch mutex; 0x%X; time: %d",
                      label_.c_str(), static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle_)),
                      static_cast<int>(GetTickCount() - start));
        if (log_) log_(text);
        // The pipes are opened only once both locks are held. If that fails, the named mutex is
        // released first and the reservation second, and the waiting threads are woken.
        if (!open_ || open_()) return kLockHeld;
        ReleaseMutex(handle_);
        l.lock();
        depth_ = 0;
        owner_ = {};
        cv_.notify_all();
        return kLockPipesFailed;
    }
    // A missing mutex handle ends up here as well and is reported as a timeout, without any wait.
    if (log_)
        log_(format(("Grabbed " + label_ + " synch mutex by timeout; 0x%X").c_str(), handleText(handle_)));
    l.lock();
    depth_ = 0;
    owner_ = {};
    cv_.notify_all();
    return kLockTimedOut;
}

// Returns false if the calling thread is not the owner. An inner unlock only lowers the count; the
// last one closes the pipes, releases the named mutex and then lets other threads in.
bool HeldMutex::unlock() {
    std::unique_lock l(m_);
    if (depth_ == 0 || owner_ != std::this_thread::get_id()) return false;
    if (--depth_ > 0) return true;
    depth_ = 1;  // still ours while the pipes close
    l.unlock();
    // The pipes close before the mutex is released, so the next process to get it does not find
    // them still open here.
    if (close_) close_();
    ReleaseMutex(handle_);
    if (log_) log_(format(("Released " + label_ + " synch mutex; 0x%X").c_str(), handleText(handle_)));
    l.lock();
    depth_ = 0;
    owner_ = {};
    cv_.notify_all();
    return true;
}

// Gives the depth held by whichever thread owns the lock, and it may change right after the call.
// Use heldByThisThread to ask about the caller.
int HeldMutex::holds() const {
    std::lock_guard l(m_);
    return depth_;
}

bool HeldMutex::heldByThisThread() const {
    std::lock_guard l(m_);
    return depth_ > 0 && owner_ == std::this_thread::get_id();
}

// Ties each pipe pair to its own lock, so command traffic and data reads do not wait for each
// other. The callbacks keep a reference to the table, which must therefore outlive this object.
BoxLocks::BoxLocks(DeviceTable& t, HeldMutex::LogFn log)
    : control_(
          "iVACControlIOMutex", "control",
          [&t, log] {
              for (int p : {kPipeCommand, kPipeReply}) {
                  if (!t.openPipe(p)) {
                      if (log) log("Unable to open control IO pipe " + std::to_string(p) + ".");
                      // If the reply pipe fails, the command pipe opened just before must not stay
                      // open. If the command pipe itself failed, this does nothing.
                      t.closePipe(kPipeCommand);
                      return false;
                  }
                  if (log) log(format("Openned control IO pipe 0x%X.", handleText(t.pipe(p))));
              }
              return true;
          },
          [&t, log] {
              for (int p : {kPipeCommand, kPipeReply}) {
                  // The handle is read before closing because the table gives INVALID_HANDLE_VALUE
                  // afterwards; it serves the log text alone.
                  const HANDLE h = t.pipe(p);
                  t.closePipe(p);
                  if (log && isOpen(h)) log(format("Closed control IO pipe 0x%X.", handleText(h)));
              }
          },
          log),
      data_(
          "iVACDataIOMutex", "data",
          [&t, log] {
              for (int p : {kPipeData, kPipeAux}) {
                  if (!t.openPipe(p)) {
                      if (log) log("OpenUSBDevice: Unable to open data read pipe " + std::to_string(p) + ".");
                      // Without the data pipe the lock attempt fails, and nothing needs undoing
                      // since it is the first one opened.
                      if (p == kPipeData) return false;  // the aux pipe may be missing
                      continue;
                  }
                  if (log) log(format("Openned data IO pipe 0x%X.", handleText(t.pipe(p))));
              }
              return true;
          },
          [&t, log] {
              for (int p : {kPipeData, kPipeAux}) {
                  const HANDLE h = t.pipe(p);
                  // Unlike the control pipes, these are closed with the short pause.
                  t.closePipe(p, true);
                  if (log && isOpen(h)) log(format("Closed data IO pipe 0x%X.", handleText(h)));
              }
          },
          log) {}

StateEvent::StateEvent(const StateEventKind& kind, LogFn log) : kind_(kind), log_(std::move(log)) {
    // A manual-reset event, so it stays set until cleared and looking at it does not consume it.
    // If another process already made the name, its present state is kept, since the initial state
    // applies to a new event only.
    handle_ = CreateEventA(nullptr, TRUE, FALSE, kind.name);
}
StateEvent::~StateEvent() {
    if (handle_) CloseHandle(handle_);
}
// Can block for up to 100 ms while the event is clear. The answer is 2 or 0, and a missing event
// reads as 0.
int StateEvent::state() const {
    const bool set = handle_ && WaitForSingleObject(handle_, 100) == WAIT_OBJECT_0;
    if (log_) log_(format(set ? kind_.setText : kind_.clearText, handleText(handle_)));
    return set ? 2 : 0;
}
// Only 2 sets the event; every other value, 1 included, clears it.
void StateEvent::set(int state) {
    if (!handle_) return;
    if (state == 2)
        SetEvent(handle_);
    else
        ResetEvent(handle_);
}

// Sends one command and reads its reply, with -1 for a failed exchange. It does no locking of its
// own, so the caller must hold the control lock, which also keeps both pipes open and replies
// matched to their commands.
int exchangePacket(HANDLE command, HANDLE reply, CommandPacket& packet, const LogFn& log) {
    if (command == INVALID_HANDLE_VALUE || reply == INVALID_HANDLE_VALUE) return -1;
    packet.zero = 0;
    packet.marker = 0x60000000;
    DWORD n = 0;
    if (writePipe(command, &packet, sizeof packet, &n, {kPipeCommand, log}) != kTransferDone || n == 0)
        return -1;
    // No reply is read for code 81, and -1 comes back even though the write went through.
    if (packet.code == 81) return -1;
    // Code 72 is answered by a single byte, returned as 0 to 255, and params stay as they were
    // sent.
    if (packet.code == 72) {
        uint8_t b = 0;
        if (readPipe(reply, &b, 1, &n, {kPipeReply, log}) != kTransferDone || n == 0) return -1;
        return b;
    }
    // The first word is the result and the words after it are the returned parameters. The buffer
    // starts zeroed, so a short reply leaves zeros in the rest.
    uint32_t r[9] = {};
    if (readPipe(reply, r, sizeof r, &n, {kPipeReply, log}) != kTransferDone || n == 0) return -1;
    // Parameters are copied back only on result 0; otherwise the packet still holds what the
    // caller sent.
    if (r[0] == 0) std::memcpy(packet.params, r + 1, sizeof packet.params);
    return static_cast<int>(r[0]);
}

// Puts _m1 before the extension, so box.bin becomes box_m1.bin, and a name without a dot gets it
// at the end. The extension is cut to the dot and three characters. If the new name with its
// terminator exceeds kRomNameSize, name stays unchanged and false is returned.
bool mpeg1RomName(std::string& name) {
    size_t dot = name.rfind('.');
    std::string out =
        dot == std::string::npos ? name + "_m1" : name.substr(0, dot) + "_m1" + name.substr(dot, 4);
    if (out.size() + 1 > kRomNameSize) return false;
    name = out;
    return true;
}

namespace {
// Creates the key if it is missing, so even a read can add an empty key, and it needs write access
// to HKEY_LOCAL_MACHINE. The caller must close the returned key.
HKEY ivacKey() {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kIvacKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return nullptr;
    return key;
}
}  // namespace

bool readIvacString(const char* valueName, std::string* value) {
    HKEY key = ivacKey();
    if (!key) return false;
    // Registry strings may be stored without a terminator. The buffer is zeroed and one byte
    // longer than the size offered, so the text always ends.
    char buf[kRomNameSize + 1] = {};
    DWORD size = kRomNameSize, type = 0;
    LSTATUS st = RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(key);
    // A value longer than kRomNameSize fails the query and is refused rather than cut. The
    // caller's string is untouched on failure.
    if (st != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
    buf[kRomNameSize] = 0;
    *value = buf;
    return true;
}

bool readIvacDword(const char* valueName, DWORD* value) {
    HKEY key = ivacKey();
    if (!key) return false;
    DWORD v = 0, size = sizeof v, type = 0;
    LSTATUS st = RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
    RegCloseKey(key);
    // Four bytes of another type are refused too, and the caller's value is left alone.
    if (st != ERROR_SUCCESS || type != REG_DWORD) return false;
    *value = v;
    return true;
}

// Checks the file, then sends command 70, the whole image in chunks, command 71 with the checksum
// and command 72. The result is that of command 72, or -1 if command 71 failed.
int downloadRomFile(const std::string& path, uint8_t versionMinor, const RomDownload& io) {
    constexpr int kFileFailed = static_cast<int>(0x80000000u);
    constexpr int kHeaderFailed = static_cast<int>(0x80000040u);
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return kFileFailed;
    struct Closer {
        HANDLE h;
        // Closes the file on every way out, including the early returns.
        ~Closer() { CloseHandle(h); }
    } closer{f};
    uint8_t header[76];
    DWORD n = 0;
    if (!ReadFile(f, header, sizeof header, &n, nullptr) || n != sizeof header) return kFileFailed;
    // The header belongs to the image, so reading restarts at 0 and those 76 bytes are sent and
    // summed with the rest.
    SetFilePointer(f, 0, nullptr, FILE_BEGIN);
    // The version byte is compared before the first command, so a file for another version does
    // not disturb the box.
    if (header[74] != versionMinor) return kHeaderFailed;
    if (io.command(70, 0) == -1) return kFileFailed;
    DWORD length = GetFileSize(f, nullptr);
    std::vector<uint8_t> chunk(kChunkSize);
    uint32_t sum = 0;
    DWORD sent = 0;
    while (sent < length) {
        DWORD want = std::min<DWORD>(length - sent, kChunkSize);
        // A chunk that comes back short or goes down short would leave the box a cut image.
        if (!ReadFile(f, chunk.data(), want, &n, nullptr) || n != want) return kFileFailed;
        // Adds the chunk as 32-bit words, wrapping on overflow. Bytes after the last full word are
        // sent but not summed: a chunk of 10 bytes adds the words at 0 and 4 and leaves out bytes
        // 8 and 9.
        for (DWORD i = 0; i + 4 <= n; i += 4) {
            uint32_t w;
            std::memcpy(&w, chunk.data() + i, 4);
            sum += w;
        }
        // A failed write ends the download at once, so commands 71 and 72 are not sent for a
        // partial image.
        if (!io.writeChunk(chunk.data(), n)) return kFileFailed;
        sent += n;
    }
    int r = io.command(71, sum);
    // Only -1 stops here; any other answer to the checksum still leads to command 72.
    if (r != -1) r = io.command(72, 0);
    return r;
}

// Unpacks the bit fields of the id. For 0x924, bits 5 to 7 give video decoder 1, bits 1 to 3 give
// sampling caps 2 and audio input mode 1, bits 8 and 9 give audio input 2, bits 10 to 12 give
// audio chip 2, and bits 0 and 4 are clear.
SubDevice decodeSubDevice(DWORD id) {
    SubDevice d;
    // The field is translated, not copied: 2 becomes 4 and 7 becomes 2. Values 3 to 6 keep the
    // default of SubDevice.
    switch ((id >> 5) & 7) {
        case 0:
            d.videoDecoder = 0;
            break;
        case 1:
            d.videoDecoder = 1;
            break;
        case 2:
            d.videoDecoder = 4;
            break;
        case 7:
            d.videoDecoder = 2;
            break;
        default:
            break;
    }
    d.memory = id & 1;
    unsigned bits13 = (id >> 1) & 7;
    // Values above 2 leave samplingCaps at its default and set audioInputMode to -1.
    if (bits13 == 0) d.samplingCaps = 1;
    if (bits13 == 1) d.samplingCaps = 4;
    if (bits13 == 2) d.samplingCaps = 2;
    d.audioInputMode = bits13 <= 1 ? 0 : bits13 == 2 ? 1 : -1;
    d.ccir656 = (id >> 4) & 1;
    switch ((id >> 8) & 3) {
        case 0:
            d.audioInput = 1;
            break;
        case 1:
            d.audioInput = 2;
            break;
        case 2:
            d.audioInput = 3;
            break;
        default:
            break;
    }
    unsigned chip = (id >> 10) & 7;
    // 0 and anything above 4 become 255.
    d.audioChip = chip >= 1 && chip <= 4 ? static_cast<int>(chip) : 255;
    return d;
}

// Returns static text that the caller must not free. Codes without a name, such as 63 or 81, give
// Unknown.
const char* commandName(uint32_t code) {
    // The position in the table is the command code, from 0 to 62, so an entry added or removed in
    // the middle would shift every name after it.
    static const char* const kNames[] = {"NoOperation",
                                         "StartCapture",
                                         "StopCapture",
                                         "SetAudioStreamID",
                                         "GetAudioStreamID",
                                         "SetVideoStreamID",
                                         "GetVideoStreamID",
                                         "SetPrivateStreamID",
                                         "GetPrivateStreamID",
                                         "SetAudioPID",
                                         "GetAudioPID",
                                         "SetVideoPID",
                                         "GetVideoPID",
                                         "SetAuxPID",
                                         "GetAuxPID",
                                         "SetVideoResolution",
                                         "GetVideoResolution",
                                         "SetVideoBitRate",
                                         "GetVideoBitRate",
                                         "SetGOPSize",
                                         "GetGOPSize",
                                         "SetPredictionDistance",
                                         "GetPredictionDistance",
                                         "SetTVEncodingFormat",
                                         "GetTVEncodingFormat",
                                         "SetAspectRatio",
                                         "GetAspectRatio",
                                         "SetStreamOutputType",
                                         "GetStreamOutputType",
                                         "SetMPEGAudioLayer",
                                         "GetMPEGAudioLayer",
                                         "SetMPEGAudioSamplingRate",
                                         "GetMPEGAudioSamplingRate",
                                         "SetMPEGAudioDataRate",
                                         "GetMPEGAudioDataRate",
                                         "SetMPEGAudioOutputMode",
                                         "GetMPEGAudioOutputMode",
                                         "SetMPEGAudioCRCState",
                                         "GetMPEGAudioCRCState",
                                         "ReadIOPort",
                                         "WriteIOPort",
                                         "SetupDMATxfer",
                                         "DownloadROMFile",
                                         "SetCroppingFormat",
                                         "GetCroppingFormat",
                                         "SetVideoInputType",
                                         "GetVideoInputType",
                                         "SetMPEGAudioCopyrightInfo",
                                         "GetMPEGAudioCopyrightInfo",
                                         "SetMPEGAudioOriginalInfo",
                                         "GetMPEGAudioOriginalInfo",
                                         "SetMPEGAudioEmphasis",
                                         "GetMPEGAudioEmphasis",
                                         "SetMPEGAudioProtectionInfo",
                                         "GetMPEGAudioProtectionInfo",
                                         "SetVideoDigitizer",
                                         "GetVideoDigitizer",
                                         "SetVideoMemoryMode",
                                         "GetVideoMemoryMode",
                                         "SetVideo656Or601",
                                         "GetVideo656Or601",
                                         "SetVideoPSCompliance",
                                         "GetVideoPSCompliance"};
    if (code < sizeof kNames / sizeof kNames[0]) return kNames[code];
    // The codes above the table have gaps, so they are listed one by one.
    switch (code) {
        case 65:
            return "WriteDigitizer";
        case 66:
            return "ReadDigitizer";
        case 67:
            return "StartDigitizer";
        case 68:
            return "StopDigitizer";
        case 69:
            return "SetVbiLineInfo";
        case 70:
            return "LoadRAM";
        case 71:
            return "SendCheckSum";
        case 72:
            return "UseNewROM";
        case 73:
            return "SetGPIOBitDirection";
        case 74:
            return "GetGPIOBitDirection";
        case 75:
            return "SetGPIOByteDirection";
        case 76:
            return "GetGPIOByteDirection";
        case 77:
            return "SetGPIOBitValue";
        case 78:
            return "GetGPIOBitValue";
        case 79:
            return "SetGPIOByteValue";
        case 80:
            return "GetGPIOByteValue";
        case 82:
            return "GetFWVersion";
        case 83:
            return "SetClockOffset";
        case 93:
            return "SetLedOnOff";
        case 97:
            return "SetAudioInputMode";
        default:
            return "Unknown";
    }
}

}  // namespace kivo::usbaccess
