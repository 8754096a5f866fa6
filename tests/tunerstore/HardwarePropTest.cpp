// The hardware property object: defaults, numbered parameters, the decoder-chip rule and the tuner module
// rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeTunerSystem.h"
#include "HardwareProp.h"
#include "ITunerDataBase.h"
#include "ProductTable.h"
#include "win/msgbox.h"

namespace {

// All tests in this file work on this one key, so each test that expects defaults needs it to
// start out empty.
const char* KEY = "SOFTWARE\\Kivo Devices\\Tuner\\1.00.000\\Rdx914_800";

// Must run before the HardwareProp is constructed, since the values are loaded there. The key
// object closes on return. A failing ASSERT leaves only this helper, not the calling test.
void storeInt(const char* name, int value) {
    HKLM_RegDataRW key(KEY, 0);
    ASSERT_TRUE(key.writeInt(name, value));
}

void storeText(const char* name, const char* value) {
    HKLM_RegDataRW key(KEY, 0);
    ASSERT_TRUE(key.writeString(name, value));
}

// Keys in list order. The tests compare the order too, because items are addressed by index.
std::vector<int> keysOf(ISettingData* setting) {
    std::vector<int> keys;
    for (int i = 0; i < setting->getItemCount(); ++i) keys.push_back(setting->getKeyAt(i));
    return keys;
}

// Counts only boxes with exactly this text and the caption "Warn"; comparing the result with the
// size of the whole log shows whether other boxes appeared.
size_t boxesWithText(const std::string& text) {
    size_t n = 0;
    for (const auto& record : kivo::win::testing::messageBoxLog())
        if (record.request.text == text && record.request.caption == "Warn") ++n;
    return n;
}

}  // namespace

TEST(HardwareProp, FreshKeyGivesEveryDefault) {
    // The last argument is the tuner system. Only the tests of ensureTunerModule() pass one; the
    // others do without.
    HardwareProp hw(800, 0, KEY, nullptr);
    // Expected defaults by parameter id. The last row is an id without a parameter, which reads as
    // 0.
    struct {
        int id, value;
    } params[] = {{HWPARAM_REMOTE_TYPE, 2},
                  {HWPARAM_TUNER_TYPE, 96},
                  {HWPARAM_NTSC_VIDEO_WIN_MASK, 0},
                  {HWPARAM_PAL_VIDEO_WIN_MASK, 0},
                  {HWPARAM_3D_EXIST, 0},
                  {HWPARAM_3D_ENABLE, 1},
                  {HWPARAM_GR_EXIST, 0},
                  {HWPARAM_GR_ENABLE, 1},
                  {HWPARAM_SAVE_GRF, 0},
                  {HWPARAM_PRODUCT_LIST_ORDER, 0},
                  {HWPARAM_SAVE_TRANSPORT_STREAM, 0},
                  {HWPARAM_PCI_USB_AUDIO, 1},
                  {HWPARAM_IR_FUNCTION, 1},
                  {HWPARAM_OEM_COMPANY, 2},
                  {HWPARAM_RDX263_MTS, 0},
                  {99, 0}};
    for (const auto& p : params) EXPECT_EQ(hw.getParam(p.id), p.value) << "id " << p.id;

    EXPECT_STREQ(hw.getStringSetting(HWPARAM_SOUND_ENCODER_SOURCE)->getValue(), "SOUND_ENCODER_SRC_HW");
    EXPECT_STREQ(hw.getStringSetting(HWPARAM_SOUND_CAPTURE_DEVICE)->getValue(), "USB or PCI");
    EXPECT_STREQ(hw.getStringSetting(HWPARAM_OEM_PRODUCT_NAME)->getValue(), getProductName(800));
    EXPECT_STREQ(hw.getStringSetting(HWPARAM_VID_PID)->getValue(), "USB|0000,0000");
    // An id without a text setting answers null, so callers have to check before they use the
    // result.
    EXPECT_EQ(hw.getStringSetting(22), nullptr);
    EXPECT_STREQ(hw.getUiNameSetting()->getValue(),
                 "UI_QV_TYPE|Professional Type|UI_BRACKWELL_TYPE|Brackwell Type|UI_REMOTE_TYPE|Remote Type|"
                 "UI_VCR_TYPE|VCR Type");

    EXPECT_EQ(hw.getCrystalFreqSetting()->getSelectedKey(), 24576);
    EXPECT_EQ(hw.getVideoDecoderChipSetting()->getSelectedKey(), 7114);
    EXPECT_EQ(hw.getAudioSamplingRateSetting()->getSelectedKey(), 0);
    EXPECT_EQ(hw.getOnBoardMemorySetting()->getSelectedKey(), 12);
    EXPECT_EQ(hw.getAudioDigitizerInputSetting()->getSelectedKey(), 1);
    EXPECT_EQ(hw.getAudioDigitizerChipSetting()->getSelectedKey(), 5331);
    EXPECT_EQ(hw.getUiTypeSetting()->getSelectedKey(), UI_TYPE_PROFESSIONAL);
    // The order is that of the list, not of the key values: the professional type is the default
    // but need not come first.
    EXPECT_EQ(keysOf(hw.getUiTypeSetting()), (std::vector<int>{5, 3, 1, 2}));
    EXPECT_EQ(keysOf(hw.getAudioSamplingRateSetting()), (std::vector<int>{2, 0, 1}));
    EXPECT_EQ(keysOf(hw.getVideoDecoderChipSetting()), (std::vector<int>{7114, 7115, 127, 3225}));
    EXPECT_EQ(hw.getErrorMsgLevel(), 3);
    EXPECT_EQ(hw.getVideoSignalMask(), 0);
    EXPECT_FALSE(hw.isAutoDetectIR());
    EXPECT_FALSE(hw.isTvOutput());
}

// The return value of setParam() follows no single rule: some ids give back the new value, others
// the id. REMOTE_TYPE set to 4 answers 4, 3D_ENABLE set to 0 answers its own id. The answer
// therefore says nothing about whether the value was stored.
TEST(HardwareProp, SetParamAnswersValueForSomeIdsAndIdForOthers) {
    HardwareProp hw(800, 0, KEY, nullptr);
    // readBack shows what was really stored. The unknown id 99 and RDX263_MTS both answer with
    // their id, as accepted ones may, but still read 0 afterwards.
    struct {
        int id, value, answer, readBack;
    } cases[] = {
        {HWPARAM_3D_ENABLE, 0, HWPARAM_3D_ENABLE, 0},
        {HWPARAM_REMOTE_TYPE, 4, 4, 4},
        {99, 1, 99, 0},
        {HWPARAM_TUNER_TYPE, 98, 98, 98},
        {HWPARAM_PCI_USB_AUDIO, 0, HWPARAM_PCI_USB_AUDIO, 0},
        {HWPARAM_OEM_COMPANY, 7, 7, 7},
        {HWPARAM_GR_EXIST, 1, HWPARAM_GR_EXIST, 1},
        {HWPARAM_SAVE_GRF, 1, 1, 1},
        {HWPARAM_RDX263_MTS, 5, HWPARAM_RDX263_MTS, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hw.setParam(c.id, c.value), c.answer) << "id " << c.id;
        EXPECT_EQ(hw.getParam(c.id), c.readBack) << "id " << c.id;
    }
    EXPECT_EQ(hw.setVideoSignalMask(0x10001), 0x10001);
    EXPECT_EQ(hw.getVideoSignalMask(), 0x10001);
}

// Selecting a chip adjusts the crystal and the audio sampling rate. 7115 forces the crystal to
// 3211 and the rate to 1. 7114 leaves the crystal and derives the rate from it: 3211 gives 1,
// 24576 gives 0. 3225 gives rate 2 and 127 gives rate 0, both with the crystal unchanged.
TEST(HardwareProp, DecoderChipRuleRunsWhenAChipIsSelected) {
    struct {
        int crystal, chip, crystalAfter, rateAfter;
    } cases[] = {
        {24576, 7115, 3211, 1}, {3211, 7114, 3211, 1}, {24576, 7114, 24576, 0},
        {3211, 3225, 3211, 2},  {3211, 127, 3211, 0},
    };
    for (const auto& c : cases) {
        HardwareProp hw(800, 0, KEY, nullptr);
        // The rate is 0 by default, so for chip 127 it starts at 2; otherwise the expected 0 would
        // appear even if the rule did nothing.
        hw.getAudioSamplingRateSetting()->selectKey(c.chip == 127 ? 2 : 0);
        // The crystal has to be set before the chip, because the rule reads it at the moment the
        // chip is selected.
        hw.getCrystalFreqSetting()->selectKey(c.crystal);
        hw.getVideoDecoderChipSetting()->selectKey(c.chip);
        EXPECT_EQ(hw.getCrystalFreqSetting()->getSelectedKey(), c.crystalAfter) << "chip " << c.chip;
        EXPECT_EQ(hw.getAudioSamplingRateSetting()->getSelectedKey(), c.rateAfter) << "chip " << c.chip;
    }
}

// The stored combination is one that a selection would change: choosing 7115 turns crystal 24576
// into 3211 and rate 0 into 1. After loading, all three must read as stored.
TEST(HardwareProp, LoadingAChipRunsNoRuleAndKeepsUnknownKeys) {
    storeInt("saa7114CrystalFreq", 24576);
    storeInt("videoDecoderChip", 7115);
    storeInt("_audioSamplingRateCapabilty", 0);
    storeInt("onBoardMemorySize", 1234);
    HardwareProp hw(800, 0, KEY, nullptr);
    EXPECT_EQ(hw.getVideoDecoderChipSetting()->getSelectedKey(), 7115);
    EXPECT_EQ(hw.getCrystalFreqSetting()->getSelectedKey(), 24576);
    EXPECT_EQ(hw.getAudioSamplingRateSetting()->getSelectedKey(), 0);
    // A stored key that the list does not offer is kept as it is; only its name falls back to an
    // error text.
    EXPECT_EQ(hw.getOnBoardMemorySetting()->getSelectedKey(), 1234);
    EXPECT_STREQ(hw.getOnBoardMemorySetting()->getSelectedName(), "ErrorSettingString");
}

TEST(HardwareProp, UnsetMarkersAndMissingValuesLoadAsDefaults) {
    // A value holding the unset marker counts as missing. The two real values stored after it
    // prove that the rest of the key is still read.
    storeInt("RemoteType", UNSET_INT_MARKER);
    storeText("OemProductName", UNSET_TEXT_MARKER);
    storeInt("SaveGRF", 1);
    storeText("VidPid", "USB|1234,5678");
    HardwareProp hw(800, 0, KEY, nullptr);
    EXPECT_EQ(hw.getParam(HWPARAM_REMOTE_TYPE), 2);
    EXPECT_STREQ(hw.getStringSetting(HWPARAM_OEM_PRODUCT_NAME)->getValue(), getProductName(800));
    EXPECT_EQ(hw.getParam(HWPARAM_SAVE_GRF), 1);
    EXPECT_STREQ(hw.getStringSetting(HWPARAM_VID_PID)->getValue(), "USB|1234,5678");
}

TEST(HardwareProp, ErrorMsgLevelIsNeverReadOrWritten) {
    // The 9 must neither reach the object, which reports 3, nor be overwritten by save().
    storeInt("ErrorMsgLevel", 9);
    HardwareProp hw(800, 0, KEY, nullptr);
    EXPECT_EQ(hw.getErrorMsgLevel(), 3);
    ASSERT_EQ(hw.save(), 1);
    HKLM_RegDataRW key(KEY, 1);
    int stored = 0;
    ASSERT_TRUE(key.readInt("ErrorMsgLevel", &stored));
    EXPECT_EQ(stored, 9);
    // The counter-check: TvOutput was not there before, so finding it proves that save() wrote to
    // this key at all.
    EXPECT_TRUE(key.readInt("TvOutput", &stored));
}

// The order matters, since the first entry differs by model: where a DVB-T board has analog
// sources as well, DVBT comes first, followed by Cable and Air.
TEST(HardwareProp, TunerSourceListFollowsTheModel) {
    struct {
        int hardwareId;
        std::vector<int> keys;
        std::vector<std::string> names;
    } cases[] = {
        {3001, {5}, {"DVBT"}},
        {301, {5}, {"DVBT"}},
        {700, {5, 0, 1}, {"DVBT", "Cable", "Air"}},
        {701, {5, 0, 1}, {"DVBT", "Cable", "Air"}},
        {800, {0, 1}, {"Cable", "Air"}},
    };
    for (const auto& c : cases) {
        HardwareProp hw(c.hardwareId, 0, KEY, nullptr);
        ISettingData* list = hw.getTunerSourceList();
        EXPECT_EQ(keysOf(list), c.keys) << c.hardwareId;
        for (size_t i = 0; i < c.names.size(); ++i)
            EXPECT_STREQ(list->getItemName(int(i)), c.names[i].c_str());
        // The list is built from the model and carries no value name.
        EXPECT_EQ(list->getName(), nullptr);
    }
}

// The mask selects the kind of module and the TV system narrows it down; if several fit, a fixed
// preference decides. A mask that no module has gives -1 silently, while a known mask without a
// module for the system gives -1 and one warning box.
TEST(HardwareProp, DefaultTunerModuleComesFromTheDatabaseInPreferenceOrder) {
    HardwareProp hw(800, 0, KEY, nullptr);
    const std::string warning = "** Country tuner system not match hardware tuner system **";
    struct {
        int mask, tvSystem, module;
        size_t boxes;
    } cases[] = {
        {TUNER_TYPE_SIMPLE, TV_SYS_PAL_DK, TUNER_FI1256, 0},  // 1256 before 1246, 1216, 1236
        {TUNER_TYPE_SIMPLE, TV_SYS_NTSC_M, TUNER_FI1236, 0},
        {TUNER_TYPE_IFDEMOD_MK3, TV_SYS_NTSC_M, TUNER_FQ1236_MK3, 0},
        {TUNER_TYPE_IFDEMOD_MK3, TV_SYS_PAL_BG, TUNER_FQ1216MEI_MK3, 0},
        {TUNER_TYPE_FI1216MF, TV_SYS_PAL_BG, TUNER_FI1216MF, 0},
        {2, TV_SYS_NTSC_M, -1, 0},                    // no such mask: no box
        {TUNER_TYPE_FQ1216ME, TV_SYS_NTSC_M, -1, 1},  // no module for the system: one box
    };
    for (const auto& c : cases) {
        // The box log is shared by the whole process and has to be emptied for each row, or the
        // counts would add up.
        kivo::win::testing::resetMessageBoxes();
        EXPECT_EQ(hw.getDefaultTunerModal(c.mask, c.tvSystem), c.module) << "mask " << c.mask;
        EXPECT_EQ(boxesWithText(warning), c.boxes) << "mask " << c.mask;
        EXPECT_EQ(kivo::win::testing::messageBoxLog().size(), c.boxes);
    }
}

TEST(HardwareProp, EnsureTunerModuleKeepsAFittingModuleAndReplacesOthers) {
    // As the expectations show, the fake starts out with a 1236 module and NTSC M for both cable
    // and air.
    FakeTunerSystem tuner;
    HardwareProp hw(800, 0, KEY, &tuner);

    hw.ensureTunerModule(TUNER_TYPE_SIMPLE);  // 1236 is a simple module for NTSC M
    EXPECT_TRUE(tuner.calls.empty());

    hw.ensureTunerModule(TUNER_TYPE_IFDEMOD_MK3);
    // The fake records every change of module. One entry here also confirms that the earlier
    // fitting call added none.
    EXPECT_EQ(tuner.calls, (std::vector<TunerModalCall>{{TUNER_FQ1236_MK3, TV_SYS_NTSC_M, TV_SYS_NTSC_M}}));

    // On air the air system decides; the two systems are passed on unchanged.
    FakeTunerSystem air;
    air.source = TUNER_SOURCE_AIR;
    air.cable = TV_SYS_NTSC_M;
    air.air = TV_SYS_PAL_DK;
    HardwareProp onAir(800, 0, KEY, &air);
    // With air as the source, PAL DK is the system that counts, and the preference order then
    // picks FI1256 as in the table of the previous test. Had the cable system been used, NTSC M
    // would have led to a 1236.
    onAir.ensureTunerModule(TUNER_TYPE_SIMPLE);
    EXPECT_EQ(air.calls, (std::vector<TunerModalCall>{{TUNER_FI1256, TV_SYS_NTSC_M, TV_SYS_PAL_DK}}));
}

TEST(HardwareProp, EnsureTunerModuleAsksTheDatabaseDefaultForASonyModule) {
    FakeTunerSystem tuner;
    tuner.maker = TUNER_MAKER_SONY;
    tuner.module = TUNER_BTF_PK46XZ;  // fits, yet a Sony module is always replaced by the default
    HardwareProp hw(800, 0, KEY, &tuner);
    hw.ensureTunerModule(TUNER_TYPE_SIMPLE);
    // Replaced by the default for a simple module on NTSC M, the same FI1236 that
    // getDefaultTunerModal() gives for that pair.
    EXPECT_EQ(tuner.calls, (std::vector<TunerModalCall>{{TUNER_FI1236, TV_SYS_NTSC_M, TV_SYS_NTSC_M}}));
}
