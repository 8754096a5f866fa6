// What the framework's core asks of the video window form, which the programs' forms layer builds.
#pragma once

#include "EngineRecords.h"
#include "win/types.h"

class IVideoWindowForm {
  public:
    // The form's window (null while it has none).
    virtual HWND getWindow() = 0;
    // -1 toggles the surfing mosaic; the form's answer.
    virtual int setSurfingMode(int mode) = 0;
    // Writes the placement fields of a start command's record before the command is queued.
    virtual void fillStartPlacement(CmdParamRecord* record) = 0;

  protected:
    ~IVideoWindowForm() = default;
};
