// The command batch: the first-in first-out queue of engine commands that the command manager lines
// up, and the command callback that brings their start and end to the user-interface thread.
#pragma once

#include <cstdint>

#include "ICmdQueue.h"

class ICmdBatch {
  public:
    virtual int queue(int command, intptr_t parameter, int sendNow) = 0;
    virtual int sendHead() = 0;

  protected:
    ~ICmdBatch() = default;
};
