// Only the factory test program may program a board: every other host's write is refused with
// 0x1234 and the request left as it was otherwise.
#include <gtest/gtest.h>

#include <cstring>

#include "EepromWriteRule.h"
#include "TunerCom.h"

namespace {

// Checks the write rule for each pairing of host program and operation in the table. The host is a
// process-wide parameter, so every case sets it before asking. A refusal may change just the
// result field, which is proved by comparing the whole request with a copy taken before the call.
TEST(EepromWriteRule, WritesPassOnlyWhileTheFactoryTestProgramIsTheHost) {
    const struct {
        int hostApp;
        int operation;
        bool refused;
    } cases[] = {
        {HOST_APP_FACTORY_TEST, EEPROM_OP_WRITE, false},
        {0, EEPROM_OP_WRITE, true},
        {1, EEPROM_OP_WRITE, true},
        {6, EEPROM_OP_WRITE, true},
        {0, EEPROM_OP_READ, false},
        {0, EEPROM_OP_CHECK, false},
        {HOST_APP_FACTORY_TEST, EEPROM_OP_READ, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "host " << c.hostApp << " operation " << c.operation);
        tunerCom_setGlobalParameter(GLOBAL_PARAM_HOST_APP, c.hostApp);
        EXPECT_EQ(c.hostApp == HOST_APP_FACTORY_TEST, eepromWriteAllowed());
        EepromRequest request{};
        request.operation = c.operation;
        // Differs from the failure code, so a changed result is visible.
        request.result = 0x5678;
        request.modelCode = 0xAA55;
        EepromRequest before = request;
        EXPECT_EQ(c.refused, refuseEepromWrite(&request));
        if (c.refused) {
            EXPECT_EQ(EEPROM_RESULT_FAILED, request.result);
            // The one permitted change is applied to the copy, so the byte comparison covers both
            // outcomes.
            before.result = EEPROM_RESULT_FAILED;
        }
        EXPECT_EQ(0, std::memcmp(&before, &request, sizeof request));
    }
    // Puts the global host back to 0 for later tests. A null request is then not refused, even
    // though this host may not write.
    tunerCom_setGlobalParameter(GLOBAL_PARAM_HOST_APP, 0);
    EXPECT_FALSE(refuseEepromWrite(nullptr));
}

}  // namespace
