// The iTVC12 encoder model shared by the USB box and the PCI card.
#include "usbbox/Itvc12Encoder.h"

#include "boards/i2c/ChipMap.h"
#include "boards/i2c/Surroundings.h"
#include "boards/i2c/Tuners.h"

namespace kivo::boards::itvc12 {

EncoderSettings encoderSettings(const EncoderCodes& c) {
    EncoderSettings e;
    const bool mpeg1 = c.mpegVersion == 1;
    const bool pal = (c.tvFormat & 0xFF) == 1;
    e.mpegVersion = mpeg1 ? 1 : 2;
    static const int kWidths[] = {720, 480, 352, 640};
    e.width = kWidths[c.resolution & 3];
    if (mpeg1 && e.width == 640) e.width = 320;
    e.height = pal ? 576 : 480;
    if (mpeg1) e.height /= 2;
    e.fpsNum = pal ? 25 : 30000;
    e.fpsDen = pal ? 1 : 1001;
    e.gopN = pal ? 12 : 15;
    const uint32_t rate = c.bitRate & 0xFFFF;
    e.bitRate = static_cast<int>((rate ? rate : 1600) * 2500);
    if (c.bitRateMode == 1) e.peakBitRate = static_cast<int>(int64_t(e.bitRate) * kVariablePeakPercent / 100);
    static const int kAudioRates[] = {44100, 48000, 32000};
    e.audioRate = kAudioRates[c.samplingRate < 3 ? c.samplingRate : 0];
    static const int kLayer2Kbps[] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
    const uint32_t dr = c.audioDataRate;
    e.audioBitRate = 1000 * kLayer2Kbps[dr >= 1 && dr <= 14 ? dr : 10];
    e.audioChannels = (c.outputMode & 0xFF) == 3 ? 1 : 2;
    return e;
}

Reception reception(Board& board, uint32_t inputType) {
    Reception r;
    if (!board.present()) return r;
    auto bus = i2c::boardBus(board);
    if (!bus) return r;
    const uint32_t input = inputType & 0xFF;
    if (input == 2) {
        std::shared_ptr<const Air> air = Air::current();
        i2c::TunerOutput out = i2c::tunerOutput(*bus);
        if (air && out.locked && !out.fm) return receptionAt(*air, out.hz);
        return r;
    }
    const Programme* p = bus->world().line(input == 1 ? i2c::LineInput::Composite : i2c::LineInput::SVideo);
    if (p) r.programme = *p;
    return r;
}

}  // namespace kivo::boards::itvc12
