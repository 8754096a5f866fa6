// The decoder-chain and finder tests use the shared settings double (numbered parameters in `params`).
#pragma once

#include "kivotest/FakeKivoProp.h"

using Part2KivoProp = kivo::test::FakeKivoProp;
