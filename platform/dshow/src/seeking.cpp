// IMediaSeeking forwarded to the upstream output pin.
#include "dshow/base/seeking.h"

namespace kivo::dshow {

// Answers seeking calls on a filter by handing them to whatever feeds its input pin. Each method
// looks up the connected output pin's IMediaSeeking afresh, calls the same method there and
// returns its result unchanged. No position, rate or format is kept here, so a reconnected pin is
// picked up by the next call.
com::ComPtr<IMediaSeeking> PassThroughSeeking::upstream() {
    com::ComPtr<IMediaSeeking> s;
    com::ComPtr<IPin> peer;
    // The result stays null when no pin is set, the pin is unconnected or its peer does not offer
    // the interface; the callers test for that alone.
    if (input_ && SUCCEEDED(input_->ConnectedTo(&peer)) && peer) peer->QueryInterface(IID_IMediaSeeking, &s);
    return s;
}

// This expands to a declaration and return statements, so it must be the last thing in a method
// body and can be used once per scope. The local pointer holds the upstream interface until the
// forwarded call has returned.
#define KIVO_DS_FORWARD(call)                  \
    com::ComPtr<IMediaSeeking> s = upstream(); \
    if (!s) return E_NOTIMPL;                  \
    return s->call

STDMETHODIMP PassThroughSeeking::GetCapabilities(DWORD* p) {
    KIVO_DS_FORWARD(GetCapabilities(p));
}
STDMETHODIMP PassThroughSeeking::CheckCapabilities(DWORD* p) {
    KIVO_DS_FORWARD(CheckCapabilities(p));
}
STDMETHODIMP PassThroughSeeking::IsFormatSupported(const GUID* p) {
    KIVO_DS_FORWARD(IsFormatSupported(p));
}
STDMETHODIMP PassThroughSeeking::QueryPreferredFormat(GUID* p) {
    KIVO_DS_FORWARD(QueryPreferredFormat(p));
}
STDMETHODIMP PassThroughSeeking::GetTimeFormat(GUID* p) {
    KIVO_DS_FORWARD(GetTimeFormat(p));
}
STDMETHODIMP PassThroughSeeking::IsUsingTimeFormat(const GUID* p) {
    KIVO_DS_FORWARD(IsUsingTimeFormat(p));
}
STDMETHODIMP PassThroughSeeking::SetTimeFormat(const GUID* p) {
    KIVO_DS_FORWARD(SetTimeFormat(p));
}
STDMETHODIMP PassThroughSeeking::GetDuration(LONGLONG* p) {
    KIVO_DS_FORWARD(GetDuration(p));
}
STDMETHODIMP PassThroughSeeking::GetStopPosition(LONGLONG* p) {
    KIVO_DS_FORWARD(GetStopPosition(p));
}
STDMETHODIMP PassThroughSeeking::GetCurrentPosition(LONGLONG* p) {
    KIVO_DS_FORWARD(GetCurrentPosition(p));
}
STDMETHODIMP PassThroughSeeking::ConvertTimeFormat(LONGLONG* t, const GUID* tf, LONGLONG s0, const GUID* sf) {
    KIVO_DS_FORWARD(ConvertTimeFormat(t, tf, s0, sf));
}
STDMETHODIMP PassThroughSeeking::SetPositions(LONGLONG* c, DWORD cf, LONGLONG* st, DWORD sf) {
    KIVO_DS_FORWARD(SetPositions(c, cf, st, sf));
}
STDMETHODIMP PassThroughSeeking::GetPositions(LONGLONG* c, LONGLONG* st) {
    KIVO_DS_FORWARD(GetPositions(c, st));
}
STDMETHODIMP PassThroughSeeking::GetAvailable(LONGLONG* e, LONGLONG* l) {
    KIVO_DS_FORWARD(GetAvailable(e, l));
}
STDMETHODIMP PassThroughSeeking::SetRate(double r) {
    KIVO_DS_FORWARD(SetRate(r));
}
STDMETHODIMP PassThroughSeeking::GetRate(double* r) {
    KIVO_DS_FORWARD(GetRate(r));
}
STDMETHODIMP PassThroughSeeking::GetPreroll(LONGLONG* p) {
    KIVO_DS_FORWARD(GetPreroll(p));
}

}  // namespace kivo::dshow
