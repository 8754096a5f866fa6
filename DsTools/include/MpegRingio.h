// The section reader of the DVB-T scans: one PAT, SDT or PMT section at a time from the sections filter.
#pragma once

#include <map>
#include <utility>

#include <dshow.h>

#include "PsiTable.h"

// Each read copies one section, in stream order, into the caller's buffer of PSI_SECTION_BUFFER_SIZE
// bytes: 1 when one was copied, else 0 (the buffer then keeps what it held).
class MpegRingio_Base {
  public:
    virtual ~MpegRingio_Base() = default;
    virtual int readPat(uchar* buffer) = 0;
    // The SDT of the actual transport stream.
    virtual int readSdt(uchar* buffer) = 0;
    virtual int readPmt(int pid, uchar* buffer) = 0;
};

// Whole tables come from the filter's IMpeg2Data with a time-out per table. Of the sections of the list
// that pass their checks, the first read of a table copies the last; repeated reads of that table go on
// with the others in turn, so a caller that reads until it has every section gets them all.
class MpegRingio : public MpegRingio_Base {
  public:
    static constexpr DWORD kTableTimeoutMs = 5000;

    // The filter is neither owned nor reference-counted: the caller keeps it alive.
    explicit MpegRingio(IBaseFilter* sectionsFilter) : filter_(sectionsFilter) {}

    int readPat(uchar* buffer) override;
    int readSdt(uchar* buffer) override;
    int readPmt(int pid, uchar* buffer) override;
    int getTable(int pid, int tableId, uchar* buffer);

  private:
    IBaseFilter* filter_;
    std::map<std::pair<int, int>, int> reads_;  // reads per (PID, table id)
};

// Copies a delivered section of length bytes into the buffer. The filter hands sections over as they
// stand in the stream, which is the order the parsers read, so the header words are kept as they are.
// False (buffer untouched) when the section is longer than the buffer, shorter than its own
// section_length says, or fails its CRC.
bool decodeSectionHeader(const uchar* section, uchar* buffer, size_t length);
