// Reading and writing compound files: header, FAT and DIFAT, directory, mini FAT and mini stream.
#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

#include "docfile.h"
#include "internal.h"

namespace kivo::com::detail {
namespace {

// Converts between a tree of Nodes and the bytes of a compound file. Writer flattens the tree into
// directory entries, then counts, numbers and fills the sectors in one buffer. Reader goes the
// other way and depends on order: the FAT comes first because the directory, mini FAT and mini
// stream are chains followed through it, and the directory walk that rebuilds the Nodes needs them
// all. Both gather their state in members that are only appended to, so the entry functions at the
// end create a fresh object for each call.
constexpr uint32_t kFree = 0xFFFFFFFFu;
constexpr uint32_t kEndOfChain = 0xFFFFFFFEu;
constexpr uint32_t kFatSect = 0xFFFFFFFDu;
constexpr uint32_t kDifSect = 0xFFFFFFFCu;
// Ids above this are markers such as kEndOfChain and kFree, so readChain refuses to treat them as
// positions.
constexpr uint32_t kMaxRegSect = 0xFFFFFFFAu;
constexpr uint32_t kNoStream = 0xFFFFFFFFu;
constexpr size_t kSector = 512;
constexpr size_t kMiniSector = 64;
// A stream of exactly 4096 bytes already gets sectors of its own; 4095 bytes still go to the mini
// stream.
constexpr uint32_t kMiniCutoff = 4096;
constexpr size_t kEntriesPerSector = kSector / 128;
constexpr size_t kIdsPerSector = kSector / 4;
constexpr BYTE kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

enum : uint8_t { kTypeEmpty = 0, kTypeStorage = 1, kTypeStream = 2, kTypeRoot = 5 };
enum : uint8_t { kRed = 0, kBlack = 1 };

// The put and get helpers shift byte by byte, so the file is little-endian whatever the host's
// byte order, and p needs no alignment.
void put16(BYTE* p, uint16_t v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}
void put32(BYTE* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}
void put64(BYTE* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}
uint16_t get16(const BYTE* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t get32(const BYTE* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint64_t get64(const BYTE* p) {
    return uint64_t(get32(p)) | (uint64_t(get32(p + 4)) << 32);
}

// The first three fields are stored as little-endian numbers, while Data4 is a plain byte sequence
// and is copied in order.
void putGuid(BYTE* p, const GUID& g) {
    put32(p, g.Data1);
    put16(p + 4, g.Data2);
    put16(p + 6, g.Data3);
    std::memcpy(p + 8, g.Data4, 8);
}
GUID getGuid(const BYTE* p) {
    GUID g{};
    g.Data1 = get32(p);
    g.Data2 = get16(p + 4);
    g.Data3 = get16(p + 6);
    std::memcpy(g.Data4, p + 8, 8);
    return g;
}

uint64_t fileTimeValue(const FILETIME& t) {
    return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}
FILETIME fileTimeOf(uint64_t v) {
    return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
}

// Splits code points above 0xFFFF into surrogate pairs: U+1F600 minus 0x10000 is 0xF600, which
// gives 0xD83D and 0xDE00. Values beyond 0x10FFFF become U+FFFD.
std::u16string toUtf16(std::wstring_view s) {
    std::u16string out;
    for (wchar_t wc : s) {
        uint32_t c = static_cast<uint32_t>(wc);
        if (c >= 0x10000 && c <= 0x10FFFF) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c > 0xFFFF ? 0xFFFD : c));
        }
    }
    return out;
}
// Joins a high surrogate with the low one right after it; a surrogate without its partner is
// passed through as it is, so odd names in a file do not fail the read.
std::wstring fromUtf16(std::u16string_view s) {
    std::wstring out;
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        out.push_back(static_cast<wchar_t>(c));
    }
    return out;
}

// Folds ASCII and Latin-1 letters only; other characters compare by their own value. 0xF7 is left
// out because it is the division sign, and 0xD7 is not its capital.
char16_t upper16(char16_t c) {
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
    return c;
}

// The directory's order: shorter names first, then by upper-case code units.
bool lessName(const std::u16string& a, const std::u16string& b) {
    // Length decides before any letter does, so "Z" sorts before "AA". Names that differ only in
    // case compare as equal, since neither is less than the other.
    if (a.size() != b.size()) return a.size() < b.size();
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = upper16(a[i]), y = upper16(b[i]);
        if (x != y) return x < y;
    }
    return false;
}

// One 128-byte directory record in memory. The links are indexes into the entry list, with
// kNoStream for none. Only Writer sets node, which points into the caller's tree and does not own
// it.
struct DirEntry {
    std::u16string name;
    uint8_t type = kTypeEmpty;
    uint8_t color = kBlack;
    uint32_t left = kNoStream, right = kNoStream, child = kNoStream;
    GUID clsid{};
    uint32_t stateBits = 0;
    uint64_t ctime = 0, mtime = 0;
    uint32_t start = kEndOfChain;
    uint64_t size = 0;
    const Node* node = nullptr;
};

// Rounds down: 1 gives 0, 4 gives 2 and 7 gives 2. Zero also gives 0.
int floorLog2(size_t n) {
    int r = 0;
    while (n > 1) {
        n >>= 1;
        ++r;
    }
    return r;
}

class Writer {
  public:
    std::vector<BYTE> write(const Node& root) {
        // The root must be entry 0: layout starts its stream loop at 1, and Reader rejects a file
        // whose first entry is not the root.
        entries_.push_back({u"Root Entry", kTypeRoot, kBlack});
        entries_[0].node = &root;
        entries_[0].clsid = root.clsid;
        entries_[0].stateBits = root.stateBits;
        entries_[0].mtime = fileTimeValue(root.mtime);
        addChildren(0, root);
        return layout();
    }

  private:
    // Appends all children of one storage in sorted order, links them into a balanced search tree,
    // and only then descends into the child storages. Siblings therefore have consecutive ids.
    void addChildren(uint32_t parentId, const Node& parent) {
        std::vector<const Node*> kids;
        for (const auto& c : parent.children) kids.push_back(c.get());
        std::vector<std::pair<std::u16string, const Node*>> sorted;
        // The name field is 64 bytes, so 31 UTF-16 units plus a terminator fill it exactly.
        for (const Node* k : kids) sorted.emplace_back(toUtf16(k->name).substr(0, 31), k);
        std::sort(sorted.begin(), sorted.end(),
                  [](const auto& a, const auto& b) { return lessName(a.first, b.first); });
        std::vector<uint32_t> ids;
        for (const auto& [name, node] : sorted) {
            DirEntry e;
            e.name = name;
            e.node = node;
            e.type = node->isStorage ? kTypeStorage : kTypeStream;
            if (node->isStorage) {
                e.clsid = node->clsid;
                e.stateBits = node->stateBits;
                e.ctime = fileTimeValue(node->ctime);
                e.mtime = fileTimeValue(node->mtime);
                // A storage has no data of its own, so its start is written as 0 and not as the
                // default end-of-chain marker.
                e.start = 0;
            }
            ids.push_back(static_cast<uint32_t>(entries_.size()));
            entries_.push_back(e);
        }
        // Splitting at the middle fills every level but the last. Colouring only an incomplete
        // last level red keeps the number of black entries equal on all paths. Four children give
        // floorLog2(5) = 2, so the single entry at depth 2 is red; three give 2 as well, but no
        // entry lies that deep and all stay black.
        int redDepth = floorLog2(ids.size() + 1);
        std::function<uint32_t(size_t, size_t, int)> build = [&](size_t lo, size_t hi,
                                                                 int depth) -> uint32_t {
            // An empty range ends a branch; for a storage without children it also makes the child
            // link kNoStream.
            if (lo >= hi) return kNoStream;
            size_t mid = lo + (hi - lo) / 2;
            uint32_t id = ids[mid];
            uint32_t l = build(lo, mid, depth + 1);
            uint32_t r = build(mid + 1, hi, depth + 1);
            entries_[id].left = l;
            entries_[id].right = r;
            entries_[id].color = depth == redDepth ? kRed : kBlack;
            return id;
        };
        entries_[parentId].child = build(0, ids.size(), 0);
        // The recursion appends to entries_ and may move its elements, so entries are looked up by
        // id each time. The Node passed down lives in the caller's tree and does not move.
        for (uint32_t id : ids)
            if (entries_[id].type == kTypeStorage) addChildren(id, *entries_[id].node);
    }

    // Sectors are laid out as FAT, DIFAT, directory, mini FAT, mini stream, then the large
    // streams. All sizes are settled first, because the FAT must cover every sector including its
    // own, and the start fields must be known before the directory is written.
    std::vector<BYTE> layout() {
        // Small streams go to the mini stream, the rest to sectors of their own.
        std::vector<BYTE> mini;
        std::vector<uint32_t> miniFat;
        std::vector<uint32_t> bigIds;
        // Entry 0 is skipped because the root's start and size describe the mini stream, which is
        // complete only after this loop.
        for (uint32_t id = 1; id < entries_.size(); ++id) {
            DirEntry& e = entries_[id];
            if (e.type != kTypeStream) continue;
            e.size = e.node->data.size();
            if (e.size == 0) {
                e.start = kEndOfChain;
            } else if (e.size < kMiniCutoff) {
                // The next free mini sector is the current length of the mini FAT. With first = 5,
                // a 100-byte stream takes two mini sectors: slot 5 holds 6 and slot 6 holds the
                // end marker.
                uint32_t first = static_cast<uint32_t>(miniFat.size());
                size_t count = (e.size + kMiniSector - 1) / kMiniSector;
                for (size_t i = 0; i < count; ++i)
                    miniFat.push_back(i + 1 < count ? first + static_cast<uint32_t>(i) + 1 : kEndOfChain);
                mini.insert(mini.end(), e.node->data.begin(), e.node->data.end());
                // Padding to whole mini sectors keeps mini sector n at byte n * 64, which the next
                // stream's start depends on.
                mini.resize(miniFat.size() * kMiniSector, 0);
                e.start = first;
            } else {
                bigIds.push_back(id);
            }
        }
        // Rounds up: 0 bytes need no sector, 512 need one and 513 need two.
        auto sectorsFor = [](uint64_t bytes) {
            return static_cast<uint32_t>((bytes + kSector - 1) / kSector);
        };
        uint32_t dirSectors = sectorsFor(entries_.size() * 128);
        uint32_t miniFatSectors = sectorsFor(miniFat.size() * 4);
        uint32_t miniStreamSectors = sectorsFor(mini.size());
        uint32_t bigSectors = 0;
        for (uint32_t id : bigIds) bigSectors += sectorsFor(entries_[id].size);
        uint32_t dataSectors = dirSectors + miniFatSectors + miniStreamSectors + bigSectors;
        // The FAT also describes its own and the DIFAT sectors, so its size is found by growing it
        // until it covers the total. With 127 data sectors one FAT sector is enough (128 slots for
        // 128 sectors); with 128 the total is 129, and a second one is needed.
        uint32_t fatSectors = 1, difatSectors = 0;
        for (;;) {
            // The header lists 109 FAT sectors and each DIFAT sector 127 more, so 110 to 236 FAT
            // sectors need one DIFAT sector and 237 need two.
            difatSectors = fatSectors > 109 ? static_cast<uint32_t>((fatSectors - 109 + 126) / 127) : 0;
            uint64_t total = uint64_t(dataSectors) + fatSectors + difatSectors;
            if (uint64_t(fatSectors) * kIdsPerSector >= total) break;
            ++fatSectors;
        }
        uint32_t total = dataSectors + fatSectors + difatSectors;
        // Slots past the last used sector keep kFree.
        std::vector<uint32_t> fat(size_t(fatSectors) * kIdsPerSector, kFree);
        uint32_t next = 0;
        // The FAT takes sectors 0 upwards, so a FAT sector's id equals its index. The header list,
        // the DIFAT and the FAT output below all rely on this.
        for (uint32_t i = 0; i < fatSectors; ++i) fat[next++] = kFatSect;
        uint32_t firstDifat = difatSectors ? next : kEndOfChain;
        for (uint32_t i = 0; i < difatSectors; ++i) fat[next++] = kDifSect;
        // Claims the next count sectors as one consecutive run and links them. With next = 3 and
        // count = 3, slots 3, 4 and 5 hold 4, 5 and the end marker, and 3 is returned. A count of
        // zero claims nothing.
        auto chain = [&](uint32_t count) -> uint32_t {
            if (count == 0) return kEndOfChain;
            uint32_t first = next;
            for (uint32_t i = 0; i < count; ++i, ++next) fat[next] = i + 1 < count ? next + 1 : kEndOfChain;
            return first;
        };
        // Each call advances next, so the order of these calls fixes where the parts lie in the
        // file.
        uint32_t firstDir = chain(dirSectors);
        uint32_t firstMiniFat = chain(miniFatSectors);
        entries_[0].start = chain(miniStreamSectors);
        entries_[0].size = mini.size();
        for (uint32_t id : bigIds) entries_[id].start = chain(sectorsFor(entries_[id].size));

        // The header occupies the first 512 bytes and has no sector id, hence the extra sector
        // here and the +1 in the lambda below. Zero filling supplies the padding and the fields
        // that are not written.
        std::vector<BYTE> out((size_t(total) + 1) * kSector, 0);
        auto sector = [&](uint32_t s) { return out.data() + (size_t(s) + 1) * kSector; };
        BYTE* h = out.data();
        std::memcpy(h, kSignature, 8);
        put16(h + 24, 0x003E);
        put16(h + 26, 0x0003);
        put16(h + 28, 0xFFFE);
        // Sizes are stored as powers of two: 1 << 9 is the 512-byte sector and 1 << 6 the 64-byte
        // mini sector. Reader accepts shift 9 only together with major version 3.
        put16(h + 30, 9);
        put16(h + 32, 6);
        put32(h + 44, fatSectors);
        put32(h + 48, firstDir);
        put32(h + 56, kMiniCutoff);
        put32(h + 60, firstMiniFat);
        put32(h + 64, miniFatSectors);
        put32(h + 68, firstDifat);
        put32(h + 72, difatSectors);
        for (uint32_t i = 0; i < 109; ++i) put32(h + 76 + 4 * i, i < fatSectors ? i : kFree);
        // FAT sector ids beyond the header's 109 go to DIFAT sectors, 127 each plus a link.
        for (uint32_t d = 0; d < difatSectors; ++d) {
            BYTE* p = sector(fatSectors + d);
            for (uint32_t k = 0; k < 127; ++k) {
                // The first DIFAT sector covers FAT indexes 109 to 235, and the second starts at
                // 236.
                uint32_t fatIndex = 109 + d * 127 + k;
                put32(p + 4 * k, fatIndex < fatSectors ? fatIndex : kFree);
            }
            put32(p + 508, d + 1 < difatSectors ? fatSectors + d + 1 : kEndOfChain);
        }
        // Slot 130 lands in FAT sector 1 at byte 8. This also writes the kFree slots that fill up
        // the last FAT sector.
        for (size_t i = 0; i < fat.size(); ++i)
            put32(sector(static_cast<uint32_t>(i / kIdsPerSector)) + 4 * (i % kIdsPerSector), fat[i]);
        for (size_t i = 0; i < dirSectors * kEntriesPerSector; ++i) {
            BYTE* p = sector(firstDir + static_cast<uint32_t>(i / kEntriesPerSector)) +
                      128 * (i % kEntriesPerSector);
            // Unused records in the last directory sector still need kNoStream links, because a
            // zero link would name the root entry.
            if (i >= entries_.size()) {
                put32(p + 68, kNoStream);
                put32(p + 72, kNoStream);
                put32(p + 76, kNoStream);
                continue;
            }
            const DirEntry& e = entries_[i];
            for (size_t c = 0; c < e.name.size(); ++c) put16(p + 2 * c, e.name[c]);
            // The length is in bytes and includes the terminator, which the zeroed buffer already
            // holds: "Root Entry" has 10 units and stores 22.
            put16(p + 64, static_cast<uint16_t>((e.name.size() + 1) * 2));
            p[66] = e.type;
            p[67] = e.color;
            put32(p + 68, e.left);
            put32(p + 72, e.right);
            put32(p + 76, e.child);
            putGuid(p + 80, e.clsid);
            put32(p + 96, e.stateBits);
            put64(p + 100, e.ctime);
            put64(p + 108, e.mtime);
            put32(p + 116, e.start);
            put64(p + 120, e.size);
        }
        // The mini FAT's sectors are consecutive, so a slot's place follows from its index without
        // following the chain.
        for (size_t i = 0; i < miniFat.size(); ++i)
            put32(sector(firstMiniFat + static_cast<uint32_t>(i / kIdsPerSector)) + 4 * (i % kIdsPerSector),
                  miniFat[i]);
        // Unused mini FAT slots are free.
        for (size_t i = miniFat.size(); i < size_t(miniFatSectors) * kIdsPerSector; ++i)
            put32(sector(firstMiniFat + static_cast<uint32_t>(i / kIdsPerSector)) + 4 * (i % kIdsPerSector),
                  kFree);
        // Without small streams the root's start is the end marker, which must not be turned into
        // an address.
        if (!mini.empty()) std::memcpy(sector(entries_[0].start), mini.data(), mini.size());
        // One copy per stream is enough because chain hands out consecutive sectors; the rest of
        // the last sector stays zero.
        for (uint32_t id : bigIds) {
            const auto& data = entries_[id].node->data;
            std::memcpy(sector(entries_[id].start), data.data(), data.size());
        }
        return out;
    }

    // The index in this list is the directory id that left, right and child refer to.
    std::vector<DirEntry> entries_;
};

// Keeps a reference to the file bytes, which must outlive the object.
class Reader {
  public:
    explicit Reader(const std::vector<BYTE>& file) : file_(file) {}

    HRESULT read(Node* root) {
        // This check also requires 512 bytes, so the header fields read below lie within the
        // buffer.
        if (!isCompoundFileSignature(file_.data(), file_.size())) return STG_E_FILEALREADYEXISTS;
        const BYTE* h = file_.data();
        uint16_t major = get16(h + 26);
        uint16_t shift = get16(h + 30);
        // Two layouts are accepted: version 3 with 512-byte sectors and version 4 with 4096-byte
        // sectors. Mini sectors are 64 bytes in both.
        if (get16(h + 28) != 0xFFFE || !((major == 3 && shift == 9) || (major == 4 && shift == 12)) ||
            get16(h + 32) != 6)
            return STG_E_DOCFILECORRUPT;
        sectorSize_ = size_t(1) << shift;
        major_ = major;
        // The header takes up one whole sector, which in version 4 is more than the 512 bytes
        // already checked.
        if (file_.size() < sectorSize_) return STG_E_DOCFILECORRUPT;
        // Counts the sectors after the header, a cut-off last one included: 1500 bytes with
        // 512-byte sectors leave 988, which makes 2.
        sectorCount_ = (file_.size() - sectorSize_ + sectorSize_ - 1) / sectorSize_;
        miniCutoff_ = get32(h + 56);
        if (HRESULT hr = readFat(h); FAILED(hr)) return hr;
        std::vector<BYTE> dir;
        if (HRESULT hr = readChain(get32(h + 48), fat_, sectorSize_, nullptr, &dir); FAILED(hr)) return hr;
        // Unused records are kept too, since dropping them would shift the ids that the links use.
        for (size_t off = 0; off + 128 <= dir.size(); off += 128)
            entries_.push_back(parseEntry(dir.data() + off));
        if (entries_.empty() || entries_[0].type != kTypeRoot) return STG_E_DOCFILECORRUPT;
        std::vector<BYTE> miniFatBytes;
        if (get32(h + 64) > 0) {
            if (HRESULT hr = readChain(get32(h + 60), fat_, sectorSize_, nullptr, &miniFatBytes); FAILED(hr))
                return hr;
        }
        for (size_t i = 0; i + 4 <= miniFatBytes.size(); i += 4)
            miniFat_.push_back(get32(miniFatBytes.data() + i));
        if (entries_[0].size > 0) {
            if (HRESULT hr = readChain(entries_[0].start, fat_, sectorSize_, nullptr, &miniStream_);
                FAILED(hr))
                return hr;
            if (miniStream_.size() < entries_[0].size) return STG_E_DOCFILECORRUPT;
            // Cutting to the recorded size makes readChain reject a mini sector that would reach
            // past it.
            miniStream_.resize(entries_[0].size);
        }
        root->name = L"Root Entry";
        root->isStorage = true;
        root->clsid = entries_[0].clsid;
        root->stateBits = entries_[0].stateBits;
        root->ctime = fileTimeOf(entries_[0].ctime);
        root->mtime = fileTimeOf(entries_[0].mtime);
        // Marking the root as visited makes a link back to it count as corruption.
        visited_.insert(0);
        return readChildren(entries_[0].child, root, 0);
    }

  private:
    // Collects the ids of the FAT sectors, first from the header and then from the DIFAT chain,
    // and joins their contents in that order. The result is indexed by sector id.
    HRESULT readFat(const BYTE* h) {
        uint32_t fatSectors = get32(h + 44);
        if (fatSectors > sectorCount_) return STG_E_DOCFILECORRUPT;
        std::vector<uint32_t> fatIds;
        for (uint32_t i = 0; i < 109 && fatIds.size() < fatSectors; ++i)
            fatIds.push_back(get32(h + 76 + 4 * i));
        uint32_t difat = get32(h + 68);
        // The last slot of a DIFAT sector links to the next one, which leaves 127 ids in 512 bytes
        // and 1023 in 4096.
        size_t perDifat = sectorSize_ / 4 - 1;
        size_t guard = 0;
        while (fatIds.size() < fatSectors) {
            // A chain that ends before all FAT sectors are listed fails here as well, because the
            // end marker is larger than the sector count.
            if (difat >= sectorCount_ || ++guard > sectorCount_) return STG_E_DOCFILECORRUPT;
            const BYTE* p = sectorData(difat);
            for (size_t k = 0; k < perDifat && fatIds.size() < fatSectors; ++k)
                fatIds.push_back(get32(p + 4 * k));
            difat = get32(p + 4 * perDifat);
        }
        for (uint32_t id : fatIds) {
            if (id >= sectorCount_) return STG_E_DOCFILECORRUPT;
            const BYTE* p = sectorData(id);
            for (size_t k = 0; k < sectorSize_ / 4; ++k) fat_.push_back(get32(p + 4 * k));
        }
        return S_OK;
    }

    const BYTE* sectorData(uint32_t s) const { return file_.data() + (size_t(s) + 1) * sectorSize_; }
    // Gives a full sector size except at the end of the file, where a cut-off sector has less and
    // a position past the end has 0.
    size_t available(uint32_t s) const {
        size_t off = (size_t(s) + 1) * sectorSize_;
        return off >= file_.size() ? 0 : std::min(sectorSize_, file_.size() - off);
    }

    // Follows a chain through `table`; units of `unit` bytes come from the file or the mini stream.
    HRESULT readChain(uint32_t start, const std::vector<uint32_t>& table, size_t unit,
                      const std::vector<BYTE>* mini, std::vector<BYTE>* out, uint64_t limit = UINT64_MAX) {
        out->clear();
        uint32_t s = start;
        size_t steps = 0;
        // The limit is checked between units, so the output can exceed it: 100 bytes in 64-byte
        // units read 128, and the caller trims the rest.
        while (s != kEndOfChain && out->size() < limit) {
            // A chain without a loop cannot have more steps than the table has slots, so counting
            // the steps ends a circular one.
            if (s > kMaxRegSect || s >= table.size() || ++steps > table.size()) return STG_E_DOCFILECORRUPT;
            if (mini) {
                size_t off = size_t(s) * unit;
                if (off + unit > mini->size()) return STG_E_DOCFILECORRUPT;
                out->insert(out->end(), mini->begin() + static_cast<std::ptrdiff_t>(off),
                            mini->begin() + static_cast<std::ptrdiff_t>(off + unit));
            } else {
                // The FAT is made of whole sectors and can have slots for sectors that the file
                // does not contain.
                if (s >= sectorCount_) return STG_E_DOCFILECORRUPT;
                const BYTE* p = sectorData(s);
                size_t n = available(s);
                out->insert(out->end(), p, p + n);
                out->resize(out->size() + (unit - n), 0);  // a short last sector reads as zeros
            }
            s = table[s];
        }
        return S_OK;
    }

    DirEntry parseEntry(const BYTE* p) const {
        DirEntry e;
        // The recorded byte length is capped at the 64-byte field, and the loop stops at the
        // terminator, so a wrong length cannot run into the next fields.
        size_t len = std::min<size_t>(get16(p + 64), 64) / 2;
        for (size_t c = 0; c < len; ++c) {
            char16_t ch = static_cast<char16_t>(get16(p + 2 * c));
            if (ch == 0) break;
            e.name.push_back(ch);
        }
        e.type = p[66];
        e.color = p[67];
        e.left = get32(p + 68);
        e.right = get32(p + 72);
        e.child = get32(p + 76);
        e.clsid = getGuid(p + 80);
        e.stateBits = get32(p + 96);
        e.ctime = get64(p + 100);
        e.mtime = get64(p + 108);
        e.start = get32(p + 116);
        // In version 3 only the low four bytes count as the size; the upper four are ignored.
        e.size = major_ == 3 ? get32(p + 120) : get64(p + 120);
        return e;
    }

    // Walks a sibling tree in order: left, the entry itself, then right, so children arrive in the
    // directory's sorted order. A storage's child link starts another tree whose entries go into
    // the new node.
    HRESULT readChildren(uint32_t id, Node* parent, int depth) {
        if (id == kNoStream) return S_OK;
        // An entry may be reached only once, which ends circular links. Depth grows along sibling
        // links as well as nested storages, so both count towards the limit of 64.
        if (id >= entries_.size() || depth > 64 || !visited_.insert(id).second) return STG_E_DOCFILECORRUPT;
        const DirEntry e = entries_[id];
        if (HRESULT hr = readChildren(e.left, parent, depth + 1); FAILED(hr)) return hr;
        if (e.type == kTypeStorage || e.type == kTypeStream) {
            auto node = std::make_shared<Node>();
            node->name = fromUtf16(e.name);
            node->isStorage = e.type == kTypeStorage;
            node->clsid = e.clsid;
            node->stateBits = e.stateBits;
            node->ctime = fileTimeOf(e.ctime);
            node->mtime = fileTimeOf(e.mtime);
            if (node->isStorage) {
                if (HRESULT hr = readChildren(e.child, node.get(), depth + 1); FAILED(hr)) return hr;
            } else if (e.size > 0) {
                // Rejects an impossible size before any data is collected for it.
                if (e.size > file_.size() + miniStream_.size()) return STG_E_DOCFILECORRUPT;
                HRESULT hr =
                    e.size < miniCutoff_
                        ? readChain(e.start, miniFat_, kMiniSector, &miniStream_, &node->data, e.size)
                        : readChain(e.start, fat_, sectorSize_, nullptr, &node->data, e.size);
                if (FAILED(hr)) return hr;
                // The chain ended before the recorded size was reached. A longer result is normal
                // and is cut just below.
                if (node->data.size() < e.size) return STG_E_DOCFILECORRUPT;
                node->data.resize(e.size);
            }
            // A node is attached only once its own content has been read, but after an error the
            // parent can already hold earlier siblings.
            parent->children.push_back(node);
        }
        return readChildren(e.right, parent, depth + 1);
    }

    const std::vector<BYTE>& file_;
    size_t sectorSize_ = kSector;
    size_t sectorCount_ = 0;
    uint16_t major_ = 3;
    uint32_t miniCutoff_ = kMiniCutoff;
    std::vector<uint32_t> fat_;
    std::vector<uint32_t> miniFat_;
    std::vector<BYTE> miniStream_;
    std::vector<DirEntry> entries_;
    std::set<uint32_t> visited_;
};

}  // namespace

// The copy constructor shares the children with the source, so each pointer is then replaced by a
// copy of its own. openCount restarts at 0 because nothing has the new nodes open.
std::shared_ptr<Node> Node::deepCopy() const {
    auto copy = std::make_shared<Node>(*this);
    copy->openCount = 0;
    for (auto& c : copy->children) c = c->deepCopy();
    return copy;
}

std::vector<BYTE> writeCompoundFile(const Node& root) {
    return Writer().write(root);
}

// Running out of memory becomes an error code here. On failure root may be partly filled, so its
// content should not be used.
HRESULT readCompoundFile(const std::vector<BYTE>& file, Node* root) {
    try {
        return Reader(file).read(root);
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    }
}

bool isCompoundFileSignature(const BYTE* data, size_t size) {
    // The size test comes first so that the comparison never reads past a short buffer.
    return size >= kSector && std::memcmp(data, kSignature, 8) == 0;
}

// Empty names and control characters below 0x20 are refused as well. The limit of 31 matches the
// length to which Writer cuts names.
bool isValidElementName(std::wstring_view name) {
    if (name.empty() || name.size() > 31) return false;
    for (wchar_t c : name)
        if (c == L'/' || c == L'\\' || c == L':' || c == L'!' || c < 0x20) return false;
    return true;
}

}  // namespace kivo::com::detail
