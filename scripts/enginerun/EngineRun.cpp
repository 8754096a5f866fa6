// Records N seconds (first argument, default 5) through the capture engine on the simulated board,
// as the viewer would, then prints the recording's path and ffprobe's summary of it. Exits non-zero
// when nothing was recorded.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "EngineCodes.h"
#include "EngineDriver.h"
#include "EngineRecords.h"
#include "IVideoProp.h"
#include "IKivoProp.h"
#include "TunerCom.h"
#include "win/module.h"

// Runs one recording from start to finish and turns the outcome into an exit code: 2 for a bad
// argument, 1 for a later failure, 0 when ffprobe accepts the file. The stored hardware is
// selected before the driver exists, and the decoders are chosen before the engine starts.
// Recording, stop and close follow in that order, and only then is the file examined. ffprobe
// inherits this program's environment.
extern char** environ;

namespace {

// ffprobe's own summary of the file (it writes it to its error output); its exit status.
int printProbe(const std::string& file) {
    const char* argv[] = {"ffprobe", "-hide_banner", file.c_str(), nullptr};
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, descriptor 2 becomes a copy of 1, so ffprobe's summary lands on this program's
    // standard output.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const int rc = posix_spawnp(&pid, "ffprobe", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return 127;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status; 128 stands in for it, as 127 does for a failed
    // spawn.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 5;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: %s [seconds]\n", argv[0]);
        return 2;
    }
    int hardware = 0, sub = 0;
    tunerCom_getSelectHardwareId(&hardware, &sub);
    if (!tunerCom_selectHardware(hardware, sub)) {
        std::fprintf(stderr, "no hardware selected in the configuration store\n");
        return 1;
    }
    IKivoProp* prop = tunerCom_getKivoProp();
    kivo::enginerun::EngineDriver driver;
    if (!kivo::enginerun::EngineDriver::registerTimeShiftServers())
        std::fprintf(stderr, "warning: the time-shift filters could not be registered\n");
    if (!kivo::enginerun::EngineDriver::chooseProgramStreamDecoders())
        std::fprintf(stderr, "warning: no program-stream splitter found\n");

    const char* recordName = prop->getRecordFileNameSetting()->getValue();
    const std::string file = kivo::enginerun::hostPathOf(recordName);
    // Without this, a file left by an earlier run would pass the size test below.
    if (!file.empty()) std::remove(file.c_str());

    // A successful start means that states() is not empty, so back() is valid here.
    if (!driver.start() || driver.states().back() != STATUS_HW_NORMAL) {
        std::fprintf(stderr, "the engine found no board (state %d)\n",
                     driver.states().empty() ? 0 : driver.states().back());
        return 1;
    }
    const auto started = driver.send(CMD_START_RECORD);
    if (started.completed == 0 || started.result != RESULT_OK) {
        std::fprintf(stderr, "the recording did not start (result %d)\n", started.result);
        return 1;
    }
    // Pumps instead of sleeping, so that the engine's messages are still handled during the
    // recording.
    driver.pumpFor(seconds * 1000);
    driver.send(CMD_STOP);
    driver.close();

    struct stat st {};
    if (file.empty() || stat(file.c_str(), &st) != 0 || st.st_size == 0) {
        std::fprintf(stderr, "nothing was recorded to %s\n", recordName ? recordName : "");
        return 1;
    }
    std::printf("recorded: %s\n", file.c_str());
    // ffprobe writes to the same descriptor directly; unflushed, this line could appear after its
    // summary when output goes to a pipe or file.
    std::fflush(stdout);
    return printProbe(file) == 0 ? 0 : 1;
}
