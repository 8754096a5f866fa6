// The objects of one hardware: the video format value kept in step with the encoder status, and the country.
#include <gtest/gtest.h>

#include "HardwareManager.h"
#include "ICountryTvDataBase.h"
#include "ITunerSysManager.h"
#include "StoreTestSupport.h"
#include "TunerCom.h"
#include "TunerDb.h"
#include "WinVersions.h"

namespace {

// Builds a manager directly instead of through the global selection, so a test can hold several at
// once or open one after another on the same stored values.
std::unique_ptr<HardwareManager> makeManager(int hardwareId) {
    return std::make_unique<HardwareManager>(hardwareId, 0, TUNER_ROOT_KEY, tunerDb_getFreqTableDataBase(),
                                             tunerDb_getDvbtFreqTableDataBase(),
                                             tunerDb_getFmFreqTableDataBase());
}

// The PAL flag expected on a machine with nothing stored. It is looked up the same way for any
// user location, so the test does not depend on where it runs.
int userCountryIsPal() {
    CountrySetting record{};
    tunerDb_getCountryTvDataBase()->getCountrySetting(WinVersionsApi().getUserGeoId(), -1, &record);
    return record.isPal;
}

class HardwareManagerTest : public AttachedStore {};

}  // namespace

TEST_F(HardwareManagerTest, EncoderStatusPalFlagFollowsTheStoredVideoFormat) {
    std::string key = hardwareKey("Rdx914_", 800);
    // Nothing is stored yet, so the flag comes from the user's country. Further down a stored
    // NtscPalFormat takes its place.
    EXPECT_EQ(makeManager(800)->getEncoderChipStatus()->palFlag, userCountryIsPal());
    {
        // The block closes the key before the next manager is created and loads the value.
        HKLM_RegDataRW stored(key.c_str(), 0);
        ASSERT_TRUE(stored.writeInt("NtscPalFormat", 1));
    }
    auto manager = makeManager(800);
    EXPECT_EQ(manager->getEncoderChipStatus()->palFlag, 1);
    EXPECT_EQ(manager->getKey(), key);

    // The other direction: save() takes the flag from the encoder status back into the stored
    // format.
    manager->getEncoderChipStatus()->palFlag = 0;
    ASSERT_EQ(manager->save(), 1);
    EXPECT_EQ(sqliteValue(key, "NtscPalFormat").hex, dwordHex(0));
    // A flag that is neither NTSC nor PAL leaves the stored format as it was.
    manager->getEncoderChipStatus()->palFlag = 7;
    ASSERT_EQ(manager->save(), 1);
    EXPECT_EQ(sqliteValue(key, "NtscPalFormat").hex, dwordHex(0));
}

TEST_F(HardwareManagerTest, CountryRecordIsThatOfTheHardwaresCountry) {
    auto manager = makeManager(800);
    // The country is changed on the manager's own tuner system; getCountrySetting() must follow it
    // at once, without a save.
    manager->getTunerSysManager()->setHwCountryId(94);
    CountrySetting record{};
    manager->getCountrySetting(&record);
    CountrySetting germany{};
    tunerDb_getCountryTvDataBase()->getCountrySetting(94, -1, &germany);
    EXPECT_EQ(record.dialCode, germany.dialCode);
    EXPECT_EQ(record.isPal, 1);

    // Without a tuner system manager the user's own country answers.
    auto outside = makeManager(12345);
    EXPECT_EQ(outside->getKey(), "");
    CountrySetting own{};
    outside->getCountrySetting(&own);
    CountrySetting user{};
    tunerDb_getCountryTvDataBase()->getCountrySetting(WinVersionsApi().getUserGeoId(), -1, &user);
    EXPECT_EQ(own.dialCode, user.dialCode);
}

TEST_F(HardwareManagerTest, VideoAndAudioValuesTravelWithTheManagersOwnKey) {
    {
        auto manager = makeManager(880);
        manager->getAudioProp()->getTrebleSetting()->setValue(12);
        manager->getVideoProp()->getHueSetting(VIDEO_SOURCE_SVHS2)->setValue(33);
        manager->getVideoProp()->getDecoderColorTypeSetting()->selectKey(16913);
        EXPECT_EQ(manager->getAudioProp()->save(), 1) << "their own save writes nothing";
        // A stored type of -1 means that no such value exists, so the treble really waited for the
        // manager's save.
        EXPECT_EQ(sqliteValue(hardwareKey("Zlw985_", 880), "TREBLE").type, -1);
        ASSERT_EQ(manager->save(), 1);
    }
    // Created after the first manager is gone, so these values can only come from the store.
    auto again = makeManager(880);
    EXPECT_EQ(again->getAudioProp()->getTrebleSetting()->getValue(), 12);
    EXPECT_EQ(again->getVideoProp()->getHueSetting(VIDEO_SOURCE_SVHS2)->getValue(), 33);
    EXPECT_EQ(again->getVideoProp()->getDecoderColorTypeSetting()->getSelectedKey(), 16913);
    // All the SVHS2 picture values share one text; the hue of 33 set above is its fourth number,
    // and the others were left alone.
    EXPECT_EQ(sqliteValue(hardwareKey("Zlw985_", 880), "SVHS2_Color").hex,
              textHex("53 60 73 33 50 0 153 0 66"));
}
