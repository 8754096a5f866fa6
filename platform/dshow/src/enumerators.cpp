// Enumerators of pins, filters and media types, and the small pin and filter helpers.
#include <algorithm>
#include <cstring>

#include "dshow/base/filter.h"

namespace kivo::dshow {

namespace {

// One enumerator over a fixed list of interface pointers.
template <class Enum, class Item>
class ListEnum final : public com::UnknownImpl<Enum> {
  public:
    explicit ListEnum(std::vector<com::ComPtr<Item>> items, size_t pos = 0)
        : items_(std::move(items)), pos_(pos) {}
    STDMETHODIMP Next(ULONG count, Item** out, ULONG* fetched) override {
        if (!out) return E_POINTER;
        if (!fetched && count != 1) return E_POINTER;
        ULONG n = 0;
        while (n < count && pos_ < items_.size()) {
            items_[pos_].copyTo(&out[n]);
            ++n;
            ++pos_;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override {
        size_t left = items_.size() - pos_;
        pos_ += std::min<size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override {
        pos_ = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(Enum** out) override {
        if (!out) return E_POINTER;
        auto c = com::makeObject<ListEnum>(items_, pos_);
        if (!c) return E_OUTOFMEMORY;
        *out = c.detach();
        return S_OK;
    }

  private:
    std::vector<com::ComPtr<Item>> items_;
    size_t pos_;
};

class MediaTypeEnum final : public com::UnknownImpl<IEnumMediaTypes> {
  public:
    // Either a pin's proposals (asked lazily) or a list of one's own.
    MediaTypeEnum(BasePin* pin, std::vector<CMediaType> list, size_t pos)
        : pin_(pin), holder_(pin), list_(std::move(list)), pos_(pos) {}
    STDMETHODIMP Next(ULONG count, AM_MEDIA_TYPE** out, ULONG* fetched) override {
        if (!out) return E_POINTER;
        if (!fetched && count != 1) return E_POINTER;
        ULONG n = 0;
        while (n < count) {
            CMediaType mt;
            if (!get(pos_, &mt)) break;
            out[n] = CreateMediaType(&mt);
            if (!out[n]) break;
            ++n;
            ++pos_;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override {
        ULONG n = 0;
        CMediaType mt;
        while (n < count && get(pos_, &mt)) {
            ++n;
            ++pos_;
        }
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override {
        pos_ = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnumMediaTypes** out) override {
        if (!out) return E_POINTER;
        auto c = com::makeObject<MediaTypeEnum>(pin_, list_, pos_);
        if (!c) return E_OUTOFMEMORY;
        *out = c.detach();
        return S_OK;
    }

  private:
    bool get(size_t pos, CMediaType* mt) {
        if (!pin_) {
            if (pos >= list_.size()) return false;
            *mt = list_[pos];
            return true;
        }
        return pin_->getMediaType(static_cast<int>(pos), mt) == S_OK;
    }
    BasePin* pin_;
    com::ComPtr<IPin> holder_;
    std::vector<CMediaType> list_;
    size_t pos_;
};

}  // namespace

HRESULT createMediaTypeEnum(BasePin* pin, IEnumMediaTypes** ppEnum) {
    if (!ppEnum) return E_POINTER;
    auto e = com::makeObject<MediaTypeEnum>(pin, std::vector<CMediaType>{}, 0);
    if (!e) return E_OUTOFMEMORY;
    *ppEnum = e.detach();
    return S_OK;
}

HRESULT createMediaTypeListEnum(std::vector<CMediaType> types, IEnumMediaTypes** ppEnum) {
    if (!ppEnum) return E_POINTER;
    auto e = com::makeObject<MediaTypeEnum>(nullptr, std::move(types), 0);
    if (!e) return E_OUTOFMEMORY;
    *ppEnum = e.detach();
    return S_OK;
}

HRESULT createPinEnum(std::vector<com::ComPtr<IPin>> pins, IEnumPins** ppEnum) {
    if (!ppEnum) return E_POINTER;
    auto e = com::makeObject<ListEnum<IEnumPins, IPin>>(std::move(pins));
    if (!e) return E_OUTOFMEMORY;
    *ppEnum = e.detach();
    return S_OK;
}

HRESULT createFilterEnum(std::vector<com::ComPtr<IBaseFilter>> filters, IEnumFilters** ppEnum) {
    if (!ppEnum) return E_POINTER;
    auto e = com::makeObject<ListEnum<IEnumFilters, IBaseFilter>>(std::move(filters));
    if (!e) return E_OUTOFMEMORY;
    *ppEnum = e.detach();
    return S_OK;
}

std::wstring pinName(IPin* pin) {
    PIN_INFO info{};
    if (!pin || FAILED(pin->QueryPinInfo(&info))) return {};
    if (info.pFilter) info.pFilter->Release();
    return info.achName;
}

PIN_DIRECTION pinDirection(IPin* pin) {
    PIN_DIRECTION d = PINDIR_INPUT;
    if (pin) pin->QueryDirection(&d);
    return d;
}

com::ComPtr<IBaseFilter> pinFilter(IPin* pin) {
    com::ComPtr<IBaseFilter> f;
    PIN_INFO info{};
    if (pin && SUCCEEDED(pin->QueryPinInfo(&info))) f.attach(info.pFilter);
    return f;
}

std::vector<com::ComPtr<IPin>> filterPins(IBaseFilter* filter) {
    std::vector<com::ComPtr<IPin>> pins;
    com::ComPtr<IEnumPins> en;
    if (!filter || FAILED(filter->EnumPins(&en)) || !en) return pins;
    com::ComPtr<IPin> p;
    while (en->Next(1, &p, nullptr) == S_OK) pins.push_back(std::move(p));
    return pins;
}

std::wstring filterName(IBaseFilter* filter) {
    FILTER_INFO info{};
    if (!filter || FAILED(filter->QueryFilterInfo(&info))) return {};
    if (info.pGraph) info.pGraph->Release();
    return info.achName;
}

void copyName(WCHAR* dest, size_t capacity, const std::wstring& text) {
    if (!dest || capacity == 0) return;
    size_t n = std::min(capacity - 1, text.size());
    std::wmemcpy(dest, text.data(), n);
    dest[n] = 0;
}

LPWSTR taskMemString(const std::wstring& text) {
    auto* p = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (!p) return nullptr;
    std::wmemcpy(p, text.c_str(), text.size() + 1);
    return p;
}

}  // namespace kivo::dshow
