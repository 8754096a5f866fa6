// The test program's host of the forms manager: the test widget factory, the framework's dialogs,
// the main form's key handlers and the result form's verdict keys.
#pragma once

#include "IUiFormsHost.h"

class TtestMainForm;

class RigFormsHost : public UiFormsHost {
  public:
    // Registers itself; the main form keeps it for its life.
    explicit RigFormsHost(TtestMainForm* mainForm);
    ~RigFormsHost() override;
    RigFormsHost(const RigFormsHost&) = delete;
    RigFormsHost& operator=(const RigFormsHost&) = delete;
};
