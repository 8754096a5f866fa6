// AM_MEDIA_TYPE memory rules and the CMediaType owner.
#include "dshow/mediatype.h"

#include <cstring>

#include <objbase.h>

// Frees what the structure points at, not the structure itself, so it also suits types on the
// stack or inside an object. The fields are cleared, which makes a second call harmless.
void FreeMediaType(AM_MEDIA_TYPE& mt) {
    if (mt.cbFormat != 0 || mt.pbFormat) CoTaskMemFree(mt.pbFormat);
    mt.cbFormat = 0;
    mt.pbFormat = nullptr;
    if (mt.pUnk) {
        mt.pUnk->Release();
        mt.pUnk = nullptr;
    }
}

// Frees the structure as well, so it is only for blocks from CoTaskMemAlloc, such as those
// CreateMediaType returns.
void DeleteMediaType(AM_MEDIA_TYPE* pmt) {
    if (!pmt) return;
    FreeMediaType(*pmt);
    CoTaskMemFree(pmt);
}

// Overwrites the target without freeing what it held; a target that owns a format block or a
// reference must go through FreeMediaType first, as Set does.
HRESULT CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource) {
    if (!pmtTarget || !pmtSource) return E_POINTER;
    // Copying onto itself would clear pbFormat below and lose the only pointer to the block.
    if (pmtTarget == pmtSource) return S_OK;
    *pmtTarget = *pmtSource;
    // The structure copy above also took the source's pointer. Dropping it makes sure that two
    // types never own the same block.
    pmtTarget->pbFormat = nullptr;
    if (pmtSource->cbFormat != 0 && pmtSource->pbFormat) {
        pmtTarget->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(pmtSource->cbFormat));
        if (!pmtTarget->pbFormat) {
            // The target must not keep a size without a block, nor a pUnk it holds no count on: a
            // later FreeMediaType would release a reference that was never taken.
            pmtTarget->cbFormat = 0;
            pmtTarget->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(pmtTarget->pbFormat, pmtSource->pbFormat, pmtSource->cbFormat);
    } else {
        // A size without a block, or a block with size 0, is copied as no format at all.
        pmtTarget->cbFormat = 0;
    }
    // Counted only after the allocation has succeeded, so the failure path has nothing to give
    // back.
    if (pmtTarget->pUnk) pmtTarget->pUnk->AddRef();
    return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* pSrc) {
    if (!pSrc) return nullptr;
    auto* pmt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!pmt) return nullptr;
    if (FAILED(CopyMediaType(pmt, pSrc))) {
        // A failed copy leaves no block and no reference behind, so freeing the bare structure is
        // enough.
        CoTaskMemFree(pmt);
        return nullptr;
    }
    return pmt;
}

CMediaType::CMediaType() : AM_MEDIA_TYPE{} {
    InitMediaType();
}
CMediaType::CMediaType(const GUID* type) : AM_MEDIA_TYPE{} {
    InitMediaType();
    if (type) majortype = *type;
}
CMediaType::CMediaType(const AM_MEDIA_TYPE& mt) : AM_MEDIA_TYPE{} {
    InitMediaType();
    CopyMediaType(this, &mt);
}
CMediaType::CMediaType(const CMediaType& mt) : AM_MEDIA_TYPE{} {
    InitMediaType();
    CopyMediaType(this, &mt);
}
CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& mt) {
    Set(mt);
    return *this;
}
CMediaType& CMediaType::operator=(const CMediaType& mt) {
    Set(mt);
    return *this;
}
CMediaType::~CMediaType() {
    FreeMediaType(*this);
}

bool CMediaType::operator==(const CMediaType& other) const {
    return kivo::dshow::mediaTypesEqual(*this, other);
}

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& mt) {
    // Must come before the free below, which would destroy the source along with the target.
    if (&mt == static_cast<AM_MEDIA_TYPE*>(this)) return S_OK;
    FreeMediaType(*this);
    HRESULT hr = CopyMediaType(this, &mt);
    // The GUIDs are already copied when the allocation fails; the reset avoids a type that names a
    // format it does not have.
    if (FAILED(hr)) InitMediaType();
    return hr;
}

void CMediaType::SetSampleSize(ULONG sz) {
    if (sz == 0) {
        SetVariableSize();
    } else {
        bFixedSizeSamples = TRUE;
        lSampleSize = sz;
    }
}

// pFormat must not point into this object's own block, since AllocFormatBuffer may free that
// before the copy.
BOOL CMediaType::SetFormat(const BYTE* pFormat, ULONG length) {
    if (!AllocFormatBuffer(length)) return FALSE;
    if (length) std::memcpy(pbFormat, pFormat, length);
    return TRUE;
}

// A block of the right length is returned with its old contents; otherwise a zeroed one takes its
// place. The old block is freed only after the new one exists, so a failure changes nothing.
BYTE* CMediaType::AllocFormatBuffer(ULONG length) {
    if (cbFormat == length && pbFormat) return pbFormat;
    BYTE* fresh = length ? static_cast<BYTE*>(CoTaskMemAlloc(length)) : nullptr;
    if (length && !fresh) return nullptr;
    if (length) std::memset(fresh, 0, length);
    CoTaskMemFree(pbFormat);
    pbFormat = fresh;
    cbFormat = length;
    // Null means failure, but length 0 succeeds without a block. The object's address merely
    // serves as a non-null answer and must not be written through.
    return length ? pbFormat : reinterpret_cast<BYTE*>(this);
}

// Keeps the bytes common to both lengths: growing from 88 to 100 keeps 88 and zeroes the last 12,
// shrinking to 40 keeps the first 40. Length 0 still allocates one byte, so null always means
// failure.
BYTE* CMediaType::ReallocFormatBuffer(ULONG length) {
    if (cbFormat == length && pbFormat) return pbFormat;
    BYTE* fresh = static_cast<BYTE*>(CoTaskMemAlloc(length ? length : 1));
    if (!fresh) return nullptr;
    std::memset(fresh, 0, length);
    if (pbFormat) std::memcpy(fresh, pbFormat, std::min(cbFormat, length));
    CoTaskMemFree(pbFormat);
    pbFormat = fresh;
    cbFormat = length;
    return pbFormat;
}

void CMediaType::ResetFormatBuffer() {
    CoTaskMemFree(pbFormat);
    pbFormat = nullptr;
    cbFormat = 0;
}

// Overwrites the pointers without freeing them. Call it only on an object that owns nothing: a new
// one, or one that has just been through FreeMediaType.
void CMediaType::InitMediaType() {
    majortype = GUID_NULL;
    subtype = GUID_NULL;
    formattype = GUID_NULL;
    bFixedSizeSamples = TRUE;
    bTemporalCompression = FALSE;
    lSampleSize = 1;
    pUnk = nullptr;
    cbFormat = 0;
    pbFormat = nullptr;
}

// Here p is the pattern, and a null GUID in it matches anything. Its format block counts only if
// it names a format type; then size and bytes must agree exactly.
bool CMediaType::MatchesPartial(const CMediaType* p) const {
    if (p->majortype != GUID_NULL && majortype != p->majortype) return false;
    if (p->subtype != GUID_NULL && subtype != p->subtype) return false;
    if (p->formattype != GUID_NULL) {
        if (formattype != p->formattype) return false;
        if (cbFormat != p->cbFormat) return false;
        if (cbFormat && std::memcmp(pbFormat, p->pbFormat, cbFormat) != 0) return false;
    }
    return true;
}

// One open GUID is enough. BasePin::agreeMediaType uses this to choose between trying a single
// type and searching the pins' proposals.
bool CMediaType::IsPartiallySpecified() const {
    return majortype == GUID_NULL || subtype == GUID_NULL || formattype == GUID_NULL;
}

namespace kivo::dshow {
// Compares the three GUIDs and the format block. Sample size, the two flags and pUnk do not count,
// so types that differ only there are equal.
bool mediaTypesEqual(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) {
    if (a.majortype != b.majortype || a.subtype != b.subtype || a.formattype != b.formattype) return false;
    if (a.cbFormat != b.cbFormat) return false;
    // With size 0 the pointers may be null and must not reach memcmp.
    return a.cbFormat == 0 || std::memcmp(a.pbFormat, b.pbFormat, a.cbFormat) == 0;
}
}  // namespace kivo::dshow
