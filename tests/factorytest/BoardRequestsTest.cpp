// The board request records: each request in a record of its own while the board holds it.
#include <gtest/gtest.h>

#include <cstring>

#include "BoardRequests.h"

namespace {

// A mailbox that keeps what it takes and answers as told.
struct Mailbox {
    int answer = 10;
    EepromRequest* taken = nullptr;
    int queue(intptr_t record) {
        if (answer == 10) taken = reinterpret_cast<EepromRequest*>(record);
        return answer;
    }
};

}  // namespace

TEST(BoardRequests, ARequestInFlightIsNotChangedByTheShownRecordAndItsAnswerIsShownOnCompletion) {
    BoardRequests requests;
    std::strcpy(requests.shown().deviceName, "Old product");
    Mailbox box;
    ASSERT_EQ(requests.send(EEPROM_OP_CHECK, 0xAA77, 0, [&](intptr_t r) { return box.queue(r); }), 10);
    ASSERT_NE(box.taken, nullptr);
    EXPECT_NE(box.taken, &requests.shown());
    EXPECT_EQ(box.taken->operation, EEPROM_OP_CHECK);
    EXPECT_EQ(box.taken->modelCode, 0xAA77);
    EXPECT_EQ(box.taken->showMessage, 0);
    // The "no hardware" state and a second request meanwhile leave the first request alone.
    markNoHardware(requests.shown());
    requests.send(EEPROM_OP_READ, 0, 1, [](intptr_t) { return 0; });
    EXPECT_EQ(box.taken->operation, EEPROM_OP_CHECK);
    EXPECT_STREQ(box.taken->deviceName, "Old product");
    EXPECT_STREQ(requests.shown().deviceName, "No Hardware");
    // The board answers into the request it holds.
    box.taken->vendorId = 0x12AB;
    std::strcpy(box.taken->deviceName, "RDX914");
    EXPECT_EQ(requests.complete(reinterpret_cast<intptr_t>(&requests.shown())), nullptr);
    std::unique_ptr<EepromRequest> answer = requests.complete(reinterpret_cast<intptr_t>(box.taken));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->operation, EEPROM_OP_CHECK);
    EXPECT_EQ(requests.shown().vendorId, 0x12AB);
    EXPECT_STREQ(requests.shown().deviceName, "RDX914");
    EXPECT_FALSE(requests.inFlight());
}

TEST(BoardRequests, RefusedRequestsAreNotKeptAndAnswerFieldsStartClear) {
    BoardRequests requests;
    requests.shown().firmwareMismatch = 0;
    requests.shown().result = EEPROM_RESULT_OK;
    Mailbox box;
    box.answer = 0;
    EXPECT_EQ(requests.send(EEPROM_OP_WRITE, 0xAA77, 1, [&](intptr_t r) { return box.queue(r); }), 0);
    EXPECT_FALSE(requests.inFlight());
    box.answer = 10;
    requests.send(EEPROM_OP_WRITE, 0xAA77, 1, [&](intptr_t r) { return box.queue(r); });
    // A write the board never answered cannot pass for a successful one.
    EXPECT_EQ(box.taken->result, 0);
    EXPECT_TRUE(requests.inFlight());
    requests.dropPending();
    EXPECT_FALSE(requests.inFlight());
}

TEST(BoardRequests, NoHardwareClearsIdsTextsAndRecordOnly) {
    EepromRequest r{};
    std::memset(&r, 0x5A, sizeof r);
    markNoHardware(r);
    EXPECT_EQ(r.vendorId, 0);
    EXPECT_EQ(r.productId, 0);
    EXPECT_STREQ(r.deviceName, "No Hardware");
    for (uint8_t b : r.identA) EXPECT_EQ(b, 0);
    for (uint8_t b : r.identB) EXPECT_EQ(b, 0);
    EXPECT_EQ(r.tunerType, 0x5A5A5A5A);
    EXPECT_EQ(r.operation, 0x5A5A5A5A);
}
