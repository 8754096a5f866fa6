// The graph kinds: which graph the graph builder builds for a run, chosen by the run state and the board.
#pragma once

inline constexpr int GRAPH_KIND_NONE = 0;
// A recorded file through a time-shift filter.
inline constexpr int GRAPH_KIND_MPEG_FILE = 1;
// The analog cards encoded in software: SAA713x class, CX2388x class.
inline constexpr int GRAPH_KIND_KELXXX = 2;
inline constexpr int GRAPH_KIND_KEL98X = 88;
// The USB video-bridge boxes, encoded on the PC.
inline constexpr int GRAPH_KIND_EMPIA = 10;
// The hardware-encoder boards: the stream or a play file back into the board's decoder for the TV
// output, the demultiplexed preview without time shift, the time-shift preview and recording, the raw
// preview of the capture's video.
inline constexpr int GRAPH_KIND_CX_HW_TV_OUT = 18;
inline constexpr int GRAPH_KIND_CX_FILE_TV_OUT = 22;
inline constexpr int GRAPH_KIND_CX_DEMUX_RAW = 28;
inline constexpr int GRAPH_KIND_CX_ENCODE = 50;
inline constexpr int GRAPH_KIND_CX_RAW = 60;
// The capture device of a graphics card.
inline constexpr int GRAPH_KIND_VGA_CAPTURE = 65;
// The boards with a 656 encoder link.
inline constexpr int GRAPH_KIND_LS774 = 70;
inline constexpr int GRAPH_KIND_LS629 = 72;
// A recorded file through the file reader and the fixed MPEG-2 chain.
inline constexpr int GRAPH_KIND_CL_FILE = 75;
// The DVB-T boards: the USB box, the PCI card with an analog side, the BDA cards.
inline constexpr int GRAPH_KIND_VN527 = 85;
inline constexpr int GRAPH_KIND_LS527 = 89;
inline constexpr int GRAPH_KIND_KV527D = 93;
inline constexpr int GRAPH_KIND_BDAMIX = 95;
// FM radio on the default sound device.
inline constexpr int GRAPH_KIND_FM = 90;
inline constexpr int GRAPH_KIND_FM2 = 91;
// The LS852 board's kind, which no builder takes.
inline constexpr int GRAPH_KIND_HW700 = 97;
