// kivoguictl PID|CLASS COMMAND ARGS…: drives a program started with KIVO_GUI_DRIVER=1.
//
// Commands: click, doubleclick, key PATH VK [SHIFT], type PATH TEXT, settext PATH TEXT, focus,
// select PATH INDEX, check PATH 0|1, drag PATH DX DY, caption, text, enabled, visible, checked,
// itemindex, items, rect, property PATH NAME, screenshot PATH FILE, answer BUTTON [VALUE],
// boxes, tray ID MESSAGE, menu CAPTION/PATH (the popup open now). A PATH may start with a window
// handle (0x…) in place of a class or caption. The answer is printed; the exit status is 0 on success.
// A click (or double click) is answered once its handler has returned or has opened a modal form,
// whichever is first; every other command once it has run.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "win/files.h"
#include "win/message.h"
#include "win/window.h"

namespace {

constexpr const char* kDriverClass = "KivoGuiDriver";
constexpr ULONG_PTR kDriverMagic = 0x4B47;

DWORD targetPid(const std::string& target) {
    if (!target.empty() && target.find_first_not_of("0123456789") == std::string::npos)
        return static_cast<DWORD>(std::stoul(target));
    HWND h = FindWindowA(target.c_str(), nullptr);
    if (!h) h = FindWindowA(nullptr, target.c_str());
    DWORD pid = 0;
    if (h) GetWindowThreadProcessId(h, &pid);
    return pid;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: kivoguictl PID|CLASS COMMAND [ARGS...]\n");
        return 2;
    }
    DWORD pid = targetPid(argv[1]);
    HWND driver =
        pid ? FindWindowExA(HWND_MESSAGE, nullptr, kDriverClass, std::to_string(pid).c_str()) : nullptr;
    if (!driver) {
        std::fprintf(stderr, "kivoguictl: no driven program %s (start it with KIVO_GUI_DRIVER=1)\n", argv[1]);
        return 3;
    }
    std::string dir = kivo::win::runtimeDirectory();
    if (dir.empty()) return 4;
    std::string name = "guictl-" + std::to_string(::getpid()) +
                       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000) +
                       ".reply";
    std::string reply = dir + "/" + name;
    std::string payload = name + "\n";
    for (int i = 2; i < argc; ++i) payload += std::string(i > 2 ? "\t" : "") + argv[i];
    COPYDATASTRUCT cd{kDriverMagic, static_cast<DWORD>(payload.size()), payload.data()};
    if (!SendMessageA(driver, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cd))) {
        std::fprintf(stderr, "kivoguictl: the program refused the command\n");
        return 5;
    }
    // The program runs the command from its loop and writes the reply file.
    for (int i = 0; i < 3000; ++i) {
        struct stat st {};
        if (::stat(reply.c_str(), &st) == 0) {
            std::ifstream in(reply);
            std::stringstream ss;
            ss << in.rdbuf();
            ::unlink(reply.c_str());
            std::string text = ss.str();
            auto nl = text.find('\n');
            std::string status = text.substr(0, nl);
            std::string body = nl == std::string::npos ? std::string() : text.substr(nl + 1);
            std::fputs(body.c_str(), status == "ok" ? stdout : stderr);
            if (!body.empty() && body.back() != '\n') std::fputc('\n', status == "ok" ? stdout : stderr);
            return status == "ok" ? 0 : 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::fprintf(stderr, "kivoguictl: no reply\n");
    return 6;
}
