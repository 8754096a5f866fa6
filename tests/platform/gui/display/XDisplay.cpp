// The private X server, xdotool, x11grab screenshots and the reporting test programs.
#include "XDisplay.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "kivotest/TestEnv.h"

// Starts one Xvfb server per test process, runs test programs on it, drives them with xdotool and
// reads the screen back through ffmpeg. The first call of XServer::instance() starts the server
// and sets the environment; grab and Program make that call themselves, so the programs they start
// find the display. The wait helpers poll against a steady clock, most of them bounded by kWaitMs.
// Program reads a child's output through a pipe and splits it into lines. Children are ended by
// SIGTERM, then SIGKILL, and reaped through waitChild.
extern char** environ;

namespace xdisplay {
namespace {

using Clock = std::chrono::steady_clock;

int msSince(Clock::time_point t) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// Waits for a child's end up to ms; its status, or -1.
int waitChild(pid_t pid, int ms) {
    auto start = Clock::now();
    for (;;) {
        int status = 0;
        // WNOHANG keeps the call from blocking, so the time limit below can be checked every 20
        // ms. A negative result means there is no such child left to wait for.
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return status;
        if (r < 0) return -1;
        if (msSince(start) >= ms) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The server goes when the tests are over, before the process's own end.
struct ServerEnvironment : ::testing::Environment {
    void TearDown() override { XServer::instance().stop(); }
};
// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// object and deletes it.
[[maybe_unused]] ::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

}  // namespace

XServer& XServer::instance() {
    static XServer server;
    return server;
}

XServer::XServer() {
    int fds[2];
    // Without O_CLOEXEC, unlike Program's pipe, because Xvfb must inherit the write end through
    // exec. A failure here leaves the display name empty, which grab checks.
    if (pipe(fds) != 0) return;
    std::string log = kivo::test::testDir() + "/xvfb.log";
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        // The server must not outlive a test process that is killed.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent may have died before prctl took effect, and then no signal would ever come. A
        // changed parent pid reveals that case.
        if (getppid() != parent) _exit(127);
        close(fds[0]);
        int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err >= 0) {
            dup2(err, 1);
            dup2(err, 2);
        }
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
               "-br", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's copy closed, a server that dies or fails to exec leaves no writer, so the
    // read below sees end of file instead of waiting out kWaitMs.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return;
    }
    pid_ = pid;
    // The server writes its display number once it accepts clients.
    std::string number;
    auto start = Clock::now();
    while (msSince(start) < kWaitMs) {
        pollfd p{fds[0], POLLIN, 0};
        // Waits in slices of a second, so a time-out or an interrupted poll goes back to the check
        // of the overall limit.
        if (poll(&p, 1, 1000) <= 0) continue;
        char c;
        ssize_t n = read(fds[0], &c, 1);
        // The newline ends the number: "99" and a newline give the display ":99".
        if (n <= 0 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        ADD_FAILURE() << "Xvfb did not start: " << kivo::test::readFile(log);
        stop();
        return;
    }
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Nothing of the desktop session the tests may have been started from.
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("XAUTHORITY");
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("NO_AT_BRIDGE", "1", 1);
}

void XServer::stop() {
    // Makes repeated calls harmless: the failed start, the test environment and the destructor all
    // come here, and pid_ is -1 after the first.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    if (waitChild(pid_, 10000) < 0) {
        kill(pid_, SIGKILL);
        waitChild(pid_, 10000);
    }
    pid_ = -1;
}

XServer::~XServer() {
    stop();
}

uint32_t Shot::at(int sx, int sy) const {
    // Turns screen coordinates into shot coordinates. For a shot at (100, 80) that is 320 wide,
    // the point (105, 82) becomes (5, 2), at byte (2 * 320 + 5) * 3 = 1935.
    int cx = sx - x, cy = sy - y;
    // No colour can equal this value, since colours use only the low 24 bits. An empty shot has
    // width 0 and gives it for every point.
    if (cx < 0 || cy < 0 || cx >= width || cy >= height) return 0xFFFFFFFFu;
    const uint8_t* p = &rgb[(static_cast<size_t>(cy) * width + cx) * 3];
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

int Shot::count(uint32_t rgb) const {
    int n = 0;
    for (size_t i = 0; i + 2 < this->rgb.size(); i += 3)
        n += ((uint32_t(this->rgb[i]) << 16) | (uint32_t(this->rgb[i + 1]) << 8) | this->rgb[i + 2]) == rgb;
    return n;
}

Shot grab(int x, int y, int width, int height) {
    Shot s;
    const std::string& display = XServer::instance().display();
    if (display.empty()) return s;
    static int counter = 0;
    std::string file = kivo::test::testDir() + "/shot-" + std::to_string(counter++) + ".rgb";
    // The input reads like ":99+100,80", the display and the area's top-left corner. The pointer
    // is left out so that it doesn't change the pixels tests compare.
    std::string cmd = "ffmpeg -hide_banner -loglevel error -y -f x11grab -draw_mouse 0 -video_size " +
                      std::to_string(width) + "x" + std::to_string(height) + " -i '" + display + "+" +
                      std::to_string(x) + "," + std::to_string(y) +
                      "' -frames:v 1 -f rawvideo -pix_fmt rgb24 '" + file + "' 2>&1";
    std::string out;
    if (kivo::test::runCommand(cmd, &out) != 0) return s;
    std::string bytes = kivo::test::readFile(file);
    std::remove(file.c_str());
    // A 320 x 200 area must give 192000 bytes. The fields are filled only after this check, so a
    // failed grab is always an empty Shot.
    if (bytes.size() != static_cast<size_t>(width) * height * 3) return s;
    s.x = x;
    s.y = y;
    s.width = width;
    s.height = height;
    s.rgb.assign(bytes.begin(), bytes.end());
    return s;
}

bool waitForShot(int x, int y, int width, int height, const std::function<bool(const Shot&)>& pred,
                 Shot* last) {
    auto start = Clock::now();
    for (;;) {
        Shot s = grab(x, y, width, height);
        // Decided before the shot is moved into last, and pred never sees an empty shot. If the
        // final grab failed, last ends up empty.
        bool ok = !s.empty() && pred(s);
        if (last) *last = std::move(s);
        if (ok) return true;
        if (msSince(start) >= kWaitMs) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool xdotool(const std::string& args, std::string* out) {
    std::string text;
    // The 60 second limit also ends a search --sync whose window never appears; timeout then exits
    // non-zero and the result is false. Error text is merged into the output.
    int rc = kivo::test::runCommand("timeout 60 xdotool " + args + " 2>&1", &text);
    if (out) *out = text;
    return rc == 0;
}

unsigned long waitForWindow(const std::string& title) {
    std::string out;
    // The title becomes part of a regular expression inside single quotes, so it must hold no
    // single quote, and pattern characters in it act as such.
    if (!xdotool("search --sync --onlyvisible --name '^" + title + "$'", &out)) return 0;
    // Parsing stops at the first line's end, so with several matches the first id listed is
    // returned.
    return std::strtoul(out.c_str(), nullptr, 10);
}

bool waitForWindowGone(const std::string& title) {
    auto start = Clock::now();
    // xdotool's search fails when it finds nothing.
    while (xdotool("search --onlyvisible --name '^" + title + "$'")) {
        if (msSince(start) >= kWaitMs) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

bool waitForFocus(unsigned long window) {
    auto start = Clock::now();
    for (;;) {
        std::string out;
        if (xdotool("getwindowfocus -f", &out) && std::strtoul(out.c_str(), nullptr, 10) == window)
            return true;
        if (msSince(start) >= kWaitMs) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

Geometry windowGeometry(unsigned long window) {
    std::string out;
    Geometry g;
    if (!xdotool("getwindowgeometry --shell " + std::to_string(window), &out)) return g;
    auto field = [&](const char* name) {
        // Finds lines such as "WIDTH=320" and reads the digits after the equals sign. A missing
        // field counts as 0.
        size_t at = out.find(std::string(name) + "=");
        return at == std::string::npos ? 0 : std::atoi(out.c_str() + at + std::strlen(name) + 1);
    };
    g.x = field("X");
    g.y = field("Y");
    g.width = field("WIDTH");
    g.height = field("HEIGHT");
    return g;
}

Program::Program(const std::string& name, const std::vector<std::string>& args) {
    // Must come before the spawn: it sets DISPLAY in the environ handed to the child.
    XServer::instance();
    int fds[2];
    // Close-on-exec keeps the pipe's own descriptors out of the programs started. The dup2 copy on
    // descriptor 1 doesn't carry the flag, so the child keeps its output.
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::string path = kivo::test::testProgram(name);
    std::vector<char*> argv{path.data()};
    // argv needs writable strings, and these must stay alive and in place until posix_spawn
    // returns.
    std::vector<std::string> copies = args;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fds[0];
}

Program::~Program() {
    if (out_ >= 0) close(out_);
    // An ended program has been reaped, and its pid may already belong to another process, so it
    // gets no signal.
    if (pid_ > 0 && !ended_) {
        kill(pid_, SIGTERM);
        if (waitChild(pid_, 10000) < 0) {
            kill(pid_, SIGKILL);
            waitChild(pid_, 10000);
        }
    }
}

bool Program::readLine(std::string* line) {
    auto start = Clock::now();
    for (;;) {
        // Buffered lines come first, even after the pipe has closed. If one read brings "ready", a
        // newline and "te", this returns "ready" and keeps "te" until its newline arrives.
        size_t nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            *line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return true;
        }
        // Recomputed on each pass, so output arriving in pieces can't stretch the wait past
        // kWaitMs.
        int left = kWaitMs - msSince(start);
        if (out_ < 0 || left <= 0) return false;
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, left) <= 0) continue;
        char buf[512];
        ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0) {
            close(out_);
            out_ = -1;
            return false;
        }
        buffer_.append(buf, static_cast<size_t>(n));
    }
}

bool Program::waitForLine(const std::string& want, std::vector<std::string>* skipped) {
    std::string line;
    // The time limit applies to each line, so a program that keeps reporting can hold this loop
    // longer than kWaitMs. Lines read here are consumed and won't be returned again.
    while (readLine(&line)) {
        if (line == want) return true;
        if (skipped) skipped->push_back(line);
    }
    return false;
}

int Program::waitExit() {
    // A child can be reaped only once, so later calls answer from the stored status.
    if (ended_) return status_;
    if (pid_ <= 0) return -1;
    int status = waitChild(pid_, kWaitMs);
    if (status < 0) return -1;
    ended_ = true;
    // Death by a signal follows the shell's convention: SIGTERM, 15, gives 143.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_;
}

}  // namespace xdisplay
