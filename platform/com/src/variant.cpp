// VARIANT lifetime and the conversions between the types this layer knows.
#include "com/variant.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <limits>
#include <string>

#include "com/dispatch.h"
#include "internal.h"

namespace {

// VT_ERROR counts because its SCODE is a plain 32-bit integer. VT_BOOL does not, since its true
// value is -1 and its text form depends on flags.
bool isInteger(VARTYPE vt) {
    switch (vt) {
        case VT_I1:
        case VT_UI1:
        case VT_I2:
        case VT_UI2:
        case VT_I4:
        case VT_UI4:
        case VT_I8:
        case VT_UI8:
        case VT_INT:
        case VT_UINT:
        case VT_ERROR:
            return true;
        default:
            return false;
    }
}

// The gate for copying, clearing and converting. It compares the whole type word, so a type
// combined with VT_BYREF or VT_ARRAY is not known, and callers must test for VT_BYREF separately.
bool isKnown(VARTYPE vt) {
    return vt == VT_EMPTY || vt == VT_NULL || isInteger(vt) || vt == VT_R4 || vt == VT_R8 || vt == VT_BOOL ||
           vt == VT_BSTR || vt == VT_UNKNOWN || vt == VT_DISPATCH || vt == VT_DATE || vt == VT_CY;
}

// The value as a number: integers exactly (as long double keeps 64 bits), reals as they are.
bool toNumber(const VARIANT& v, long double* out) {
    switch (v.vt) {
        case VT_EMPTY:
            *out = 0;
            return true;
        case VT_I1:
            *out = v.cVal;
            return true;
        case VT_UI1:
            *out = v.bVal;
            return true;
        case VT_I2:
            *out = v.iVal;
            return true;
        case VT_UI2:
            *out = v.uiVal;
            return true;
        case VT_I4:
            *out = v.lVal;
            return true;
        case VT_ERROR:
            *out = v.scode;
            return true;
        case VT_UI4:
            *out = v.ulVal;
            return true;
        case VT_I8:
            *out = static_cast<long double>(v.llVal);
            return true;
        case VT_UI8:
            *out = static_cast<long double>(v.ullVal);
            return true;
        case VT_INT:
            *out = v.intVal;
            return true;
        case VT_UINT:
            *out = v.uintVal;
            return true;
        case VT_R4:
            *out = v.fltVal;
            return true;
        case VT_R8:
            *out = v.dblVal;
            return true;
        case VT_DATE:
            *out = v.date;
            return true;
        // Any nonzero boolVal counts as true and becomes -1, so the number matches VARIANT_TRUE
        // even if the field held 1.
        case VT_BOOL:
            *out = v.boolVal ? -1 : 0;
            return true;
        // Currency is an integer scaled by 10000: a stored 12345 is 1.2345.
        case VT_CY:
            *out = static_cast<long double>(v.cyVal.int64) / 10000.0L;
            return true;
        // VT_NULL, strings and objects have no direct number; text goes through parseNumber()
        // instead.
        default:
            return false;
    }
}

// Text to a number: optional blanks and sign, decimal digits, fraction and exponent. The decimal
// point is always '.', whatever the C locale of the process is.
HRESULT parseNumber(const BSTR s, long double* out) {
    std::wstring text = s ? std::wstring(s, SysStringLen(s)) : std::wstring();
    size_t b = text.find_first_not_of(L" \t");
    size_t e = text.find_last_not_of(L" \t");
    // Blank text and a null BSTR are a type mismatch, not zero, although VT_EMPTY does convert to
    // 0.
    if (b == std::wstring::npos) return DISP_E_TYPEMISMATCH;
    std::string narrow;
    for (size_t i = b; i <= e; ++i) {
        wchar_t c = text[i];
        // Admitting only these characters keeps out words such as "inf" and "nan", which
        // from_chars would accept, and makes the narrowing to char lossless.
        if (!((c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.' || c == L'e' || c == L'E'))
            return DISP_E_TYPEMISMATCH;
        narrow.push_back(static_cast<char>(c));
    }
    const char* first = narrow.data();
    // from_chars takes a leading minus but not a plus, so the plus is skipped here. narrow holds
    // at least one character at this point.
    if (*first == '+') ++first;
    double v = 0;
    auto [end, ec] = std::from_chars(first, narrow.data() + narrow.size(), v);
    if (ec == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
    // The whole text has to be used up: in "1-2" the parse stops after the 1, so the text is
    // rejected.
    if (ec != std::errc() || end != narrow.data() + narrow.size()) return DISP_E_TYPEMISMATCH;
    // Whole numbers beyond a double's 53 bits keep every digit.
    if (narrow.find_first_of(".eE") == std::string::npos) {
        long long i = 0;
        // The signed type is tried first and covers negative numbers. 18446744073709551615 does
        // not fit it but fits the unsigned attempt below; a number too large for both keeps the
        // double value.
        auto [iend, iec] = std::from_chars(first, narrow.data() + narrow.size(), i);
        if (iec == std::errc() && iend == narrow.data() + narrow.size()) {
            *out = static_cast<long double>(i);
            return S_OK;
        }
        unsigned long long u = 0;
        auto [uend, uec] = std::from_chars(first, narrow.data() + narrow.size(), u);
        if (uec == std::errc() && uend == narrow.data() + narrow.size()) {
            *out = static_cast<long double>(u);
            return S_OK;
        }
    }
    *out = v;
    return S_OK;
}

// Reals become integers by rounding half to even, as automation does.
template <class T>
HRESULT toIntegral(long double v, bool fromReal, T* out) {
    // NaN compares false with both limits, so without this test it would slip past the range check
    // into an undefined cast.
    if (std::isnan(v)) return DISP_E_OVERFLOW;
    // Rounding comes before the range check. For an unsigned byte, 255.4 becomes 255 and fits,
    // while 255.5 becomes 256 and overflows. Halves go to the even neighbour: 2.5 gives 2 and 3.5
    // gives 4.
    if (fromReal) v = std::nearbyint(v);
    if (v < static_cast<long double>(std::numeric_limits<T>::min()) ||
        v > static_cast<long double>(std::numeric_limits<T>::max()))
        return DISP_E_OVERFLOW;
    *out = static_cast<T>(v);
    return S_OK;
}

// digits counts significant digits, not decimals. Limiting it to what the type holds reliably
// prints 0.1 as "0.1" without binary noise; large values switch to an exponent, so 1e20 becomes
// "1E+20".
std::wstring realText(double v, int digits) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, digits);
    if (ec != std::errc()) return L"0";
    std::wstring out;
    for (char* p = buf; p != end; ++p) out.push_back(*p == 'e' ? L'E' : static_cast<wchar_t>(*p));
    return out;
}

std::wstring numberText(const VARIANT& v) {
    switch (v.vt) {
        case VT_R4:
            return realText(v.fltVal, 7);
        case VT_R8:
        case VT_DATE:
            return realText(v.dblVal, 15);
        case VT_CY:
            return realText(static_cast<double>(v.cyVal.int64) / 10000.0, 15);
        // Handled apart from the other integers because the default branch casts to long long,
        // which cannot hold the upper half of this range.
        case VT_UI8:
            return std::to_wstring(v.ullVal);
        default: {
            long double n = 0;
            toNumber(v, &n);
            return std::to_wstring(static_cast<long long>(n));
        }
    }
}

// Text is first compared with True and False in any case, with surrounding blanks ignored, and
// only then read as a number. So " true " and "2" both give VARIANT_TRUE, "0" gives VARIANT_FALSE,
// and other words return the parser's error.
HRESULT toBool(const VARIANT& src, VARIANT_BOOL* out) {
    if (src.vt == VT_BSTR) {
        std::wstring text =
            src.bstrVal ? std::wstring(src.bstrVal, SysStringLen(src.bstrVal)) : std::wstring();
        size_t b = text.find_first_not_of(L" \t");
        size_t e = text.find_last_not_of(L" \t");
        text = b == std::wstring::npos ? std::wstring() : text.substr(b, e - b + 1);
        if (kivo::com::detail::equalsNoCaseWide(text, L"True")) {
            *out = VARIANT_TRUE;
            return S_OK;
        }
        if (kivo::com::detail::equalsNoCaseWide(text, L"False")) {
            *out = VARIANT_FALSE;
            return S_OK;
        }
        long double n = 0;
        HRESULT hr = parseNumber(src.bstrVal, &n);
        if (FAILED(hr)) return hr;
        *out = n != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    long double n = 0;
    if (!toNumber(src, &n)) return DISP_E_TYPEMISMATCH;
    *out = n != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

// Builds the converted value in *out, which is initialised without being cleared and so must not
// own anything yet. On failure *out owns nothing. The order of the tests matters: null and object
// sources are settled before the text and number code.
HRESULT convert(const VARIANT& src, USHORT flags, VARTYPE vt, VARIANT* out) {
    VariantInit(out);
    // Covers null to null as well, and gives strings and objects their own copy or reference.
    if (src.vt == vt) return VariantCopy(out, &src);
    if (src.vt == VT_NULL) return vt == VT_NULL ? S_OK : DISP_E_TYPEMISMATCH;
    if (vt == VT_EMPTY) {
        out->vt = VT_EMPTY;
        return S_OK;
    }
    if (vt == VT_NULL) return DISP_E_TYPEMISMATCH;
    if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
        if (src.vt != VT_UNKNOWN && src.vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
        IUnknown* p = src.punkVal;
        // A null object pointer stays null under the new type; there is nothing to query.
        if (!p) {
            out->vt = vt;
            out->punkVal = nullptr;
            return S_OK;
        }
        void* q = nullptr;
        HRESULT hr = p->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &q);
        if (FAILED(hr)) return hr == E_NOINTERFACE ? DISP_E_TYPEMISMATCH : hr;
        out->vt = vt;
        // QueryInterface() already added the reference that *out now owns, so no AddRef() follows.
        out->punkVal = static_cast<IUnknown*>(q);
        return S_OK;
    }
    if (src.vt == VT_UNKNOWN || src.vt == VT_DISPATCH) return DISP_E_TYPEMISMATCH;  // no default property
    if (vt == VT_BSTR) {
        std::wstring text;
        if (src.vt == VT_EMPTY)
            text.clear();
        else if (src.vt == VT_BOOL)
            text = (flags & VARIANT_ALPHABOOL) ? (src.boolVal ? L"True" : L"False")
                                               : (src.boolVal ? L"-1" : L"0");
        else if (isKnown(src.vt))
            text = numberText(src);
        else
            return DISP_E_TYPEMISMATCH;
        // The length is passed explicitly, and the type is set only after the allocation worked,
        // so a failure leaves *out empty.
        out->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        if (!out->bstrVal) return E_OUTOFMEMORY;
        out->vt = VT_BSTR;
        return S_OK;
    }
    if (vt == VT_BOOL) {
        VARIANT_BOOL b;
        HRESULT hr = toBool(src, &b);
        if (FAILED(hr)) return hr;
        out->vt = VT_BOOL;
        out->boolVal = b;
        return S_OK;
    }
    long double n = 0;
    bool fromReal = src.vt == VT_R4 || src.vt == VT_R8 || src.vt == VT_DATE || src.vt == VT_CY;
    if (src.vt == VT_BSTR) {
        HRESULT hr = parseNumber(src.bstrVal, &n);
        if (FAILED(hr)) return hr;
        // Text may hold a fraction, so it is rounded like a real: "2.5" converted to VT_I4 gives
        // 2.
        fromReal = true;
    } else if (!toNumber(src, &n)) {
        return DISP_E_TYPEMISMATCH;
    }
    HRESULT hr = S_OK;
    // The number goes into a local first, so a value that is out of range never reaches *out.
    VARIANT r;
    VariantInit(&r);
    switch (vt) {
        case VT_I1:
            hr = toIntegral(n, fromReal, &r.cVal);
            break;
        case VT_UI1:
            hr = toIntegral(n, fromReal, &r.bVal);
            break;
        case VT_I2:
            hr = toIntegral(n, fromReal, &r.iVal);
            break;
        case VT_UI2:
            hr = toIntegral(n, fromReal, &r.uiVal);
            break;
        case VT_I4:
            hr = toIntegral(n, fromReal, &r.lVal);
            break;
        case VT_ERROR:
            hr = toIntegral(n, fromReal, &r.scode);
            break;
        case VT_UI4:
            hr = toIntegral(n, fromReal, &r.ulVal);
            break;
        case VT_I8:
            hr = toIntegral(n, fromReal, &r.llVal);
            break;
        case VT_UI8:
            hr = toIntegral(n, fromReal, &r.ullVal);
            break;
        case VT_INT:
            hr = toIntegral(n, fromReal, &r.intVal);
            break;
        case VT_UINT:
            hr = toIntegral(n, fromReal, &r.uintVal);
            break;
        case VT_R4:
            // A finite value too large for a float is an overflow, but an infinity is passed on as
            // one.
            if (std::fabs(n) > std::numeric_limits<float>::max() && !std::isinf(n)) hr = DISP_E_OVERFLOW;
            r.fltVal = static_cast<float>(n);
            break;
        case VT_R8:
            r.dblVal = static_cast<double>(n);
            break;
        case VT_DATE:
            r.date = static_cast<double>(n);
            break;
        // VT_CY also ends here: currency can be converted to other types, but other types cannot
        // be converted to it.
        default:
            return DISP_E_TYPEMISMATCH;
    }
    if (FAILED(hr)) return hr;
    r.vt = vt;
    *out = r;
    return S_OK;
}

}  // namespace

// Overwrites without releasing, so it is meant for fresh storage; a VARIANT that owns a string or
// object needs VariantClear().
void VariantInit(VARIANTARG* pvarg) {
    if (!pvarg) return;
    pvarg->vt = VT_EMPTY;
    pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
    pvarg->llVal = 0;
}

HRESULT VariantClear(VARIANTARG* pvarg) {
    if (!pvarg) return E_INVALIDARG;
    if (pvarg->vt & VT_BYREF) {
        // A reference owns nothing.
    } else if (!isKnown(pvarg->vt)) {
        // Returns before the reset below, so a VARIANT of unknown type is left exactly as it was.
        return DISP_E_BADVARTYPE;
    } else if (pvarg->vt == VT_BSTR) {
        SysFreeString(pvarg->bstrVal);
    } else if ((pvarg->vt == VT_UNKNOWN || pvarg->vt == VT_DISPATCH) && pvarg->punkVal) {
        pvarg->punkVal->Release();
    }
    VariantInit(pvarg);
    return S_OK;
}

// Makes the complete copy before touching the destination. A failed allocation therefore leaves
// the destination intact, and the copy already owns its string or reference when the old value is
// released. A VT_BYREF source is copied as a bare pointer.
HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
    if (!pvargDest || !pvargSrc) return E_INVALIDARG;
    if (!(pvargSrc->vt & VT_BYREF) && !isKnown(pvargSrc->vt)) return DISP_E_BADVARTYPE;
    if (pvargDest == pvargSrc) return S_OK;
    VARIANT copy = *pvargSrc;
    if (copy.vt == VT_BSTR && copy.bstrVal) {
        // Copies by byte length, so embedded NULs and strings with an odd number of bytes survive.
        copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(pvargSrc->bstrVal),
                                             SysStringByteLen(pvargSrc->bstrVal));
        if (!copy.bstrVal) return E_OUTOFMEMORY;
    } else if ((copy.vt == VT_UNKNOWN || copy.vt == VT_DISPATCH) && copy.punkVal) {
        copy.punkVal->AddRef();
    }
    HRESULT hr = VariantClear(pvargDest);
    if (FAILED(hr)) {
        // The destination could not be cleared, so the copy has no owner and must be released
        // here.
        VariantClear(&copy);
        return hr;
    }
    *pvargDest = copy;
    return S_OK;
}

// Source and destination may be the same VARIANT, because the result is built separately. If the
// conversion fails, the destination keeps its old value.
HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt) {
    if (!pvargDest || !pvarSrc) return E_INVALIDARG;
    if ((pvarSrc->vt & VT_BYREF) || !isKnown(pvarSrc->vt)) return DISP_E_BADVARTYPE;
    if (!isKnown(vt)) return DISP_E_BADVARTYPE;
    VARIANT result;
    HRESULT hr = convert(*pvarSrc, wFlags, vt, &result);
    if (FAILED(hr)) return hr;
    // Only now may the destination (which can be the source) be given up.
    hr = VariantClear(pvargDest);
    if (FAILED(hr)) {
        VariantClear(&result);
        return hr;
    }
    *pvargDest = result;
    return S_OK;
}

// The locale is ignored: number parsing and formatting use '.' regardless, and the boolean words
// are fixed.
HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID, USHORT wFlags,
                            VARTYPE vt) {
    return VariantChangeType(pvargDest, pvarSrc, wFlags, vt);
}
