// The fixture of the COM tests: an apartment on the test thread and a clean COM layer afterwards.
#pragma once

#include <gtest/gtest.h>
#include <objbase.h>

class ComTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK); }
    void TearDown() override {
        kivo::com::testing::reset();
        CoUninitialize();
    }
};
