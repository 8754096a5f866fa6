// The family table: one row per hardware id.
#include "BoardFamilies.h"

namespace {

using F = BoardFamily;
constexpr bool Y = true, N = false;

// clang-format off
constexpr BoardFamilyRow kRows[] = {
    // id           family              usb enc dvbt fm  live kind                 demux usbsp poll line reopen
    {HW_RDX418,     F::Rdx418,          N,  Y,  N,   N,  GRAPH_KIND_NONE,          N,    N,    N,   N,   N},
    {HW_RDX418_PRO, F::HardwareEncoder, N,  Y,  N,   N,  GRAPH_KIND_NONE,          N,    N,    N,   N,   N},
    {HW_ZLW527I,    F::HardwareEncoder, N,  Y,  N,   N,  GRAPH_KIND_NONE,          N,    N,    N,   N,   N},
    {HW_ZLW381I,    F::HardwareEncoder, N,  Y,  N,   N,  GRAPH_KIND_NONE,          N,    N,    Y,   N,   N},
    {HW_ZLW392,     F::HardwareEncoder, N,  Y,  N,   N,  GRAPH_KIND_NONE,          N,    N,    Y,   N,   N},
    {HW_ZLW736,     F::HardwareEncoder, N,  Y,  N,   N,  GRAPH_KIND_NONE,          N,    N,    Y,   N,   N},
    {HW_ZLW985,     F::HardwareEncoder, N,  Y,  N,   N,  GRAPH_KIND_NONE,          Y,    N,    Y,   N,   N},
    {HW_RDX914,     F::HardwareEncoder, Y,  Y,  N,   N,  GRAPH_KIND_NONE,          N,    Y,    N,   N,   N},
    {HW_RDX736,     F::HardwareEncoder, Y,  Y,  N,   N,  GRAPH_KIND_NONE,          N,    Y,    N,   N,   N},
    {HW_RDX795,     F::HardwareEncoder, Y,  Y,  N,   N,  GRAPH_KIND_NONE,          N,    Y,    N,   N,   N},
    {HW_LS852,      F::HardwareEncoder, N,  Y,  N,   N,  GRAPH_KIND_HW700,         N,    N,    Y,   Y,   N},
    {HW_RDX947,     F::LaceWing,        Y,  Y,  N,   N,  GRAPH_KIND_NONE,          N,    Y,    N,   N,   N},
    {HW_VN795,      F::LaceWing,        Y,  Y,  N,   N,  GRAPH_KIND_NONE,          N,    Y,    N,   N,   Y},
    {HW_NRT713,     F::Heron,           N,  Y,  N,   Y,  GRAPH_KIND_NONE,          N,    N,    Y,   N,   Y},
    {HW_LS753,      F::Heron,           N,  Y,  N,   N,  GRAPH_KIND_NONE,          N,    N,    Y,   N,   Y},
    {HW_LS774,      F::Ls774,           N,  Y,  N,   N,  GRAPH_KIND_LS774,         N,    N,    Y,   N,   N},
    {HW_LS629,      F::Ls629,           N,  Y,  N,   N,  GRAPH_KIND_LS629,         N,    N,    Y,   N,   N},
    {HW_RDX263,     F::RawCapture,      Y,  N,  N,   N,  GRAPH_KIND_EMPIA,         N,    N,    Y,   Y,   N},
    {HW_KELXXX,     F::RawCapture,      N,  N,  N,   N,  GRAPH_KIND_KELXXX,        N,    N,    Y,   Y,   N},
    {HW_KEL98X,     F::RawCapture,      N,  N,  N,   Y,  GRAPH_KIND_KEL98X,        N,    N,    Y,   Y,   N},
    {HW_NV_VGA,     F::RawCapture,      N,  N,  N,   N,  GRAPH_KIND_VGA_CAPTURE,   N,    N,    Y,   Y,   N},
    {HW_VN527,      F::Vn527,           Y,  N,  Y,   N,  GRAPH_KIND_VN527,         N,    N,    N,   N,   N},
    {HW_KV527D,     F::Kv527d,          Y,  N,  Y,   N,  GRAPH_KIND_KV527D,        N,    N,    N,   N,   N},
    {HW_VN853,      F::Bdamix,          Y,  N,  Y,   N,  GRAPH_KIND_BDAMIX,        N,    N,    N,   N,   N},
    {HW_LS527,      F::Ls527,           N,  N,  Y,   N,  GRAPH_KIND_LS527,         N,    N,    Y,   Y,   N},
};
// clang-format on

constexpr BoardFamilyRow kUnknownBoard = {0, F::HardwareEncoder, N, Y, N, N, GRAPH_KIND_NONE, N, N, N, N, N};

}  // namespace

const BoardFamilyRow& boardFamilyRow(int hardwareId) {
    for (const BoardFamilyRow& row : kRows)
        if (row.hardwareId == hardwareId) return row;
    return kUnknownBoard;
}

std::span<const BoardFamilyRow> boardFamilyRows() {
    return kRows;
}
