// The automation interfaces of the filter graph: media control, events, position, video window and
// basic video/audio (IDispatch-based, in slot order).
#pragma once

#include "dshow/interfaces.h"

// Declares the COM contracts through which an application drives a filter graph and its renderers.
// They are all pure virtual and reach IDispatch directly or through another interface here, so the
// graph's own methods start after the three slots of IUnknown and the four of IDispatch: Run is
// slot 7, counting from 0. Callers built against the same layout call by slot, so methods can't be
// reordered, inserted or removed. Typically a client builds the graph and runs it through
// IMediaControl, then follows progress through the event interfaces. Position, window and audio
// settings are separate interfaces on the same graph.
struct IMediaControl : IDispatch {
    STDMETHOD(Run)() = 0;
    STDMETHOD(Pause)() = 0;
    STDMETHOD(Stop)() = 0;
    // Running out of time is reported with a success code, VFW_S_STATE_INTERMEDIATE, so a caller
    // that needs the transition finished compares with S_OK instead of using SUCCEEDED.
    STDMETHOD(GetState)(LONG msTimeout, OAFILTERSTATE* pfs) = 0;
    // A BSTR carries its length in front of the characters, so callers pass one from
    // SysAllocString, not a plain wide literal, and free it themselves afterwards.
    STDMETHOD(RenderFile)(BSTR strFilename) = 0;
    STDMETHOD(AddSourceFilter)(BSTR strFilename, IDispatch** ppUnk) = 0;
    STDMETHOD(get_FilterCollection)(IDispatch** ppUnk) = 0;
    STDMETHOD(get_RegFilterCollection)(IDispatch** ppUnk) = 0;
    // Goes through the paused state before stopping, so that renderers receive data and a seek
    // made while stopped can show its new frame.
    STDMETHOD(StopWhenReady)() = 0;
};
KIVO_DS_IID_BASE(IMediaControl, IDispatch, "{56A868B1-0AD4-11CE-B03A-0020AF0BA770}")

struct IMediaEvent : IDispatch {
    // A manual-reset event handle, set while events are queued; usable in WaitForMultipleObjects.
    STDMETHOD(GetEventHandle)(OAEVENT* hEvent) = 0;
    // The two parameters may hold a BSTR or an interface pointer depending on the code, so each
    // event fetched successfully is handed to FreeEventParams with the same three values.
    STDMETHOD(GetEvent)(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) = 0;
    STDMETHOD(WaitForCompletion)(LONG msTimeout, LONG* pEvCode) = 0;
    STDMETHOD(CancelDefaultHandling)(LONG lEvCode) = 0;
    STDMETHOD(RestoreDefaultHandling)(LONG lEvCode) = 0;
    STDMETHOD(FreeEventParams)(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) = 0;
};
KIVO_DS_IID_BASE(IMediaEvent, IDispatch, "{56A868B6-0AD4-11CE-B03A-0020AF0BA770}")

struct IMediaEventEx : IMediaEvent {
    // The posted message only says that events are waiting. Its handler calls GetEvent with a zero
    // timeout until it fails, since several events may be queued by then. A null window ends the
    // notification, which is needed before the window is destroyed.
    STDMETHOD(SetNotifyWindow)(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) = 0;
    STDMETHOD(SetNotifyFlags)(LONG lNoNotifyFlags) = 0;
    STDMETHOD(GetNotifyFlags)(LONG* lplNoNotifyFlags) = 0;
};
KIVO_DS_IID_BASE(IMediaEventEx, IMediaEvent, "{56A868C0-0AD4-11CE-B03A-0020AF0BA770}")

struct IMediaPosition : IDispatch {
    STDMETHOD(get_Duration)(REFTIME* plength) = 0;
    // REFTIME is a double in seconds, unlike the 100 ns integers of REFERENCE_TIME: 1.5 here
    // equals 15,000,000 there.
    STDMETHOD(put_CurrentPosition)(REFTIME llTime) = 0;
    STDMETHOD(get_CurrentPosition)(REFTIME* pllTime) = 0;
    STDMETHOD(get_StopTime)(REFTIME* pllTime) = 0;
    STDMETHOD(put_StopTime)(REFTIME llTime) = 0;
    STDMETHOD(get_PrerollTime)(REFTIME* pllTime) = 0;
    STDMETHOD(put_PrerollTime)(REFTIME llTime) = 0;
    // A factor on normal speed: at 2.0, ten seconds of media play in five.
    STDMETHOD(put_Rate)(double dRate) = 0;
    STDMETHOD(get_Rate)(double* pdRate) = 0;
    STDMETHOD(CanSeekForward)(LONG* pCanSeekForward) = 0;
    STDMETHOD(CanSeekBackward)(LONG* pCanSeekBackward) = 0;
};
KIVO_DS_IID_BASE(IMediaPosition, IDispatch, "{56A868B2-0AD4-11CE-B03A-0020AF0BA770}")

struct IBasicAudio : IDispatch {
    // Volume in 1/100 dB, -10000 (silence) to 0; balance -10000 to 10000.
    STDMETHOD(put_Volume)(LONG lVolume) = 0;
    STDMETHOD(get_Volume)(LONG* plVolume) = 0;
    // A positive balance attenuates the left channel and a negative one the right, in the same
    // 1/100 dB: 1000 lowers the left by 10 dB.
    STDMETHOD(put_Balance)(LONG lBalance) = 0;
    STDMETHOD(get_Balance)(LONG* plBalance) = 0;
};
KIVO_DS_IID_BASE(IBasicAudio, IDispatch, "{56A868B3-0AD4-11CE-B03A-0020AF0BA770}")

struct IVideoWindow : IDispatch {
    STDMETHOD(put_Caption)(BSTR strCaption) = 0;
    STDMETHOD(get_Caption)(BSTR* strCaption) = 0;
    STDMETHOD(put_WindowStyle)(LONG WindowStyle) = 0;
    STDMETHOD(get_WindowStyle)(LONG* WindowStyle) = 0;
    STDMETHOD(put_WindowStyleEx)(LONG WindowStyleEx) = 0;
    STDMETHOD(get_WindowStyleEx)(LONG* WindowStyleEx) = 0;
    STDMETHOD(put_AutoShow)(LONG AutoShow) = 0;
    STDMETHOD(get_AutoShow)(LONG* AutoShow) = 0;
    STDMETHOD(put_WindowState)(LONG WindowState) = 0;
    STDMETHOD(get_WindowState)(LONG* WindowState) = 0;
    STDMETHOD(put_BackgroundPalette)(LONG BackgroundPalette) = 0;
    STDMETHOD(get_BackgroundPalette)(LONG* pBackgroundPalette) = 0;
    STDMETHOD(put_Visible)(LONG Visible) = 0;
    STDMETHOD(get_Visible)(LONG* pVisible) = 0;
    STDMETHOD(put_Left)(LONG Left) = 0;
    STDMETHOD(get_Left)(LONG* pLeft) = 0;
    STDMETHOD(put_Width)(LONG Width) = 0;
    STDMETHOD(get_Width)(LONG* pWidth) = 0;
    STDMETHOD(put_Top)(LONG Top) = 0;
    STDMETHOD(get_Top)(LONG* pTop) = 0;
    STDMETHOD(put_Height)(LONG Height) = 0;
    STDMETHOD(get_Height)(LONG* pHeight) = 0;
    // The owner becomes the parent of the video window, so it is set back to null before the owner
    // goes away.
    STDMETHOD(put_Owner)(OAHWND Owner) = 0;
    STDMETHOD(get_Owner)(OAHWND* Owner) = 0;
    STDMETHOD(put_MessageDrain)(OAHWND Drain) = 0;
    STDMETHOD(get_MessageDrain)(OAHWND* Drain) = 0;
    // The getter comes first in this pair, unlike the pairs above. Swapping them to match would
    // exchange two slots.
    STDMETHOD(get_BorderColor)(LONG* Color) = 0;
    STDMETHOD(put_BorderColor)(LONG Color) = 0;
    STDMETHOD(get_FullScreenMode)(LONG* FullScreenMode) = 0;
    STDMETHOD(put_FullScreenMode)(LONG FullScreenMode) = 0;
    STDMETHOD(SetWindowForeground)(LONG Focus) = 0;
    STDMETHOD(NotifyOwnerMessage)(OAHWND hwnd, LONG uMsg, LONG_PTR wParam, LONG_PTR lParam) = 0;
    // Takes a size, not a far corner: 100, 50, 640, 480 reaches to 740, 530.
    STDMETHOD(SetWindowPosition)(LONG Left, LONG Top, LONG Width, LONG Height) = 0;
    STDMETHOD(GetWindowPosition)(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) = 0;
    STDMETHOD(GetMinIdealImageSize)(LONG* pWidth, LONG* pHeight) = 0;
    STDMETHOD(GetMaxIdealImageSize)(LONG* pWidth, LONG* pHeight) = 0;
    STDMETHOD(GetRestorePosition)(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) = 0;
    STDMETHOD(HideCursor)(LONG HideCursor) = 0;
    STDMETHOD(IsCursorHidden)(LONG* CursorHidden) = 0;
};
KIVO_DS_IID_BASE(IVideoWindow, IDispatch, "{56A868B4-0AD4-11CE-B03A-0020AF0BA770}")

struct IBasicVideo : IDispatch {
    STDMETHOD(get_AvgTimePerFrame)(REFTIME* pAvgTimePerFrame) = 0;
    STDMETHOD(get_BitRate)(LONG* pBitRate) = 0;
    STDMETHOD(get_BitErrorRate)(LONG* pBitErrorRate) = 0;
    STDMETHOD(get_VideoWidth)(LONG* pVideoWidth) = 0;
    STDMETHOD(get_VideoHeight)(LONG* pVideoHeight) = 0;
    STDMETHOD(put_SourceLeft)(LONG SourceLeft) = 0;
    STDMETHOD(get_SourceLeft)(LONG* pSourceLeft) = 0;
    STDMETHOD(put_SourceWidth)(LONG SourceWidth) = 0;
    STDMETHOD(get_SourceWidth)(LONG* pSourceWidth) = 0;
    STDMETHOD(put_SourceTop)(LONG SourceTop) = 0;
    STDMETHOD(get_SourceTop)(LONG* pSourceTop) = 0;
    STDMETHOD(put_SourceHeight)(LONG SourceHeight) = 0;
    STDMETHOD(get_SourceHeight)(LONG* pSourceHeight) = 0;
    STDMETHOD(put_DestinationLeft)(LONG DestinationLeft) = 0;
    STDMETHOD(get_DestinationLeft)(LONG* pDestinationLeft) = 0;
    STDMETHOD(put_DestinationWidth)(LONG DestinationWidth) = 0;
    STDMETHOD(get_DestinationWidth)(LONG* pDestinationWidth) = 0;
    STDMETHOD(put_DestinationTop)(LONG DestinationTop) = 0;
    STDMETHOD(get_DestinationTop)(LONG* pDestinationTop) = 0;
    STDMETHOD(put_DestinationHeight)(LONG DestinationHeight) = 0;
    STDMETHOD(get_DestinationHeight)(LONG* pDestinationHeight) = 0;
    STDMETHOD(SetSourcePosition)(LONG Left, LONG Top, LONG Width, LONG Height) = 0;
    STDMETHOD(GetSourcePosition)(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) = 0;
    STDMETHOD(SetDefaultSourcePosition)() = 0;
    STDMETHOD(SetDestinationPosition)(LONG Left, LONG Top, LONG Width, LONG Height) = 0;
    STDMETHOD(GetDestinationPosition)(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) = 0;
    STDMETHOD(SetDefaultDestinationPosition)() = 0;
    STDMETHOD(GetVideoSize)(LONG* pWidth, LONG* pHeight) = 0;
    STDMETHOD(GetVideoPaletteEntries)(LONG StartIndex, LONG Entries, LONG* pRetrieved, LONG* pPalette) = 0;
    // With a null buffer: the size needed. Otherwise a packed DIB (BITMAPINFOHEADER and pixels).
    STDMETHOD(GetCurrentImage)(LONG* pBufferSize, LONG* pDIBImage) = 0;
    // The answer is the return code itself, S_OK for yes and S_FALSE for no, so SUCCEEDED can't
    // tell them apart.
    STDMETHOD(IsUsingDefaultSource)() = 0;
    STDMETHOD(IsUsingDefaultDestination)() = 0;
};
KIVO_DS_IID_BASE(IBasicVideo, IDispatch, "{56A868B5-0AD4-11CE-B03A-0020AF0BA770}")

struct IBasicVideo2 : IBasicVideo {
    // Takes slot 39, after the 32 methods of IBasicVideo (7 to 38). The ratio may differ from the
    // pixel size: 16:9 at a height of 576 needs a width of 1024.
    STDMETHOD(GetPreferredAspectRatio)(LONG* plAspectX, LONG* plAspectY) = 0;
};
KIVO_DS_IID_BASE(IBasicVideo2, IBasicVideo, "{329BB360-F6EA-11D1-9038-00A0C9697298}")
