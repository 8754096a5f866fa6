// The board request records of the test program.
#include "BoardRequests.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr int kAccepted = 10;
}  // namespace

void BoardRequests::clearShown() {
    shown_ = EepromRequest{};
}

int BoardRequests::send(int operation, int firmwareId, int showMessages,
                        const std::function<int(intptr_t)>& queue) {
    // A copy on the heap, so the shown record can change while the board works on this one.
    auto request = std::make_unique<EepromRequest>(shown_);
    request->operation = operation;
    request->showMessage = showMessages;
    // A read keeps the model code copied from the shown record.
    if (operation != EEPROM_OP_READ) request->modelCode = firmwareId;
    // The answer fields start clear, so that an answer the board never gave cannot pass for one.
    request->result = 0;
    request->firmwareMismatch = 0;
    // The record's address travels as the parameter and later identifies the request in complete.
    const int answer = queue(reinterpret_cast<intptr_t>(request.get()));
    // Moving the pointer into the list does not move the record, so the address stays valid.
    // Without acceptance the record is destroyed on return.
    if (answer == kAccepted) pending_.push_back(std::move(request));
    return answer;
}

// The parameter is only compared with the pending addresses and never dereferenced, so a foreign
// value does no harm.
std::unique_ptr<EepromRequest> BoardRequests::complete(intptr_t parameter) {
    auto it = std::find_if(pending_.begin(), pending_.end(),
                           [&](const auto& r) { return reinterpret_cast<intptr_t>(r.get()) == parameter; });
    if (it == pending_.end()) return nullptr;
    // Ownership must be taken out before erase, which would otherwise destroy the record.
    std::unique_ptr<EepromRequest> request = std::move(*it);
    pending_.erase(it);
    shown_ = *request;
    return request;
}

void markNoHardware(EepromRequest& record) {
    record.vendorId = 0;
    record.productId = 0;
    std::memset(record.identA, 0, sizeof record.identA);
    std::memset(record.reserved1, 0, sizeof record.reserved1);
    std::memset(record.identB, 0, sizeof record.identB);
    std::memset(record.deviceName, 0, sizeof record.deviceName);
    std::strcpy(record.deviceName, "No Hardware");
}
