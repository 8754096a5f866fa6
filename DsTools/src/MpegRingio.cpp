// Section reads of PAT, SDT and PMT through the sections filter's IMpeg2Data.
#include "MpegRingio.h"

#include <cstring>
#include <vector>

#include <bda/bda.h>

using kivo::com::ComPtr;

bool decodeSectionHeader(const uchar* section, uchar* buffer, size_t length) {
    if (!section || !buffer) return false;
    // Sections longer than the buffer are skipped: a cut one could not pass its CRC anyway.
    const size_t size = checkedSectionSize(section, length);
    if (size == 0 || size > static_cast<size_t>(PSI_SECTION_BUFFER_SIZE)) return false;
    std::memcpy(buffer, section, size);
    return true;
}

int MpegRingio::readPat(uchar* buffer) {
    return filter_ ? getTable(0x00, PSI_TABLE_ID_PAT, buffer) : 0;
}

int MpegRingio::readSdt(uchar* buffer) {
    return filter_ ? getTable(0x11, PSI_TABLE_ID_SDT, buffer) : 0;
}

int MpegRingio::readPmt(int pid, uchar* buffer) {
    return filter_ ? getTable(pid, PSI_TABLE_ID_PMT, buffer) : 0;
}

int MpegRingio::getTable(int pid, int tableId, uchar* buffer) {
    if (!filter_ || !buffer || pid < 0 || pid > 0x1FFF || tableId < 0 || tableId > 0xFF) return 0;
    ComPtr<IMpeg2Data> data;
    if (FAILED(filter_->QueryInterface(IID_IMpeg2Data, &data)) || !data) return 0;
    ComPtr<ISectionList> list;
    if (FAILED(data->GetTable(static_cast<PID>(pid), static_cast<TID>(tableId), nullptr, kTableTimeoutMs,
                              &list)) ||
        !list)
        return 0;
    WORD count = 0;
    if (FAILED(list->GetNumberOfSections(&count))) return 0;
    std::vector<const uchar*> good;
    std::vector<size_t> lengths;
    for (WORD i = 0; i < count; ++i) {
        DWORD length = 0;
        PSECTION section = nullptr;
        if (FAILED(list->GetSectionData(i, &length, &section)) || !section || length < 1) continue;
        const uchar* bytes = reinterpret_cast<const uchar*>(section);
        const int id = bytes[0];
        if (id != PSI_TABLE_ID_PAT && id != PSI_TABLE_ID_SDT && id != PSI_TABLE_ID_PMT) continue;
        const size_t size = checkedSectionSize(bytes, length);
        if (size == 0 || size > static_cast<size_t>(PSI_SECTION_BUFFER_SIZE)) continue;
        good.push_back(bytes);
        lengths.push_back(length);
    }
    if (good.empty()) return 0;
    // The first read of a table gives its last section; each further read of the same table the next
    // one round the list, so that a table of several sections is seen whole over repeated reads.
    int& reads = reads_[{pid, tableId}];
    const size_t pick = (good.size() - 1 + static_cast<size_t>(reads)) % good.size();
    ++reads;
    return decodeSectionHeader(good[pick], buffer, lengths[pick]) ? 1 : 0;
}
