// A settings object for tests of the code that reads the application settings: the three file names,
// the numbered parameters, the pause-buffer size and the encoder status record are real, the rest
// answers nothing. Needs the configuration store's include folder.
#pragma once

#include <map>

#include "IKivoProp.h"

namespace kivo::test {

// Stands in for the application's settings with plain public members that a test fills in
// directly, while the code under test reads them through the IKivoProp interface. Data flows one
// way: the getters backed by a member look at it at the time of the call, so a test can change a
// value between two calls, and no setter here writes back to a member. The other overrides return
// null or 0 or do nothing, so code that dereferences one of those results without a null check
// cannot run on this object.
class FakeKivoProp : public IKivoProp {
  public:
    // The three file-name getters hand out the addresses of these members, so the pointers are
    // valid only while this object lives, and a change made through one shows in the member.
    StringRegData recordFile{"RecordFileName", ""};
    StringRegData pauseFile{"PauseFileName", ""};
    StringRegData playFile{"PlayFileName", ""};
    // Parameter id to value. The test writes entries here itself, since setParam does not.
    std::map<int, int> params;
    int pauseMB = 0;
    // Not owned: the test keeps the record alive for as long as the code under test may use it.
    // Null until the test sets it.
    EncoderChipStatus* statusRecord = nullptr;

    int save() override { return 0; }
    int readRegistry(I_HKLM_RegDataRW*) override { return 0; }
    int writeRegistry(I_HKLM_RegDataRW*) override { return 0; }
    ISettingData* getAudioOutputModeSetting() override { return nullptr; }
    ISettingData* getVbiStandardSetting() override { return nullptr; }
    ISettingData* getGopStructureSetting() override { return nullptr; }
    ISettingData* getGopSizeSetting() override { return nullptr; }
    ISettingData* getOutputTypeSetting() override { return nullptr; }
    ISettingData* getBitrateModeSetting() override { return nullptr; }
    ISetting* getMaxPauseTimeSetting() override { return nullptr; }
    ISetting* getSystemSpaceSetting() override { return nullptr; }
    ISetting* getAutoPlaySetting() override { return nullptr; }
    ISetting* getSyncSourceChangeSetting() override { return nullptr; }
    ISetting* getAudioVideoSplitteredSetting() override { return nullptr; }
    ISetting* getPlayFileMpegTypeSetting() override { return nullptr; }
    int* getRuntimeFlagPtr() override { return nullptr; }
    void commitEncoderSettings() override {}
    void restoreEncoderSettings() override {}
    void setVersionInfo(int, const char*, const char*) override {}
    int getPauseBufferSizeMB() override { return pauseMB; }
    int getHardwareId() override { return 0; }
    int getSubHardwareId() override { return 0; }
    const char* getDriverVersionText() override { return nullptr; }
    const char* getFirmwareVersionText() override { return nullptr; }
    const char* getEncoderPresetFileName() override { return nullptr; }
    IStringSetting* getRecordFileNameSetting() override { return &recordFile; }
    IStringSetting* getPauseFileNameSetting() override { return &pauseFile; }
    IStringSetting* getPlayFileNameSetting() override { return &playFile; }
    IStringSetting* getUiCaptionSetting() override { return nullptr; }
    IStringSetting* getIEpgSiteSetting() override { return nullptr; }
    ISetting* getRecordPathModeSetting() override { return nullptr; }
    int setRuntimeValueA(int) override { return 0; }
    int getRuntimeValueA() override { return 0; }
    int setTimeShiftReadPercent(int) override { return 0; }
    int getTimeShiftReadPercent() override { return 0; }
    // Leaves the three outputs as they were, so a caller sees whatever it initialised them to.
    void getTimeShiftPosition(int*, int*, int*) override {}
    void setTimeShiftPosition(int, int, int) override {}
    void getOsdEventAt(unsigned, int*, int*, int*) override {}
    void addOsdEvent(int, int, int) override {}
    int getRuntimeValueB() override { return 0; }
    int setRuntimeValueB(int) override { return 0; }
    int getUiState() override { return 0; }
    int setUiState(int) override { return 0; }
    int* getStreamFixStatusPtr() override { return nullptr; }
    ISettingData* getAudioBitRateSetting(int) override { return nullptr; }
    ISettingData* getResolutionSetting(int, int) override { return nullptr; }
    ISettingData* getVideoBitRateSetting(int) override { return nullptr; }
    ISettingData* getAudioSampleRateSetting(int) override { return nullptr; }
    ISettingData* getVbrCbrSetting(int) override { return nullptr; }
    ISetting* getVideoWinWidthSetting() override { return nullptr; }
    ISetting* getVideoWinHeightSetting() override { return nullptr; }
    ISetting* getAutoPauseSetting(int) override { return nullptr; }
    // Builds nothing and leaves statusRecord alone; a test supplies the record through that member
    // instead.
    EncoderChipStatus* buildEncoderChipStatus(int, bool) override { return nullptr; }
    EncoderChipStatus* getEncoderChipStatus() override { return statusRecord; }
    ISetting* getUsbSpeedSetting() override { return nullptr; }
    void getVideoInfoAt(unsigned, int*, int*, int*, int*) override {}
    int getDriverVersion() override { return 0; }
    int getFirmwareVersion() override { return 0; }
    void* getRunRequestRecord() override { return nullptr; }
    // Drops the value: after setParam(5, 1), getParam(5) still answers 0 unless the test put 5
    // into params.
    int setParam(int, int) override { return 0; }
    int getParam(int id) override {
        // Looks up with find, as operator[] would insert an entry for an unknown id. With params
        // holding {7, 3}, id 7 gives 3 and id 8 gives 0, so a missing id reads the same as a
        // stored 0.
        auto it = params.find(id);
        return it == params.end() ? 0 : it->second;
    }
    IStringSetting* getWdmDllNameSetting() override { return nullptr; }
    IHardwareProp* getHardwareProp() override { return nullptr; }
    IGlobalStatus* getGlobalStatus() override { return nullptr; }
    void setDeviceList(const char*, int) override {}
    // Returns 0 without touching the buffer or the int behind the second pointer, so neither holds
    // a result afterwards.
    int getDeviceList(char*, int*) override { return 0; }
    void selectDevice(int) override {}
    IVideoProp* getVideoProp() override { return nullptr; }
};

}  // namespace kivo::test
