// The DVB-T service scan of one locked multiplex: PAT, SDT and PMTs into service records.
#pragma once

#include <DvbtList.h>

#include "MpegRingio.h"
#include "PsiTable.h"

class StreamParseAlgorithm {
  public:
    // Reads of one table repeat only this often, so a table whose sections never all arrive (or a PMT PID
    // that carries another programme's PMT) cannot hold the scan.
    static constexpr int kMaxSdtReads = 16;
    static constexpr int kMaxPmtReads = 8;
    // SDT section numbers that are tracked.
    static constexpr int kSdtSectionsTracked = 8;

    // The reader is not owned.
    explicit StreamParseAlgorithm(MpegRingio_Base* reader) : reader_(reader) {}
    virtual ~StreamParseAlgorithm() = default;

    // Fills out[0] onward (records the caller prepared) with at most max services that have video or
    // audio; their number. No PAT or no SDT gives 0.
    int scanServices(DVBT_PID_Data* out, int max);
    static void fillChannelRecord(DVBT_PID_Data* dst, const PsiProgram* src);

  private:
    MpegRingio_Base* reader_;
};
