// The board request records: the process-wide record that the labels show, and one record of its
// own for each request the mailbox has taken, so that nothing changes a record while the board
// fills it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "IHwControlBase.h"

class BoardRequests {
  public:
    // The answer last read, and what the UI states put into it.
    EepromRequest& shown() { return shown_; }
    void clearShown();

    // Builds a request from the shown record with the given operation, firmware id and message
    // flag and hands it to queue; kept while the board has it when queue answers 10 (taken).
    // Returns queue's answer.
    int send(int operation, int firmwareId, int showMessages, const std::function<int(intptr_t)>& queue);
    // The completed command's record, when it is one of ours: its answer becomes the shown record
    // and the request is handed back to the caller. Null for any other parameter.
    std::unique_ptr<EepromRequest> complete(intptr_t parameter);
    bool inFlight() const { return !pending_.empty(); }
    // After the engine has stopped: requests it will never complete are dropped.
    void dropPending() { pending_.clear(); }

  private:
    EepromRequest shown_{};
    std::vector<std::unique_ptr<EepromRequest>> pending_;
};

// Marks the user-interface state "no hardware" in a record: no ids, no board text or record, and
// the product text "No Hardware".
void markNoHardware(EepromRequest& record);
