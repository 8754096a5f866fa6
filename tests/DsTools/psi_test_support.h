// Section building, a scripted section reader, a sections filter double and a transport-stream section
// reader for the section-parsing tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include <dshow/base/filter.h>

#include <bda/bda.h>

#include "MpegRingio.h"
#include "SectionCheck.h"

namespace psitest {

using Bytes = std::vector<uint8_t>;

// Builds PSI and SI sections byte by byte and serves them to parsers through doubles. The table
// builders pass their bodies to makeSection, which adds header and CRC; the results go into the
// queues of ScriptedReader or the tables of SectionsFilterDouble, which wraps them in a
// SectionListDouble. readTsSections works the other way and cuts sections out of transport
// packets. put16 writes the high byte first, so 0xE100 becomes 0xE1, 0x00, and callers set
// reserved bits in the value beforehand.
inline void put16(Bytes& b, int v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

// A long-syntax section: table id, length, table id extension, version 0 current, section numbers,
// body, CRC. The length is computed unless forcedLength is given; the CRC is right unless badCrc.
inline Bytes makeSection(int tableId, int extension, const Bytes& body, int sectionNumber = 0,
                         int lastSectionNumber = 0, int forcedLength = -1, bool badCrc = false) {
    Bytes s;
    s.push_back(static_cast<uint8_t>(tableId));
    // Counts what follows the length field: 5 header bytes, the body and 4 CRC bytes. A 4-byte
    // body gives 13, and the section takes 3 + 13 = 16 bytes. A forced length changes this field
    // only, not the bytes that follow.
    const int length = forcedLength >= 0 ? forcedLength : static_cast<int>(5 + body.size() + 4);
    // The upper bits are the syntax flag and reserved bits, and 12 bits remain for the length:
    // 0x123 is written as 0xB1, 0x23.
    s.push_back(static_cast<uint8_t>(0xB0 | ((length >> 8) & 0x0F)));
    s.push_back(static_cast<uint8_t>(length));
    put16(s, extension);
    s.push_back(0xC1);
    s.push_back(static_cast<uint8_t>(sectionNumber));
    s.push_back(static_cast<uint8_t>(lastSectionNumber));
    s.insert(s.end(), body.begin(), body.end());
    // Runs over the bytes as written, a forced length included, so it must come after the whole
    // body.
    uint32_t crc = mpeg2Crc32(s.data(), s.size());
    if (badCrc) crc ^= 1;
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<uint8_t>(crc >> shift));
    return s;
}

struct PatEntry {
    int programNumber;
    int pid;
};
inline Bytes makePat(int tsid, const std::vector<PatEntry>& entries) {
    Bytes body;
    for (auto& e : entries) {
        put16(body, e.programNumber);
        // The three reserved bits sit above the 13-bit PID: 0x100 is written as 0xE1, 0x00. Higher
        // bits of a larger pid are lost.
        put16(body, 0xE000 | e.pid);
    }
    return makeSection(0x00, tsid, body);
}

struct PmtStream {
    int streamType;
    int pid;
    // Raw descriptors, with their own tag and length bytes.
    Bytes esInfo = {};
};
inline Bytes makePmtBody(int pcrPid, const std::vector<PmtStream>& streams, const Bytes& programInfo = {}) {
    Bytes body;
    put16(body, 0xE000 | pcrPid);
    // Four reserved bits above a 12-bit length, so the descriptors must stay below 4096 bytes.
    put16(body, 0xF000 | static_cast<int>(programInfo.size()));
    body.insert(body.end(), programInfo.begin(), programInfo.end());
    for (auto& s : streams) {
        body.push_back(static_cast<uint8_t>(s.streamType));
        put16(body, 0xE000 | s.pid);
        put16(body, 0xF000 | static_cast<int>(s.esInfo.size()));
        body.insert(body.end(), s.esInfo.begin(), s.esInfo.end());
    }
    return body;
}
inline Bytes makePmt(int programNumber, int pcrPid, const std::vector<PmtStream>& streams) {
    return makeSection(0x02, programNumber, makePmtBody(pcrPid, streams));
}

// A service descriptor (tag 0x48) with a raw name field (selector bytes included).
inline Bytes serviceDescriptor(const std::string& provider, const Bytes& name, int serviceType = 1) {
    Bytes d{0x48, 0, static_cast<uint8_t>(serviceType), static_cast<uint8_t>(provider.size())};
    d.insert(d.end(), provider.begin(), provider.end());
    d.push_back(static_cast<uint8_t>(name.size()));
    d.insert(d.end(), name.begin(), name.end());
    // Filled in last, when the size is known; tag and length byte do not count. A 3-byte provider
    // and a 4-byte name make 12 bytes in all, so 10 is stored.
    d[1] = static_cast<uint8_t>(d.size() - 2);
    return d;
}
inline Bytes textBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

struct SdtService {
    int serviceId;
    Bytes descriptors;
};
inline Bytes makeSdtBody(int onid, const std::vector<SdtService>& services) {
    Bytes body;
    put16(body, onid);
    body.push_back(0xFF);
    for (auto& s : services) {
        put16(body, s.serviceId);
        // Reserved bits set, both EIT flags clear.
        body.push_back(0xFC);
        // The top bits give running status 4 (running) and no scrambling, above the 12-bit
        // descriptor length: 20 bytes of descriptors are written as 0x80, 0x14.
        put16(body, 0x8000 | static_cast<int>(s.descriptors.size()));
        body.insert(body.end(), s.descriptors.begin(), s.descriptors.end());
    }
    return body;
}
inline Bytes makeSdt(int tsid, int onid, const std::vector<SdtService>& services, int sectionNumber = 0,
                     int lastSectionNumber = 0) {
    return makeSection(0x42, tsid, makeSdtBody(onid, services), sectionNumber, lastSectionNumber);
}

// Copies a section into a zeroed buffer of the reader's size.
inline Bytes inBuffer(const Bytes& section) {
    Bytes buffer(PSI_SECTION_BUFFER_SIZE, 0);
    std::copy(section.begin(), section.begin() + std::min<size_t>(section.size(), buffer.size()),
              buffer.begin());
    return buffer;
}

// A section reader that answers from queues; an empty queue fails. The last section of a queue with
// `repeat` is answered forever, like a filter that keeps delivering the same table.
class ScriptedReader : public MpegRingio_Base {
  public:
    struct Queue {
        std::deque<Bytes> sections;
        bool repeat = false;
        // Counts failed reads too.
        int reads = 0;
    };
    Queue pat, sdt;
    std::map<int, Queue> pmt;

    int readPat(uchar* buffer) override { return answer(pat, buffer); }
    int readSdt(uchar* buffer) override { return answer(sdt, buffer); }
    // Indexing creates an empty queue for a PID the test did not script, so that read fails but is
    // still counted.
    int readPmt(int pid, uchar* buffer) override { return answer(pmt[pid], buffer); }

  private:
    static int answer(Queue& q, uchar* buffer) {
        ++q.reads;
        if (q.sections.empty()) return 0;
        // A copy, because the pop below destroys the queued element.
        Bytes s = q.sections.front();
        // Sections A and B with repeat are answered as A, B, B and so on; without it the third
        // read fails.
        if (!q.repeat || q.sections.size() > 1) q.sections.pop_front();
        // Only the section's bytes are written, so whatever the buffer held behind them remains.
        std::copy(s.begin(), s.begin() + std::min<size_t>(s.size(), PSI_SECTION_BUFFER_SIZE), buffer);
        return 1;
    }
};

// A section list over copies of raw sections.
class SectionListDouble : public kivo::com::UnknownImpl<ISectionList> {
  public:
    explicit SectionListDouble(std::vector<Bytes> sections, std::vector<bool> failing = {})
        : sections_(std::move(sections)), failing_(std::move(failing)) {}
    STDMETHODIMP Initialize(MPEG_REQUEST_TYPE, IMpeg2Data*, PMPEG_CONTEXT, PID, TID, PMPEG2_FILTER, DWORD,
                            HANDLE) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP InitializeWithRawSections(PMPEG_PACKET_LIST) override { return E_NOTIMPL; }
    STDMETHODIMP CancelPendingRequest() override { return E_NOTIMPL; }
    STDMETHODIMP GetNumberOfSections(WORD* count) override {
        *count = static_cast<WORD>(sections_.size());
        return S_OK;
    }
    // The caller gets a pointer into sections_, valid only as long as this list lives.
    STDMETHODIMP GetSectionData(WORD n, DWORD* length, PSECTION* section) override {
        // The failing list may be shorter than the sections; indexes beyond it succeed. Failing
        // sections still count in GetNumberOfSections.
        if (n >= sections_.size() || (n < failing_.size() && failing_[n])) return E_FAIL;
        *length = static_cast<DWORD>(sections_[n].size());
        *section = reinterpret_cast<PSECTION>(sections_[n].data());
        return S_OK;
    }
    STDMETHODIMP GetProgramIdentifier(PID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTableIdentifier(TID*) override { return E_NOTIMPL; }

  private:
    std::vector<Bytes> sections_;
    std::vector<bool> failing_;
};

// A sections-and-tables filter double: tables by (pid, table id); a missing table times out at once.
class SectionsFilterDouble : public kivo::dshow::BaseFilter, public IMpeg2Data {
  public:
    SectionsFilterDouble() : BaseFilter(CLSID_Mpeg2Data) {}
    KIVO_DS_FORWARD_UNKNOWN(BaseFilter)

    struct Request {
        int pid, tid;
        DWORD timeout;
        bool filtered;
    };
    // A key with an empty vector yields a list of zero sections and S_OK, unlike a missing key.
    std::map<std::pair<int, int>, std::vector<Bytes>> tables;
    std::map<std::pair<int, int>, std::vector<bool>> failingSections;
    std::vector<Request> requests;

    int pinCount() override { return 0; }
    kivo::dshow::BasePin* pin(int) override { return nullptr; }

    STDMETHODIMP GetSection(PID, TID, PMPEG2_FILTER, DWORD, ISectionList**) override { return E_NOTIMPL; }
    STDMETHODIMP GetTable(PID pid, TID tid, PMPEG2_FILTER filter, DWORD timeout,
                          ISectionList** list) override {
        // Logged before the lookup, so requests that time out are listed as well.
        requests.push_back({pid, tid, timeout, filter != nullptr});
        auto it = tables.find({pid, tid});
        if (it == tables.end()) return MPEG2_E_SECTION_TIMEOUT;
        *list =
            new SectionListDouble(it->second, failingSections[{pid, tid}]);  // one reference, the caller's
        return S_OK;
    }
    STDMETHODIMP GetStreamOfSections(PID, TID, PMPEG2_FILTER, HANDLE, IMpeg2Stream**) override {
        return E_NOTIMPL;
    }

  protected:
    HRESULT queryOtherInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IMpeg2Data) {
            *ppv = static_cast<IMpeg2Data*>(this);
            AddRef();
            return S_OK;
        }
        return BaseFilter::queryOtherInterface(riid, ppv);
    }
};

// Whole sections of the given PIDs from a transport stream, in the order they complete.
inline std::map<int, std::vector<Bytes>> readTsSections(const Bytes& ts, const std::vector<int>& pids) {
    std::map<int, std::vector<Bytes>> out;
    // Bytes of the unfinished section per PID. While this is empty, packets without a start flag
    // are skipped, since their section's beginning was not seen.
    std::map<int, Bytes> pending;
    auto drain = [&](int pid) {
        Bytes& p = pending[pid];
        // One packet can complete several sections, so cutting goes on until the rest is too
        // short. Three bytes are needed to read the length, and 0xFF in place of a table id means
        // stuffing.
        while (p.size() >= 3 && p[0] != 0xFF) {
            const size_t size = 3 + static_cast<size_t>(sectionLengthOf(p.data()));
            if (p.size() < size) return;
            out[pid].emplace_back(p.begin(), p.begin() + size);
            p.erase(p.begin(), p.begin() + size);
        }
        if (!p.empty() && p[0] == 0xFF) p.clear();  // stuffing to the end of the packet
    };
    for (size_t off = 0; off + 188 <= ts.size(); off += 188) {
        const uint8_t* pkt = &ts[off];
        if (pkt[0] != 0x47) continue;
        const int pid = ((pkt[1] & 0x1F) << 8) | pkt[2];
        if (std::find(pids.begin(), pids.end(), pid) == pids.end()) continue;
        const bool start = pkt[1] & 0x40;
        const int afc = (pkt[3] >> 4) & 3;
        size_t pos = 4;
        // These values mean that the packet has no payload.
        if (afc == 2 || afc == 0) continue;
        // Skips the adaptation field and its length byte: a length of 7 moves pos from 4 to 12.
        if (afc == 3) pos += 1 + pkt[4];
        if (pos >= 188) continue;
        if (start) {
            // The pointer field gives the number of bytes that still belong to the previous
            // section. With 20, those bytes complete the pending section and the new one starts
            // right behind them.
            const size_t pointer = pkt[pos++];
            if (pos + pointer > 188) continue;
            Bytes& p = pending[pid];
            if (!p.empty()) {
                p.insert(p.end(), pkt + pos, pkt + pos + pointer);
                drain(pid);
            }
            // Replaces any leftover, so a section that is still incomplete at this point is
            // dropped.
            p.assign(pkt + pos + pointer, pkt + 188);
            drain(pid);
        } else if (!pending[pid].empty()) {
            pending[pid].insert(pending[pid].end(), pkt + pos, pkt + 188);
            drain(pid);
        }
    }
    return out;
}

}  // namespace psitest
