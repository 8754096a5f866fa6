// Fuzz entry for the section parsers and the service scan: sections of any shape, with or without a
// CRC that holds, fed one by one and through a scan.
//   psi_section_fuzz -max_total_time=60 corpus/
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "PsiTable.h"
#include "StreamParseAlgorithm.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Makes the CRC of a section hold, so that the fuzzer reaches what lies behind the check.
void fixCrc(Bytes& s) {
    if (s.size() < 3) return;
    const size_t size = 3 + static_cast<size_t>(sectionLengthOf(s.data()));
    if (size < 7 || size > s.size()) return;
    const uint32_t crc = mpeg2Crc32(s.data(), size - 4);
    for (int i = 0; i < 4; ++i) s[size - 4 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
}

class QueueReader : public MpegRingio_Base {
  public:
    std::deque<Bytes> pat, sdt, pmt;
    int readPat(uchar* b) override { return take(pat, b); }
    int readSdt(uchar* b) override { return take(sdt, b); }
    int readPmt(int, uchar* b) override { return take(pmt, b); }

  private:
    static int take(std::deque<Bytes>& q, uchar* b) {
        if (q.empty()) return 0;
        const Bytes& s = q.front();
        std::copy(s.begin(), s.end(), b);
        q.pop_front();
        return 1;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QueueReader reader;
    PsiTable table;
    // Records: kind, two length bytes, then the section bytes.
    while (size >= 3) {
        const uint8_t kind = data[0];
        const size_t want = (static_cast<size_t>(data[1]) << 8 | data[2]) % 1100;
        data += 3;
        size -= 3;
        const size_t n = want < size ? want : size;
        Bytes s(data, data + n);
        data += n;
        size -= n;
        if (kind & 0x80) fixCrc(s);
        // Exactly the bytes there are, so any read past them is caught.
        table.addSection(s.empty() ? nullptr : s.data(), s.size());
        decodeServiceName(s.data(), s.size());
        if (s.size() > static_cast<size_t>(PSI_SECTION_BUFFER_SIZE)) continue;
        switch (kind & 3) {
            case 0:
                reader.pat.push_back(s);
                break;
            case 1:
                reader.sdt.push_back(s);
                break;
            default:
                reader.pmt.push_back(s);
                break;
        }
    }
    DVBT_PID_Data out[8];
    StreamParseAlgorithm(&reader).scanServices(out, 8);
    return 0;
}
