// A private X server for one test process, the programs it starts on it, and what a person does
// there: xdotool's mouse and keys, and screenshots of the screen taken by ffmpeg's x11grab.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace xdisplay {

// Generous bounds: CI runs every test at once on a busy machine.
constexpr int kWaitMs = 60000;

// Xvfb on a display number it chooses itself (-displayfd), 1024x768x24 with a black root, not
// listening on TCP. Started once per test process; DISPLAY and QT_QPA_PLATFORM=xcb are set for
// what the process starts afterwards. The server is ended by its pid when the process ends (and
// by the kernel if the process dies first).
class XServer {
  public:
    static XServer& instance();
    const std::string& display() const { return display_; }
    pid_t pid() const { return pid_; }
    void stop();
    ~XServer();

  private:
    XServer();
    pid_t pid_ = -1;
    std::string display_;
};

// A screen area as ffmpeg's x11grab read it: RGB, row by row.
struct Shot {
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<uint8_t> rgb;
    bool empty() const { return rgb.empty(); }
    // 0xRRGGBB of the screen point (x, y) (in the shot's area).
    uint32_t at(int sx, int sy) const;
    // How many pixels are exactly this colour.
    int count(uint32_t rgb) const;
};
Shot grab(int x, int y, int width, int height);
// Grabs the area until pred holds (true) or kWaitMs pass (false); `last` keeps the last grab.
bool waitForShot(int x, int y, int width, int height, const std::function<bool(const Shot&)>& pred,
                 Shot* last = nullptr);

// Runs xdotool with these arguments (shell words, quoted by the caller); its output in `out`.
bool xdotool(const std::string& args, std::string* out = nullptr);
// The id of the visible window with exactly this title, waited for (0 when none came).
unsigned long waitForWindow(const std::string& title);
// Waits until no visible window has exactly this title; false after kWaitMs.
bool waitForWindowGone(const std::string& title);
// Waits until the window has the keyboard focus (keys typed then reach it); false after kWaitMs.
bool waitForFocus(unsigned long window);
// Top-left corner and size of a window on the screen, as the X server has it.
struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};
Geometry windowGeometry(unsigned long window);

// A test program started with its standard output on a pipe: it reports what happened as lines.
class Program {
  public:
    explicit Program(const std::string& name, const std::vector<std::string>& args = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    bool started() const { return pid_ > 0; }
    // The next line, waited for up to kWaitMs; false at the end of output or on time-out.
    bool readLine(std::string* line);
    // Reads lines until one equals `want`; the lines before it go to `skipped`.
    bool waitForLine(const std::string& want, std::vector<std::string>* skipped = nullptr);
    // Waits for the program's end; its exit status (-1 when it did not end in kWaitMs).
    int waitExit();

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
    bool ended_ = false;
    int status_ = -1;
};

}  // namespace xdisplay
