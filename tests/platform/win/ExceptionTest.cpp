// RaiseException unwinds to a guard with its code, flags and parameters.
#include "win/exception.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks that RaiseException leaves as a C++ exception and runs destructors on its way out.
// Unwound sets a flag through a pointer when destroyed, so the flag can be read after the guard's
// frame is gone. raiseFromDeepInside holds such a guard while it raises, and the tests catch
// SoftwareException and compare what it carries.
struct Unwound {
    bool* flag;
    ~Unwound() { *flag = true; }
};

void raiseFromDeepInside(bool* unwound, DWORD count, const ULONG_PTR* args) {
    Unwound guard{unwound};
    RaiseException(0xE0100000u, EXCEPTION_NONCONTINUABLE, count, args);
}

}  // namespace

TEST(RaiseException, UnwindsOurCodeToTheGuardWithItsCodeAndParameters) {
    bool unwound = false;
    const ULONG_PTR args[2] = {1, 0x8007001f};
    try {
        raiseFromDeepInside(&unwound, 2, args);
        FAIL() << "no exception";
    } catch (const kivo::win::SoftwareException& e) {
        EXPECT_EQ(e.code(), 0xE0100000u);
        EXPECT_EQ(e.flags(), EXCEPTION_NONCONTINUABLE);
        ASSERT_EQ(e.parameters().size(), 2u);
        EXPECT_EQ(e.parameters()[1], 0x8007001fu);
        EXPECT_EQ(std::string(e.what()), "software exception 0xe0100000");
    }
    EXPECT_TRUE(unwound);
}

TEST(RaiseException, KeepsAtMostTheMaximumParametersAndNoneWithoutAnArray) {
    ULONG_PTR many[20] = {};
    for (int i = 0; i < 20; ++i) many[i] = i;
    try {
        RaiseException(1, 0x10, 20, many);
    } catch (const kivo::win::SoftwareException& e) {
        EXPECT_EQ(e.parameters().size(), EXCEPTION_MAXIMUM_PARAMETERS);
        // Each element holds its own index, so 14 as the last one shows that the first 15 of the
        // 20 were kept in order.
        EXPECT_EQ(e.parameters().back(), 14u);
        EXPECT_EQ(e.flags(), 0u) << "only the non-continuable flag is kept";
    }
    try {
        // A count of 3 with a null array must not be followed into memory; the exception then has
        // no parameters.
        RaiseException(2, 0, 3, nullptr);
    } catch (const kivo::win::SoftwareException& e) {
        EXPECT_TRUE(e.parameters().empty());
    }
}
