// Switching an analog board's crossbar between its tuner, composite and S-Video inputs.
#pragma once

#include <dshow.h>

// Inputs of CCrossbar::route.
inline constexpr int CROSSBAR_INPUT_TUNER = 1;
inline constexpr int CROSSBAR_INPUT_COMPOSITE = 2;
inline constexpr int CROSSBAR_INPUT_SVIDEO = 3;

// Learns the pin indices once, at construction; the owner keeps the filter alive meanwhile.
class CCrossbar {
  public:
    explicit CCrossbar(IBaseFilter* xBarFilter);
    ~CCrossbar() = default;
    CCrossbar(const CCrossbar&) = delete;
    CCrossbar& operator=(const CCrossbar&) = delete;

    // Routes the input's video and audio; false when the board refused either switch.
    bool route(int input);

    int videoDecoderOut() const { return m_videoDecoderOut; }
    int videoTunerIn() const { return m_videoTunerIn; }
    int videoCompositeIn() const { return m_videoCompositeIn; }
    int videoSVideoIn() const { return m_videoSVideoIn; }
    int audioDecoderOut() const { return m_audioDecoderOut; }
    int audioTunerIn() const { return m_audioTunerIn; }
    int audioCompositeIn() const { return m_audioCompositeIn; }
    int audioSVideoIn() const { return m_audioSVideoIn; }
    int currentInput() const { return m_currentInput; }

  private:
    void findOutputPins();
    void findVideoInputs();
    void findAudioInputs();

    IBaseFilter* m_xBarFilter;
    int m_videoDecoderOut = -1;
    int m_videoTunerIn = -1;
    int m_videoCompositeIn = -1;
    int m_videoSVideoIn = -1;
    int m_audioDecoderOut = -1;
    int m_audioTunerIn = -1;
    int m_audioCompositeIn = -1;
    int m_audioSVideoIn = -1;
    int m_currentInput = -1;
};
