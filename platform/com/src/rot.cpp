// The running object table of the process: objects registered under monikers.
#include "com/rot.h"

#include <mutex>
#include <string>
#include <vector>

#include "com/bstr.h"
#include "com/combase.h"
#include "com/runtime.h"
#include "internal.h"
#include "win/clock.h"

namespace kivo::com {
namespace {

// Keeps the process-wide list of running objects and finds them by the upper-cased display name of
// their moniker, not by comparing monikers. Register adds an entry and hands out a cookie; Revoke
// and NoteChangeTime work by that cookie, while the lookups work by moniker. One mutex guards the
// entries and the cookie counter. An entry holds references to its object and moniker until it is
// revoked or the table is reset. Callers get the table through GetRunningObjectTable, which
// requires an initialized apartment.
struct Entry {
    DWORD cookie;
    DWORD flags;
    ComPtr<IUnknown> object;
    ComPtr<IMoniker> moniker;
    std::wstring key;  // display name, upper case
    FILETIME changed;
};

FILETIME now() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return ft;
}

// Delimiter "!" and item "Report" give the key "!REPORT". A moniker without a usable name gives an
// empty key, which Register refuses, so lookups with it find nothing. The methods call this before
// they lock, because GetDisplayName runs the moniker's own code.
std::wstring keyOf(IMoniker* moniker) {
    LPOLESTR name = nullptr;
    if (FAILED(moniker->GetDisplayName(nullptr, nullptr, &name)) || !name) return {};
    std::wstring key = detail::upperWide(name);
    CoTaskMemFree(name);
    return key;
}

class RunningObjectTable final : public IRunningObjectTable {
  public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IRunningObjectTable) {
            *ppv = static_cast<IRunningObjectTable*>(this);
            // No AddRef is needed here, as the counts below are constants and the table's lifetime
            // does not depend on them.
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // One table for the process, never freed.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    STDMETHODIMP Register(DWORD grfFlags, IUnknown* punk, IMoniker* pmk, DWORD* pdwRegister) override {
        if (pdwRegister) *pdwRegister = 0;
        if (!punk || !pmk || !pdwRegister) return E_INVALIDARG;
        if (grfFlags & ~static_cast<DWORD>(ROTFLAGS_REGISTRATIONKEEPSALIVE | ROTFLAGS_ALLOWANYCLIENT))
            return E_INVALIDARG;
        std::wstring key = keyOf(pmk);
        if (key.empty()) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        // A name already in use is no failure: the new entry is added too, and the success code
        // tells the caller. Lookups return the oldest entry with that key until it is revoked.
        bool duplicate = false;
        for (const Entry& e : entries_) duplicate = duplicate || e.key == key;
        DWORD cookie = ++lastCookie_;
        // Zero is what a failed call leaves in pdwRegister, so it is skipped when the counter
        // wraps: 0xFFFFFFFF goes to 0 and then to 1.
        if (cookie == 0) cookie = ++lastCookie_;
        entries_.push_back({cookie, grfFlags, ComPtr<IUnknown>(punk), ComPtr<IMoniker>(pmk), key, now()});
        *pdwRegister = cookie;
        return duplicate ? MK_S_MONIKERALREADYREGISTERED : S_OK;
    }
    STDMETHODIMP Revoke(DWORD dwRegister) override {
        // Declared before the lock's scope so that it outlives the lock. Dropping the last
        // reference can run a destructor that calls this table again, and the mutex is not
        // recursive.
        Entry gone;
        {
            std::lock_guard lock(mutex_);
            auto it = findCookie(dwRegister);
            if (it == entries_.end()) return E_INVALIDARG;
            gone = std::move(*it);
            entries_.erase(it);
        }
        return S_OK;  // the references go when `gone` does, outside the lock
    }
    STDMETHODIMP IsRunning(IMoniker* pmk) override {
        if (!pmk) return E_INVALIDARG;
        std::wstring key = keyOf(pmk);
        std::lock_guard lock(mutex_);
        return findKey(key) != entries_.end() ? S_OK : S_FALSE;
    }
    STDMETHODIMP GetObject(IMoniker* pmk, IUnknown** ppunk) override {
        if (!ppunk) return E_POINTER;
        *ppunk = nullptr;
        if (!pmk) return E_INVALIDARG;
        std::wstring key = keyOf(pmk);
        std::lock_guard lock(mutex_);
        auto it = findKey(key);
        if (it == entries_.end()) return MK_E_UNAVAILABLE;
        // The caller's reference is taken under the lock, so a Revoke on another thread cannot
        // free the object in between.
        return it->object.copyTo(ppunk);
    }
    STDMETHODIMP NoteChangeTime(DWORD dwRegister, FILETIME* pfiletime) override {
        if (!pfiletime) return E_INVALIDARG;
        std::lock_guard lock(mutex_);
        auto it = findCookie(dwRegister);
        if (it == entries_.end()) return E_INVALIDARG;
        it->changed = *pfiletime;
        return S_OK;
    }
    STDMETHODIMP GetTimeOfLastChange(IMoniker* pmk, FILETIME* pfiletime) override {
        if (!pmk || !pfiletime) return E_INVALIDARG;
        std::wstring key = keyOf(pmk);
        std::lock_guard lock(mutex_);
        auto it = findKey(key);
        if (it == entries_.end()) return MK_E_UNAVAILABLE;
        *pfiletime = it->changed;
        return S_OK;
    }
    STDMETHODIMP EnumRunning(IEnumMoniker** ppenum) override {
        if (!ppenum) return E_INVALIDARG;
        // The enumerator walks a snapshot, so later registrations do not show in it. A name
        // registered twice appears twice.
        std::vector<ComPtr<IMoniker>> list;
        {
            std::lock_guard lock(mutex_);
            for (const Entry& e : entries_) list.push_back(e.moniker);
        }
        *ppenum = createMonikerEnumerator(std::move(list)).detach();
        return *ppenum ? S_OK : E_OUTOFMEMORY;
    }

    // Releases the objects after the lock, as Revoke does. The cookie counter runs on, so a cookie
    // from before the reset does not match a new entry unless the counter wraps.
    void reset() {
        std::vector<Entry> gone;
        {
            std::lock_guard lock(mutex_);
            gone.swap(entries_);
        }
    }

  private:
    // This and findKey need the mutex held, also while the iterator is in use, since a new entry
    // can move the vector.
    std::vector<Entry>::iterator findCookie(DWORD cookie) {
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->cookie == cookie) return it;
        return entries_.end();
    }
    std::vector<Entry>::iterator findKey(const std::wstring& key) {
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->key == key) return it;
        return entries_.end();
    }

    std::mutex mutex_;
    std::vector<Entry> entries_;
    DWORD lastCookie_ = 0;
};

RunningObjectTable& table() {
    static RunningObjectTable* t = new RunningObjectTable;  // objects may still be revoked during exit
    return *t;
}

}  // namespace

namespace detail {
void resetRunningObjectTable() {
    table().reset();
}
}  // namespace detail

}  // namespace kivo::com

HRESULT GetRunningObjectTable(DWORD reserved, LPRUNNINGOBJECTTABLE* pprot) {
    if (!pprot) return E_INVALIDARG;
    *pprot = nullptr;
    if (reserved) return E_INVALIDARG;
    // Bind contexts and monikers get the table through this function too, so they pass on
    // CO_E_NOTINITIALIZED on a thread without an apartment.
    if (!kivo::com::isApartmentInitialized()) return CO_E_NOTINITIALIZED;
    *pprot = &kivo::com::table();
    return S_OK;
}
