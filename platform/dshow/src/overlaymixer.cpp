// The overlay mixer: video pass-through with the colour-key interfaces on its input pin.
#include "dshow/systemfilters.h"

namespace kivo::dshow {

// The filter itself implements both interfaces, but they are offered through the input pin only;
// the output pin answers E_NOINTERFACE.
HRESULT OverlayMixer::queryPinInterface(BasePin* pin, REFIID riid, void** ppv) {
    if (pin != input()) return E_NOINTERFACE;
    // Handed out on the pin's count (the filter's), as the pin's own interfaces are.
    if (riid == IID_IOverlay) {
        *ppv = static_cast<IOverlay*>(this);
    } else if (riid == IID_IMixerPinConfig) {
        *ppv = static_cast<IMixerPinConfig*>(this);
    } else {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP OverlayMixer::GetPalette(DWORD* pdwColors, KIVO_PALETTEENTRY** ppPalette) {
    if (!pdwColors || !ppPalette) return E_POINTER;
    *pdwColors = 0;
    *ppPalette = nullptr;
    return VFW_E_NO_PALETTE_AVAILABLE;
}

// Returns a constant and leaves key_ alone, so the answer stays the same after SetColorKey.
STDMETHODIMP OverlayMixer::GetDefaultColorKey(COLORKEY* k) {
    if (!k) return E_POINTER;
    *k = {CK_INDEX | CK_RGB, 253, RGB(16, 0, 16), RGB(16, 0, 16)};
    return S_OK;
}

STDMETHODIMP OverlayMixer::GetColorKey(COLORKEY* k) {
    if (!k) return E_POINTER;
    // keyLock_ guards the whole structure, so a reader cannot get half of an old key and half of a
    // new one.
    std::lock_guard<std::mutex> g(keyLock_);
    *k = key_;
    return S_OK;
}

STDMETHODIMP OverlayMixer::SetColorKey(COLORKEY* k) {
    if (!k) return E_POINTER;
    // At least one of the two kinds must be set. A key type of 0 is refused and the previous key
    // stays in force.
    if (!(k->KeyType & (CK_INDEX | CK_RGB))) return E_INVALIDARG;
    std::lock_guard<std::mutex> g(keyLock_);
    key_ = *k;
    return S_OK;
}

// Either pointer may be null, but not both. Both answers come from the same locked read, so they
// belong together; color receives only the low end of the key's range.
STDMETHODIMP OverlayMixer::GetColorKey(COLORKEY* k, DWORD* color) {
    if (!k && !color) return E_POINTER;
    std::lock_guard<std::mutex> g(keyLock_);
    if (k) *k = key_;
    if (color) *color = key_.LowColorValue;
    return S_OK;
}

STDMETHODIMP OverlayMixer::GetWindowHandle(HWND* h) {
    if (!h) return E_POINTER;
    *h = nullptr;
    return VFW_E_NOT_CONNECTED;  // the window is the renderer's
}

// Reports the full picture size from the connected type for both rectangles; the position set
// through SetRelativePosition does not enter into it. A type without a usable VIDEOINFOHEADER
// gives empty rectangles and still S_OK.
STDMETHODIMP OverlayMixer::GetVideoPosition(RECT* s, RECT* d) {
    if (!s || !d) return E_POINTER;
    if (!input()->isConnected()) return VFW_E_NOT_CONNECTED;
    const CMediaType& mt = input()->mediaType();
    LONG w = 0, h = 0;
    // Both tests must pass before the cast: another format type has a different layout, and a
    // shorter block would be read past its end.
    if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
        auto* v = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
        w = v->bmiHeader.biWidth;
        // The sign of biHeight tells the row order, not the size: -480 is reported as 480.
        h = std::abs(v->bmiHeader.biHeight);
    }
    *s = {0, 0, w, h};
    *d = *s;
    return S_OK;
}

STDMETHODIMP OverlayMixer::SetRelativePosition(DWORD l, DWORD t, DWORD r, DWORD b) {
    // Left and top need no upper check, since they must lie below right and bottom. 0, 0, 10000,
    // 10000 is the largest area accepted; left 5000 with right 5000 is refused because it has no
    // width.
    if (l >= r || t >= b || r > 10000 || b > 10000) return E_INVALIDARG;
    rel_[0] = l;
    rel_[1] = t;
    rel_[2] = r;
    rel_[3] = b;
    return S_OK;
}
STDMETHODIMP OverlayMixer::GetRelativePosition(DWORD* l, DWORD* t, DWORD* r, DWORD* b) {
    if (!l || !t || !r || !b) return E_POINTER;
    *l = rel_[0];
    *t = rel_[1];
    *r = rel_[2];
    *b = rel_[3];
    return S_OK;
}
// Only keeps the value for GetZOrder; no order is applied here.
STDMETHODIMP OverlayMixer::SetZOrder(DWORD z) {
    z_ = z;
    return S_OK;
}
STDMETHODIMP OverlayMixer::GetZOrder(DWORD* z) {
    if (!z) return E_POINTER;
    *z = z_;
    return S_OK;
}
STDMETHODIMP OverlayMixer::SetBlendingParameter(DWORD v) {
    // Accepts 0 to 255. The type is unsigned, so there is no lower bound to test; a refused value
    // leaves the old one in place.
    if (v > 255) return E_INVALIDARG;
    blend_ = v;
    return S_OK;
}
STDMETHODIMP OverlayMixer::GetBlendingParameter(DWORD* v) {
    if (!v) return E_POINTER;
    *v = blend_;
    return S_OK;
}
// Stored without a range check, so GetAspectRatioMode returns whatever was passed in.
STDMETHODIMP OverlayMixer::SetAspectRatioMode(AM_ASPECT_RATIO_MODE m) {
    aspect_ = m;
    return S_OK;
}
STDMETHODIMP OverlayMixer::GetAspectRatioMode(AM_ASPECT_RATIO_MODE* m) {
    if (!m) return E_POINTER;
    *m = aspect_;
    return S_OK;
}
// Keeps the caller's BOOL unchanged, so a nonzero value other than TRUE is read back as it was
// given.
STDMETHODIMP OverlayMixer::SetStreamTransparent(BOOL b) {
    transparent_ = b;
    return S_OK;
}
STDMETHODIMP OverlayMixer::GetStreamTransparent(BOOL* b) {
    if (!b) return E_POINTER;
    *b = transparent_;
    return S_OK;
}

}  // namespace kivo::dshow
