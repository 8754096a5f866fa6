// Fixtures of the graph builder tests: the real configuration store in the test's registry, a device
// that hands out test front-end filters, files made by ffmpeg, and renderers that count what arrives.
#pragma once

#include <dshow.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "DvbtList.h"
#include "IGlobalStatus.h"
#include "IHwControlBase.h"
#include "IKivoProp.h"
#include "IStreamFilterList.h"
#include "ToolTestFilters.h"
#include "TunerCom.h"
#include "dshow/base/renderer.h"

namespace graphtest {

using kivo::com::ComPtr;

// A device-control object for the builders: the front-end filters a test gives it, a presence flag and
// one DVB-T service record; every other operation does nothing.
class TestDevice final : public IHwControlBase {
  public:
    ComPtr<IBaseFilter> capture, audioCapture, tuner, videoInput, crossbar, tvAudio;
    bool present = true;
    bool hasService = false;
    DVBT_PID_Data service{};
    int serviceAskedFor = -99;

    void scanChannelByTuner(int, intptr_t*) override {}
    void scanChannelByDecoder(int, intptr_t*) override {}
    void setBrightness(int) override {}
    void setSaturation(int) override {}
    void setContrast(int) override {}
    void setSharpness(int) override {}
    void setAdjustColor(int) override {}
    void setHue(int) override {}
    void setAudioMute(int) override {}
    void setGammaCorrection(int) override {}
    void setTvAudioMode(int) override {}
    bool applyVideoFormat(int, int) override { return true; }
    bool applyTvOutFormat() override { return true; }
    bool redetectDevice() override { return present; }
    bool checkDeviceStatus(int*) override { return present; }
    void applyVideoSyncMode(int) override {}
    bool getIrCode(int*, int*) override { return false; }
    bool onGraphStop() override { return true; }
    int eepromCommand(EepromRequest*) override { return 0; }
    int getBoardSensor(int) override { return 0; }
    void setFineTune(int) override {}
    void setNoiseReduction(int) override {}
    IBaseFilter* getCaptureFilter() override { return capture.get(); }
    IBaseFilter* getAudioCaptureFilter() override { return audioCapture.get(); }
    IBaseFilter* getTunerFilter() override { return tuner.get(); }
    IBaseFilter* getVideoInputFilter() override { return videoInput.get(); }
    IBaseFilter* getCrossbarFilter() override { return crossbar.get(); }
    IBaseFilter* getTvAudioFilter() override { return tvAudio.get(); }
    const char* getDriverVersion() override { return ""; }
    const char* getFirmwareVersion() override { return ""; }
    void resetMtsAfterTune() override {}
    void refreshTvAudio() override {}
    void afterGraphStop() override {}
    void initTuner(IGraphBuilder*, IGraphBuilder*) override {}
    void resetMts() override {}
    void setVideoSignalType(int) override {}
    int setGrEnable(int) override { return 0; }
    int set3DEnable(int) override { return 0; }
    bool setEncoderFormat(int) override { return true; }
    int pollHardwareButton(int) override { return 0; }
    void refreshVideoDecoder() override {}
    int selectVideoSource(int) override { return 0; }
    void setTvChannel(int) override {}
    int detectVideoSignal(int, int*, int*, int*) override { return 0; }
    bool checkVideoLock() override { return true; }
    void applyVideoSettings() override {}
    void reapplyVideoSettings() override {}
    void setSourceSwitching(int) override {}
    void startMtsReset() override {}
    void completeMtsReset() override {}
    int applyGrSetting() override { return 0; }
    int apply3DSetting() override { return 0; }
    DVBT_PID_Data* getDvbtChannelInfo(int channel) override {
        serviceAskedFor = channel;
        return hasService ? &service : nullptr;
    }
    IBaseFilter* getNetworkProvider() override { return nullptr; }
    IBaseFilter* getBdaTunerFilter() override { return nullptr; }
    IBaseFilter* getTsCaptureFilter() override { return nullptr; }
    IBaseFilter* getTifFilter() override { return nullptr; }
    IBaseFilter* getSectionsFilter() override { return nullptr; }
    void tuneDvbtChannel(IGraphBuilder*, int) override {}
};

// Registers the COM server module of the programs' folder (lib<module>.so).
void registerServer(const char* module);

// Sound that reaches the default sound renderer: bytes and end of stream.
struct AudioArrival {
    std::atomic<long long> bytes{0};
    std::atomic<long long> loudBytes{0};  // of samples holding sound (a non-zero byte), not silence
};
AudioArrival& audioArrival();

// Pictures that reach the video renderer: how many, and the last one as 32-bit BGRX rows.
struct VideoArrival {
    std::mutex lock;
    int frames = 0;
    long width = 0, height = 0;
    std::vector<uint8_t> last;
};
VideoArrival& videoArrival();
// Pictures the graph's video renderers dropped for coming late (each still reached its renderer).
int picturesDropped(IGraphBuilder* g);

// The machine of one test: the store for a hardware id, the time-shift filters registered, the codec
// library's filters, counting renderers, two empty graphs.
class GraphkitFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    virtual int hardwareId() const { return 800; }

    // Runs the main graph until it reports completion or an error; the event code (0 when none came).
    LONG runToEnd(LONG timeoutMs = 60000);
    // After the decoder search for the record format, the node of the first splitter of the kind
    // (-1: any) with its default decoders chosen.
    ISplitterFilterNode* searchedNode(int format, int splitterKind = -1);
    // Names of the filters of a graph.
    std::vector<std::string> filterNames(IGraphBuilder* g);
    bool hasFilter(IGraphBuilder* g, const char* name);
    void setPlayFile(const std::string& file);

    IKivoProp* prop = nullptr;
    IGlobalStatus* status = nullptr;
    std::string folder;
    ComPtr<IGraphBuilder> graph, sinkGraph;
    std::unique_ptr<IStreamFilterList> list;
};

// Test media made by ffmpeg in the folder; empty text when ffmpeg failed.
enum class Media { Mpeg1System, Mpeg2Program, DvdFile, Mpeg2VideoOnly };
std::string makeMedia(Media kind, const std::string& folder, double seconds = 2.0);
// Decoded video frames of the file as ffprobe counts them.
int probeFrameCount(const std::string& file);
// ffmpeg's decode of the file's last picture as BGRX rows.
std::vector<uint8_t> referenceLastFrame(const std::string& file, long width, long height);
// PSNR over the colour channels of two BGRX pictures.
double psnrBgrx(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

}  // namespace graphtest
