// HID IR receivers of the simulated machine (boards file `kind = hidir`, `vid`, `pid`, `product`):
// a HID device node with one HID interface, whose handle reads 4-byte input reports
// (report id 1, key, custom code, flags with bit 0 for a repeat).
#pragma once

#include <string>

#include "boards/Machine.h"

namespace kivo::boards::hid {

inline constexpr const char* kKind = "hidir";
inline constexpr unsigned char kReportId = 1;
inline constexpr unsigned char kRepeatFlag = 0x01;

bool isReceiver(const Board& board);
// "\\?\hid#vid_1164&pid_8001#<serial>#{4d1e55b2-…}"
std::string devicePath(const Board& board);
// Queues one button report for the receiver's readers (any process); false while it is unplugged.
bool pressButton(const Board& board, int key, int custom = 0, bool repeat = false);

}  // namespace kivo::boards::hid
