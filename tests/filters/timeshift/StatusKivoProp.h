// A settings object for the pull reader tests: the shared double with an encoder status record.
#pragma once

#include "kivotest/FakeKivoProp.h"

class StatusKivoProp final : public kivo::test::FakeKivoProp {
  public:
    EncoderChipStatus status{};
    StatusKivoProp() { statusRecord = &status; }
};
