// The one shape of our COM enumerators (IEnumXxx: Next, Skip, Reset, Clone) and its snapshot-list form.
#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "com/combase.h"

namespace kivo::com {

// Source is a copyable view of the items, shared by clones:
//   bool has(size_t pos) const;         item pos exists
//   bool fetch(size_t pos, Out* out);   writes item pos out; false past the end or when it cannot
// BadPointer is what a missing out-pointer answers (the storage enumerators have their own code).
template <class Enum, class Out, class Source, HRESULT BadPointer = E_POINTER>
class Enumerator final : public UnknownImpl<Enum> {
  public:
    using SourceType = Source;
    explicit Enumerator(Source source, size_t pos = 0) : source_(std::move(source)), pos_(pos) {}

    STDMETHODIMP Next(ULONG count, Out* out, ULONG* fetched) override {
        // The count fetched may go unasked only when one item is asked for.
        if (!out || (count > 1 && !fetched)) return BadPointer;
        std::lock_guard lock(mutex_);
        ULONG n = 0;
        while (n < count && source_.fetch(pos_, &out[n])) {
            ++n;
            ++pos_;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override {
        std::lock_guard lock(mutex_);
        ULONG n = 0;
        while (n < count && source_.has(pos_)) {
            ++n;
            ++pos_;
        }
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override {
        std::lock_guard lock(mutex_);
        pos_ = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(Enum** out) override {
        if (!out) return BadPointer;
        std::lock_guard lock(mutex_);
        *out = makeObject<Enumerator>(source_, pos_).detach();
        return *out ? S_OK : E_OUTOFMEMORY;
    }

  private:
    std::mutex mutex_;
    Source source_;
    size_t pos_;
};

// A snapshot of items as a Source; Copy(item, out) writes one out and says whether it could.
template <class Item, class Out, auto Copy>
struct ListSource {
    std::shared_ptr<const std::vector<Item>> items;
    bool has(size_t pos) const { return pos < items->size(); }
    bool fetch(size_t pos, Out* out) const { return has(pos) && Copy((*items)[pos], out); }
};

// The Copy of interface lists: one more reference handed out.
template <class I>
bool copyInterface(const ComPtr<I>& item, I** out) {
    item.copyTo(out);
    return true;
}
// The Copy of plain records.
template <class T>
bool copyValue(const T& item, T* out) {
    *out = item;
    return true;
}

template <class Enum, class Item, class Out, auto Copy, HRESULT BadPointer = E_POINTER>
using ListEnumerator = Enumerator<Enum, Out, ListSource<Item, Out, Copy>, BadPointer>;

// A new enumerator over the items (null when out of memory).
template <class E, class Item>
ComPtr<E> makeListEnumerator(std::vector<Item> items) {
    return makeObject<E>(typename E::SourceType{std::make_shared<const std::vector<Item>>(std::move(items))});
}

}  // namespace kivo::com
