// The in-memory property bag.
#include "com/propbag.h"

#include <algorithm>

#include "internal.h"

namespace kivo::com {

// Keeps named values in a vector of pairs, in the order they were first written, and finds them by
// a linear search that ignores case. Values go in and out as copies, so callers and the bag do not
// share storage. The setters build a Variant and go through Write. The find overloads take no lock
// themselves: their callers hold mutex_ for as long as they use the iterator.
MemoryPropertyBag::MemoryPropertyBag() = default;
MemoryPropertyBag::~MemoryPropertyBag() = default;

std::vector<std::pair<std::wstring, Variant>>::iterator MemoryPropertyBag::find(std::wstring_view name) {
    return std::find_if(values_.begin(), values_.end(),
                        [&](const auto& p) { return detail::equalsNoCaseWide(p.first, name); });
}

std::vector<std::pair<std::wstring, Variant>>::const_iterator MemoryPropertyBag::find(
    std::wstring_view name) const {
    return std::find_if(values_.begin(), values_.end(),
                        [&](const auto& p) { return detail::equalsNoCaseWide(p.first, name); });
}

STDMETHODIMP MemoryPropertyBag::Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) {
    if (!pszPropName || !pVar) return E_POINTER;
    std::lock_guard lock(mutex_);
    auto it = find(pszPropName);
    if (it == values_.end()) return E_INVALIDARG;
    // The caller's VARIANT holds only the wanted type, so it is overwritten, not cleared.
    VARTYPE wanted = pVar->vt;
    VARIANT result;
    VariantInit(&result);
    // The type the caller left in pVar picks the path: VT_EMPTY takes the value as stored, another
    // type asks for a conversion. A stored string "42" read with VT_I4 comes back as the number
    // 42. The caller owns the result and clears it.
    HRESULT hr = wanted == VT_EMPTY ? VariantCopy(&result, &it->second)
                                    : VariantChangeType(&result, &it->second, 0, wanted);
    if (FAILED(hr)) {
        if (pErrorLog) {
            EXCEPINFO info{};
            info.scode = hr;
            pErrorLog->AddError(pszPropName, &info);
        }
        return E_FAIL;
    }
    *pVar = result;
    return S_OK;
}

STDMETHODIMP MemoryPropertyBag::Write(LPCOLESTR pszPropName, VARIANT* pVar) {
    if (!pszPropName || !pVar) return E_POINTER;
    // The copy is made before the lock and the search, so a value that cannot be copied leaves the
    // bag as it was.
    Variant copy;
    HRESULT hr = VariantCopy(&copy, pVar);
    if (FAILED(hr)) return hr;
    std::lock_guard lock(mutex_);
    auto it = find(pszPropName);
    if (it != values_.end())
        it->second = copy;
    else
        values_.emplace_back(std::wstring(pszPropName), copy);
    return S_OK;
}

void MemoryPropertyBag::setString(std::wstring_view name, std::wstring_view value) {
    Variant v = Variant::fromString(value);
    // A string_view need not end in a zero, so the name goes through a temporary wstring.
    Write(std::wstring(name).c_str(), &v);
}

void MemoryPropertyBag::setInt(std::wstring_view name, LONG value) {
    Variant v = Variant::fromInt(value);
    Write(std::wstring(name).c_str(), &v);
}

bool MemoryPropertyBag::has(std::wstring_view name) const {
    std::lock_guard lock(mutex_);
    return find(name) != values_.end();
}

bool MemoryPropertyBag::remove(std::wstring_view name) {
    std::lock_guard lock(mutex_);
    auto it = find(name);
    if (it == values_.end()) return false;
    values_.erase(it);
    return true;
}

std::vector<std::wstring> MemoryPropertyBag::names() const {
    std::lock_guard lock(mutex_);
    std::vector<std::wstring> out;
    // The spelling is that of the first write, because later writes replace the value and not the
    // name.
    for (const auto& p : values_) out.push_back(p.first);
    return out;
}

}  // namespace kivo::com
