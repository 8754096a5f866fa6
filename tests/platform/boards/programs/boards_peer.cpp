// A second process of the user for the machine's tests: touches named events, the mixer and board state.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "boards/Machine.h"
#include "win/mmsystem.h"

namespace {

// Sets the mute of the mixer's destination line.
int muteSpeakers(DWORD value) {
    HMIXER h = nullptr;
    if (mixerOpen(&h, 0, 0, 0, 0) != MMSYSERR_NOERROR) return 3;
    MIXERLINEA dst{};
    dst.cbStruct = sizeof dst;
    if (mixerGetLineInfoA(h, &dst, MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_DESTINATION) != MMSYSERR_NOERROR)
        return 4;
    MIXERCONTROLA c{};
    MIXERLINECONTROLSA lc{};
    lc.cbStruct = sizeof lc;
    lc.dwLineID = dst.dwLineID;
    lc.dwControlType = MIXERCONTROL_CONTROLTYPE_MUTE;
    lc.cControls = 1;
    lc.cbmxctrl = sizeof c;
    lc.pamxctrl = &c;
    if (mixerGetLineControlsA(h, &lc, MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ONEBYTYPE) !=
        MMSYSERR_NOERROR)
        return 5;
    MIXERCONTROLDETAILS d{};
    d.cbStruct = sizeof d;
    d.dwControlID = c.dwControlID;
    d.cChannels = 1;
    d.cbDetails = sizeof value;
    d.paDetails = &value;
    MMRESULT r = mixerSetControlDetails(h, &d, MIXER_OBJECTF_HMIXER);
    mixerClose(h);
    return r == MMSYSERR_NOERROR ? 0 : 6;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string verb = argv[1];
    if (verb == "set-event" && argc == 3) {
        HANDLE e = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[2]);
        if (!e) return 1;
        SetEvent(e);
        CloseHandle(e);
        return 0;
    }
    if (verb == "create-event" && argc == 3) {
        // Made and left open: the handle dies with the process.
        HANDLE e = CreateEventA(nullptr, TRUE, FALSE, argv[2]);
        return e ? 0 : 1;
    }
    if (verb == "wait-event" && argc == 3) {
        HANDLE e = OpenEventA(SYNCHRONIZE, FALSE, argv[2]);
        if (!e) return 1;
        DWORD r = WaitForSingleObject(e, 30000);
        return r == WAIT_OBJECT_0 ? 0 : 7;
    }
    if (verb == "mute" && argc == 3) return muteSpeakers(std::strcmp(argv[2], "1") == 0 ? 1 : 0);
    // state FOLDER set KEY TEXT | erase KEY | add KEY TIMES | get KEY (prints the text, or "-" when absent)
    if (verb == "state" && argc >= 4) {
        kivo::boards::BoardState s(argv[2]);
        const std::string op = argv[3];
        if (op == "set" && argc == 6)
            s.setText(argv[4], argv[5]);
        else if (op == "erase" && argc == 5)
            s.erase(argv[4]);
        else if (op == "add" && argc == 6)
            for (long n = std::atol(argv[5]); n > 0; --n) s.add(argv[4], 1);
        else if (op == "get" && argc == 5)
            std::printf("%s", s.has(argv[4]) ? s.getText(argv[4]).c_str() : "-");
        else
            return 2;
        return 0;
    }
    return 2;
}
