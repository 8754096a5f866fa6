// The filter's access to the box: the process's device table, the shared mutexes and events, and the
// command exchange that downloads the firmware first when it is not loaded.
#include "UsbFeed.h"
#include "UsbFeedLog.h"

namespace usbfeed {

namespace {
kivo::usbaccess::DeviceTable& table() {
    static kivo::usbaccess::DeviceTable t;
    return t;
}
// The exchange's pipes are the process's; one exchange at a time uses them.
std::recursive_mutex& exchangeMutex() {
    static std::recursive_mutex m;
    return m;
}
void logText(const std::string& text) {
    trace(text.c_str());
}
}  // namespace

int FindUSBDevice() {
    kivo::usbaccess::DeviceTable& t = table();
    if (!t.probe()) return 0;
    // The probe opens the box's pipes once to see that they are there; the locks open them again.
    for (int p = 0; p < 4; ++p) {
        if (t.openPipe(p)) {
            t.closePipe(p);
        } else if (p < 3) {
            tracef("OpenUSBDevice: Unable to open pipe %u.", p);
            for (int q = 0; q < p; ++q) t.closePipe(q);
        } else {
            tracef("OpenUSBDevice: Unable to open pipe %u.", p);
        }
    }
    return 1;
}

void CloseAllUSBDevices() {
    table().closeAll();
}

HANDLE GetPipeHandle(int pipe) {
    return table().pipe(pipe);
}

CIOMutex::CIOMutex(int* existed)
    : BoxLocks(table(), logText),
      firmware_(kivo::usbaccess::kFirmwareState, logText),
      i2c_(kivo::usbaccess::kI2CState, logText) {
    if (existed) {
        if (!valid()) {
            errorf(controlValid() ? "Can't get data IO synch. mutex" : "Can't get cntrl IO synch. mutex");
            *existed = static_cast<int>(0x80000000u);
        } else {
            *existed = controlExisted() ? 1 : 0;
        }
    }
}

int CApiObject::sendCommand(CommandPacket& packet) {
    timelog::markEventBegin(0);
    int result = -1;
    uint32_t c = packet.code;
    if ((c == 70 || c == 71 || c == 72 || c == 255 || SUCCEEDED(filter_->DownloadFirmware())) &&
        filter_->io().lockControl() == kivo::usbaccess::kLockHeld) {
        {
            std::lock_guard g(exchangeMutex());
            result = kivo::usbaccess::exchangePacket(GetPipeHandle(1), GetPipeHandle(2), packet, logText);
        }
        filter_->io().unlockControl();
    }
    timelog::markEventEnd(0);
    return result;
}

int CApiObject::command(uint32_t code, uint32_t p0, uint32_t p1, uint32_t p2, uint32_t p3, uint32_t* result) {
    if (code == 19) return -1;  // the firmware takes no GOP size
    CommandPacket p;
    p.code = code;
    p.params[0] = p0;
    p.params[1] = p1;
    p.params[2] = p2;
    p.params[3] = p3;
    int r = sendCommand(p);
    if (r == 0 && result) *result = p.params[0];
    return r;
}

}  // namespace usbfeed
