// TV sound mode choice by the channel's MTS preference.
#include "DsTvAudio.h"

namespace {

// Chooses one TV audio mode from the channel's preference bits and the modes the filter offers,
// then sets it. setTvAudioMode reads the offered modes and chooseMode walks the rule table.
struct ModeRule {
    int mtsBits;
    long first, second, neither;
};
// First rule that applies wins.
constexpr ModeRule kRules[] = {
    {MTS_PREFER_STEREO, AMTVAUDIO_MODE_STEREO, AMTVAUDIO_MODE_LANG_A,
     AMTVAUDIO_MODE_STEREO | AMTVAUDIO_MODE_LANG_A},
    {MTS_PREFER_LANG_B, AMTVAUDIO_MODE_LANG_B, AMTVAUDIO_MODE_STEREO,
     AMTVAUDIO_MODE_LANG_B | AMTVAUDIO_MODE_STEREO},
    {MTS_PREFER_LANG_C, AMTVAUDIO_MODE_LANG_C, AMTVAUDIO_MODE_MONO,
     AMTVAUDIO_MODE_LANG_C | AMTVAUDIO_MODE_MONO},
};

}  // namespace

long DsTvAudio::chooseMode(int mtsFlags, long available) {
    for (const ModeRule& r : kRules) {
        if (!(mtsFlags & r.mtsBits)) continue;
        if (available & r.first) return r.first;
        if (available & r.second) return r.second;
        // With neither mode on offer both bits are returned: a stereo preference on a mono-only
        // filter gives stereo and language A together.
        return r.neither;
    }
    return 0;
}

void DsTvAudio::setTvAudioMode(short mtsFlags) {
    if (!tvAudio_) return;
    kivo::com::ComPtr<IAMTVAudio> audio;
    tvAudio_->QueryInterface(IID_IAMTVAudio, reinterpret_cast<void**>(audio.getAddressOf()));
    if (!audio) return;
    LONG available = 0;
    // A failed read counts as no modes offered.
    if (FAILED(audio->GetAvailableTVAudioModes(&available))) available = 0;
    // The cast through unsigned short stops sign extension: -32768 becomes 0x8000, with no higher
    // bits set.
    audio->put_TVAudioMode(chooseMode(static_cast<unsigned short>(mtsFlags), available));
}
