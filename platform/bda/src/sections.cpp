// The sections-and-tables filter (IMpeg2Data: sections and whole tables by PID and table id, with
// time-outs) and the transport information filter; both take sections from the demultiplexer.
#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "bda/bdaclasses.h"
#include "com/combase.h"
#include "dshow/base/filter.h"
#include "dshow/demuxparser.h"
#include "win/clock.h"
#include "win/sync.h"

namespace kivo::bda {

namespace {

using namespace kivo::dshow;
using Bytes = std::vector<uint8_t>;

// A whole section as delivered: its declared length matches, and a long-form section's CRC holds.
bool sectionIsSound(const uint8_t* d, size_t n) {
    // The three header bytes must be there before the length can be read.
    if (n < 3) return false;
    // The length is the low 12 bits of bytes 1 and 2 and counts what follows them. With 0xB0 0x0D
    // it is 13, so the whole section is 16 bytes.
    size_t total = 3 + ((size_t(d[1] & 0x0F) << 8) | d[2]);
    if (total != n) return false;
    // A long-form section has 8 header bytes and 4 of CRC, hence at least 12. Running the CRC over
    // the section with its stored CRC included gives 0 when it is intact.
    if (d[1] & 0x80) return n >= 12 && mpeg::crc32Mpeg(d, n) == 0;
    return true;
}

// Tells whether bytes 3 to 7 hold the extension, version and section numbers. Sections must have
// passed sectionIsSound() first, which guarantees that s[1] exists.
bool longForm(const Bytes& s) {
    return (s[1] & 0x80) && s.size() >= 12;
}
// Short sections have no extension and share the value 0, which is also the key add() files them
// under.
WORD extensionOf(const Bytes& s) {
    return longForm(s) ? WORD(s[3] << 8 | s[4]) : 0;
}

// Decides whether a section meets a caller's filter. The raw bits and the named fields are
// separate tests, and both must hold when both are given.
bool passes(const Bytes& s, const MPEG2_FILTER* f) {
    if (!f) return !longForm(s) || (s[5] & 1);  // current tables only
    if (f->fUseRawFilteringBits) {
        for (size_t i = 0; i < 16; ++i) {
            // A zero mask byte asks for nothing, so it cannot fail a section that is too short to
            // have that byte.
            if (!f->Mask[i]) continue;
            // Filter byte 0 is the table id, byte 1 is section byte 3, and byte 15 is section byte
            // 17.
            size_t at = i == 0 ? 0 : i + 2;  // the filter skips the two length bytes
            if (at >= s.size()) return false;
            if ((s[at] & f->Mask[i]) != (f->Filter[i] & f->Mask[i])) return false;
        }
    }
    // A short section has no such fields, so it fails a filter that names one of them and passes
    // otherwise.
    if (!longForm(s)) return !f->fSpecifyTableIdExtension && !f->fSpecifyVersion && !f->fSpecifySectionNumber;
    if (f->fSpecifyTableIdExtension && extensionOf(s) != f->TableIdExtension) return false;
    // The version sits in bits 1 to 5: for 0xC7 the shift gives 0x63 and the mask leaves 3, with
    // bit 0 saying that the table is current.
    if (f->fSpecifyVersion && ((s[5] >> 1) & 0x1F) != f->Version) return false;
    if (f->fSpecifySectionNumber && s[6] != f->SectionNumber) return false;
    bool current = s[5] & 1;
    // When fSpecifyCurNext is set, fNext true asks for sections not yet current and fNext false
    // for current ones. When it is not set, a section must be current, as with no filter at all.
    if (f->fSpecifyCurNext ? current == bool(f->fNext) : !current) return false;
    return true;
}

// The fixed result of one request. It owns copies of the sections, so the filter may drop or
// replace its tables while a caller still reads the list.
class SectionList final : public com::UnknownImpl<ISectionList> {
  public:
    SectionList(PID pid, TID tid, std::vector<Bytes> sections)
        : pid_(pid), tid_(tid), sections_(std::move(sections)) {}
    STDMETHODIMP Initialize(MPEG_REQUEST_TYPE, IMpeg2Data*, PMPEG_CONTEXT, PID, TID, PMPEG2_FILTER, DWORD,
                            HANDLE) override {
        // The list is filled by its constructor, so the ways to start a request through it are not
        // offered.
        return E_NOTIMPL;
    }
    STDMETHODIMP InitializeWithRawSections(PMPEG_PACKET_LIST) override { return E_NOTIMPL; }
    // A list exists only once its request has ended, so there is nothing to cancel.
    STDMETHODIMP CancelPendingRequest() override { return S_OK; }
    STDMETHODIMP GetNumberOfSections(WORD* count) override {
        if (!count) return E_POINTER;
        *count = WORD(sections_.size());
        return S_OK;
    }
    // Hands out a pointer into the list's own storage, not a copy. It stays valid while the caller
    // holds the list and must not be freed. The sections are not altered after construction.
    STDMETHODIMP GetSectionData(WORD index, DWORD* length, PSECTION* section) override {
        if (!length || !section) return E_POINTER;
        if (index >= sections_.size()) return E_INVALIDARG;
        *length = DWORD(sections_[index].size());
        *section = reinterpret_cast<PSECTION>(sections_[index].data());
        return S_OK;
    }
    STDMETHODIMP GetProgramIdentifier(PID* pid) override {
        if (!pid) return E_POINTER;
        *pid = pid_;
        return S_OK;
    }
    STDMETHODIMP GetTableIdentifier(TID* tid) override {
        if (!tid) return E_POINTER;
        *tid = tid_;
        return S_OK;
    }

  private:
    PID pid_;
    TID tid_;
    std::vector<Bytes> sections_;
};

// The sections of one PID and table id: the recent single sections, and per table id extension the
// version being collected and the last complete table.
struct TableStore {
    struct Version {
        // -1 matches no real version, which is 0 to 31, so the first section of an extension sets
        // up parts.
        int version = -1;
        std::vector<Bytes> parts;  // by section number; empty while missing
        std::vector<Bytes> complete;
    };
    std::deque<Bytes> recent;
    std::map<WORD, Version> byExtension;
    std::deque<WORD> completedOrder;  // latest last

    static constexpr size_t kRecent = 16;
    static constexpr size_t kExtensions = 64;

    // Files one sound section. It goes into recent whatever its kind, for single-section requests,
    // and then takes part in collecting a table.
    void add(const Bytes& s) {
        recent.push_back(s);
        if (recent.size() > kRecent) recent.pop_front();
        if (!longForm(s)) {
            // A short section has no numbering, so it is a complete table by itself and replaces
            // the one before it.
            byExtension[0].complete = {s};
            noteComplete(0);
            return;
        }
        if (!(s[5] & 1)) return;  // a table that applies next is not collected
        WORD ext = extensionOf(s);
        if (!byExtension.count(ext) && byExtension.size() >= kExtensions) {
            // Room for a new extension is made by dropping the table completed longest ago, or the
            // lowest extension if none is complete yet. Both containers are cleaned, since table()
            // looks up each completed extension with at().
            WORD oldest = completedOrder.empty() ? byExtension.begin()->first : completedOrder.front();
            byExtension.erase(oldest);
            std::erase(completedOrder, oldest);
        }
        Version& v = byExtension[ext];
        int version = (s[5] >> 1) & 0x1F;
        size_t number = s[6], last = s[7];
        // Keeps the index into parts in range, as parts has last + 1 entries.
        if (number > last) return;
        // A new version or a new section count starts the collection again. The last complete
        // table is left alone, so requests are still served while its successor is being gathered.
        // With last = 2, three empty slots are made.
        if (v.version != version || v.parts.size() != last + 1) {
            v.version = version;
            v.parts.assign(last + 1, Bytes());
        }
        v.parts[number] = s;
        // Parts are kept after completion, so a repeated section of the same version finds the
        // table complete again and moves it to the newest place.
        if (std::all_of(v.parts.begin(), v.parts.end(), [](const Bytes& b) { return !b.empty(); })) {
            v.complete = v.parts;
            noteComplete(ext);
        }
    }
    void noteComplete(WORD ext) {
        // Removing the old entry first keeps each extension in the list once.
        std::erase(completedOrder, ext);
        completedOrder.push_back(ext);
    }
    // Searches from the most recently completed table back and returns the first whose sections
    // all pass the filter.
    bool table(const MPEG2_FILTER* f, std::vector<Bytes>* out) const {
        for (auto it = completedOrder.rbegin(); it != completedOrder.rend(); ++it) {
            const Version& v = byExtension.at(*it);
            if (v.complete.empty()) continue;
            if (f && !std::all_of(v.complete.begin(), v.complete.end(), [&](const Bytes& b) {
                    MPEG2_FILTER any = *f;
                    // A whole table holds all its section numbers, so a wanted number would reject
                    // every table with more than one section. A copy is changed because the
                    // caller's filter is const.
                    any.fSpecifySectionNumber = FALSE;
                    return passes(b, &any);
                }))
                continue;
            *out = v.complete;
            return true;
        }
        return false;
    }
    bool section(const MPEG2_FILTER* f, Bytes* out) const {
        // Newest first, so a repeated section yields its latest copy.
        for (auto it = recent.rbegin(); it != recent.rend(); ++it)
            if (passes(*it, f)) {
                *out = *it;
                return true;
            }
        return false;
    }
};

class SectionsFilter;

// Checks samples for size, finds their PID and passes them to the filter, which does the
// collecting. It also tells the filter when its tables or its PID mappings have become stale.
class SectionsInputPin final : public BaseInputPin {
  public:
    SectionsInputPin(BaseFilter* f, SectionsFilter* owner) : BaseInputPin(f, L"In"), owner_(owner) {}
    HRESULT checkMediaType(const CMediaType* pmt) override {
        if (pmt->majortype != MEDIATYPE_MPEG2_SECTIONS) return VFW_E_TYPE_NOT_ACCEPTED;
        // An upstream pin that leaves the subtype open is accepted as well.
        return pmt->subtype == MEDIASUBTYPE_MPEG2DATA || pmt->subtype == GUID_NULL ? S_OK
                                                                                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT getMediaType(int position, CMediaType* pmt) override {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        pmt->InitMediaType();
        pmt->SetType(&MEDIATYPE_MPEG2_SECTIONS);
        pmt->SetSubtype(&MEDIASUBTYPE_MPEG2DATA);
        return S_OK;
    }
    HRESULT receive(IMediaSample* sample) override;
    HRESULT breakConnect() override;
    // A new segment is a new stream (a retuned receiver): what was collected belongs to the old one.
    STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  private:
    SectionsFilter* owner_;
};

// Joins two sides: the streaming side stores sections through sectionArrived(), and callers of
// GetSection and GetTable wait in request() for what they want. m_ guards stores_, mapped_ and
// waiters_. No call to the upstream pin is made in ensureMapped() while m_ is held.
class SectionsFilter final : public BaseFilter, public IMpeg2Data {
  public:
    SectionsFilter() : BaseFilter(CLSID_Mpeg2Data), pin_(this, this) {}
    KIVO_DS_FORWARD_UNKNOWN(BaseFilter)

    int pinCount() override { return 1; }
    BasePin* pin(int index) override { return index == 0 ? &pin_ : nullptr; }

    STDMETHODIMP GetSection(PID pid, TID tid, PMPEG2_FILTER f, DWORD timeout, ISectionList** out) override {
        return request(pid, tid, f, timeout, out, false);
    }
    STDMETHODIMP GetTable(PID pid, TID tid, PMPEG2_FILTER f, DWORD timeout, ISectionList** out) override {
        return request(pid, tid, f, timeout, out, true);
    }
    STDMETHODIMP GetStreamOfSections(PID, TID, PMPEG2_FILTER, HANDLE, IMpeg2Stream**) override {
        return E_NOTIMPL;
    }

    void sectionArrived(const uint8_t* d, size_t n, PID pid) {
        if (!sectionIsSound(d, n)) return;
        std::lock_guard<std::mutex> g(m_);
        stores_[key(pid, d[0])].add(Bytes(d, d + n));
        // Signalled while m_ is held: request() removes its event under the same lock before
        // closing it, so no closed handle is set here. Waiters are woken for a section of any
        // table and check for themselves.
        for (HANDLE h : waiters_) SetEvent(h);
    }
    void disconnected() {
        std::lock_guard<std::mutex> g(m_);
        // The mappings were made on the pin that is going away. Without this, ensureMapped() would
        // take a PID as mapped and not ask the next peer for it.
        mapped_.clear();
    }
    void forgetTables() {
        std::lock_guard<std::mutex> g(m_);
        // A request that is waiting survives this, because it looks the store up again after each
        // wake.
        stores_.clear();
    }
    // The PID of a section sample from an upstream filter that does not stamp it: the first mapped PID
    // that was asked for its table id.
    PID pidFor(BYTE tid) {
        std::lock_guard<std::mutex> g(m_);
        for (auto& [pid, tids] : mapped_)
            if (std::find(tids.begin(), tids.end(), tid) != tids.end()) return pid;
        // Without a match the lowest mapped PID is used, or 0x1FFF if none has been mapped.
        return mapped_.empty() ? PID(0x1FFF) : mapped_.begin()->first;
    }

  protected:
    HRESULT queryOtherInterface(REFIID riid, void** ppv) override {
        if (riid == com::uuidOf<IMpeg2Data>()) {
            *ppv = static_cast<IMpeg2Data*>(this);
            AddRef();
            return S_OK;
        }
        return BaseFilter::queryOtherInterface(riid, ppv);
    }

    // The next run may carry another stream: tables are collected afresh.
    HRESULT onStop() override {
        forgetTables();
        return S_OK;
    }

  private:
    ~SectionsFilter() override = default;
    // PID 0x11 with table id 0x42 gives 0x1142. The table id fits in the low 8 bits, so different
    // pairs give different keys.
    static uint32_t key(PID pid, TID tid) { return uint32_t(pid) << 8 | tid; }

    // Asks the demultiplexer for a PID the first time it is wanted. Later requests just add their
    // table id to the list that pidFor() searches.
    HRESULT ensureMapped(PID pid, TID tid) {
        {
            std::lock_guard<std::mutex> g(m_);
            auto it = mapped_.find(pid);
            if (it != mapped_.end()) {
                if (std::find(it->second.begin(), it->second.end(), tid) == it->second.end())
                    it->second.push_back(tid);
                return S_OK;
            }
        }
        IPin* peer = pin_.connected();
        if (!peer) return VFW_E_NOT_CONNECTED;
        com::ComPtr<IMPEG2PIDMap> map;
        HRESULT hr = peer->QueryInterface(&map);
        if (FAILED(hr)) return hr;
        ULONG p = pid;
        // Asks for whole PSI sections rather than transport packets, which is the form receive()
        // expects.
        hr = map->MapPID(1, &p, MEDIA_MPEG2_PSI);
        if (FAILED(hr)) return hr;
        std::lock_guard<std::mutex> g(m_);
        mapped_[pid].push_back(tid);
        return S_OK;
    }

    // Waits until the store holds a match or the time is up. With a timeout of 0 the store is
    // still looked at once, so tables already collected can be fetched without waiting.
    HRESULT request(PID pid, TID tid, PMPEG2_FILTER f, DWORD timeout, ISectionList** out, bool wholeTable) {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (pid > 0x1FFF) return E_INVALIDARG;
        HRESULT hr = ensureMapped(pid, tid);
        if (FAILED(hr)) return hr;
        // An auto-reset event, initially unset: a wait that succeeds clears it for the next round.
        HANDLE ev = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        if (!ev) return E_OUTOFMEMORY;
        // A fixed end time keeps wakes for other tables from extending the wait. Called at 5000
        // with a timeout of 2000, a wake at 5300 leaves 1700 to wait. UINT64_MAX stands for no
        // limit.
        uint64_t deadline = timeout == INFINITE ? UINT64_MAX : win::clockNowMs() + timeout;
        std::vector<Bytes> found;
        std::unique_lock<std::mutex> g(m_);
        // Registered under the lock before the first look. A section that arrives between the
        // unlock and the wait sets the event, so it is not missed.
        waiters_.push_back(ev);
        for (;;) {
            // Looked up afresh in each round, since the stores may be cleared while the lock is
            // released.
            auto it = stores_.find(key(pid, tid));
            if (it != stores_.end()) {
                if (wholeTable && it->second.table(f, &found)) break;
                Bytes one;
                if (!wholeTable && it->second.section(f, &one)) {
                    found = {one};
                    break;
                }
            }
            uint64_t now = win::clockNowMs();
            if (now >= deadline) break;
            // The lock must be free during the wait, or sectionArrived() could not store anything.
            g.unlock();
            DWORD wait =
                deadline == UINT64_MAX ? INFINITE : DWORD(std::min<uint64_t>(deadline - now, 0x7FFFFFFF));
            WaitForSingleObject(ev, wait);
            g.lock();
        }
        // Taken off the list under the lock and only then closed, which keeps sectionArrived()
        // from setting a closed handle.
        std::erase(waiters_, ev);
        g.unlock();
        CloseHandle(ev);
        if (found.empty()) return MPEG2_E_SECTION_TIMEOUT;
        *out = new (std::nothrow) SectionList(pid, tid, std::move(found));
        return *out ? S_OK : E_OUTOFMEMORY;
    }

    SectionsInputPin pin_;
    std::mutex m_;
    std::map<uint32_t, TableStore> stores_;
    std::map<PID, std::vector<TID>> mapped_;
    std::vector<HANDLE> waiters_;
};

// Samples that cannot be used are dropped with S_OK, so one bad sample does not stop the stream.
HRESULT SectionsInputPin::receive(IMediaSample* sample) {
    BYTE* p = nullptr;
    if (FAILED(sample->GetPointer(&p)) || !p) return S_OK;
    LONG n = sample->GetActualDataLength();
    // At least the three header bytes must be present, and the stated length must fit the buffer,
    // before p is read.
    if (n < 3 || n > sample->GetSize()) return S_OK;
    LONGLONG a = 0, b = 0;
    // The media time can carry the PID: a start of 17 and an end of 18 mean PID 0x11. If the pair
    // does not have this form, the PID is guessed from the table id.
    PID pid = SUCCEEDED(sample->GetMediaTime(&a, &b)) && a >= 0 && a <= 0x1FFF && b == a + 1
                  ? PID(a)
                  : owner_->pidFor(p[0]);
    owner_->sectionArrived(p, size_t(n), pid);
    return S_OK;
}

// The tables go before the base class handles the segment.
STDMETHODIMP SectionsInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
    owner_->forgetTables();
    return BaseInputPin::NewSegment(start, stop, rate);
}

HRESULT SectionsInputPin::breakConnect() {
    owner_->disconnected();
    return BaseInputPin::breakConnect();
}

// ---- transport information filter ----

class TifFilter;

// Like the other section input, but for the service information subtype. It requests its PIDs
// itself on connecting, as no caller names them.
class TifInputPin final : public BaseInputPin {
  public:
    TifInputPin(BaseFilter* f, TifFilter* owner) : BaseInputPin(f, L"Input"), owner_(owner) {}
    HRESULT checkMediaType(const CMediaType* pmt) override {
        if (pmt->majortype != MEDIATYPE_MPEG2_SECTIONS) return VFW_E_TYPE_NOT_ACCEPTED;
        return pmt->subtype == MEDIASUBTYPE_DVB_SI || pmt->subtype == GUID_NULL ? S_OK
                                                                                : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT getMediaType(int position, CMediaType* pmt) override {
        if (position < 0) return E_INVALIDARG;
        if (position > 0) return VFW_S_NO_MORE_ITEMS;
        pmt->InitMediaType();
        pmt->SetType(&MEDIATYPE_MPEG2_SECTIONS);
        pmt->SetSubtype(&MEDIASUBTYPE_DVB_SI);
        return S_OK;
    }
    HRESULT completeConnect(IPin* pin) override;
    HRESULT receive(IMediaSample* sample) override;

  private:
    TifFilter* owner_;
};

// Reads the service information of the multiplex: PAT, NIT, SDT, EIT and TDT/TOT.
class TifFilter final : public BaseFilter {
  public:
    TifFilter() : BaseFilter(CLSID_MPEG2TransportInformationFilter), pin_(this, this) {}
    int pinCount() override { return 1; }
    BasePin* pin(int index) override { return index == 0 ? &pin_ : nullptr; }
    // Counts sound sections by table id and keeps none of their content. The id is one byte, so it
    // always falls within the 256 counters.
    void section(const uint8_t* d, size_t n) {
        if (!sectionIsSound(d, n)) return;
        std::lock_guard<std::mutex> g(m_);
        ++counts_[d[0]];
    }
    long count(BYTE tid) {
        std::lock_guard<std::mutex> g(m_);
        return long(counts_[tid]);
    }

  private:
    ~TifFilter() override = default;
    TifInputPin pin_;
    std::mutex m_;
    uint64_t counts_[256] = {};
};

HRESULT TifInputPin::completeConnect(IPin* pin) {
    HRESULT hr = BaseInputPin::completeConnect(pin);
    if (FAILED(hr)) return hr;
    com::ComPtr<IMPEG2PIDMap> map;
    // The map is optional and its result is not checked: a peer without it still connects and may
    // deliver sections on its own.
    if (SUCCEEDED(pin->QueryInterface(&map))) {
        // The PIDs fixed by the MPEG-2 and DVB standards for the PAT, NIT, SDT, EIT and TDT/TOT,
        // in that order.
        ULONG pids[] = {0x00, 0x10, 0x11, 0x12, 0x14};
        map->MapPID(ULONG(std::size(pids)), pids, MEDIA_MPEG2_PSI);
    }
    return S_OK;
}

HRESULT TifInputPin::receive(IMediaSample* sample) {
    BYTE* p = nullptr;
    if (FAILED(sample->GetPointer(&p)) || !p) return S_OK;
    LONG n = sample->GetActualDataLength();
    // The same size checks as in the sections pin, needed before the header is read.
    if (n >= 3 && n <= sample->GetSize()) owner_->section(p, size_t(n));
    return S_OK;
}

}  // namespace

HRESULT createTransportInformationFilter(IUnknown* outer, REFIID riid, void** ppv) {
    return kivo::com::createObject<TifFilter>(outer, riid, ppv);
}
HRESULT createSectionsAndTablesFilter(IUnknown* outer, REFIID riid, void** ppv) {
    return kivo::com::createObject<SectionsFilter>(outer, riid, ppv);
}

// Returns -1 for null or a filter of another class, and 0 when no section with that table id has
// arrived.
long tifSectionCount(IBaseFilter* tif, BYTE tableId) {
    auto* t = dynamic_cast<TifFilter*>(tif);
    return t ? t->count(tableId) : -1;
}

}  // namespace kivo::bda
