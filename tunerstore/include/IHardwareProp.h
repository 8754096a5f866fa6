// The hardware property object of the selected board model, as every deliverable calls it.
#pragma once

#include "IRegistry_RWCtl.h"
#include "RegData.h"
#include "SettingString.h"

// Ids of IHardwareProp::setParam and getParam.
inline constexpr int HWPARAM_REMOTE_TYPE = 2;
inline constexpr int HWPARAM_TUNER_TYPE = 9;
inline constexpr int HWPARAM_NTSC_VIDEO_WIN_MASK = 12;
inline constexpr int HWPARAM_PAL_VIDEO_WIN_MASK = 15;
inline constexpr int HWPARAM_3D_EXIST = 16;
inline constexpr int HWPARAM_3D_ENABLE = 17;
inline constexpr int HWPARAM_GR_EXIST = 18;
inline constexpr int HWPARAM_GR_ENABLE = 19;
inline constexpr int HWPARAM_SAVE_GRF = 25;
inline constexpr int HWPARAM_PRODUCT_LIST_ORDER = 26;
inline constexpr int HWPARAM_SAVE_TRANSPORT_STREAM = 27;
inline constexpr int HWPARAM_PCI_USB_AUDIO = 38;
inline constexpr int HWPARAM_RDX263_MTS = 39;
inline constexpr int HWPARAM_IR_FUNCTION = 43;
inline constexpr int HWPARAM_OEM_COMPANY = 45;
// Ids of IHardwareProp::getStringSetting.
inline constexpr int HWPARAM_SOUND_ENCODER_SOURCE = 20;
inline constexpr int HWPARAM_SOUND_CAPTURE_DEVICE = 21;
inline constexpr int HWPARAM_OEM_PRODUCT_NAME = 23;
inline constexpr int HWPARAM_VID_PID = 41;

// Keys of the "Ui_Type" setting.
inline constexpr int UI_TYPE_PROFESSIONAL = 5;
inline constexpr int UI_TYPE_OEM = 3;
inline constexpr int UI_TYPE_REMOTE = 1;
inline constexpr int UI_TYPE_VCR = 2;

// Tuner type codes of HWPARAM_TUNER_TYPE (the runtime tuner type).
inline constexpr int TUNER_TYPE_CODE_FIRST = 96;
inline constexpr int TUNER_TYPE_CODE_LAST = 99;

// Bits of the video signal mask, one per input.
inline constexpr int VIDEO_SIGNAL_TUNER = 0x1;
inline constexpr int VIDEO_SIGNAL_AV1 = 0x10;
inline constexpr int VIDEO_SIGNAL_SVHS1 = 0x100;
inline constexpr int VIDEO_SIGNAL_AV2 = 0x1000;
inline constexpr int VIDEO_SIGNAL_SVHS2 = 0x10000;

// Slot order is the contract between the deliverables.
class IHardwareProp : public IRegistry_RWCtl {
  public:
    virtual int setVideoSignalMask(int mask) = 0;
    virtual int getVideoSignalMask() = 0;
    virtual bool isAutoDetectIR() = 0;
    virtual void setAutoDetectIR(bool on) = 0;
    virtual int getErrorMsgLevel() = 0;
    virtual ISettingData* getAudioSamplingRateSetting() = 0;
    virtual ISettingData* getVideoDecoderChipSetting() = 0;
    virtual ISettingData* getOnBoardMemorySetting() = 0;
    virtual ISettingData* getAudioDigitizerInputSetting() = 0;
    virtual ISettingData* getAudioDigitizerChipSetting() = 0;
    virtual ISettingData* getCrystalFreqSetting() = 0;
    virtual ISettingData* getUiTypeSetting() = 0;
    virtual IStringSetting* getUiNameSetting() = 0;
    virtual bool isTvOutput() = 0;
    virtual void setTvOutput(bool on) = 0;
    virtual void setTunerType(int code) = 0;
    virtual ISettingData* getTunerSourceList() = 0;
    // Returns value for the ids 2, 9, 12, 15, 25, 26, 27, 43 and 45, id for every other id.
    virtual int setParam(int id, int value) = 0;
    // 0 for an unknown id.
    virtual int getParam(int id) = 0;
    // Null for an id that names no text setting.
    virtual IStringSetting* getStringSetting(int id) = 0;
    virtual ~IHardwareProp() = default;
    // -1 when the tuner database offers no module for the mask and TV system.
    virtual int getDefaultTunerModal(int tunerTypeMask, int tvSystem) = 0;
};
