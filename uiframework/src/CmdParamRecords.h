// The parameter records that the command manager lends the engine (one per call site, alive for the
// whole program, since the engine's worker reads them while the command runs) and its shared helpers.
#pragma once

#include <initializer_list>

#include "EngineRecords.h"

struct CmdParamRecords {
    CmdParamRecord play;
    CmdParamRecord autoPlay;
    CmdParamRecord playFile[3];
    CmdParamRecord source;
    CmdParamRecord recordWhilePlaying;
    CmdParamRecord recordKeyPreview;
    CmdParamRecord playRecordKeyPreview;
    CmdParamRecord stopKeepPreview;
    CmdParamRecord periodKeepPreview;
    CmdParamRecord scheduleStartNow;
    CmdParamRecord scheduleStartDue;
    ScheduleEndRecord scheduleStoppedEarly;
    ScheduleEndRecord scheduleStopTime;
    ScheduleEndRecord deviceError;
    ScheduleEndRecord pauseBufferLow;
    ScheduleEndRecord spaceLow;
    ScheduleEndRecord dueInSchedule;
    ScheduleEndRecord dueInRecord;
    ScheduleEndRecord dueInPlay;
};

CmdParamRecords& cmdParamRecords();

// Makes the automatic record file name through the hook the main form set; false when none is set.
bool runRecordFileNameMaker();

// True for a USB model or one of `ids`.
bool isUsbOrOneOf(int hardwareId, std::initializer_list<int> ids);
