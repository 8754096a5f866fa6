// Crossbar pin scan and input routing over IAMCrossbar.
#include "CCrossbar.h"

using kivo::com::ComPtr;

namespace {

// The result of QueryInterface is not looked at: a null filter or one without the interface gives
// an empty pointer, which the callers test.
ComPtr<IAMCrossbar> crossbarOf(IBaseFilter* filter) {
    ComPtr<IAMCrossbar> xbar;
    if (filter) filter->QueryInterface(IID_IAMCrossbar, reinterpret_cast<void**>(xbar.getAddressOf()));
    return xbar;
}

// Audio connector types start here.
constexpr LONG kFirstAudioType = PhysConn_Audio_Tuner;

}  // namespace

// The outputs must be found first, because both input scans ask CanRoute with the decoder output
// indices that findOutputPins stores.
CCrossbar::CCrossbar(IBaseFilter* xBarFilter) : m_xBarFilter(xBarFilter) {
    findOutputPins();
    findVideoInputs();
    findAudioInputs();
}

// Remembers the indices of the video and audio decoder outputs. If two outputs have the same type,
// the later one wins; a failing pin query ends the scan and keeps what was found so far.
void CCrossbar::findOutputPins() {
    ComPtr<IAMCrossbar> xbar = crossbarOf(m_xBarFilter);
    if (!xbar) return;
    LONG outputs = 0, inputs = 0;
    if (FAILED(xbar->get_PinCounts(&outputs, &inputs))) return;
    for (LONG i = 0; i < outputs; ++i) {
        LONG related = 0, type = 0;
        if (FAILED(xbar->get_CrossbarPinInfo(FALSE, i, &related, &type))) return;
        if (type == PhysConn_Video_VideoDecoder)
            m_videoDecoderOut = i;
        else if (type == PhysConn_Audio_AudioDecoder)
            m_audioDecoderOut = i;
    }
}

void CCrossbar::findVideoInputs() {
    ComPtr<IAMCrossbar> xbar = crossbarOf(m_xBarFilter);
    if (!xbar) return;
    LONG outputs = 0, inputs = 0;
    if (FAILED(xbar->get_PinCounts(&outputs, &inputs))) return;
    for (LONG i = 0; i < inputs; ++i) {
        LONG related = 0, type = 0;
        if (FAILED(xbar->get_CrossbarPinInfo(TRUE, i, &related, &type))) return;
        // Physical connector types number video from 1 and audio from 4096, so one comparison
        // separates them: composite video, type 2, passes and the audio tuner, type 4096, is
        // skipped. CanRoute answers S_FALSE for an impossible route, which SUCCEEDED would accept,
        // hence the comparison with S_OK.
        if (type >= kFirstAudioType || xbar->CanRoute(m_videoDecoderOut, i) != S_OK) continue;
        if (type == PhysConn_Video_Tuner)
            m_videoTunerIn = i;
        else if (type == PhysConn_Video_Composite)
            m_videoCompositeIn = i;
        else if (type == PhysConn_Video_SVideo)
            m_videoSVideoIn = i;
    }
}

// The counterpart of findVideoInputs for the audio decoder output. A line input at index 4, for
// example, sets both the composite and the S-Video audio index to 4, so either choice in route
// leads to the same sound input.
void CCrossbar::findAudioInputs() {
    ComPtr<IAMCrossbar> xbar = crossbarOf(m_xBarFilter);
    if (!xbar) return;
    LONG outputs = 0, inputs = 0;
    if (FAILED(xbar->get_PinCounts(&outputs, &inputs))) return;
    for (LONG i = 0; i < inputs; ++i) {
        LONG related = 0, type = 0;
        if (FAILED(xbar->get_CrossbarPinInfo(TRUE, i, &related, &type))) return;
        if (type < kFirstAudioType || xbar->CanRoute(m_audioDecoderOut, i) != S_OK) continue;
        if (type == PhysConn_Audio_Tuner) {
            m_audioTunerIn = i;
        } else if (type == PhysConn_Audio_Line) {
            // Composite and S-Video share the line input.
            m_audioCompositeIn = i;
            m_audioSVideoIn = i;
        }
    }
}

// Looks up the video and audio input of the chosen source and routes both decoder outputs to them.
// An unknown input value returns false before anything is switched.
bool CCrossbar::route(int input) {
    if (!m_xBarFilter) return false;
    ComPtr<IAMCrossbar> xbar = crossbarOf(m_xBarFilter);
    if (!xbar) return false;
    int video = -1, audio = -1;
    switch (input) {
        case CROSSBAR_INPUT_TUNER:
            video = m_videoTunerIn;
            audio = m_audioTunerIn;
            break;
        case CROSSBAR_INPUT_COMPOSITE:
            video = m_videoCompositeIn;
            audio = m_audioCompositeIn;
            break;
        case CROSSBAR_INPUT_SVIDEO:
            video = m_videoSVideoIn;
            audio = m_audioSVideoIn;
            break;
        default:
            return false;
    }
    // A refused switch (or an input the board lacks, index -1) is reported, not taken as done.
    bool routed = true;
    // An output stored as -1 is passed over and does not count as a refusal. Audio is tried even
    // when video was refused, and m_currentInput changes only if neither call failed.
    if (m_videoDecoderOut != -1 && FAILED(xbar->Route(m_videoDecoderOut, video))) routed = false;
    if (m_audioDecoderOut != -1 && FAILED(xbar->Route(m_audioDecoderOut, audio))) routed = false;
    if (routed) m_currentInput = input;
    return routed;
}
