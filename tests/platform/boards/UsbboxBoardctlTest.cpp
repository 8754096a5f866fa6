// kivoboardctl's box verb, run as the separate program it is, on a box this process loaded and set.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>

#include "boards/Machine.h"
#include "boards/usbbox/UsbBox.h"
#include "kivotest/TestEnv.h"

namespace bt = kivo::boards::testing;
namespace box = kivo::boards::usbbox;

namespace {

// kivoboardctl box ARGS: its exit code, and its standard output in *out.
int boxctl(const std::string& args, std::string* out = nullptr) {
    // Captured locally first, so callers interested only in the exit code can leave out null.
    std::string o;
    const int rc =
        kivo::test::runCommand(kivo::test::binDir() + "/kivoboardctl box " + args + " 2>/dev/null", &o);
    if (out) *out = o;
    return rc;
}

// The box's pipes 1 and 2, as its driver gives them.
class BoxPipes {
  public:
    // Pipe p is kept at index p - 1: PIPE01 takes the writes and PIPE02 gives the replies. A
    // failed open leaves INVALID_HANDLE_VALUE, which open() reports and the destructor skips.
    BoxPipes() {
        for (int p : {1, 2})
            pipes_[p - 1] = CreateFileA(("\\\\.\\NCUSB-0\\PIPE0" + std::to_string(p)).c_str(),
                                        GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    }
    ~BoxPipes() {
        for (HANDLE h : pipes_)
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    bool open() const { return pipes_[0] != INVALID_HANDLE_VALUE && pipes_[1] != INVALID_HANDLE_VALUE; }
    bool write(const void* data, DWORD size) {
        // The pipes are opened with FILE_FLAG_OVERLAPPED, so each transfer needs an OVERLAPPED of
        // its own. Only a write that completes at once with its full size counts as success.
        OVERLAPPED ov{};
        DWORD n = 0;
        return WriteFile(pipes_[0], data, size, &n, &ov) && n == size;
    }
    // A command and its status (-1 when no reply came); UseNewROM's reply is one byte.
    long command(uint32_t code, uint32_t p0 = 0) {
        // A packet is eleven 32-bit words, 44 bytes: the code, a zero, the marker, the parameter,
        // and zeros for the rest.
        uint32_t packet[11] = {code, 0, box::kPacketMarker, p0};
        if (!write(packet, sizeof packet)) return -1;
        uint8_t reply[36] = {};
        OVERLAPPED ov{};
        DWORD n = 0;
        if (!ReadFile(pipes_[1], reply, code == 72 ? 1 : 36, &n, &ov) || n == 0) return -1;
        if (code == 72) return reply[0];
        uint32_t status = 0;
        // The status is the first four bytes of the 36-byte reply.
        std::memcpy(&status, reply, 4);
        return status;
    }

  private:
    HANDLE pipes_[2] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
};

}  // namespace

TEST(BoxCtl, StatusLogLine21AndPowerActOnTheSharedBox) {
    // The version word splits into 8, 8 and 16 bits: 0x0102002A is 1, 2 and 0x002A, so the status
    // shows 1.2.42.
    bt::useBoards("[box]\nkind=111\nfirmware=0x0102002A\n[main]\nkind=800\n");
    std::string out;
    ASSERT_EQ(0, boxctl("box", &out));
    EXPECT_EQ(
        "firmware=boot version=1.2.42 mpeg=0 digitizer=off\n"
        "input=0 resolution=0 ratemode=0 bitrate=1600 tvformat=0\n",
        out);
    auto b = kivo::boards::Machine::instance().board("box");
    ASSERT_TRUE(b);
    {
        // The MPEG-2 image of firmware 2.1.7 goes down; the box then takes the tuner input at 480 pixels.
        BoxPipes pipes;
        ASSERT_TRUE(pipes.open());
        const std::vector<uint8_t> image = box::makeFirmwareImage(0x02010007, 2, 4000, 2);
        uint32_t sum = 0;
        // Adds the image up as 32-bit words, wrapping on overflow. Command 71 passes this sum
        // after the image is written.
        for (size_t i = 0; i + 4 <= image.size(); i += 4) {
            uint32_t w = 0;
            std::memcpy(&w, image.data() + i, 4);
            sum += w;
        }
        // The order matters: 70 comes before the image, 71 carries its sum, and 72 switches to the
        // new firmware with its one-byte reply.
        ASSERT_EQ(0, pipes.command(70));
        ASSERT_TRUE(pipes.write(image.data(), DWORD(image.size())));
        ASSERT_EQ(0, pipes.command(71, sum));
        ASSERT_EQ(0, pipes.command(72));
        // These two commands account for input=2 and resolution=1 in the status below.
        ASSERT_EQ(0, pipes.command(45, 2));
        ASSERT_EQ(0, pipes.command(15, 1));
    }
    ASSERT_EQ(0, boxctl("box status", &out));
    EXPECT_EQ(
        "firmware=downloaded version=2.1.7 mpeg=2 digitizer=off\n"
        "input=2 resolution=1 ratemode=0 bitrate=1600 tvformat=0\n",
        out);
    // Emptied here so that the log read below holds only what the next two commands add. The
    // line21 command adds no entry, which leaves "power" alone.
    box::clearBoxLog(*b);
    ASSERT_EQ(0, boxctl("box line21 14 2c 0x80 80"));
    ASSERT_EQ(0, boxctl("box power"));
    ASSERT_EQ(0, boxctl("box log", &out));
    EXPECT_EQ("power\n", out);
    ASSERT_EQ(0, boxctl("box", &out));
    // Power returns the box to its boot firmware and clears the input and resolution set earlier.
    // Position 0 means that the output starts with this text.
    EXPECT_EQ(0u, out.find("firmware=boot version=1.2.42 mpeg=0")) << out;
    EXPECT_NE(std::string::npos, out.find("input=0 resolution=0")) << out;
    ASSERT_EQ(0, boxctl("box clear-log"));
    EXPECT_TRUE(box::boxLog(*b).empty());

    struct Bad {
        const char* args;
        int rc;
    };
    // Exit code 2 stands for a malformed command line, such as a missing name, a single byte, a
    // bad hex digit or an extra word. Code 1 stands for a name that is not a box: unknown, or a
    // board of another kind.
    for (const Bad& c : {Bad{"", 2}, Bad{"nobox", 1}, Bad{"main", 1}, Bad{"box line21 14", 2},
                         Bad{"box line21 14 1g0", 2}, Bad{"box jump", 2}, Bad{"box log more", 2}})
        EXPECT_EQ(c.rc, boxctl(c.args)) << c.args;
    bt::resetMachine();
}
