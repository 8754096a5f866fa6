// The application and recording settings of one hardware and the runtime words shared through it.
#pragma once

#include "EncoderChipStatus.h"
#include "Encode_Out_Setting.h"
#include "IRegistry_RWCtl.h"
#include "RegData.h"
#include "SettingString.h"

class IGlobalStatus;
class IHardwareProp;
class IVideoProp;

// Ids of IKivoProp::setParam and IKivoProp::getParam.
inline constexpr int KIVOPARAM_TIME_SHIFT_ON_OFF = 6;
inline constexpr int KIVOPARAM_TIME_SHIFT_ENABLE = 7;
inline constexpr int KIVOPARAM_NOISE_REDUCTION_LEVEL = 18;
inline constexpr int KIVOPARAM_NOISE_REDUCTION_DEFAULT = 19;
inline constexpr int KIVOPARAM_SOFT_CODEC = 20;
inline constexpr int KIVOPARAM_DEINTERLACE = 23;
inline constexpr int KIVOPARAM_GOPN_VCD = 30;
inline constexpr int KIVOPARAM_GOPN_MPEG1 = 31;
inline constexpr int KIVOPARAM_GOPN_SVCD = 32;
inline constexpr int KIVOPARAM_GOPN_MPEG2 = 33;
inline constexpr int KIVOPARAM_GOPN_DVD = 35;
inline constexpr int KIVOPARAM_RAW_DATA_DEMUX = 37;
inline constexpr int KIVOPARAM_RESAMPLE_FILTER_TYPE = 39;
inline constexpr int KIVOPARAM_PREFS_DESK_CONFIG = 50;
inline constexpr int KIVOPARAM_SOFT_ENCODER_PARAM_MPEG1 = 51;
inline constexpr int KIVOPARAM_SOFT_ENCODER_PARAM_MPEG2 = 52;
inline constexpr int KIVOPARAM_REF_CLOCK_SOURCE = 56;
inline constexpr int KIVOPARAM_SCAN_CH_OK = 58;

// Run modes of IKivoProp::buildEncoderChipStatus.
inline constexpr int KIVO_RUN_MODE_STOP = 0;
inline constexpr int KIVO_RUN_MODE_PREVIEW = 1;
inline constexpr int KIVO_RUN_MODE_RECORD = 2;
inline constexpr int KIVO_RUN_MODE_PREVIEW_RECORD = 3;

// One entry of the on-screen event log.
struct OsdEventData {
    int time;  // GetTickCount ms, compared unsigned
    int type;  // engine command id
    int value;
};

// One entry of the video-state log.
struct VideoInfoData {
    int time;
    int channel;
    int tunerSource;
    int input;
    int mts;
};

// The device list: five entries of a 1024-byte name and a 1024-byte bus info.
inline constexpr int KIVO_DEVICE_TEXT_SIZE = 1024;
inline constexpr int KIVO_DEVICE_ENTRY_SIZE = 2 * KIVO_DEVICE_TEXT_SIZE;
inline constexpr int KIVO_MAX_DEVICES = 5;

// The run request record: eight int32.
inline constexpr int KIVO_RUN_REQUEST_WORDS = 8;

// Slot order is the contract between the deliverables.
class IKivoProp : public IRegistry_RWCtl {
  public:
    virtual ISettingData* getAudioOutputModeSetting() = 0;
    virtual ISettingData* getVbiStandardSetting() = 0;
    virtual ISettingData* getGopStructureSetting() = 0;
    virtual ISettingData* getGopSizeSetting() = 0;
    virtual ISettingData* getOutputTypeSetting() = 0;
    virtual ISettingData* getBitrateModeSetting() = 0;
    virtual ISetting* getMaxPauseTimeSetting() = 0;
    virtual ISetting* getSystemSpaceSetting() = 0;
    virtual ISetting* getAutoPlaySetting() = 0;
    virtual ISetting* getSyncSourceChangeSetting() = 0;
    virtual ISetting* getAudioVideoSplitteredSetting() = 0;
    virtual ISetting* getPlayFileMpegTypeSetting() = 0;
    virtual int* getRuntimeFlagPtr() = 0;
    virtual void commitEncoderSettings() = 0;
    virtual void restoreEncoderSettings() = 0;
    virtual void setVersionInfo(int reserved, const char* driverVersion, const char* firmwareVersion) = 0;
    virtual int getPauseBufferSizeMB() = 0;
    virtual int getHardwareId() = 0;
    virtual int getSubHardwareId() = 0;
    virtual const char* getDriverVersionText() = 0;
    virtual const char* getFirmwareVersionText() = 0;
    // Null without a preset folder or file; valid until the next call in the process.
    virtual const char* getEncoderPresetFileName() = 0;
    virtual IStringSetting* getRecordFileNameSetting() = 0;
    virtual IStringSetting* getPauseFileNameSetting() = 0;
    virtual IStringSetting* getPlayFileNameSetting() = 0;
    virtual IStringSetting* getUiCaptionSetting() = 0;
    virtual IStringSetting* getIEpgSiteSetting() = 0;
    virtual ISetting* getRecordPathModeSetting() = 0;
    virtual int setRuntimeValueA(int value) = 0;
    virtual int getRuntimeValueA() = 0;
    virtual int setTimeShiftReadPercent(int percent) = 0;
    virtual int getTimeShiftReadPercent() = 0;
    virtual void getTimeShiftPosition(int* first, int* second, int* third) = 0;
    // -1 leaves that position unchanged.
    virtual void setTimeShiftPosition(int first, int second, int third) = 0;
    virtual void getOsdEventAt(unsigned time, int* start, int* type, int* value) = 0;
    // time -1 empties both logs and records the current video state at time 0.
    virtual void addOsdEvent(int time, int type, int value) = 0;
    virtual int getRuntimeValueB() = 0;
    virtual int setRuntimeValueB(int value) = 0;
    virtual int getUiState() = 0;
    virtual int setUiState(int code) = 0;
    virtual int* getStreamFixStatusPtr() = 0;
    // format: OUTPUT_TYPE_*; any other value gives the current format's list.
    virtual ISettingData* getAudioBitRateSetting(int format) = 0;
    // pal 0 NTSC, 1 PAL, any other value the encoder status's PAL flag.
    virtual ISettingData* getResolutionSetting(int format, int pal) = 0;
    virtual ISettingData* getVideoBitRateSetting(int format) = 0;
    virtual ISettingData* getAudioSampleRateSetting(int format) = 0;
    virtual ISettingData* getVbrCbrSetting(int format) = 0;
    virtual ISetting* getVideoWinWidthSetting() = 0;
    virtual ISetting* getVideoWinHeightSetting() = 0;
    virtual ISetting* getAutoPauseSetting(int format) = 0;
    virtual EncoderChipStatus* buildEncoderChipStatus(int runMode, bool force) = 0;
    virtual EncoderChipStatus* getEncoderChipStatus() = 0;
    virtual ISetting* getUsbSpeedSetting() = 0;
    virtual void getVideoInfoAt(unsigned time, int* tunerSource, int* input, int* channel, int* mts) = 0;
    virtual int getDriverVersion() = 0;
    virtual int getFirmwareVersion() = 0;
    virtual void* getRunRequestRecord() = 0;
    // Answers id; ids without a settable value change nothing.
    virtual int setParam(int id, int value) = 0;
    // 0 for an unknown id.
    virtual int getParam(int id) = 0;
    virtual IStringSetting* getWdmDllNameSetting() = 0;
    virtual IHardwareProp* getHardwareProp() = 0;
    virtual IGlobalStatus* getGlobalStatus() = 0;
    // entries: count records of KIVO_DEVICE_ENTRY_SIZE bytes; at most five are kept.
    virtual void setDeviceList(const char* entries, int count) = 0;
    // entriesOut (when not null) needs room for KIVO_MAX_DEVICES entries; answers the chosen index or -1.
    virtual int getDeviceList(char* entriesOut, int* count) = 0;
    virtual void selectDevice(int index) = 0;
    virtual IVideoProp* getVideoProp() = 0;
    virtual ~IKivoProp() = default;
};
