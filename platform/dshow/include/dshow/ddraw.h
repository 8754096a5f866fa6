// DirectDraw as the renderers' overlay surfaces are reached: the DirectDraw object and its surfaces,
// their description, and the two renderer interfaces that hand out the DirectDraw object. No
// renderer of this platform answers them; filters of their own (tests) may.
#pragma once

#include "dshow/renderers.h"

// Describes a binary contract with no code behind it: the interfaces are tables of pure virtual
// calls, and the order of the declarations fixes the slot a caller jumps through. A client gets an
// IDirectDraw from one of the two renderer interfaces at the end, fills a DDSURFACEDESC for
// CreateSurface, finds back buffers with GetAttachedSurface, writes pixels between Lock and Unlock
// and shows them with Flip or UpdateOverlay. The records tell through their flag words which
// fields count. The types declared first are used below through pointers, so their layouts are not
// needed here.
struct IDirectDrawClipper;
struct IDirectDrawPalette;
struct _DDBLTFX;
struct _DDBLTBATCH;
struct _DDOVERLAYFX;
struct _DDCAPS;
struct IDDrawExclModeVideoCallback;

typedef struct _DDSCAPS {
    DWORD dwCaps;
} DDSCAPS, *LPDDSCAPS;

// Eight DWORD slots, 32 bytes, five of them unions whose reading dwFlags selects. With DDPF_RGB
// the bit count and masks apply: a 16-bit 5-6-5 format has dwRGBBitCount 16 and the masks 0xF800,
// 0x07E0 and 0x001F. With DDPF_FOURCC the format is named by dwFourCC instead.
typedef struct _DDPIXELFORMAT {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwFourCC;
    union {
        DWORD dwRGBBitCount;
        DWORD dwYUVBitCount;
    };
    union {
        DWORD dwRBitMask;
        DWORD dwYBitMask;
    };
    union {
        DWORD dwGBitMask;
        DWORD dwUBitMask;
    };
    union {
        DWORD dwBBitMask;
        DWORD dwVBitMask;
    };
    union {
        DWORD dwRGBAlphaBitMask;
        DWORD dwYUVAlphaBitMask;
    };
} DDPIXELFORMAT, *LPDDPIXELFORMAT;

// Serves as request and as answer. The caller sets dwSize to the size of the record, clears the
// rest and sets a dwFlags bit for each field it fills; in an answer the bits tell which fields
// were filled. Field order and types are part of the binary interface, so nothing may be inserted
// or reordered.
typedef struct _DDSURFACEDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwHeight;
    DWORD dwWidth;
    union {
        // Bytes from one row to the next, which can exceed width times pixel size. Row y starts at
        // lpSurface + y * lPitch: with 640 pixels of 4 bytes and a pitch of 2624, row 2 starts at
        // byte 5248, not at 5120.
        LONG lPitch;
        DWORD dwLinearSize;
    };
    DWORD dwBackBufferCount;
    union {
        DWORD dwMipMapCount;
        DWORD dwZBufferBitDepth;
        DWORD dwRefreshRate;
    };
    DWORD dwAlphaBitDepth;
    DWORD dwReserved;
    // Filled by Lock and usable until the matching Unlock; a pointer kept longer may refer to
    // memory that has moved or is gone.
    LPVOID lpSurface;
    DDCOLORKEY ddckCKDestOverlay;
    DDCOLORKEY ddckCKDestBlt;
    DDCOLORKEY ddckCKSrcOverlay;
    DDCOLORKEY ddckCKSrcBlt;
    DDPIXELFORMAT ddpfPixelFormat;
    DDSCAPS ddsCaps;
} DDSURFACEDESC, *LPDDSURFACEDESC;

// DDSURFACEDESC::dwFlags
#define DDSD_CAPS 0x00000001
// The bits combine by OR. A request that gives capabilities and a size carries DDSD_CAPS,
// DDSD_HEIGHT and DDSD_WIDTH, together 0x7.
#define DDSD_HEIGHT 0x00000002
#define DDSD_WIDTH 0x00000004
#define DDSD_PITCH 0x00000008
#define DDSD_BACKBUFFERCOUNT 0x00000020
#define DDSD_LPSURFACE 0x00000800
#define DDSD_PIXELFORMAT 0x00001000
// DDPIXELFORMAT::dwFlags
#define DDPF_RGB 0x00000040
#define DDPF_FOURCC 0x00000004
// DDSCAPS::dwCaps
#define DDSCAPS_BACKBUFFER 0x00000004
#define DDSCAPS_FLIP 0x00000010
#define DDSCAPS_OVERLAY 0x00000080
#define DDSCAPS_PRIMARYSURFACE 0x00000200
// EnumSurfaces
#define DDENUMSURFACES_ALL 0x00000001
// Says which surfaces to look for and is combined with a matching rule such as DDENUMSURFACES_ALL,
// giving 0x11 for the existing surfaces without a filter.
#define DDENUMSURFACES_DOESEXIST 0x00000010
// EnumOverlayZOrders
#define DDENUMOVERLAYZ_BACKTOFRONT 0x00000000
#define DDENUMOVERLAYZ_FRONTTOBACK 0x00000001
// Lock
#define DDLOCK_WAIT 0x00000001
// Enumeration callbacks' answers
#define DDENUMRET_CANCEL 0
// Continuing is 1 and not S_OK: a callback that returns S_OK, which is 0, gives the value of
// DDENUMRET_CANCEL and ends the enumeration.
#define DDENUMRET_OK 1

#define DDERR_GENERIC E_FAIL
// The cast turns the unsigned literal into a negative HRESULT, so that FAILED recognises it. The
// low 16 bits, 0x01AE, are DirectDraw's code 430.
#define DDERR_SURFACEBUSY static_cast<HRESULT>(0x887601AEL)

// The surface arrives with a reference added for the callback, which must release it even when it
// does not keep it.
typedef HRESULT(WINAPI* LPDDENUMSURFACESCALLBACK)(IDirectDrawSurface* surface, LPDDSURFACEDESC description,
                                                  LPVOID context);
typedef HRESULT(WINAPI* LPDDENUMMODESCALLBACK)(LPDDSURFACEDESC description, LPVOID context);

struct IDirectDrawSurface : IUnknown {
    STDMETHOD(AddAttachedSurface)(IDirectDrawSurface* surface) = 0;
    STDMETHOD(AddOverlayDirtyRect)(LPRECT rect) = 0;
    STDMETHOD(Blt)(LPRECT dest, IDirectDrawSurface* source, LPRECT sourceRect, DWORD flags, _DDBLTFX* fx) = 0;
    STDMETHOD(BltBatch)(_DDBLTBATCH* batch, DWORD count, DWORD flags) = 0;
    STDMETHOD(BltFast)(DWORD x, DWORD y, IDirectDrawSurface* source, LPRECT sourceRect, DWORD trans) = 0;
    STDMETHOD(DeleteAttachedSurface)(DWORD flags, IDirectDrawSurface* surface) = 0;
    STDMETHOD(EnumAttachedSurfaces)(LPVOID context, LPDDENUMSURFACESCALLBACK callback) = 0;
    STDMETHOD(EnumOverlayZOrders)(DWORD flags, LPVOID context, LPDDENUMSURFACESCALLBACK callback) = 0;
    STDMETHOD(Flip)(IDirectDrawSurface* target, DWORD flags) = 0;
    // Finds an attached surface whose capabilities match, for example the back buffer of a
    // flipping chain with DDSCAPS_BACKBUFFER. The result carries a reference that the caller
    // releases.
    STDMETHOD(GetAttachedSurface)(LPDDSCAPS caps, IDirectDrawSurface** surface) = 0;
    STDMETHOD(GetBltStatus)(DWORD flags) = 0;
    STDMETHOD(GetCaps)(LPDDSCAPS caps) = 0;
    STDMETHOD(GetClipper)(IDirectDrawClipper** clipper) = 0;
    STDMETHOD(GetColorKey)(DWORD flags, LPDDCOLORKEY key) = 0;
    // Locks the surface for GDI drawing, so it has to be paired with ReleaseDC before the surface
    // is locked, blitted or flipped again.
    STDMETHOD(GetDC)(HDC* dc) = 0;
    STDMETHOD(GetFlipStatus)(DWORD flags) = 0;
    STDMETHOD(GetOverlayPosition)(LONG* x, LONG* y) = 0;
    STDMETHOD(GetPalette)(IDirectDrawPalette** palette) = 0;
    STDMETHOD(GetPixelFormat)(LPDDPIXELFORMAT format) = 0;
    STDMETHOD(GetSurfaceDesc)(LPDDSURFACEDESC description) = 0;
    STDMETHOD(Initialize)(IDirectDraw* ddraw, LPDDSURFACEDESC description) = 0;
    // A surface can lose its memory, for instance on a mode change. Restore gives the memory back
    // but not the picture, which has to be drawn again.
    STDMETHOD(IsLost)() = 0;
    // A null rect locks the whole surface. Without DDLOCK_WAIT a busy surface can make the call
    // fail at once with DDERR_SURFACEBUSY, and the caller has to try again.
    STDMETHOD(Lock)(LPRECT rect, LPDDSURFACEDESC description, DWORD flags, HANDLE event) = 0;
    STDMETHOD(ReleaseDC)(HDC dc) = 0;
    STDMETHOD(Restore)() = 0;
    STDMETHOD(SetClipper)(IDirectDrawClipper* clipper) = 0;
    STDMETHOD(SetColorKey)(DWORD flags, LPDDCOLORKEY key) = 0;
    STDMETHOD(SetOverlayPosition)(LONG x, LONG y) = 0;
    STDMETHOD(SetPalette)(IDirectDrawPalette* palette) = 0;
    // Takes the pointer that Lock returned, or null when the whole surface was locked.
    STDMETHOD(Unlock)(LPVOID surface) = 0;
    STDMETHOD(UpdateOverlay)
    (LPRECT sourceRect, IDirectDrawSurface* dest, LPRECT destRect, DWORD flags, _DDOVERLAYFX* fx) = 0;
    STDMETHOD(UpdateOverlayDisplay)(DWORD flags) = 0;
    STDMETHOD(UpdateOverlayZOrder)(DWORD flags, IDirectDrawSurface* reference) = 0;
};
KIVO_DS_IID(IDirectDrawSurface, "{6C14DB81-A733-11CE-A521-0020AF0BE560}")

struct IDirectDraw : IUnknown {
    STDMETHOD(Compact)() = 0;
    STDMETHOD(CreateClipper)(DWORD flags, IDirectDrawClipper** clipper, IUnknown* outer) = 0;
    STDMETHOD(CreatePalette)
    (DWORD flags, KIVO_PALETTEENTRY* entries, IDirectDrawPalette** palette, IUnknown* outer) = 0;
    // SetCooperativeLevel has to succeed first, or creation is refused. DirectDraw does not
    // support aggregation here, so outer is null.
    STDMETHOD(CreateSurface)(LPDDSURFACEDESC description, IDirectDrawSurface** surface, IUnknown* outer) = 0;
    STDMETHOD(DuplicateSurface)(IDirectDrawSurface* source, IDirectDrawSurface** copy) = 0;
    STDMETHOD(EnumDisplayModes)
    (DWORD flags, LPDDSURFACEDESC description, LPVOID context, LPDDENUMMODESCALLBACK callback) = 0;
    STDMETHOD(EnumSurfaces)
    (DWORD flags, LPDDSURFACEDESC description, LPVOID context, LPDDENUMSURFACESCALLBACK callback) = 0;
    STDMETHOD(FlipToGDISurface)() = 0;
    STDMETHOD(GetCaps)(_DDCAPS* driverCaps, _DDCAPS* helCaps) = 0;
    STDMETHOD(GetDisplayMode)(LPDDSURFACEDESC description) = 0;
    // Used in two steps: with null codes it reports the number of codes, then the caller passes an
    // array of that size.
    STDMETHOD(GetFourCCCodes)(DWORD* count, DWORD* codes) = 0;
    STDMETHOD(GetGDISurface)(IDirectDrawSurface** surface) = 0;
    STDMETHOD(GetMonitorFrequency)(DWORD* frequency) = 0;
    STDMETHOD(GetScanLine)(DWORD* line) = 0;
    STDMETHOD(GetVerticalBlankStatus)(BOOL* inBlank) = 0;
    STDMETHOD(Initialize)(GUID* driver) = 0;
    STDMETHOD(RestoreDisplayMode)() = 0;
    STDMETHOD(SetCooperativeLevel)(HWND window, DWORD flags) = 0;
    STDMETHOD(SetDisplayMode)(DWORD width, DWORD height, DWORD bitsPerPixel) = 0;
    STDMETHOD(WaitForVerticalBlank)(DWORD flags, HANDLE event) = 0;
};
KIVO_DS_IID(IDirectDraw, "{6C14DB80-A733-11CE-A521-0020AF0BE560}")

// The overlay mixer's exclusive-mode control.
struct IDDrawExclModeVideo : IUnknown {
    STDMETHOD(SetDDrawObject)(IDirectDraw* ddraw) = 0;
    // Returns a referenced object. usingExternal tells whether it was supplied from outside
    // through SetDDrawObject or made by the mixer itself.
    STDMETHOD(GetDDrawObject)(IDirectDraw** ddraw, BOOL* usingExternal) = 0;
    STDMETHOD(SetDDrawSurface)(IDirectDrawSurface* surface) = 0;
    STDMETHOD(GetDDrawSurface)(IDirectDrawSurface** surface, BOOL* usingExternal) = 0;
    STDMETHOD(SetDrawParameters)(const RECT* source, const RECT* target) = 0;
    STDMETHOD(GetNativeVideoProps)(DWORD* width, DWORD* height, DWORD* aspectX, DWORD* aspectY) = 0;
    STDMETHOD(SetCallbackInterface)(IDDrawExclModeVideoCallback* callback, DWORD flags) = 0;
};
KIVO_DS_IID(IDDrawExclModeVideo, "{153ACC21-D83B-11D1-82BF-00A0C9696C8F}")

// The classic video renderer's DirectDraw control.
struct IDirectDrawVideo : IUnknown {
    STDMETHOD(GetSwitches)(DWORD* switches) = 0;
    STDMETHOD(SetSwitches)(DWORD switches) = 0;
    STDMETHOD(GetCaps)(_DDCAPS* caps) = 0;
    STDMETHOD(GetEmulatedCaps)(_DDCAPS* caps) = 0;
    STDMETHOD(GetSurfaceDesc)(LPDDSURFACEDESC description) = 0;
    STDMETHOD(GetFourCCCodes)(DWORD* count, DWORD* codes) = 0;
    STDMETHOD(SetDirectDraw)(IDirectDraw* ddraw) = 0;
    STDMETHOD(GetDirectDraw)(IDirectDraw** ddraw) = 0;
    STDMETHOD(GetSurfaceType)(DWORD* type) = 0;
    STDMETHOD(SetDefault)() = 0;
    // The LONG switches here are automation booleans, where true is -1 (OATRUE) and false is 0.
    STDMETHOD(UseScanLine)(LONG use) = 0;
    STDMETHOD(CanUseScanLine)(LONG* use) = 0;
    STDMETHOD(UseOverlayStretch)(LONG use) = 0;
    STDMETHOD(CanUseOverlayStretch)(LONG* use) = 0;
    STDMETHOD(UseWhenFullScreen)(LONG use) = 0;
    STDMETHOD(WillUseFullScreen)(LONG* use) = 0;
};
KIVO_DS_IID(IDirectDrawVideo, "{36D39EB0-DD75-11CE-BF0E-00AA0055595A}")
