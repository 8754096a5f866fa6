// The engine's classes keep their operations in their fixed slot order; KeyBeam's trace table.
#include <gtest/gtest.h>

#include "ExecutiveBase.h"
#include "KbmTestFixture.h"
#include "KbmTrace.h"
#include "KeyBeam.h"
#include "XMLAdapter.h"
#include "kivotest/SlotOf.h"
#include "win/registry.h"

using kivo::test::slotOf;

// Each number is the operation's place in the class's table of virtual functions, so adding,
// removing or moving a virtual operation shifts those after it and fails here. CKeyBeam starts at
// 2 because its destructor fills slots 0 and 1.
TEST(SlotOrder, EngineAdapterAndExecutive) {
    // A virtual destructor takes two slots (complete and deleting).
    EXPECT_EQ(slotOf(&CKeyBeam::Start), 2);
    EXPECT_EQ(slotOf(&CKeyBeam::Stop), 3);
    EXPECT_EQ(slotOf(&CKeyBeam::Restart), 4);
    EXPECT_EQ(slotOf(&CKeyBeam::LoadXMLData), 5);
    EXPECT_EQ(slotOf(&CKeyBeam::Init), 6);
    EXPECT_EQ(slotOf(&CKeyBeam::Uninit), 7);
    EXPECT_EQ(slotOf(&CKeyBeam::Reserved1), 8);
    // The step from 8 to 11 fixes that exactly two slots, 9 and 10, lie between Reserved1 and
    // Reserved4.
    EXPECT_EQ(slotOf(&CKeyBeam::Reserved4), 11);
    EXPECT_EQ(slotOf(&CKeyBeam::IntegrateMXLData), 12);

    // Counting starts at 0 here, so nothing virtual, not even a destructor, may be declared ahead
    // of Reserved.
    EXPECT_EQ(slotOf(&CXMLAdapter::Reserved), 0);
    EXPECT_EQ(slotOf(&CXMLAdapter::LoadRC), 1);
    EXPECT_EQ(slotOf(&CXMLAdapter::LoadSKey), 2);
    EXPECT_EQ(slotOf(&CXMLAdapter::LoadJob), 3);
    EXPECT_EQ(slotOf(&CXMLAdapter::LoadKeyCode), 4);
    EXPECT_EQ(slotOf(&CXMLAdapter::CheckProtect), 5);
    EXPECT_EQ(slotOf(&CXMLAdapter::SaveRC), 6);
    EXPECT_EQ(slotOf(&CXMLAdapter::DumpSKey), 7);
    EXPECT_EQ(slotOf(&CXMLAdapter::SaveScheme), 8);
    EXPECT_EQ(slotOf(&CXMLAdapter::Open), 9);
    EXPECT_EQ(slotOf(&CXMLAdapter::Close), 10);

    EXPECT_EQ(slotOf(&CExecutiveBase::Perform), 0);
    EXPECT_EQ(slotOf(&CExecutiveBase::ConventStr2VKey), 1);
    EXPECT_EQ(slotOf(&CExecutiveBase::ParseInstruction), 2);
    // Slots 3 and 4 are not checked by name, but Init at 5 still holds their number at two.
    EXPECT_EQ(slotOf(&CExecutiveBase::Init), 5);
    EXPECT_EQ(slotOf(&CExecutiveBase::Uninit), 6);
    EXPECT_EQ(slotOf(&CExecutiveBase::PerformKey), 7);
    EXPECT_EQ(slotOf(&CExecutiveBase::PerformDelay), 8);
    EXPECT_EQ(slotOf(&CExecutiveBase::PerformRun), 9);
    EXPECT_EQ(slotOf(&CExecutiveBase::CheckKeyName), 10);
}

TEST(SlotOrder, ReservedOperationsDoNothingButFail) {
    CKeyBeam engine;
    EXPECT_EQ(engine.Reserved1(), KBM_E_GENERIC);
    EXPECT_EQ(engine.Reserved4(), KBM_E_GENERIC);
    CExecutiveBase exec(nullptr);
    EXPECT_EQ(exec.Init(), KBM_E_GENERIC);
    EXPECT_EQ(exec.Uninit(), KBM_E_GENERIC);
    CXMLAdapter adapter;
    // This one answers KBM_OK, even for two null pointers, where the reserved operations of the
    // engine return KBM_E_GENERIC.
    EXPECT_EQ(adapter.Reserved(nullptr, nullptr), KBM_OK);
}

TEST(KeyBeamTrace, FirstRunWritesTheTwentyEightSwitches) {
    const char* key = "SOFTWARE\\KbmDebug\\test_irkeys";
    // Without the old key TraceInit has to write its defaults; values left by an earlier run could
    // hide a missing one.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, key);
    TraceInit(nullptr, g_kbmTraceTable, KBM_TRACE_COUNT);
    TraceUninit();
    HKEY h;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &h), ERROR_SUCCESS);
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKeyA(h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // LogName is counted with the switches, so a table of 28 gives 28 + 1 = 29 values.
    EXPECT_EQ(values, 29u) << "28 switches and LogName";
    const char* names[] = {"J_ERROR", "J_XML_V2", "J_KEYBEAM_V", "J_DISPATCH_V"};
    for (const char* name : names) {
        DWORD type = 0, value = 0, size = sizeof value;
        EXPECT_EQ(RegQueryValueExA(h, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
                  ERROR_SUCCESS)
            << name;
        EXPECT_EQ(type, REG_DWORD);
        EXPECT_EQ(value, 1u);
    }
    char first[32];
    DWORD len = sizeof first;
    // The index counts from zero, so 27 is the twenty-eighth value: the last switch, with LogName
    // left for index 28.
    ASSERT_EQ(RegEnumValueA(h, 27, first, &len, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(first, "J_DISPATCH_V") << "table order";
    RegCloseKey(h);
}
