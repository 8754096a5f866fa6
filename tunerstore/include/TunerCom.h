// Exports of the configuration store library (each under its name and again with a leading underscore),
// its global parameters and the interfaces they hand out.
#pragma once

#include "ICountryTvDataBase.h"
#include "IAudioProp.h"
#include "IHardwareProp.h"
#include "IMtsProp.h"
#include "ITunerSysManager.h"
#include "IVideoProp.h"
#include "KivoExport.h"
#include "win/types.h"

class IKivoProp;
class IChannelProp;
class IGlobalStatus;

// The store's registry key below HKEY_LOCAL_MACHINE.
inline constexpr const char* TUNER_ROOT_KEY = "SOFTWARE\\Kivo Devices\\Tuner\\1.00.000";

// Global parameters of tunerCom_getGlobalParameter and tunerCom_setGlobalParameter.
inline constexpr int GLOBAL_PARAM_TEST_MODE = 3;
inline constexpr int GLOBAL_PARAM_HOST_APP = 6;
inline constexpr int GLOBAL_PARAM_AUTO_RECORD_FILE_NAME = 9;
// Values of GLOBAL_PARAM_TEST_MODE: the factory test program's "Test Mode" and "QC Mode".
inline constexpr int TEST_MODE_TEST = 1;
inline constexpr int TEST_MODE_QC = 5;
// Value of GLOBAL_PARAM_HOST_APP while the factory test program runs.
inline constexpr int HOST_APP_FACTORY_TEST = 7;

KIVO_DECLARE_EXPORT_TWICE(bool, tunerCom_selectHardware, (int hardwareId, int subHardwareId))
KIVO_DECLARE_EXPORT_TWICE(bool, tunerCom_saveHardwareProp, (int hardwareId, int subHardwareId, int mode))
KIVO_DECLARE_EXPORT_TWICE(bool, tunerCom_getSelectHardwareId, (int* hardwareId, int* subHardwareId))
KIVO_DECLARE_EXPORT_TWICE(IVideoProp*, tunerCom_getVideoProp, ())
KIVO_DECLARE_EXPORT_TWICE(IAudioProp*, tunerCom_getAudioProp, ())
KIVO_DECLARE_EXPORT_TWICE(IMtsProp*, tunerCom_getMtsProp, ())
KIVO_DECLARE_EXPORT_TWICE(IHardwareProp*, tunerCom_getHardwareProp, ())
KIVO_DECLARE_EXPORT_TWICE(ITunerSysManager*, tunerCom_getTunerSysManager, ())
KIVO_DECLARE_EXPORT_TWICE(void, tunerCom_getCurrentCountrySetttingProp, (CountrySetting * out))
KIVO_DECLARE_EXPORT_TWICE(IChannelProp*, tunerCom_getChannelProp, (int tunerSource))
KIVO_DECLARE_EXPORT_TWICE(IKivoProp*, tunerCom_getKivoProp, ())
KIVO_DECLARE_EXPORT_TWICE(int, tunerCom_getGlobalParameter, (int id))
KIVO_DECLARE_EXPORT_TWICE(IGlobalStatus*, tunerCom_getGlobalStatus, ())
KIVO_DECLARE_EXPORT_TWICE(int, tunerCom_setGlobalParameter, (int id, int value))
KIVO_DECLARE_EXPORT_TWICE(void, tunerCom_setDsPostMessageHandle, (HWND window, int message))
KIVO_DECLARE_EXPORT_TWICE(int, tunerCom_getDsPostMessageHandle, (HWND * window, int* message))

// Signatures for callers that resolve the exports at run time.
using TunerComSelectHardwareFn = bool (*)(int, int);
using TunerComSaveHardwarePropFn = bool (*)(int, int, int);
using TunerComGetSelectHardwareIdFn = bool (*)(int*, int*);
using TunerComGetVideoPropFn = IVideoProp* (*)();
using TunerComGetAudioPropFn = IAudioProp* (*)();
using TunerComGetMtsPropFn = IMtsProp* (*)();
using TunerComGetHardwarePropFn = IHardwareProp* (*)();
using TunerComGetTunerSysManagerFn = ITunerSysManager* (*)();
using TunerComGetCurrentCountrySettingPropFn = void (*)(CountrySetting*);
using TunerComGetChannelPropFn = IChannelProp* (*)(int);
using TunerComGetKivoPropFn = IKivoProp* (*)();
using TunerComGetGlobalParameterFn = int (*)(int);
using TunerComGetGlobalStatusFn = IGlobalStatus* (*)();
using TunerComSetGlobalParameterFn = int (*)(int, int);
using TunerComSetDsPostMessageHandleFn = void (*)(HWND, int);
using TunerComGetDsPostMessageHandleFn = int (*)(HWND*, int*);
