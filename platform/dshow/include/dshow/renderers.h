// Interfaces of the renderers and the sample grabber: windowless and colour-key control, overlay mixing.
#pragma once

#include "dshow/interfaces.h"

// ---- DirectDraw values the colour-key interfaces carry ----
typedef struct _DDCOLORKEY {
    // The two values bound an inclusive range; a single colour has the same value in both.
    DWORD dwColorSpaceLowValue;
    DWORD dwColorSpaceHighValue;
} DDCOLORKEY, *LPDDCOLORKEY;
typedef struct tagPALETTEENTRY_DS {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
} KIVO_PALETTEENTRY;
// Declared only by name, so pointers can be passed through but not dereferenced with this header
// alone.
struct IDirectDraw;
struct IDirectDrawSurface;
typedef IDirectDraw* LPDIRECTDRAW;
typedef IDirectDrawSurface* LPDIRECTDRAWSURFACE;
struct _RGNDATA;

// COLORKEY::KeyType
#define CK_NOCOLORKEY 0x0
// These are bits: OverlayMixer's default key sets both, CK_INDEX | CK_RGB = 3, giving palette
// index 253 as well as an RGB colour.
#define CK_INDEX 0x1
#define CK_RGB 0x2
typedef struct tagCOLORKEY {
    DWORD KeyType;
    DWORD PaletteIndex;
    // Low and high are read only when CK_RGB is set. COLORREF keeps red in the low byte, so
    // RGB(16, 0, 16) is 0x00100010.
    COLORREF LowColorValue;
    COLORREF HighColorValue;
} COLORKEY;

struct ISampleGrabberCB : IUnknown {
    // SampleTime is in seconds, not 100 ns units. The callback holds up the stream while it runs,
    // and must AddRef the sample to keep it after returning.
    STDMETHOD(SampleCB)(double SampleTime, IMediaSample* pSample) = 0;
    // pBuffer is the sample's own memory and BufferLen counts bytes; copy what is needed before
    // returning, as the buffer can be reused afterwards.
    STDMETHOD(BufferCB)(double SampleTime, BYTE* pBuffer, LONG BufferLen) = 0;
};
KIVO_DS_IID(ISampleGrabberCB, "{0579154A-2B53-4994-B0D0-E773148EFF85}")

struct ISampleGrabber : IUnknown {
    STDMETHOD(SetOneShot)(BOOL OneShot) = 0;
    // Call before connecting the pins, since the type limits what the input will agree to.
    STDMETHOD(SetMediaType)(const AM_MEDIA_TYPE* pType) = 0;
    // Hands the caller a copy whose format block must be released with FreeMediaType.
    STDMETHOD(GetConnectedMediaType)(AM_MEDIA_TYPE* pType) = 0;
    STDMETHOD(SetBufferSamples)(BOOL BufferThem) = 0;
    // Call first with a null pBuffer to learn the size, then again with memory of that size. The
    // size is in bytes although the pointer is LONG*. Buffering must have been turned on through
    // SetBufferSamples.
    STDMETHOD(GetCurrentBuffer)(LONG* pBufferSize, LONG* pBuffer) = 0;
    STDMETHOD(GetCurrentSample)(IMediaSample** ppSample) = 0;
    // 0: SampleCB, 1: BufferCB; called on the streaming thread.
    STDMETHOD(SetCallback)(ISampleGrabberCB* pCallback, LONG WhichMethodToCallback) = 0;
};
KIVO_DS_IID(ISampleGrabber, "{6B652FFF-11FE-4FCE-92AD-0266B5D7C78F}")

typedef enum { VMR_ARMODE_NONE = 0, VMR_ARMODE_LETTER_BOX = 1 } VMR_ASPECT_RATIO_MODE;
typedef enum {
    VMRMode_Windowed = 0x1,
    VMRMode_Windowless = 0x2,
    VMRMode_Renderless = 0x4,
} VMRMode;
struct IVMRImageCompositor;

struct IVMRWindowlessControl : IUnknown {
    // The aspect ratio is separate from the pixel size: 720x576 with a 4:3 ratio is shown 768 wide
    // at full height.
    STDMETHOD(GetNativeVideoSize)(LONG* lpWidth, LONG* lpHeight, LONG* lpARWidth, LONG* lpARHeight) = 0;
    STDMETHOD(GetMinIdealVideoSize)(LONG* lpWidth, LONG* lpHeight) = 0;
    STDMETHOD(GetMaxIdealVideoSize)(LONG* lpWidth, LONG* lpHeight) = 0;
    // LPRECT is already a pointer type, so const here protects the pointer and not the rectangle
    // it points to.
    STDMETHOD(SetVideoPosition)(const LPRECT lpSRCRect, const LPRECT lpDSTRect) = 0;
    STDMETHOD(GetVideoPosition)(LPRECT lpSRCRect, LPRECT lpDSTRect) = 0;
    STDMETHOD(GetAspectRatioMode)(DWORD* lpAspectRatioMode) = 0;
    STDMETHOD(SetAspectRatioMode)(DWORD AspectRatioMode) = 0;
    STDMETHOD(SetVideoClippingWindow)(HWND hwnd) = 0;
    // Without a window of its own the renderer sees no paint messages, so the application calls
    // this from WM_PAINT, and DisplayModeChanged on WM_DISPLAYCHANGE.
    STDMETHOD(RepaintVideo)(HWND hwnd, HDC hdc) = 0;
    STDMETHOD(DisplayModeChanged)() = 0;
    // Returns a packed DIB, header first, that the caller frees with CoTaskMemFree.
    STDMETHOD(GetCurrentImage)(BYTE** lpDib) = 0;
    STDMETHOD(SetBorderColor)(COLORREF Clr) = 0;
    STDMETHOD(GetBorderColor)(COLORREF* lpClr) = 0;
    STDMETHOD(SetColorKey)(COLORREF Clr) = 0;
    STDMETHOD(GetColorKey)(COLORREF* lpClr) = 0;
};
KIVO_DS_IID(IVMRWindowlessControl, "{0EB1088C-4DCD-46F0-878F-39DAE86A51B7}")

struct IVMRFilterConfig : IUnknown {
    STDMETHOD(SetImageCompositor)(IVMRImageCompositor* lpVMRImgCompositor) = 0;
    STDMETHOD(SetNumberOfStreams)(DWORD dwMaxStreams) = 0;
    STDMETHOD(GetNumberOfStreams)(DWORD* pdwMaxStreams) = 0;
    STDMETHOD(SetRenderingPrefs)(DWORD dwRenderFlags) = 0;
    STDMETHOD(GetRenderingPrefs)(DWORD* pdwRenderFlags) = 0;
    // Takes a VMRMode value and has to come before the input pins connect; windowless control is
    // usable only after choosing VMRMode_Windowless.
    STDMETHOD(SetRenderingMode)(DWORD Mode) = 0;
    STDMETHOD(GetRenderingMode)(DWORD* pMode) = 0;
};
KIVO_DS_IID(IVMRFilterConfig, "{9E5530C5-7034-48B4-BB46-0B8A6EFC8E36}")

// A video renderer's quality figures since the graph last ran.
struct IQualProp : IUnknown {
    STDMETHOD(get_FramesDroppedInRenderer)(int* pcFrames) = 0;
    STDMETHOD(get_FramesDrawn)(int* pcFramesDrawn) = 0;
    // Scaled to keep two decimals in an int: 2997 means 29.97 frames per second.
    STDMETHOD(get_AvgFrameRate)(int* piAvgFrameRate) = 0;  // frames per 100 s
    STDMETHOD(get_Jitter)(int* iJitter) = 0;               // ms
    STDMETHOD(get_AvgSyncOffset)(int* piAvg) = 0;          // ms
    STDMETHOD(get_DevSyncOffset)(int* piDev) = 0;          // ms
};
KIVO_DS_IID(IQualProp, "{1BD0ECB0-F8E2-11CE-AAC6-0020AF0B99A3}")

struct IVMRVideoStreamControl : IUnknown {
    // Takes a DirectDraw low/high pair, unlike the single COLORREF of IVMRWindowlessControl and
    // the COLORKEY of IOverlay.
    STDMETHOD(SetColorKey)(LPDDCOLORKEY lpClrKey) = 0;
    STDMETHOD(GetColorKey)(LPDDCOLORKEY lpClrKey) = 0;
    STDMETHOD(SetStreamActiveState)(BOOL fActive) = 0;
    STDMETHOD(GetStreamActiveState)(BOOL* lpfActive) = 0;
};
KIVO_DS_IID(IVMRVideoStreamControl, "{058D1F11-2A54-4BEF-BD54-DF706626B727}")

struct IOverlayNotify : IUnknown {
    STDMETHOD(OnPaletteChange)(DWORD dwColors, const KIVO_PALETTEENTRY* pPalette) = 0;
    STDMETHOD(OnClipChange)
    (const RECT* pSourceRect, const RECT* pDestinationRect, const _RGNDATA* pRgnData) = 0;
    STDMETHOD(OnColorKeyChange)(const COLORKEY* pColorKey) = 0;
    STDMETHOD(OnPositionChange)(const RECT* pSourceRect, const RECT* pDestinationRect) = 0;
};
// Differs from the IOverlay IID only in the last digit of the first group (A0 against A1), so they
// are easy to mix up.
KIVO_DS_IID(IOverlayNotify, "{56A868A0-0AD4-11CE-B03A-0020AF0BA770}")

struct IOverlay : IUnknown {
    // The entries come back in task memory that the caller frees; pdwColors gives their count.
    STDMETHOD(GetPalette)(DWORD* pdwColors, KIVO_PALETTEENTRY** ppPalette) = 0;
    STDMETHOD(SetPalette)(DWORD dwColors, KIVO_PALETTEENTRY* pPalette) = 0;
    STDMETHOD(GetDefaultColorKey)(COLORKEY* pColorKey) = 0;
    STDMETHOD(GetColorKey)(COLORKEY* pColorKey) = 0;
    STDMETHOD(SetColorKey)(COLORKEY* pColorKey) = 0;
    STDMETHOD(GetWindowHandle)(HWND* pHwnd) = 0;
    STDMETHOD(GetClipList)(RECT* pSourceRect, RECT* pDestinationRect, _RGNDATA** ppRgnData) = 0;
    STDMETHOD(GetVideoPosition)(RECT* pSourceRect, RECT* pDestinationRect) = 0;
    STDMETHOD(Advise)(IOverlayNotify* pOverlayNotify, DWORD dwInterests) = 0;
    // No cookie is passed, so an overlay serves one notification sink at a time.
    STDMETHOD(Unadvise)() = 0;
};
KIVO_DS_IID(IOverlay, "{56A868A1-0AD4-11CE-B03A-0020AF0BA770}")

typedef enum _AM_ASPECT_RATIO_MODE {
    // Counts from 0, where 0 means stretched; letter box is 1 here as in VMR_ASPECT_RATIO_MODE,
    // but the two enums are not interchangeable.
    AM_ARMODE_STRETCHED,
    AM_ARMODE_LETTER_BOX,
    AM_ARMODE_CROP,
    AM_ARMODE_STRETCHED_AS_PRIMARY
} AM_ASPECT_RATIO_MODE;

struct IMixerPinConfig : IUnknown {
    // Edges are fractions of the output in units of 1/10000, not pixels. OverlayMixer starts at 0,
    // 0, 10000, 10000, the full area; 2500, 2500, 7500, 7500 would be the centred half in each
    // direction.
    STDMETHOD(SetRelativePosition)(DWORD dwLeft, DWORD dwTop, DWORD dwRight, DWORD dwBottom) = 0;
    STDMETHOD(GetRelativePosition)(DWORD* pdwLeft, DWORD* pdwTop, DWORD* pdwRight, DWORD* pdwBottom) = 0;
    STDMETHOD(SetZOrder)(DWORD dwZOrder) = 0;
    STDMETHOD(GetZOrder)(DWORD* pdwZOrder) = 0;
    // Same signature as IOverlay::SetColorKey, so one override in OverlayMixer serves both
    // interfaces. GetColorKey below has an extra parameter and needs its own override.
    STDMETHOD(SetColorKey)(COLORKEY* pColorKey) = 0;
    STDMETHOD(GetColorKey)(COLORKEY* pColorKey, DWORD* pColor) = 0;
    STDMETHOD(SetBlendingParameter)(DWORD dwBlendingParameter) = 0;
    STDMETHOD(GetBlendingParameter)(DWORD* pdwBlendingParameter) = 0;
    STDMETHOD(SetAspectRatioMode)(AM_ASPECT_RATIO_MODE amAspectRatioMode) = 0;
    STDMETHOD(GetAspectRatioMode)(AM_ASPECT_RATIO_MODE* pamAspectRatioMode) = 0;
    STDMETHOD(SetStreamTransparent)(BOOL bStreamTransparent) = 0;
    STDMETHOD(GetStreamTransparent)(BOOL* pbStreamTransparent) = 0;
};
KIVO_DS_IID(IMixerPinConfig, "{593CDDE1-0759-11D1-9E69-00C04FD7C15B}")
