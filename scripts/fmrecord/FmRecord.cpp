// fmrecord FREQ SECONDS FORMAT [FOLDER]: records the radio through the player's recording graph on the
// stored (or first) device, with recorder FORMAT (0 PCM, 1 ADPCM, 2 MP3) and its first output type.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Movie.h"
#include "TunelyApp.h"
#include "win/files.h"
#include "win/strings.h"

namespace {

// Makes one timed radio recording and reports whether a file came of it. main checks the arguments
// and sets up COM and tracing around the work, while record selects the device, builds the graph,
// lets it run and then measures the file. Bad arguments end with 2, a failed recording with 1 and
// a written file with 0.
int usage() {
    std::fprintf(stderr, "usage: fmrecord FREQ SECONDS FORMAT [FOLDER]\n");
    return 2;
}

int record(CTunelyApp& app, DWORD hz, int seconds, size_t format, const char* folder) {
    if (app.EnumVideoDevices() == 0) {
        std::fprintf(stderr, "fmrecord: no capture device with a radio tuner\n");
        return 1;
    }
    app.EnumAudioDevices();
    app.LoadSettings();
    if (folder) app.m_strRecordFolder = kivo::win::toWide(folder);
    std::wstring path = app.m_szDeviceName;
    app.SelectDevice(path);
    CMovie* movie = app.m_pMovie;
    // format is an index, so 2 needs at least three recorders. This test must follow SelectDevice
    // and come before the GetAt(0) on the output formats below.
    if (!movie || format >= app.m_Recorders.size() || app.m_Recorders[format]->OutputFormats.IsEmpty()) {
        std::fprintf(stderr, "fmrecord: recorder %zu cannot record from this device\n", format);
        return 1;
    }
    RECORDER_ENTRY& recorder = *app.m_Recorders[format];
    SYSTEMTIME now{};
    GetLocalTime(&now);
    const std::wstring file =
        JoinRecordPath(app.m_strRecordFolder, MakeRecordFileName(hz, now, recorder.szExtension));
    IMoniker* audio = nullptr;
    bool em2800 = false;
    if (app.m_bHasAudioDevice) {
        audio = app.GetDeviceInfoAud().pIMoniker;
        // Takes a reference of its own to the moniker, which the Release after CloseMovie gives
        // back.
        if (audio) audio->AddRef();
    } else if (app.GetDeviceInfo().eDeviceType == DEVICE_TYPE_EM2820) {
        app.FindSiblingAudioDevice(&audio);
        em2800 = true;
    }
    movie->CloseMovie();
    movie->OpenCaptureDevice(app.GetDeviceInfo().pIMoniker, audio, em2800);
    const bool built =
        movie->BuildCaptureGraph(nullptr, file, recorder.szFilterName, recorder.OutputFormats.GetAt(0),
                                 app.m_DeviceAudioFormats.GetAt(0), false, 0);
    movie->SetInputType(static_cast<int>(app.GetInputType()));
    movie->SetFrequency(hz);
    movie->SetFrequency(hz);
    movie->SetVolume(static_cast<int>(app.m_dwVolume));
    // A graph that was not built is never run, and the wait happens only while one is running, so
    // failures return without the delay.
    const bool running = built && movie->Run();
    if (running) Sleep(static_cast<DWORD>(seconds) * 1000);
    // The graph is closed before the size is read, so the check does not look at a file still
    // being recorded.
    movie->CloseMovie();
    if (audio) audio->Release();
    WIN32_FILE_ATTRIBUTE_DATA info{};
    const std::string narrow = kivo::win::toUtf8(file);
    // A file of 44 bytes or fewer counts as nothing written; 45 passes. The high half is tested
    // too, because a file of exactly 4 GiB has a low half of 0.
    const bool written = running && GetFileAttributesExA(narrow.c_str(), GetFileExInfoStandard, &info) &&
                         (info.nFileSizeLow > 44 || info.nFileSizeHigh > 0);
    if (!written) {
        std::fprintf(stderr, "fmrecord: nothing was written to %s\n", narrow.c_str());
        return 1;
    }
    // A folder given as a Linux path is shown as one.
    std::string shown = narrow;
    if (!shown.empty() && shown[0] == '/')
        for (char& c : shown)
            if (c == '\\') c = '/';
    std::printf("recorded: %s\n", shown.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) return usage();
    char* end = nullptr;
    const unsigned long hz = std::strtoul(argv[1], &end, 10);
    // end stops at the first character that is not a digit, so "98x" is refused instead of being
    // read as 98.
    if (*end || hz == 0) return usage();
    const long seconds = std::strtol(argv[2], &end, 10);
    if (*end || seconds <= 0) return usage();
    const long format = std::strtol(argv[3], &end, 10);
    if (*end || format < 0) return usage();
    CoInitialize(nullptr);
    TunelyTraceInit(nullptr);
    int rc;
    {
        // The inner block destroys app, and whatever COM objects it holds, before TraceUninit and
        // CoUninitialize run.
        CTunelyApp app;
        rc = record(app, static_cast<DWORD>(hz), static_cast<int>(seconds), static_cast<size_t>(format),
                    argc == 5 ? argv[4] : nullptr);
    }
    TraceUninit();
    CoUninitialize();
    return rc;
}
