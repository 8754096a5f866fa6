// IPropertyBag and IErrorLog, and the in-memory property bag behind device monikers.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "com/combase.h"
#include "com/dispatch.h"
#include "com/variant.h"

DEFINE_GUID(IID_IPropertyBag, 0x55272A00, 0x42CB, 0x11CE, 0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51);
DEFINE_GUID(IID_IErrorLog, 0x3127CA40, 0x446E, 0x11CE, 0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51);

struct IErrorLog : IUnknown {
    STDMETHOD(AddError)(LPCOLESTR pszPropName, EXCEPINFO* pExcepInfo) = 0;
};
KIVO_INTERFACE_IID(IErrorLog, IID_IErrorLog)

struct IPropertyBag : IUnknown {
    STDMETHOD(Read)(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) = 0;
    STDMETHOD(Write)(LPCOLESTR pszPropName, VARIANT* pVar) = 0;
};
typedef IPropertyBag* LPPROPERTYBAG;
KIVO_INTERFACE_IID(IPropertyBag, IID_IPropertyBag)

namespace kivo::com {

// Properties held in memory, names compared without regard to case. Read gives the stored type when
// the caller's VARIANT is VT_EMPTY and converts otherwise; a missing property is E_INVALIDARG.
class MemoryPropertyBag final : public UnknownImpl<IPropertyBag> {
  public:
    MemoryPropertyBag();

    STDMETHODIMP Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) override;
    STDMETHODIMP Write(LPCOLESTR pszPropName, VARIANT* pVar) override;

    void setString(std::wstring_view name, std::wstring_view value);
    void setInt(std::wstring_view name, LONG value);
    bool has(std::wstring_view name) const;
    bool remove(std::wstring_view name);
    // Names in the order they were first written.
    std::vector<std::wstring> names() const;

  private:
    ~MemoryPropertyBag() override;
    std::vector<std::pair<std::wstring, Variant>>::iterator find(std::wstring_view name);
    std::vector<std::pair<std::wstring, Variant>>::const_iterator find(std::wstring_view name) const;

    mutable std::mutex mutex_;
    std::vector<std::pair<std::wstring, Variant>> values_;
};

inline ComPtr<MemoryPropertyBag> createMemoryPropertyBag() {
    return makeObject<MemoryPropertyBag>();
}

}  // namespace kivo::com
