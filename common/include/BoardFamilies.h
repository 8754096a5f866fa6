// The board families and one row per hardware id: everything the graph builder's table, the
// strategies' factories and the engine's per-id rules decide from a hardware id.
#pragma once

#include <span>

#include "GraphKinds.h"
#include "HwID.h"

// A family shares its device, input-switch and media-control strategies and its graph builders.
enum class BoardFamily {
    HardwareEncoder,  // the generic hardware-encoder boards (DsHwCtl_Cx, VSrc_Cx, the GRAPH_KIND_CX_*
                      // builders)
    Rdx418,           // the iTVC12 box with a time-shift graph of its own
    RawCapture,       // raw video encoded on the PC (the Empia strategies)
    LaceWing,
    Heron,
    Ls774,
    Ls629,
    Vn527,
    Ls527,
    Kv527d,
    Bdamix,
};

struct BoardFamilyRow {
    int hardwareId;
    BoardFamily family;
    bool usb;              // a USB board as the product table counts them
    bool encoder;          // the board encodes MPEG itself (else raw capture or a DVB-T stream)
    bool dvbt;             // a DVB-T receiver
    bool fmGraph;          // its FM input plays through GRAPH_KIND_FM
    int liveGraphKind;     // the kind of a live run; GRAPH_KIND_NONE: the hardware-encoder kinds by run mode
    bool demuxPreview;     // the preview without time shift is always demultiplexed
    bool usbSpeedPreview;  // the preview without time shift is demultiplexed on a full-speed USB link
    bool polled;           // the engine's worker waits the short time-out (every USB board does)
    bool
        captureLine;  // the sound card's capture line is switched around a run (unless the board's own audio)
    bool reopenOnFailure;  // a failed start closes and opens the device module again
};

// The row of a hardware id; an id without a row gets a generic hardware-encoder board's.
const BoardFamilyRow& boardFamilyRow(int hardwareId);
std::span<const BoardFamilyRow> boardFamilyRows();
