// The factory test program as a real process: a program folder of its own beside the build's
// modules, the store and UI settings it starts with, and kivoguictl to drive it.
#pragma once

#include <string>

#include "win/process.h"

namespace rigtest {

struct StartSettings {
    std::string boards = "[main]\nkind=800\nsvideo=sv1\n";
    int prefsDeskConfig = 1;
    int epromWriteMode = 1;  // 1 firmware mode, 0 QC mode
    int downLoadFirmwareBeforeTest = 0;
    int saveTestResult = 1;
};

class RigtestProcess {
  public:
    explicit RigtestProcess(const StartSettings& settings = {});
    ~RigtestProcess();
    RigtestProcess(const RigtestProcess&) = delete;
    RigtestProcess& operator=(const RigtestProcess&) = delete;

    // Starts the program; true once its main form is listed (false when it ended first).
    bool start();
    // Waits for the program to end; its exit code, or -1 when it was still running.
    int waitForExit(unsigned ms);
    bool running();
    // kivoguictl against the program; the exit status, the output in out.
    int ctl(const std::string& arguments, std::string* out = nullptr);
    std::string caption(const std::string& path);
    // Polls path's caption until it equals text; false after ms of real time.
    bool waitForCaption(const std::string& path, const std::string& text, unsigned ms);
    // The boxes the program has raised: "caption TAB text" lines.
    std::string boxes();
    bool waitForBox(const std::string& text, unsigned ms);
    // Polls kivoguictl's answer to arguments until it equals answer.
    bool waitForAnswer(const std::string& arguments, const std::string& answer, unsigned ms);
    const std::string& folder() const { return folder_; }
    DWORD pid() const { return pi_.dwProcessId; }

  private:
    std::string folder_;
    PROCESS_INFORMATION pi_{};
    bool started_ = false;
};

}  // namespace rigtest
