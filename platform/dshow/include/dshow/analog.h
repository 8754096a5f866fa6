// Interfaces of capture devices: crossbar, TV tuner, TV audio, analog video decoder, video proc amp,
// stream configuration, audio input mixer, compression and property sets (declared here; the simulated
// boards implement them).
#pragma once

#include "dshow/interfaces.h"

// Values are ordinals, not bits: 3 is S-Video, not tuner plus composite. Video connectors lie
// below 0x1000 and audio ones start there, so one comparison tells them apart.
typedef enum tagPhysicalConnectorType {
    PhysConn_Video_Tuner = 1,
    PhysConn_Video_Composite = 2,
    PhysConn_Video_SVideo = 3,
    PhysConn_Video_RGB = 4,
    PhysConn_Video_YRYBY = 5,
    PhysConn_Video_SerialDigital = 6,
    PhysConn_Video_ParallelDigital = 7,
    PhysConn_Video_SCSI = 8,
    PhysConn_Video_AUX = 9,
    PhysConn_Video_1394 = 10,
    PhysConn_Video_USB = 11,
    PhysConn_Video_VideoDecoder = 12,
    PhysConn_Video_VideoEncoder = 13,
    PhysConn_Video_SCART = 14,
    PhysConn_Video_Black = 15,
    PhysConn_Audio_Tuner = 0x1000,
    PhysConn_Audio_Line = 0x1001,
    PhysConn_Audio_Mic = 0x1002,
    PhysConn_Audio_AESDigital = 0x1003,
    PhysConn_Audio_SPDIFDigital = 0x1004,
    PhysConn_Audio_SCSI = 0x1005,
    PhysConn_Audio_AUX = 0x1006,
    PhysConn_Audio_1394 = 0x1007,
    PhysConn_Audio_USB = 0x1008,
    PhysConn_Audio_AudioDecoder = 0x1009,
} PhysicalConnectorType;

// Each standard is a single bit, so a LONG can carry a set: NTSC_M with PAL_B is 0x11. A field for
// the current format holds one of them.
typedef enum tagAnalogVideoStandard {
    AnalogVideo_None = 0x00000000,
    AnalogVideo_NTSC_M = 0x00000001,
    AnalogVideo_NTSC_M_J = 0x00000002,
    AnalogVideo_NTSC_433 = 0x00000004,
    AnalogVideo_PAL_B = 0x00000010,
    AnalogVideo_PAL_D = 0x00000020,
    AnalogVideo_PAL_G = 0x00000040,
    AnalogVideo_PAL_H = 0x00000080,
    AnalogVideo_PAL_I = 0x00000100,
    AnalogVideo_PAL_M = 0x00000200,
    AnalogVideo_PAL_N = 0x00000400,
    AnalogVideo_PAL_60 = 0x00000800,
    AnalogVideo_SECAM_B = 0x00001000,
    AnalogVideo_SECAM_D = 0x00002000,
    AnalogVideo_SECAM_G = 0x00004000,
    AnalogVideo_SECAM_H = 0x00008000,
    AnalogVideo_SECAM_K = 0x00010000,
    AnalogVideo_SECAM_K1 = 0x00020000,
    AnalogVideo_SECAM_L = 0x00040000,
    AnalogVideo_SECAM_L1 = 0x00080000,
    AnalogVideo_PAL_N_COMBO = 0x00100000,
} AnalogVideoStandard;
#define AnalogVideo_NTSC_Mask 0x00000007
// PAL is not contiguous: bits 0x10 to 0x800 give 0xFF0, and PAL_N_COMBO, placed above the SECAM
// bits, adds 0x100000. A new standard must be added to its family's mask too.
#define AnalogVideo_PAL_Mask 0x00100FF0
#define AnalogVideo_SECAM_Mask 0x000FF000

typedef enum tagTunerInputType { TunerInputCable = 0, TunerInputAntenna = 1 } TunerInputType;
// Modes other than the default are bits, so TV with FM radio is 0x3. The default is 0 and cannot
// be found by a bit test.
typedef enum tagAMTunerModeType {
    AMTUNER_MODE_DEFAULT = 0,
    AMTUNER_MODE_TV = 0x1,
    AMTUNER_MODE_FM_RADIO = 0x2,
    AMTUNER_MODE_AM_RADIO = 0x4,
    AMTUNER_MODE_DSS = 0x8,
} AMTunerModeType;
// The special values are negative, which leaves 0 and up for real subchannel numbers in
// put_Channel.
typedef enum tagAMTunerSubChannel {
    AMTUNER_SUBCHAN_NO_TUNE = -2,
    AMTUNER_SUBCHAN_DEFAULT = -1
} AMTunerSubChannel;
// "Cannot measure" is -1 and "no signal" is 0, so a plain non-zero test would take a tuner without
// measurement for one with a signal.
typedef enum tagAMTunerSignalStrength {
    AMTUNER_HASNOSIGNALSTRENGTH = -1,
    AMTUNER_NOSIGNAL = 0,
    AMTUNER_SIGNALPRESENT = 1,
} AMTunerSignalStrength;
typedef enum tagAMTunerEventType { AMTUNER_EVENT_CHANGED = 0x1 } AMTunerEventType;
// Sound format and language use separate hex digits and can be combined: stereo with language A is
// 0x12.
typedef enum tagTVAudioMode {
    AMTVAUDIO_MODE_MONO = 0x0001,
    AMTVAUDIO_MODE_STEREO = 0x0002,
    AMTVAUDIO_MODE_LANG_A = 0x0010,
    AMTVAUDIO_MODE_LANG_B = 0x0020,
    AMTVAUDIO_MODE_LANG_C = 0x0040,
} TVAudioMode;

// Ordinals that select one property per call; they cannot be ORed together.
typedef enum tagVideoProcAmpProperty {
    VideoProcAmp_Brightness = 0,
    VideoProcAmp_Contrast = 1,
    VideoProcAmp_Hue = 2,
    VideoProcAmp_Saturation = 3,
    VideoProcAmp_Sharpness = 4,
    VideoProcAmp_Gamma = 5,
    VideoProcAmp_ColorEnable = 6,
    VideoProcAmp_WhiteBalance = 7,
    VideoProcAmp_BacklightCompensation = 8,
    VideoProcAmp_Gain = 9,
} VideoProcAmpProperty;
// Bits, so that GetRange can report both ways of control as 0x3, while Get and Set use one to tell
// how the property is driven.
typedef enum tagVideoProcAmpFlags {
    VideoProcAmp_Flags_Auto = 0x1,
    VideoProcAmp_Flags_Manual = 0x2
} VideoProcAmpFlags;

// Implemented by the client and called by the device. The event type is the sole argument, so the
// receiver must query the device for what changed.
struct IAMTunerNotification : IUnknown {
    STDMETHOD(OnEvent)(AMTunerEventType Event) = 0;
};
KIVO_DS_IID(IAMTunerNotification, "{211A8760-03AC-11D1-8D13-00AA00BD8339}")

struct IAMCrossbar : IUnknown {
    // The output count comes first, as in the other routing calls. Valid indices run from 0 to
    // count - 1 on each side.
    STDMETHOD(get_PinCounts)(LONG* OutputPinCount, LONG* InputPinCount) = 0;
    // The answer is the HRESULT itself. S_FALSE means no route and still passes SUCCEEDED, so
    // compare with S_OK.
    STDMETHOD(CanRoute)(LONG OutputPinIndex, LONG InputPinIndex) = 0;
    STDMETHOD(Route)(LONG OutputPinIndex, LONG InputPinIndex) = 0;
    // Routing is looked up from the output: an output has one input at a time, while one input may
    // feed several outputs.
    STDMETHOD(get_IsRoutedTo)(LONG OutputPinIndex, LONG* InputPinIndex) = 0;
    // Inputs and outputs are numbered separately, so index 0 means two different pins and
    // IsInputPin picks one. PinIndexRelated is on the same side as PinIndex, such as the audio pin
    // that goes with a video pin. PhysicalType receives a PhysicalConnectorType value.
    STDMETHOD(get_CrossbarPinInfo)
    (BOOL IsInputPin, LONG PinIndex, LONG* PinIndexRelated, LONG* PhysicalType) = 0;
};
KIVO_DS_IID(IAMCrossbar, "{C6E13380-30AC-11D0-A18C-00A0C9118956}")

struct IAMTuner : IUnknown {
    STDMETHOD(put_Channel)(LONG lChannel, LONG lVideoSubChannel, LONG lAudioSubChannel) = 0;
    STDMETHOD(get_Channel)(LONG* plChannel, LONG* plVideoSubChannel, LONG* plAudioSubChannel) = 0;
    STDMETHOD(ChannelMinMax)(LONG* lChannelMin, LONG* lChannelMax) = 0;
    STDMETHOD(put_CountryCode)(LONG lCountryCode) = 0;
    STDMETHOD(get_CountryCode)(LONG* plCountryCode) = 0;
    STDMETHOD(put_TuningSpace)(LONG lTuningSpace) = 0;
    STDMETHOD(get_TuningSpace)(LONG* plTuningSpace) = 0;
    STDMETHOD(Logon)(HANDLE hCurrentUser) = 0;
    STDMETHOD(Logout)() = 0;
    // Receives an AMTunerSignalStrength value, not a graded level.
    STDMETHOD(SignalPresent)(LONG* plSignalStrength) = 0;
    STDMETHOD(put_Mode)(AMTunerModeType lMode) = 0;
    STDMETHOD(get_Mode)(AMTunerModeType* plMode) = 0;
    // A LONG rather than the enum, because the result is an OR of AMTunerModeType bits and may
    // equal no single enumerator.
    STDMETHOD(GetAvailableModes)(LONG* plModes) = 0;
    // lEvents is a mask of AMTunerEventType bits. Unregistering takes the same pointer, which
    // identifies the registration.
    STDMETHOD(RegisterNotificationCallBack)(IAMTunerNotification* pNotify, LONG lEvents) = 0;
    STDMETHOD(UnRegisterNotificationCallBack)(IAMTunerNotification* pNotify) = 0;
};
KIVO_DS_IID(IAMTuner, "{211A8761-03AC-11D1-8D13-00AA00BD8339}")

struct IAMTVTuner : IAMTuner {
    // These slots follow three from IUnknown and fifteen from IAMTuner, so this one has index 18
    // counting from 0. Adding or reordering methods in either interface breaks callers already
    // built against it.
    STDMETHOD(get_AvailableTVFormats)(LONG* lAnalogVideoStandard) = 0;
    STDMETHOD(get_TVFormat)(LONG* plAnalogVideoStandard) = 0;
    // The HRESULT tells whether the call worked and plFoundSignal whether the channel had a
    // signal; check both. StoreAutoTune then saves the fine tuning found.
    STDMETHOD(AutoTune)(LONG lChannel, LONG* plFoundSignal) = 0;
    STDMETHOD(StoreAutoTune)() = 0;
    // This count bounds the lIndex of the input calls below, which starts at 0.
    STDMETHOD(get_NumInputConnections)(LONG* plNumInputConnections) = 0;
    STDMETHOD(put_InputType)(LONG lIndex, TunerInputType InputType) = 0;
    STDMETHOD(get_InputType)(LONG lIndex, TunerInputType* pInputType) = 0;
    STDMETHOD(put_ConnectInput)(LONG lIndex) = 0;
    STDMETHOD(get_ConnectInput)(LONG* plIndex) = 0;
    STDMETHOD(get_VideoFrequency)(LONG* lFreq) = 0;
    STDMETHOD(get_AudioFrequency)(LONG* lFreq) = 0;
};
KIVO_DS_IID_BASE(IAMTVTuner, IAMTuner, "{211A8766-03AC-11D1-8D13-00AA00BD8339}")

struct IAMTVAudio : IUnknown {
    // What the hardware can decode at all; the next method gives the modes present in the current
    // broadcast, so its answer can change with the channel.
    STDMETHOD(GetHardwareSupportedTVAudioModes)(LONG* plModes) = 0;
    STDMETHOD(GetAvailableTVAudioModes)(LONG* plModes) = 0;
    STDMETHOD(get_TVAudioMode)(LONG* plMode) = 0;
    STDMETHOD(put_TVAudioMode)(LONG lMode) = 0;
    // Shares the callback type with IAMTuner. One object registered with both cannot tell from
    // OnEvent which of them called.
    STDMETHOD(RegisterNotificationCallBack)(IAMTunerNotification* pNotify, LONG lEvents) = 0;
    STDMETHOD(UnRegisterNotificationCallBack)(IAMTunerNotification* pNotify) = 0;
};
KIVO_DS_IID(IAMTVAudio, "{83EC1C30-23D1-11D1-99E6-00A0C9560266}")

struct IAMAnalogVideoDecoder : IUnknown {
    STDMETHOD(get_AvailableTVFormats)(LONG* lAnalogVideoStandard) = 0;
    // Takes one AnalogVideoStandard bit, chosen from the set get_AvailableTVFormats reports.
    // IAMTVTuner has no such setter, so the standard is chosen here.
    STDMETHOD(put_TVFormat)(LONG lAnalogVideoStandard) = 0;
    STDMETHOD(get_TVFormat)(LONG* plAnalogVideoStandard) = 0;
    STDMETHOD(get_HorizontalLocked)(LONG* plLocked) = 0;
    STDMETHOD(put_VCRHorizontalLocking)(LONG lVCRHorizontalLocking) = 0;
    STDMETHOD(get_VCRHorizontalLocking)(LONG* plVCRHorizontalLocking) = 0;
    STDMETHOD(get_NumberOfLines)(LONG* plNumberOfLines) = 0;
    STDMETHOD(put_OutputEnable)(LONG lOutputEnable) = 0;
    STDMETHOD(get_OutputEnable)(LONG* plOutputEnable) = 0;
};
KIVO_DS_IID(IAMAnalogVideoDecoder, "{C6E13350-30AC-11D0-A18C-00A0C9118956}")

struct IAMVideoProcAmp : IUnknown {
    // Call before Set: valid values step from the minimum, so a range of 0 to 255 with step 5
    // allows 10 but not 12. pCapsFlags receives an OR of VideoProcAmpFlags.
    STDMETHOD(GetRange)
    (LONG Property, LONG* pMin, LONG* pMax, LONG* pSteppingDelta, LONG* pDefault, LONG* pCapsFlags) = 0;
    STDMETHOD(Set)(LONG Property, LONG lValue, LONG Flags) = 0;
    STDMETHOD(Get)(LONG Property, LONG* lValue, LONG* Flags) = 0;
};
KIVO_DS_IID(IAMVideoProcAmp, "{C6E13360-30AC-11D0-A18C-00A0C9118956}")

struct IAMStreamConfig : IUnknown {
    STDMETHOD(SetFormat)(AM_MEDIA_TYPE* pmt) = 0;
    // The type is CoTaskMemAlloc'ed (free with DeleteMediaType).
    STDMETHOD(GetFormat)(AM_MEDIA_TYPE** ppmt) = 0;
    // Call before GetStreamCaps: piSize gives the bytes the caller must provide at pSCC, and
    // piCount bounds iIndex.
    STDMETHOD(GetNumberOfCapabilities)(int* piCount, int* piSize) = 0;
    STDMETHOD(GetStreamCaps)(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) = 0;
};
KIVO_DS_IID(IAMStreamConfig, "{C6E13340-30AC-11D0-A18C-00A0C9118956}")

struct IAMAudioInputMixer : IUnknown {
    STDMETHOD(put_Enable)(BOOL fEnable) = 0;
    STDMETHOD(get_Enable)(BOOL* pfEnable) = 0;
    STDMETHOD(put_Mono)(BOOL fMono) = 0;
    STDMETHOD(get_Mono)(BOOL* pfMono) = 0;
    // The level runs from 0 to 1; AMF_AUTOMATICGAIN lies outside that range and asks for automatic
    // gain.
    STDMETHOD(put_MixLevel)(double Level) = 0;
    STDMETHOD(get_MixLevel)(double* pLevel) = 0;
    // Here -1.0 is an ordinary value, full left, with 0 as the centre.
    STDMETHOD(put_Pan)(double Pan) = 0;
    STDMETHOD(get_Pan)(double* pPan) = 0;
    STDMETHOD(put_Loudness)(BOOL fLoudness) = 0;
    STDMETHOD(get_Loudness)(BOOL* pfLoudness) = 0;
    STDMETHOD(put_Treble)(double Treble) = 0;
    STDMETHOD(get_Treble)(double* pTreble) = 0;
    // One number describes a symmetric range: 6.0 means treble from -6.0 to 6.0. Bass works the
    // same way.
    STDMETHOD(get_TrebleRange)(double* pRange) = 0;
    STDMETHOD(put_Bass)(double Bass) = 0;
    STDMETHOD(get_Bass)(double* pBass) = 0;
    STDMETHOD(get_BassRange)(double* pRange) = 0;
};
KIVO_DS_IID(IAMAudioInputMixer, "{54C39221-8380-11D0-B3F0-00AA003761C5}")
#define AMF_AUTOMATICGAIN -1.0

struct IAMVideoCompression : IUnknown {
    STDMETHOD(put_KeyFrameRate)(LONG KeyFrameRate) = 0;
    STDMETHOD(get_KeyFrameRate)(LONG* pKeyFrameRate) = 0;
    STDMETHOD(put_PFramesPerKeyFrame)(LONG PFramesPerKeyFrame) = 0;
    STDMETHOD(get_PFramesPerKeyFrame)(LONG* pPFramesPerKeyFrame) = 0;
    STDMETHOD(put_Quality)(double Quality) = 0;
    STDMETHOD(get_Quality)(double* pQuality) = 0;
    STDMETHOD(put_WindowSize)(DWORDLONG WindowSize) = 0;
    STDMETHOD(get_WindowSize)(DWORDLONG* pWindowSize) = 0;
    // The two pcb arguments count bytes, not characters: they go in as the buffer size and come
    // back as the size needed.
    STDMETHOD(GetInfo)
    (LPWSTR pszVersion, int* pcbVersion, LPWSTR pszDescription, int* pcbDescription,
     LONG* pDefaultKeyFrameRate, LONG* pDefaultPFramesPerKey, double* pDefaultQuality,
     LONG* pCapabilities) = 0;
    // Applies to the one numbered frame; the general key frame rate stays as set.
    STDMETHOD(OverrideKeyFrame)(LONG FrameNumber) = 0;
    STDMETHOD(OverrideFrameSize)(LONG FrameNumber, LONG Size) = 0;
};
KIVO_DS_IID(IAMVideoCompression, "{C6E13343-30AC-11D0-A18C-00A0C9118956}")

typedef enum tagVfwCaptureDialogs {
    // Bits by value, but the methods below take one dialog per call.
    VfwCaptureDialog_Source = 0x01,
    VfwCaptureDialog_Format = 0x02,
    VfwCaptureDialog_Display = 0x04,
} VfwCaptureDialogs;
struct IAMVfwCaptureDialogs : IUnknown {
    // Answers by HRESULT alone; S_FALSE means the dialog is absent, so SUCCEEDED is not enough.
    STDMETHOD(HasDialog)(int iDialog) = 0;
    STDMETHOD(ShowDialog)(int iDialog, HWND hwnd) = 0;
    STDMETHOD(SendDriverMessage)(int iDialog, int uMsg, LONG dw1, LONG dw2) = 0;
};
KIVO_DS_IID(IAMVfwCaptureDialogs, "{D8D715A0-6E5E-11D0-B3F0-00AA003761C5}")

// ---- kernel-streaming property sets ----
struct IKsPropertySet : IUnknown {
    STDMETHOD(Set)
    (REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData, LPVOID pPropData,
     DWORD cbPropData) = 0;
    // Unlike Set, it reports how much was written, which may be less than cbPropData.
    STDMETHOD(Get)
    (REFGUID guidPropSet, DWORD dwPropID, LPVOID pInstanceData, DWORD cbInstanceData, LPVOID pPropData,
     DWORD cbPropData, DWORD* pcbReturned) = 0;
    // KSPROPERTY_SUPPORT_GET / _SET bits.
    STDMETHOD(QuerySupported)(REFGUID guidPropSet, DWORD dwPropID, DWORD* pTypeSupport) = 0;
};
KIVO_DS_IID(IKsPropertySet, "{31EFAC30-515C-11D0-A9AA-00AA0061BE93}")

// The 24-byte identifier that starts every property, method and event request.
typedef struct {
    // Sixteen bytes of GUID plus two 4-byte fields make 24 without padding. An 8-byte ULONG would
    // give 32 and stop the build at the assertion.
    GUID Set;
    ULONG Id;
    ULONG Flags;
} KSIDENTIFIER, *PKSIDENTIFIER;
// Aliases of one type, so the compiler will not notice a method request passed where a property is
// expected.
typedef KSIDENTIFIER KSPROPERTY, *PKSPROPERTY, KSMETHOD, *PKSMETHOD, KSEVENT, *PKSEVENT;
static_assert(sizeof(KSIDENTIFIER) == 24);
#define KSPROPERTY_TYPE_GET 0x00000001
#define KSPROPERTY_TYPE_SET 0x00000002
#define KSPROPERTY_TYPE_BASICSUPPORT 0x00000200

struct IKsControl : IUnknown {
    // PropertyLength covers the whole request, which may carry further data after the 24-byte
    // header.
    STDMETHOD(KsProperty)
    (PKSPROPERTY Property, ULONG PropertyLength, LPVOID PropertyData, ULONG DataLength,
     ULONG* BytesReturned) = 0;
    STDMETHOD(KsMethod)
    (PKSMETHOD Method, ULONG MethodLength, LPVOID MethodData, ULONG DataLength, ULONG* BytesReturned) = 0;
    STDMETHOD(KsEvent)
    (PKSEVENT Event, ULONG EventLength, LPVOID EventData, ULONG DataLength, ULONG* BytesReturned) = 0;
};
KIVO_DS_IID(IKsControl, "{28F54685-06FD-11D2-B27A-00A0C9223196}")
