// The private parameter interfaces of the codec filters, in the method order their callers rely on.
#pragma once

#include <dshow.h>

namespace kivo::codecs {

// MPEG audio encoder: sample rate, layer, mode (0 stereo, 1 joint, 2 dual, 3 mono), bit rate.
struct IM1AEnc : IUnknown {
    STDMETHOD(setSampleRate)(int hz) = 0;
    STDMETHOD(getSampleRate)(int* hz) = 0;
    STDMETHOD(setLayer)(int layer) = 0;
    STDMETHOD(getLayer)(int* layer) = 0;
    STDMETHOD(setMode)(int mode) = 0;
    STDMETHOD(setBitRate)(int kbps) = 0;
    STDMETHOD(getMode)(int* mode) = 0;
    STDMETHOD(getBitRate)(int* kbps) = 0;
};
KIVO_INTERFACE_IID(IM1AEnc, "{A3D70AC1-9023-11D2-8D55-0080C84E9C68}")

// The whole audio setting as one block of eight ints.
struct M1AEncParams {
    int version;     // 2
    int mode;        // as IM1AEnc::setMode
    int kbps;        // 0: keep
    int sampleRate;  // Hz, 0: keep
    int reserved1;
    int reserved2;
    int layer;  // 1 here means "the default layer", II
    int reserved3;
};
static_assert(sizeof(M1AEncParams) == 32);

struct IM1AEnc2 : IUnknown {
    STDMETHOD(getParams)(M1AEncParams* params) = 0;
    STDMETHOD(setParams)(const M1AEncParams* params) = 0;
};
KIVO_INTERFACE_IID(IM1AEnc2, "{A3D70AC2-9023-11D2-8D55-0080C84E9C68}")

// Numbered options of the audio encoder.
enum M1AEncOption {
    // 1: output times follow the input samples' times (live capture); 0: counted from the samples.
    M1AOPT_FOLLOW_INPUT_TIMES = 4,
};
struct IM1AEnc3 : IUnknown {
    STDMETHOD(getOption)(int id, int* value) = 0;
    STDMETHOD(setOption)(int id, int value) = 0;
};
KIVO_INTERFACE_IID(IM1AEnc3, "{72CDD048-5CB6-4F65-A633-239A1D8EAAA6}")

// MPEG video encoder. Sizes of 0 mean "as the input"; the quality level runs 0 (fastest) to 7 (best).
struct IMPGVEnc : IUnknown {
    STDMETHOD(setMpegType)(int type) = 0;  // 1 MPEG-1, 2 MPEG-2
    STDMETHOD(getMpegType)(int* type) = 0;
    STDMETHOD(resetParams)() = 0;
    STDMETHOD(setOutputSize)(int width, int height) = 0;
    STDMETHOD(getOutputSize)(int* width, int* height) = 0;
    STDMETHOD(setGopStructure)(const char* pattern) = 0;  // "IBBPBBP…": I-frame period and B-frames
    STDMETHOD(getGopStructure)(char* pattern, int capacity) = 0;
    STDMETHOD(setBitRate)(int bitsPerSecond) = 0;
    STDMETHOD(getBitRate)(int* bitsPerSecond) = 0;
    STDMETHOD(setStreamConstraint)(int constraint) = 0;  // 0 none, 2 the VCD constrained stream
    STDMETHOD(getStreamConstraint)(int* constraint) = 0;
    STDMETHOD(setFrameRate)(float fps) = 0;
    STDMETHOD(getFrameRate)(float* fps) = 0;
    STDMETHOD(setAspectRatio)(int code) = 0;  // 1 square pixels, 2 4:3, 3 16:9
    STDMETHOD(getAspectRatio)(int* code) = 0;
    STDMETHOD(setSearchRange)(int pixels) = 0;
    STDMETHOD(getSearchRange)(int* pixels) = 0;
    STDMETHOD(setClosedGop)(int closed) = 0;
    STDMETHOD(getClosedGop)(int* closed) = 0;
    STDMETHOD(setTopFieldFirst)(int tff) = 0;
    STDMETHOD(getTopFieldFirst)(int* tff) = 0;
    STDMETHOD(setAlternateScan)(int on) = 0;
    STDMETHOD(getAlternateScan)(int* on) = 0;
    STDMETHOD(setIntraDcPrecision)(int extraBits) = 0;  // 0 = 8 bits … 3 = 11 bits
    STDMETHOD(getIntraDcPrecision)(int* extraBits) = 0;
    STDMETHOD(setInterlaceMode)(int interlaced) = 0;
    STDMETHOD(getInterlaceMode)(int* interlaced) = 0;
    STDMETHOD(setQualityLevel)(int level) = 0;
    STDMETHOD(getQualityLevel)(int* level) = 0;
    STDMETHOD(setVbvModel)(int model) = 0;  // 0 encoder default, 1 MPEG-1 buffer, 2 MPEG-2 buffer
    STDMETHOD(getVbvModel)(int* model) = 0;
    STDMETHOD(setIntraVlcFormat)(int on) = 0;
    STDMETHOD(getIntraVlcFormat)(int* on) = 0;
    STDMETHOD(setPulldown)(int on) = 0;  // 3:2 pulldown flags on 23.976 material
    STDMETHOD(getPulldown)(int* on) = 0;
    STDMETHOD(setVariableBitRate)(int peakBitsPerSecond, int minBitsPerSecond) = 0;  // (0, 0): constant
    STDMETHOD(getVariableBitRate)(int* peakBitsPerSecond, int* minBitsPerSecond) = 0;
};
KIVO_INTERFACE_IID(IMPGVEnc, "{0290BB80-3AA9-11D3-9772-00A0C95CA3CA}")

// Stream types of the multiplexer.
enum MpgMuxStreamType {
    MUX_MPEG1 = 1,  // MPEG-1 system stream
    MUX_MPEG2 = 2,  // MPEG-2 program stream in DVD packs
    MUX_VCD = 3,
    MUX_SVCD = 6,
};
struct IMpgMuxer : IUnknown {
    STDMETHOD(getStreamType)(int* type) = 0;
    STDMETHOD(getVideoBitRate)(int* bitsPerSecond) = 0;
    STDMETHOD(getAudioBitRate)(int* kbps) = 0;
    STDMETHOD(setPackSize)(int bytes) = 0;  // 0: the stream type's own
    STDMETHOD(getPackSize)(int* bytes) = 0;
    STDMETHOD(setStreamType)(int type) = 0;
    STDMETHOD(setVideoBitRate)(int bitsPerSecond) = 0;
    STDMETHOD(setAudioBitRate)(int kbps) = 0;
};
KIVO_INTERFACE_IID(IMpgMuxer, "{4D3DD460-6F79-11D3-B1AB-0080C84E9C15}")

// Video resampler: settings are staged and take effect at applySettings (or at the next start).
struct ICLResample : IUnknown {
    STDMETHOD(setOutputSize)(int width, int height) = 0;
    STDMETHOD(getOutputSize)(int* width, int* height) = 0;
    STDMETHOD(setCrop)(int left, int top, int right, int bottom) = 0;
    STDMETHOD(getCrop)(int* left, int* top, int* right, int* bottom) = 0;
    STDMETHOD(setKeepAspect)(int on) = 0;
    STDMETHOD(getKeepAspect)(int* on) = 0;
    STDMETHOD(setScaleQuality)(int level) = 0;  // 0 fast bilinear, 1 bicubic, 2 lanczos
    STDMETHOD(getScaleQuality)(int* level) = 0;
    STDMETHOD(setOutputFrameRate)(float fps) = 0;  // 0: as the input
    STDMETHOD(getOutputFrameRate)(float* fps) = 0;
    STDMETHOD(applySettings)() = 0;
};
KIVO_INTERFACE_IID(ICLResample, "{A8713937-596A-4BC7-B48B-067F00563878}")

// Deinterlacer of the first vendor: a bypass switch, an enhancement switch and the deinterlacer itself.
struct ICLVidFxBypassControl : IUnknown {
    STDMETHOD(getBypass)(int* on) = 0;
    STDMETHOD(setBypass)(int on) = 0;  // 1: pictures pass unchanged
};
KIVO_INTERFACE_IID(ICLVidFxBypassControl, "{626D1A9F-C487-4C66-AD9F-895F7B216731}")

struct ICLEagleVisionControl : IUnknown {
    STDMETHOD(getSharpen)(int* level) = 0;
    STDMETHOD(setSharpen)(int level) = 0;  // 0 off … 3 strong, on the luma plane
};
KIVO_INTERFACE_IID(ICLEagleVisionControl, "{762EB152-12A9-4811-96DE-9357C342BD02}")

// Deinterlacing methods.
enum DeinterlaceMode {
    DEINTERLACE_WEAVE = 0,     // fields left as they are
    DEINTERLACE_ADAPTIVE = 1,  // motion-adaptive line interpolation
    DEINTERLACE_BLEND = 2,     // the two fields averaged
};
struct ICLDeinterlaceControl : IUnknown {
    STDMETHOD(getMode)(int* mode) = 0;
    STDMETHOD(setMode)(int mode) = 0;
    STDMETHOD(getFieldOrder)(int* topFirst) = 0;
    STDMETHOD(setFieldOrder)(int topFirst) = 0;
    STDMETHOD(setEnabled)(int on) = 0;
    STDMETHOD(getEnabled)(int* on) = 0;
};
KIVO_INTERFACE_IID(ICLDeinterlaceControl, "{9A1CCAED-AFF4-41A6-A3C5-7BD3800E90CB}")

// The second deinterlacer's control; mode values as DeinterlaceMode (its default is off).
struct IDeinterlaceControl2 : IUnknown {
    STDMETHOD(getMode)(int* mode) = 0;
    STDMETHOD(getFieldOrder)(int* topFirst) = 0;
    STDMETHOD(setFieldOrder)(int topFirst) = 0;
    STDMETHOD(setMode)(int mode) = 0;
};
KIVO_INTERFACE_IID(IDeinterlaceControl2, "{463D645C-48F7-11D4-8464-0008C782A257}")

// Video decoder settings and the current picture.
struct IVideoSet : IUnknown {
    STDMETHOD(getVideoSize)(int* width, int* height) = 0;
    STDMETHOD(getFrameRate)(float* fps) = 0;
    STDMETHOD(getAspectRatio)(int* code) = 0;
    STDMETHOD(setDeinterlace)(int on) = 0;
    STDMETHOD(getDeinterlace)(int* on) = 0;
    STDMETHOD(setSkipBFrames)(int on) = 0;
    STDMETHOD(getSkipBFrames)(int* on) = 0;
    STDMETHOD(setErrorConcealment)(int on) = 0;
    STDMETHOD(getErrorConcealment)(int* on) = 0;
    STDMETHOD(setThreadCount)(int count) = 0;
    STDMETHOD(getThreadCount)(int* count) = 0;
    STDMETHOD(getFramesDecoded)(int* count) = 0;
    STDMETHOD(getFramesDropped)(int* count) = 0;
    // The last decoded picture as a bottom-up 24-bit DIB (BITMAPINFOHEADER then rows). With a null
    // buffer *size becomes the size needed; with a buffer *size is its capacity on the way in.
    STDMETHOD(getCurrentImage)(LONG* size, BYTE* buffer) = 0;
};
KIVO_INTERFACE_IID(IVideoSet, "{509C4001-13C5-11D5-8F2A-0080C84E9C39}")

// Plays a capture device's sound through the default sound card while active.
struct IAudioForwarder : IUnknown {
    STDMETHOD(setSourceName)(const WCHAR* friendlyName) = 0;
    STDMETHOD(getSourceName)(WCHAR* name, int capacity) = 0;
    STDMETHOD(setVolume)(int percent) = 0;
    STDMETHOD(getVolume)(int* percent) = 0;
    STDMETHOD(setActive)(int on) = 0;
    STDMETHOD(getActive)(int* on) = 0;
};
KIVO_INTERFACE_IID(IAudioForwarder, "{AA63F0E8-BB2C-47DF-A7DA-2511C7C812A0}")

}  // namespace kivo::codecs
