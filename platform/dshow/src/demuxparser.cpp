// Transport and program stream parsing for the MPEG-2 demultiplexer; every length from the stream is
// checked against the bytes at hand before it is used.
#include "dshow/demuxparser.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace kivo::dshow::mpeg {

namespace {

constexpr std::array<uint32_t, 256> makeCrcTable() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : (c << 1);
        t[i] = c;
    }
    return t;
}
constexpr std::array<uint32_t, 256> kCrcTable = makeCrcTable();

// Stream ids whose PES packets carry no optional header.
bool hasNoPesHeader(uint8_t id) {
    return id == 0xBC || id == 0xBE || id == 0xBF || id == 0xF0 || id == 0xF1 || id == 0xFF || id == 0xF2 ||
           id == 0xF8;
}

}  // namespace

uint32_t crc32Mpeg(const uint8_t* data, size_t length) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) crc = (crc << 8) ^ kCrcTable[((crc >> 24) ^ data[i]) & 0xFF];
    return crc;
}

bool readTimeStamp(const uint8_t* p, int64_t* value) {
    if (!(p[0] & 1) || !(p[2] & 1) || !(p[4] & 1)) return false;
    *value = (int64_t(p[0] >> 1) & 7) << 30 | int64_t(p[1]) << 22 | int64_t(p[2] >> 1) << 15 |
             int64_t(p[3]) << 7 | int64_t(p[4] >> 1);
    return true;
}

int64_t ptsToReferenceTime(int64_t pts, int64_t base) {
    int64_t d = (pts - base) & (kPtsWrap - 1);
    if (d >= kPtsWrap / 2) d -= kPtsWrap;  // slightly before the base
    return d * 1000 / 9;
}

bool parsePes(const uint8_t* d, size_t n, PesInfo* info) {
    *info = PesInfo{};
    if (n < 6 || d[0] != 0 || d[1] != 0 || d[2] != 1) return false;
    info->streamId = d[3];
    size_t declared = (size_t(d[4]) << 8) | d[5];
    size_t end = declared ? std::min(n, 6 + declared) : n;
    if (hasNoPesHeader(d[3])) {
        info->payloadOffset = 6;
        info->payloadLength = end - 6;
        return true;
    }
    if (n < 9) return false;
    if ((d[6] & 0xC0) == 0x80) {  // MPEG-2 header
        uint8_t flags = d[7];
        size_t hl = d[8];
        if (9 + hl > end) return false;
        size_t need = 0;
        if ((flags & 0xC0) == 0x80) need = 5;
        if ((flags & 0xC0) == 0xC0) need = 10;
        if ((flags & 0xC0) == 0x40 || need > hl) return false;
        if (need >= 5) info->hasPts = readTimeStamp(d + 9, &info->pts);
        if (need == 10) info->hasDts = readTimeStamp(d + 14, &info->dts);
        info->payloadOffset = 9 + hl;
    } else {  // MPEG-1 header: stuffing, optional STD buffer, time stamps
        size_t i = 6;
        while (i < end && d[i] == 0xFF && i < 6 + 16) ++i;
        if (i < end && (d[i] & 0xC0) == 0x40) i += 2;
        if (i >= end) return false;
        if ((d[i] & 0xF0) == 0x20) {
            if (i + 5 > end) return false;
            info->hasPts = readTimeStamp(d + i, &info->pts);
            i += 5;
        } else if ((d[i] & 0xF0) == 0x30) {
            if (i + 10 > end) return false;
            info->hasPts = readTimeStamp(d + i, &info->pts);
            info->hasDts = readTimeStamp(d + i + 5, &info->dts);
            i += 10;
        } else if (d[i] == 0x0F) {
            ++i;
        } else {
            return false;
        }
        info->payloadOffset = i;
    }
    info->payloadLength = end - info->payloadOffset;
    return true;
}

bool looksLikeTransportStream(const uint8_t* d, size_t n) {
    if (n < kTsPacketSize) return n > 0 && d[0] == 0x47;
    size_t checks = 0;
    for (size_t i = 0; i < n && checks < 5; i += kTsPacketSize, ++checks)
        if (d[i] != 0x47) return false;
    return true;
}

// ---- transport stream ----

void TsParser::setWants(uint16_t pid, PidWants wants) {
    PidState& st = pids_[pid & 0x1FFF];
    bool hadPes = st.wants.pes, hadSections = st.wants.sections;
    st.wants = wants;
    if (hadPes && !wants.pes) st.pes.clear();
    if (hadSections && !wants.sections) st.section.clear(), st.inSection = false;
}

void TsParser::clearWants() {
    pids_.clear();
}

void TsParser::reset() {
    carry_.clear();
    for (auto& [pid, st] : pids_) {
        st.lastCc = -1;
        st.pes.clear();
        st.pesExpected = 0;
        st.section.clear();
        st.inSection = false;
        st.lost = false;
    }
}

void TsParser::endOfStream() {
    for (auto& [pid, st] : pids_)
        if (st.wants.pes) flushPes(pid, st);
    carry_.clear();
}

void TsParser::feed(const uint8_t* data, size_t n) {
    size_t pos = 0;
    if (!carry_.empty()) {
        if (carry_[0] != 0x47) carry_.clear();
        size_t take = std::min(n, kTsPacketSize - carry_.size());
        carry_.insert(carry_.end(), data, data + take);
        pos = take;
        if (carry_.size() < kTsPacketSize) return;
        packet(carry_.data());
        carry_.clear();
    }
    while (pos < n) {
        if (data[pos] != 0x47) {
            ++stats_.syncLosses;
            const void* next = std::memchr(data + pos, 0x47, n - pos);
            if (!next) return;
            pos = static_cast<const uint8_t*>(next) - data;
            continue;
        }
        if (n - pos < kTsPacketSize) {
            carry_.assign(data + pos, data + n);
            return;
        }
        // A sync byte with a stranger 188 bytes on is taken for junk that happens to be 0x47.
        if (n - pos >= 2 * kTsPacketSize && data[pos + kTsPacketSize] != 0x47) {
            ++stats_.syncLosses;
            ++pos;
            continue;
        }
        packet(data + pos);
        pos += kTsPacketSize;
    }
}

void TsParser::packet(const uint8_t* p) {
    ++stats_.packets;
    if (p[1] & 0x80) {
        ++stats_.transportErrors;
        return;
    }
    bool start = p[1] & 0x40;
    uint16_t pid = uint16_t((p[1] & 0x1F) << 8 | p[2]);
    int afc = (p[3] >> 4) & 3;
    int cc = p[3] & 0x0F;
    if (pid == kNullPid || afc == 0) return;
    size_t off = 4;
    bool discontinuity = false;
    if (afc & 2) {
        size_t alen = p[4];
        if (alen > 183 || (afc == 3 && alen > 182)) {
            ++stats_.badAdaptation;
            return;
        }
        if (alen > 0) {
            uint8_t flags = p[5];
            discontinuity = flags & 0x80;
            if ((flags & 0x10) && alen >= 7) {
                const uint8_t* c = p + 6;
                int64_t base = int64_t(c[0]) << 25 | int64_t(c[1]) << 17 | int64_t(c[2]) << 9 |
                               int64_t(c[3]) << 1 | (c[4] >> 7);
                int64_t ext = (int64_t(c[4] & 1) << 8) | c[5];
                sink_->onPcr(pid, base * 300 + ext);
            }
        }
        off = 5 + alen;
    }
    auto it = pids_.find(pid);
    if (it == pids_.end()) return;
    PidState& st = it->second;
    if (st.wants.packets) sink_->onPacket(pid, p);
    if (!(afc & 1) || off >= kTsPacketSize) return;
    if (st.lastCc >= 0 && !discontinuity) {
        if (cc == st.lastCc) return;  // a repeated packet
        if (cc != ((st.lastCc + 1) & 0x0F)) {
            ++stats_.continuityErrors;
            st.lost = true;
            st.pes.clear();
            st.pesExpected = 0;
            st.section.clear();
            st.inSection = false;
        }
    }
    st.lastCc = cc;
    const uint8_t* payload = p + off;
    size_t len = kTsPacketSize - off;
    if (st.wants.payload) sink_->onPayload(pid, payload, len, start);
    if (st.wants.pes) pesData(pid, st, payload, len, start);
    if (st.wants.sections) sectionData(pid, st, payload, len, start);
}

void TsParser::pesData(uint16_t pid, PidState& st, const uint8_t* d, size_t n, bool start) {
    if (start) {
        flushPes(pid, st);
        st.pes.assign(d, d + n);
        st.pesExpected = 0;
        if (n >= 6) {
            size_t declared = (size_t(d[4]) << 8) | d[5];
            if (declared) st.pesExpected = 6 + declared;
        }
    } else {
        if (st.pes.empty()) return;  // joined in the middle of a unit
        if (st.pes.size() + n > kMaxPesUnit) {
            ++stats_.oversizedPes;
            st.pes.clear();
            st.lost = true;
            return;
        }
        if (st.pes.size() < 6 && st.pes.size() + n >= 6) {
            std::vector<uint8_t> head(st.pes);
            head.insert(head.end(), d, d + (6 - st.pes.size()));
            size_t declared = (size_t(head[4]) << 8) | head[5];
            if (declared) st.pesExpected = 6 + declared;
        }
        st.pes.insert(st.pes.end(), d, d + n);
    }
    if (st.pesExpected && st.pes.size() >= st.pesExpected) {
        st.pes.resize(st.pesExpected);  // stuffing or a length that ends inside the packet
        flushPes(pid, st);
    }
}

void TsParser::flushPes(uint16_t pid, PidState& st) {
    if (st.pes.empty()) return;
    if (st.pes.size() < 6 || st.pes[0] != 0 || st.pes[1] != 0 || st.pes[2] != 1) {
        ++stats_.badPes;
    } else if (st.pesExpected && st.pes.size() < st.pesExpected) {
        ++stats_.badPes;  // the unit ended (next unit or end of stream) before its declared length
        st.lost = true;
    } else {
        sink_->onPes(pid, st.pes.data(), st.pes.size(), st.lost);
        st.lost = false;
    }
    st.pes.clear();
    st.pesExpected = 0;
}

void TsParser::sectionData(uint16_t pid, PidState& st, const uint8_t* d, size_t n, bool start) {
    if (!start) {
        if (st.inSection) sectionBytes(pid, st, d, n);
        return;
    }
    size_t pointer = d[0];
    if (1 + pointer > n) {
        ++stats_.badSections;
        st.section.clear();
        st.inSection = false;
        return;
    }
    if (st.inSection) sectionBytes(pid, st, d + 1, pointer);
    st.section.clear();
    st.inSection = true;
    sectionBytes(pid, st, d + 1 + pointer, n - 1 - pointer);
}

void TsParser::sectionBytes(uint16_t pid, PidState& st, const uint8_t* d, size_t n) {
    size_t i = 0;
    while (i < n && st.inSection) {
        if (st.section.empty() && d[i] == 0xFF) {  // stuffing ends the packet's sections
            st.inSection = false;
            return;
        }
        size_t need = 3;
        if (st.section.size() >= 3) need = 3 + (size_t(st.section[1] & 0x0F) << 8 | st.section[2]);
        size_t take = std::min(n - i, need - st.section.size());
        st.section.insert(st.section.end(), d + i, d + i + take);
        i += take;
        if (st.section.size() < 3) continue;
        size_t total = 3 + (size_t(st.section[1] & 0x0F) << 8 | st.section[2]);
        bool syntax = st.section[1] & 0x80;
        if (st.section.size() == 3 && (total > kMaxSection || (syntax && total < 12))) {
            ++stats_.badSections;
            st.section.clear();
            st.inSection = false;
            return;
        }
        if (st.section.size() == total) {
            if (syntax && crc32Mpeg(st.section.data(), st.section.size()) != 0)
                ++stats_.crcErrors;
            else
                sink_->onSection(pid, st.section.data(), st.section.size());
            st.section.clear();  // another section may follow in the same packet
        }
    }
}

// ---- program stream ----

void PsParser::feed(const uint8_t* data, size_t n) {
    buf_.insert(buf_.end(), data, data + n);
    size_t pos = 0;
    while (pos + 4 <= buf_.size()) {
        if (buf_[pos] != 0 || buf_[pos + 1] != 0 || buf_[pos + 2] != 1) {
            ++stats_.resyncBytes;
            ++pos;
            continue;
        }
        long used = unit(pos);
        if (used == 0) break;
        if (used < 0) {
            ++stats_.resyncBytes;
            ++pos;
        } else {
            pos += size_t(used);
        }
    }
    buf_.erase(buf_.begin(), buf_.begin() + long(pos));
}

long PsParser::unit(size_t pos) {
    const uint8_t* d = buf_.data() + pos;
    size_t avail = buf_.size() - pos;
    uint8_t code = d[3];
    if (code == 0xBA) {
        if (avail < 12) return 0;
        if ((d[4] & 0xC0) == 0x40) {  // MPEG-2 pack header
            if (avail < 14) return 0;
            size_t len = 14 + (d[13] & 7);
            if (avail < len) return 0;
            int64_t base = (int64_t(d[4] & 0x38) << 27) | (int64_t(d[4] & 0x03) << 28) |
                           (int64_t(d[5]) << 20) | (int64_t(d[6] & 0xF8) << 12) |
                           (int64_t(d[6] & 0x03) << 13) | (int64_t(d[7]) << 5) | (d[8] >> 3);
            int64_t ext = (int64_t(d[8] & 0x03) << 7) | (d[9] >> 1);
            ++stats_.packs;
            sink_->onPackHeader(d, len);
            sink_->onScr(base * 300 + ext);
            return long(len);
        }
        if ((d[4] & 0xF0) == 0x20) {  // MPEG-1 pack header
            int64_t scr = 0;
            if (readTimeStamp(d + 4, &scr)) sink_->onScr(scr * 300);
            ++stats_.packs;
            sink_->onPackHeader(d, 12);
            return 12;
        }
        return -1;
    }
    if (code == 0xB9) return 4;
    if (code < 0xBB) return -1;
    if (avail < 6) return 0;
    size_t len = 6 + ((size_t(d[4]) << 8) | d[5]);
    if (len == 6 && code != 0xBB) {
        ++stats_.badPes;  // unbounded PES packets are not allowed in program streams
        return 6;
    }
    if (avail < len) return 0;
    if (code == 0xBB) {
        sink_->onSystemHeader(d, len);
    } else {
        ++stats_.pesPackets;
        sink_->onPes(d, len);
    }
    return long(len);
}

}  // namespace kivo::dshow::mpeg
