// The heron cards' filter search: the card of the kind's PCI id that the store selects, and its five
// filters by device path.
#pragma once

#include "BoardFilterSearch.h"

class IKivoProp;

class HeronFilterFactory {
  public:
    explicit HeronFilterFactory(IKivoProp* property) : property_(property) {}
    // True only when capture, multiplexer, crossbar, tuner and TV audio were all found; the filters
    // found are in `out` either way (the caller releases them).
    bool createFilters(BoardFilterSet* out, int hardwareKind);

  private:
    IKivoProp* property_;
};
