// A HID receiver plug-in for tests: reads the receiver's input reports with overlapped reads on its
// own thread and hands them out as key codes (key, custom code << 8, bit 31 for a repeat).
#include <hidsdi.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "win/files.h"
#include "win/error.h"
#include "win/sync.h"

namespace {

struct Reader;

// The caller relies on the second field holding the read handle.
struct Context {
    void* tag;
    HANDLE readHandle;
    Reader* reader;
};

struct Reader {
    std::mutex mutex;
    std::condition_variable ended;
    std::deque<DWORD> codes;
    bool stop = false;
    bool finished = false;
    std::thread thread;

    void run(HANDLE h) {
        HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (stop) break;
            }
            OVERLAPPED ov{};
            ov.hEvent = done;
            BYTE report[4] = {};
            DWORD got = 0;
            BOOL ok = ReadFile(h, report, sizeof report, &got, &ov);
            if (!ok && GetLastError() == ERROR_IO_PENDING) ok = GetOverlappedResult(h, &ov, &got, TRUE);
            if (!ok || got != sizeof report) break;
            if (report[0] != 1) continue;
            DWORD code =
                report[1] | (static_cast<DWORD>(report[2]) << 8) | ((report[3] & 1) ? 0x80000000u : 0);
            std::lock_guard<std::mutex> lock(mutex);
            if (stop) break;
            codes.push_back(code);
        }
        CloseHandle(done);
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        ended.notify_all();
    }
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) BOOLEAN HIDGetPluginName(wchar_t* buffer, UINT chars) {
    const std::wstring name = L"Test HID Remote";
    if (!buffer || chars == 0) return FALSE;
    size_t n = std::min<size_t>(name.size(), chars - 1);
    name.copy(buffer, n);
    buffer[n] = L'\0';
    return TRUE;
}

__attribute__((visibility("default"))) BOOLEAN HIDIsSupported(HANDLE device) {
    if (!device) return FALSE;
    wchar_t product[64];
    if (!HidD_GetProductString(device, product, sizeof product)) return FALSE;
    return std::wstring(product).rfind(L"Test Remote", 0) == 0 ? TRUE : FALSE;
}

__attribute__((visibility("default"))) BOOLEAN HIDStart(HANDLE readHandle, void** context) {
    if (!context) return FALSE;
    auto* c = new Context{nullptr, readHandle, new Reader};
    c->reader->thread = std::thread([c] { c->reader->run(c->readHandle); });
    *context = c;
    return TRUE;
}

__attribute__((visibility("default"))) BOOLEAN HIDGetSKey(void* context, DWORD* key) {
    auto* c = static_cast<Context*>(context);
    if (!c || !key) return FALSE;
    std::lock_guard<std::mutex> lock(c->reader->mutex);
    if (c->reader->codes.empty()) return FALSE;
    *key = c->reader->codes.front();
    c->reader->codes.pop_front();
    return TRUE;
}

// Built without it too (KBM_TEST_NO_FLUSH): a plug-in that is loaded but gives no devices.
#ifndef KBM_TEST_NO_FLUSH
__attribute__((visibility("default"))) BOOLEAN HIDFlush(void* context) {
    auto* c = static_cast<Context*>(context);
    if (!c) return FALSE;
    std::lock_guard<std::mutex> lock(c->reader->mutex);
    c->reader->codes.clear();
    return TRUE;
}
#endif


__attribute__((visibility("default"))) BOOLEAN HIDStop(void* context) {
    auto* c = static_cast<Context*>(context);
    if (!c) return FALSE;
    // A read issued just after the stop was asked for is cancelled too: cancel until the reader ends.
    {
        std::unique_lock<std::mutex> lock(c->reader->mutex);
        c->reader->stop = true;
        while (!c->reader->finished) {
            lock.unlock();
            CancelIo(c->readHandle);
            lock.lock();
            c->reader->ended.wait_for(lock, std::chrono::milliseconds(10));
        }
    }
    c->reader->thread.join();
    delete c->reader;
    delete c;
    return TRUE;
}

}  // extern "C"
