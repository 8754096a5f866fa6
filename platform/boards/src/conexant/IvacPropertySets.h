// The two property sets of the Conexant driver, for a capture filter to add to its table.
#pragma once

#include <memory>

#include "ks/KsFilter.h"

namespace kivo::boards::conexant {

class IvacDriver {
  public:
    // Adds the encoder set (and, for USB boxes, the private USB set) to the filter's table; the
    // filter holds this object for as long as it lives.
    explicit IvacDriver(ks::KsFilter& filter);
    ~IvacDriver();
    IvacDriver(const IvacDriver&) = delete;
    IvacDriver& operator=(const IvacDriver&) = delete;

  private:
    class EncoderSet;
    class UsbSet;
    std::unique_ptr<EncoderSet> encoder_;
    std::unique_ptr<UsbSet> usb_;
};

}  // namespace kivo::boards::conexant
