// The DVB-T service scan: PAT, then every SDT section, then each programme's PMT.
#include "StreamParseAlgorithm.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Scans one multiplex and turns its PSI/SI sections into channel records. One buffer and one
// PsiTable serve the whole scan: each read overwrites the buffer, and addSection moves what is
// needed into the table before the next read. The PAT has to be accepted first, and a record is
// filled only once its programme's PMT is in the table.
int audioKindOf(int streamType) {
    switch (streamType) {
        case 4:
            return DVBT_AUDIO_MPEG2;
        case 6:
            return DVBT_AUDIO_AC3;
        default:
            return DVBT_AUDIO_MPEG1;
    }
}

// Copies at most limit bytes of a UTF-8 text without cutting a character in two.
void copyNameCut(char* dst, const char* src, size_t limit) {
    // With limit 5 and the six bytes of "abcdé", n starts at 5, where the second byte of é stands;
    // the loop steps back to 4 and the copy is "abcd".
    size_t n = std::min(std::strlen(src), limit);
    if (n < std::strlen(src))
        while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) --n;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

}  // namespace

void StreamParseAlgorithm::fillChannelRecord(DVBT_PID_Data* dst, const PsiProgram* src) {
    if (!dst || !src) return;
    dst->program_number = src->programNumber;
    dst->bScanFreqLock = 1;
    dst->videoPid = src->videoPid;
    // Bounded by the source and the target array alike, as the loop below indexes both.
    dst->audioPidNo = std::min<int>(std::min<int>(src->audioCount, PSI_MAX_AUDIO_STREAMS), DVBT_MAX_AUDIO);
    for (int i = 0; i < dst->audioPidNo; ++i) {
        dst->audio__Pid[i] = src->audioPid[i];
        dst->audio__type[i] = audioKindOf(src->audioStreamType[i]);
        // With several tracks of type 3 the last one sets the index; with none the field keeps the
        // caller's value.
        if (src->audioStreamType[i] == 3) dst->audio_Index = i;
    }
    dst->pmt_Pid = src->pmtPid;
    dst->pcr_Pid = src->pcrPid;
    if (src->serviceName) copyNameCut(dst->chName, src->serviceName.get(), DVBT_NAME_SIZE - 1);
}

int StreamParseAlgorithm::scanServices(DVBT_PID_Data* out, int max) {
    if (!reader_ || !out || max <= 0) return 0;
    std::vector<uchar> buffer(PSI_SECTION_BUFFER_SIZE, 0);
    if (!reader_->readPat(buffer.data())) return 0;
    auto table = std::make_unique<PsiTable>();
    if (!table->addSection(buffer.data(), buffer.size())) return 0;

    bool seen[kSdtSectionsTracked] = {};
    int added = 0;
    bool lastReadOk = false;
    for (int reads = 0; reads < kMaxSdtReads; ++reads) {
        lastReadOk = reader_->readSdt(buffer.data()) != 0;
        if (!lastReadOk) break;
        if (buffer[0] != PSI_TABLE_ID_SDT) continue;
        const int sectionNumber = buffer[6];
        // Numbers past the tracked ones are never added, so they are not waited for either.
        const int wanted = std::min<int>(buffer[7], kSdtSectionsTracked - 1) + 1;
        if (sectionNumber < kSdtSectionsTracked && !seen[sectionNumber] &&
            table->addSection(buffer.data(), buffer.size())) {
            seen[sectionNumber] = true;
            ++added;
        }
        if (added >= wanted) break;
    }
    // A failed read gives up the scan, whereas using up kMaxSdtReads goes on with the sections
    // collected so far.
    if (!lastReadOk) return 0;

    int found = 0;
    for (int p = 0; p < table->getProgramCount() && found < max; ++p) {
        PsiProgram& program = table->programs[p];
        // Programme number 0 in a PAT points to the network information, not to a service.
        if (program.programNumber == 0) continue;
        bool matched = false;
        for (int reads = 0; reads < kMaxPmtReads; ++reads) {
            if (!reader_->readPmt(program.pmtPid, buffer.data())) break;
            // Several programmes may share one PMT PID, so the number in the section is compared
            // too: bytes 0x04 and 0x01 make 1025.
            if (buffer[0] == PSI_TABLE_ID_PMT && ((buffer[3] << 8) | buffer[4]) == program.programNumber) {
                matched = true;
                break;
            }
        }
        if (!matched || !table->addSection(buffer.data(), buffer.size())) continue;
        // found has not moved yet, so a programme without video and audio takes up no output slot.
        if (program.videoPid == 0 && program.audioCount == 0) continue;
        fillChannelRecord(&out[found], &program);
        out[found].bda_ONID = table->getOriginalNetworkId();
        out[found].bda_TSID = table->getTransportStreamId();
        ++found;
    }
    return found;
}
