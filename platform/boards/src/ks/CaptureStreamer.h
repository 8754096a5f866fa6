// Runs a board's hardware encoder while its capture filter runs, and hands each product to the pin
// that carries it (encoded stream, video elementary stream, raw pictures, PCM).
#pragma once

#include <vector>

#include "boards/Encoding.h"
#include "ks/StreamPin.h"

namespace kivo::boards::ks {

struct CapturePins {
    StreamPin* stream = nullptr;
    StreamPin* video = nullptr;
    std::vector<StreamPin*> frames;  // raw video pins (each at its connection's size and subtype)
    StreamPin* audio = nullptr;
};

class CaptureStreamer {
  public:
    explicit CaptureStreamer(KsFilter* filter) : filter_(filter) {}
    CaptureStreamer(const CaptureStreamer&) = delete;
    CaptureStreamer& operator=(const CaptureStreamer&) = delete;
    void setPins(CapturePins pins) { pins_ = std::move(pins); }
    // What is received (default: the filter's board's selected input).
    void setSource(ReceptionSource source) { source_ = std::move(source); }
    ~CaptureStreamer() { stop(); }
    // Starts with the board's settings (read now, as the driver does at stream start).
    HRESULT start(EncoderSettings settings);
    void stop() { encoder_.stop(); }
    bool streaming() const { return encoder_.running(); }
    const EncoderSettings& settings() const { return settings_; }

  private:
    void deliverFrame(StreamPin* pin, const Picture& p, int64_t start);

    KsFilter* filter_;
    CapturePins pins_;
    EncoderSettings settings_;
    ReceptionSource source_;
    HardwareEncoder encoder_;
    std::vector<std::vector<uint8_t>> frameBuffers_;
};

// A board filter that streams while it is active: the streamer starts with the settings the filter
// gives at its first run and stops when the filter stops. A pause keeps it going, as the hardware goes
// on encoding (a pause from stopped starts nothing), and a run while it streams does not restart it.
class CaptureFilter : public KsFilter {
  public:
    CaptureFilter(const CLSID& clsid, std::shared_ptr<Board> board, std::wstring name)
        : KsFilter(clsid, std::move(board), std::move(name)), streamer_(this) {}

  protected:
    ~CaptureFilter() override { streamer_.stop(); }
    // The encoder settings at stream start.
    virtual EncoderSettings streamSettings() = 0;
    HRESULT onRun(REFERENCE_TIME) override {
        return streamer_.streaming() ? S_OK : streamer_.start(streamSettings());
    }
    HRESULT onStop() override {
        streamer_.stop();
        return S_OK;
    }
    // Pulled out while streaming, the driver fails the reads in flight: the pins abort with the error
    // before the graph hears the device-lost notice.
    void onDeviceLost() override {
        if (streamer_.streaming()) notifyEvent(EC_ERRORABORT, kDeviceGone, 0);
    }
    CaptureStreamer streamer_;
};

// The PCM rate and channels of a format into the settings (other formats leave them).
void takeAudioFormat(const AM_MEDIA_TYPE& format, EncoderSettings& settings);
// The picture size and rate (25 Hz for 40 ms frames, else 30000/1001) of a raw video format into the
// settings (other formats leave them).
void takeVideoFormat(const AM_MEDIA_TYPE& format, EncoderSettings& settings);

}  // namespace kivo::boards::ks
