// What the machine tells the rest of the process and the user's other processes when a board comes or goes.
#pragma once

#include "boards/Machine.h"

namespace kivo::boards::detail {

// Device-change broadcasts for the board's interfaces and its live filters' graphs.
void announcePresence(Board& board, bool present);

}  // namespace kivo::boards::detail
