// The hardware table's rows and the model classes: fixed settings over stored ones and the models' own rules.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "FakeTunerSystem.h"
#include "HardwareManager.h"
#include "HardwareTable.h"
#include "ITunerDataBase.h"
#include "ModelHardwareProps.h"
#include "ProductTable.h"
#include "win/msgbox.h"

namespace {

// Joins the row's prefix and id without adding a separator, so the underscore has to come from the
// prefix itself: "Rdx418_" with 112 ends in Rdx418_112, while "NV_VGA" with 855 ends in NV_VGA855.
// Tests seed values under this path and hand the same path to the model object.
std::string keyOf(const HardwareTableRow& row) {
    return std::string("SOFTWARE\\Kivo Devices\\Tuner\\1.00.000\\") + row.keyPrefix +
           std::to_string(row.hardwareId);
}

// A failed assertion here only leaves this helper, because ASSERT macros return from the function
// they stand in. The calling test records the failure but carries on with its next statement.
void storeInt(const std::string& key, const char* name, int value) {
    HKLM_RegDataRW k(key.c_str(), 0);
    ASSERT_TRUE(k.writeInt(name, value));
}

}  // namespace

TEST(HardwareTable, EveryModelHasItsRowInTableOrder) {
    // Rows are compared by index, so adding, removing or moving a table row needs the same change
    // at the same place in this list.
    struct {
        int id;
        const char* prefix;
        const char* dll;
    } expected[] = {
        {112, "Rdx418_", "rdx418Src.dll"},  {111, "Rdx418_", "rdx418Src.dll"},
        {222, "Zlw527i_", "rdx418Src.dll"}, {150, "Zlw381i_", "rdx914.dll"},
        {160, "Zlw392_", "rdx914.dll"},     {800, "Rdx914_", "rdx914.dll"},
        {600, "Zlw736_", "rdx914.dll"},     {660, "Ls774_", "ls774Dll.dll"},
        {400, "Ls629_", "ls629Dll.dll"},    {602, "Nrt713_", "heronctl.dll"},
        {618, "Ls753_", "heronctl.dll"},    {880, "Zlw985_", "wdmgrab.dll"},
        {608, "Rdx736_", "rdx914.dll"},     {680, "Rdx795_", "rdx914.dll"},
        {835, "Rdx947_", "Vn795.dll"},      {6801, "VN795_", "Vn795.dll"},
        {301, "VN527_", "Vn527.dll"},       {302, "KV527D_", "KV527D.dll"},
        {701, "VN853_", "bdamix.dll"},      {3001, "LS527_", "Ls527.dll"},
        {700, "LS852_", "bda_mix.dll"},     {101, "Rdx263_", "wdmgrab.dll"},
        {850, "KELxxx_", "wdmgrab.dll"},    {881, "KEL98x_", "Kel98xDll.dll"},
        {855, "NV_VGA", "wdmgrab.dll"},
    };
    auto rows = hardwareTableRows();
    // This has to stop the test on a mismatch, since the loop below runs to the table's size and
    // would index past the end of the expected array if the table were longer.
    ASSERT_EQ(rows.size(), std::size(expected));
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].hardwareId, expected[i].id);
        EXPECT_STREQ(rows[i].keyPrefix, expected[i].prefix);
        // The DLL name is looked up by id instead of being read from the row, so this also covers
        // the lookup function.
        EXPECT_STREQ(HardwareManager::getDeviceDllName(expected[i].id), expected[i].dll);
        // The USB column is the product table's own answer.
        EXPECT_EQ(rows[i].usb, isUsbHardware(rows[i].hardwareId)) << rows[i].hardwareId;
    }
    EXPECT_STREQ(HardwareManager::getDeviceDllName(150), HardwareManager::getDeviceDllName(800));
    // The two lookups report an unknown id differently: the name lookup returns the text "Error",
    // while the row lookup returns null and must be checked before use.
    EXPECT_STREQ(HardwareManager::getDeviceDllName(12345), "Error");
    EXPECT_EQ(findHardwareRow(12345), nullptr);
}

// Each row's key is seeded with values that differ from the expected crystal setting, so a pass
// shows that the model's own value won. TV output is seeded as on, and only the ids in keepTvOut
// may still report it.
TEST(HardwareTable, ModelsForceTvOutputAndCrystalOverTheStoredValues) {
    std::set<int> keepTvOut = {150, 800};
    std::set<int> crystal24576 = {111, 222, 855};
    for (const HardwareTableRow& row : hardwareTableRows()) {
        std::string key = keyOf(row);
        storeInt(key, "TvOutput", 1);
        // Crystal forcing is tested in both directions: 111 has 1 stored and must report 24576,
        // while 800 has 24576 stored and must report 3211.
        storeInt(key, "saa7114CrystalFreq", row.hardwareId == 800 ? 24576 : 1);
        auto hw = row.createHardwareProp(row.hardwareId, 0, key.c_str(), nullptr);
        EXPECT_EQ(hw->isTvOutput(), keepTvOut.count(row.hardwareId) == 1) << row.hardwareId;
        EXPECT_EQ(hw->getCrystalFreqSetting()->getSelectedKey(),
                  crystal24576.count(row.hardwareId) ? 24576 : 3211)
            << row.hardwareId;
        EXPECT_STREQ(hw->getStringSetting(HWPARAM_OEM_PRODUCT_NAME)->getValue(),
                     getProductName(row.hardwareId));
    }
}

// Overriding a stored value changes the object first; the registry gets it through save(). Model
// 600 starts with 1 stored, and 0 must be read back afterwards.
TEST(HardwareTable, ForcedTvOutputIsWrittenBackAtTheNextSave) {
    const HardwareTableRow* row = findHardwareRow(600);
    std::string key = keyOf(*row);
    storeInt(key, "TvOutput", 1);
    auto hw = row->createHardwareProp(600, 0, key.c_str(), nullptr);
    ASSERT_EQ(hw->save(), 1);
    HKLM_RegDataRW stored(key.c_str(), 1);
    int value = -1;
    ASSERT_TRUE(stored.readInt("TvOutput", &value));
    EXPECT_EQ(value, 0);
}

TEST(ModelHardwareProps, Zlw736TunerTypeDependsOnTheBoardVariant) {
    std::string key = keyOf(*findHardwareRow(600));
    // An empty calls list means the current module is kept. The resulting type may differ from the
    // requested code: variant 2 turns 99 into 96, and variant 1 turns 96 into 97.
    struct {
        int sub, code, tunerType;
        std::vector<TunerModalCall> calls;
    } cases[] = {
        {2, 97, 97, {{TUNER_FQ1236_MK3, TV_SYS_NTSC_M, TV_SYS_NTSC_M}}},
        {2, 96, 96, {{TUNER_BTF_PK46XZ, TV_SYS_NTSC_M, TV_SYS_NTSC_M}}},
        {2, 99, 96, {{TUNER_BTF_PK46XZ, TV_SYS_NTSC_M, TV_SYS_NTSC_M}}},
        // Variants 1, 5, 6 and 8 are always type 97, and module 1236 does not fit mask 16.
        {1, 96, 97, {{TUNER_FQ1236_MK3, TV_SYS_NTSC_M, TV_SYS_NTSC_M}}},
        {8, 99, 97, {{TUNER_FQ1236_MK3, TV_SYS_NTSC_M, TV_SYS_NTSC_M}}},
        // Other variants: by code; 96 keeps the fitting simple module 1236.
        {0, 96, 96, {}},
        {3, 97, 97, {{TUNER_FQ1236_MK3, TV_SYS_NTSC_M, TV_SYS_NTSC_M}}},
    };
    for (const auto& c : cases) {
        // A fresh fake per case keeps recorded calls from adding up. It is declared before the
        // model, so it outlives the object that holds its pointer.
        FakeTunerSystem tuner;
        Zlw736HardwareProp hw(600, c.sub, key.c_str(), &tuner);
        hw.setTunerType(c.code);
        EXPECT_EQ(hw.getParam(HWPARAM_TUNER_TYPE), c.tunerType) << "sub " << c.sub << " code " << c.code;
        EXPECT_EQ(tuner.calls, c.calls) << "sub " << c.sub << " code " << c.code;
    }
}

TEST(ModelHardwareProps, PciTunerTypeCodesChooseTheTypeMask) {
    std::string key = keyOf(*findHardwareRow(150));
    // The type and the module are checked separately: code 98 under NTSC M still changes the type
    // to 98, although no module is selected and one message box appears.
    struct {
        int code, tunerType;
        int tvSystem;
        std::vector<TunerModalCall> calls;
        size_t boxes;
    } cases[] = {
        {97, 97, TV_SYS_NTSC_M, {{TUNER_FQ1236_MK3, TV_SYS_NTSC_M, TV_SYS_NTSC_M}}, 0},
        {99, 99, TV_SYS_PAL_BG, {{TUNER_FQ1216ME, TV_SYS_PAL_BG, TV_SYS_PAL_BG}}, 0},
        {98, 98, TV_SYS_PAL_BG, {{TUNER_FI1216MF, TV_SYS_PAL_BG, TV_SYS_PAL_BG}}, 0},
        // No FI1216MF module receives NTSC M: the warning, and the module stays.
        {98, 98, TV_SYS_NTSC_M, {}, 1},
        // Any other code checks the simple mask only and keeps the tuner type.
        {50, 96, TV_SYS_NTSC_M, {}, 0},
    };
    for (const auto& c : cases) {
        // The message box log is shared between cases, so without this reset the box from the 98
        // case would also be counted for code 50.
        kivo::win::testing::resetMessageBoxes();
        FakeTunerSystem tuner;
        tuner.cable = tuner.air = c.tvSystem;
        // The starting module matches the TV system, which is why code 50 finds a fitting simple
        // module and expects neither a call nor a box.
        tuner.module = c.tvSystem == TV_SYS_NTSC_M ? TUNER_FI1236 : TUNER_FI1216;
        Zlw381iHardwareProp a(150, 0, key.c_str(), &tuner);
        a.setTunerType(c.code);
        EXPECT_EQ(a.getParam(HWPARAM_TUNER_TYPE), c.tunerType) << "code " << c.code;
        EXPECT_EQ(tuner.calls, c.calls) << "code " << c.code;
        EXPECT_EQ(kivo::win::testing::messageBoxLog().size(), c.boxes) << "code " << c.code;
    }
    // The base class and the other models ignore the tuner type.
    FakeTunerSystem tuner;
    Rdx914HardwareProp plain(800, 0, keyOf(*findHardwareRow(800)).c_str(), &tuner);
    plain.setTunerType(97);
    // 96 is the type held before the call, so the request for 97 left no trace.
    EXPECT_EQ(plain.getParam(HWPARAM_TUNER_TYPE), 96);
    EXPECT_TRUE(tuner.calls.empty());
}

TEST(ModelHardwareProps, Rdx263KeepsItsMtsSettingAsParameter39) {
    std::string key = keyOf(*findHardwareRow(101));
    storeInt(key, "RDX263_MTS", 4);
    {
        // The inner scope destroys this object before the second one is built, so the values
        // checked later can only have come through the registry.
        Rdx263HardwareProp hw(101, 0, key.c_str(), nullptr);
        EXPECT_EQ(hw.getParam(HWPARAM_RDX263_MTS), 4);
        // The return value is the parameter's id, not the 6 that was passed in.
        EXPECT_EQ(hw.setParam(HWPARAM_RDX263_MTS, 6), HWPARAM_RDX263_MTS);
        // Saving a second parameter along with 39 shows that the model's special handling still
        // lets other ids through.
        EXPECT_EQ(hw.setParam(HWPARAM_REMOTE_TYPE, 3), 3);
        ASSERT_EQ(hw.save(), 1);
    }
    Rdx263HardwareProp again(101, 0, key.c_str(), nullptr);
    EXPECT_EQ(again.getParam(HWPARAM_RDX263_MTS), 6);
    EXPECT_EQ(again.getParam(HWPARAM_REMOTE_TYPE), 3);

    // Any other model answers 0 for id 39, whatever its key holds.
    std::string other = keyOf(*findHardwareRow(800));
    // With 4 stored, the expected 0 cannot be explained by a missing value.
    storeInt(other, "RDX263_MTS", 4);
    Rdx914HardwareProp plain(800, 0, other.c_str(), nullptr);
    EXPECT_EQ(plain.getParam(HWPARAM_RDX263_MTS), 0);
}
