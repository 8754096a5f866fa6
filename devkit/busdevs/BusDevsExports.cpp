// The exports of busdevs: the one process-wide device bag and the probe of a board's chips.
#include "BusDevs.h"
#include "I2cDeviceBag.h"
#include "win/debug.h"
#include "win/module.h"

namespace {

busdevs::I2cDeviceBag* g_bag = nullptr;

constexpr int kGrAddress = 18;
constexpr int k3DAddress = 92;

// Present when the chip answers with anything but 255 (the value is preset before the read).
int chipPresent(I2C_Interface* i2c, int address, int preset) {
    int value = preset;
    return i2c->readByte(address, 0, &value) && value != 255 ? 1 : 0;
}

}  // namespace

KIVO_EXPORT void busDevs_createI2cDeviceBag(I2C_Interface* i2c) {
    // A previous bag is not deleted: callers close first.
    if (i2c) g_bag = new busdevs::I2cDeviceBag(i2c);
}
KIVO_EXPORT_ALIAS(busDevs_createI2cDeviceBag)

KIVO_EXPORT void busDevs_closeI2cDeviceBag() {
    delete g_bag;
    g_bag = nullptr;
}
KIVO_EXPORT_ALIAS(busDevs_closeI2cDeviceBag)

KIVO_EXPORT IVideoInterface* busDevs_getVideoDevice() {
    return g_bag ? g_bag->videoDecoder() : nullptr;
}
KIVO_EXPORT_ALIAS(busDevs_getVideoDevice)

KIVO_EXPORT IMtsInterface* busDevs_getMtsDevice() {
    return g_bag ? g_bag->mtsDevice() : nullptr;
}
KIVO_EXPORT_ALIAS(busDevs_getMtsDevice)

KIVO_EXPORT IAudioInterface* busDevs_getAudioDevice() {
    return g_bag ? g_bag->audioDevice() : nullptr;
}
KIVO_EXPORT_ALIAS(busDevs_getAudioDevice)

KIVO_EXPORT IVideoEncoderChip* busDevs_getVideoEncoder() {
    return g_bag ? g_bag->videoEncoder() : nullptr;
}
KIVO_EXPORT_ALIAS(busDevs_getVideoEncoder)

KIVO_EXPORT IKAudioCodec* busDevs_getAudioCodec() {
    return g_bag ? g_bag->audioCodec() : nullptr;
}
KIVO_EXPORT_ALIAS(busDevs_getAudioCodec)

KIVO_EXPORT int busDevs_getVideoDecoderType() {
    return g_bag ? g_bag->detectVideoDecoderType() : 0;
}
KIVO_EXPORT_ALIAS(busDevs_getVideoDecoderType)

KIVO_EXPORT IDeviceI2cBag* busDevs_getI2cDeviceBag() {
    return g_bag;
}
KIVO_EXPORT_ALIAS(busDevs_getI2cDeviceBag)

// Exported with the leading underscore only.
KIVO_EXPORT void _busDevs_getHardwareIC(I2C_Interface* i2c, int* decoderType, int* grPresent,
                                        int* threeDPresent) {
    if (!i2c) return;
    busdevs::I2cDeviceBag probe(i2c);
    const int decoder = probe.detectVideoDecoderType();
    if (decoderType) *decoderType = decoder;
    if (grPresent) *grPresent = chipPresent(i2c, kGrAddress, 55);
    // The TVP5150 answers at the 3D chip's address: on such a board there is no 3D chip, and its
    // tables must never be written into the decoder.
    if (threeDPresent) *threeDPresent = decoder == DECODER_TVP5150 ? 0 : chipPresent(i2c, k3DAddress, 0);
}

KIVO_EXPORT BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_DETACH) OutputDebugStringA("i2cDeviceExport");
    return TRUE;
}
