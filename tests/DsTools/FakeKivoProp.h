// The toolkit's tests use the shared settings double.
#pragma once

#include "kivotest/FakeKivoProp.h"

using FakeKivoProp = kivo::test::FakeKivoProp;
