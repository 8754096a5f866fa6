// The video, audio and MTS property objects: input lists, colour texts, defaults and their registry values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AudioProp.h"
#include "VideoProp.h"

namespace {

// Compares whole groups of settings with expected values, both in new objects and after a pass
// through the registry. The video tests build an object for a model number, mostly let it read one
// shared key, and collect the nine settings of an input into a Picture, so that one comparison
// covers them. Tests that save go the other way and read the raw values back from the key. Where a
// test writes and later reads, an inner block usually ends the writing key object before the next
// one is opened.
const char* KEY = "SOFTWARE\\Kivo Devices\\Tuner\\1.00.000\\Rdx914_800";

// The members stand in the order of the numbers in a stored colour text, with saturation before
// contrast. The tables below fill them by position, so moving a member would change what each row
// means.
struct Picture {
    int brightness, saturation, contrast, hue, sharpness, gamma, sourceType, colorAdj, format;
    // The defaulted comparison takes in a new member by itself, but the printing operator and
    // pictureOf have to be extended by hand.
    bool operator==(const Picture&) const = default;
};

// GoogleTest finds this operator through the namespace of Picture and uses it in failure messages,
// which then read like a stored colour text.
std::ostream& operator<<(std::ostream& os, const Picture& p) {
    return os << p.brightness << ' ' << p.saturation << ' ' << p.contrast << ' ' << p.hue << ' '
              << p.sharpness << ' ' << p.gamma << ' ' << p.sourceType << ' ' << p.colorAdj << ' ' << p.format;
}

// Source type and format are choices, so they are read by selected key, the other seven by value.
// The input must be a known one: for others the getters return null, and the result is
// dereferenced here unchecked.
Picture pictureOf(IVideoProp& video, int input) {
    return {
        video.getBrightnessSetting(input)->getValue(),       video.getSaturationSetting(input)->getValue(),
        video.getContrastSetting(input)->getValue(),         video.getHueSetting(input)->getValue(),
        video.getSharpnessSetting(input)->getValue(),        video.getGammaSetting(input)->getValue(),
        video.getSourceTypeSetting(input)->getSelectedKey(), video.getColorAdjSetting(input)->getValue(),
        video.getVideoFormatSetting(input)->getSelectedKey()};
}

// A video object read from the key, as the hardware table reads it.
void readFromKey(VideoProp& video) {
    HKLM_RegDataRW key(KEY, 1);
    video.readRegistry(&key);
}

// Returns void because a failing ASSERT leaves only the function it stands in; the failure is
// recorded, but the calling test goes on.
void storeText(const char* name, const char* text) {
    HKLM_RegDataRW key(KEY, 0);
    ASSERT_TRUE(key.writeString(name, text));
}

// Keeps the order and any duplicates of the list, and the FM check below depends on both.
std::vector<int> keysOf(ISettingData* setting) {
    std::vector<int> keys;
    for (int i = 0; i < setting->getItemCount(); ++i) keys.push_back(setting->getKeyAt(i));
    return keys;
}

}  // namespace

// With no colour text stored, the picture shows the defaults, which depend on model and input: TV
// brightness is 46 on model 800, 50 on 101 and -1 on 881. Source type is 150 for TV, FM and DVB-T
// and 153 for the AV and SVHS inputs.
TEST(VideoProp, FreshKeyGivesEachInputItsModelDefaults) {
    struct {
        int hardwareId, input;
        Picture picture;
    } cases[] = {
        {800, VIDEO_SOURCE_TV, {46, 51, 51, 50, 65, 0, 150, 0, 66}},
        {800, VIDEO_SOURCE_AV1, {60, 75, 60, 50, 65, 0, 153, 0, 66}},
        {800, VIDEO_SOURCE_AV2, {60, 75, 60, 50, 65, 0, 153, 0, 66}},
        {800, VIDEO_SOURCE_SVHS1, {53, 60, 73, 50, 50, 0, 153, 0, 66}},
        {800, VIDEO_SOURCE_SVHS2, {53, 60, 73, 50, 50, 0, 153, 0, 66}},
        {101, VIDEO_SOURCE_TV, {50, 55, 55, 50, 0, 0, 150, 0, 66}},
        {101, VIDEO_SOURCE_AV1, {50, 55, 55, 50, 0, 0, 153, 0, 66}},
        {881, VIDEO_SOURCE_SVHS1, {-1, -1, -1, -1, -1, -1, 153, 0, 66}},
        {881, VIDEO_SOURCE_TV, {-1, -1, -1, -1, -1, -1, 150, 0, 66}},
        {800, VIDEO_SOURCE_FM, {50, 50, 50, 50, 50, 50, 150, 0, 66}},
        {800, VIDEO_SOURCE_DVBT, {50, 50, 50, 50, 50, 50, 150, 0, 66}},
    };
    for (const auto& c : cases) {
        VideoProp video(c.hardwareId, 0);
        readFromKey(video);
        EXPECT_EQ(pictureOf(video, c.input), c.picture) << c.hardwareId << " input " << c.input;
    }
}

TEST(VideoProp, InputsAndDefaultInputFollowTheModel) {
    struct {
        int hardwareId;
        std::vector<int> inputs;
        int selected;
    } cases[] = {
        {301, {5457}, 5457},
        {302, {5457}, 5457},
        {3001, {5446, 5445}, 5446},
        {835, {5446, 5445}, 5446},
        {700, {5446, 5445, 5447, 5457}, 5447},
        {881, {5446, 5445, 5447, 5456}, 5447},
        {800, {5446, 5445, 5447}, 5447},
    };
    for (const auto& c : cases) {
        // The key is not read here, so list and selection come from construction alone. Input 5447
        // is selected where the list has it, otherwise the first entry: model 3001 lists 5446 and
        // 5445 and selects 5446.
        VideoProp video(c.hardwareId, 0);
        EXPECT_EQ(keysOf(video.getVideoSourceSetting()), c.inputs) << c.hardwareId;
        EXPECT_EQ(video.getVideoSourceSetting()->getSelectedKey(), c.selected) << c.hardwareId;
    }
    VideoProp video(800, 0);
    EXPECT_STREQ(video.getVideoSourceSetting()->getItemNameOfKey(5446), "SVHS1");
    EXPECT_STREQ(video.getVideoSourceSetting()->getItemNameOfKey(5447), "TV");
    EXPECT_TRUE(video.addFmSource());
    // A second call is not refused but appends another 5456, so the list grows from three entries
    // to five.
    EXPECT_TRUE(video.addFmSource());
    EXPECT_EQ(keysOf(video.getVideoSourceSetting()), (std::vector<int>{5446, 5445, 5447, 5456, 5456}));
    EXPECT_STREQ(video.getVideoSourceSetting()->getItemName(3), "FM");
    EXPECT_EQ(video.getDecoderColorTypeSetting()->getSelectedKey(), 49442);
    EXPECT_EQ(video.getDecoderColorTypeSetting()->getItemCount(), 17);
    EXPECT_STREQ(video.getDecoderColorTypeSetting()->getItemNameOfKey(8769), "SECAM_L1");
}

TEST(VideoProp, SelectedInputAndUnknownInputs) {
    VideoProp video(800, 0);
    readFromKey(video);
    video.getVideoSourceSetting()->selectKey(VIDEO_SOURCE_SVHS1);
    // Compares pointers: the selected input must lead to the very same setting object, not to one
    // of equal value.
    EXPECT_EQ(video.getBrightnessSetting(VIDEO_SOURCE_SELECTED),
              video.getBrightnessSetting(VIDEO_SOURCE_SVHS1));
    // -1 also resolves to the selected input, as 53 is the SVHS1 brightness of model 800.
    EXPECT_EQ(video.getBrightnessSetting(-1)->getValue(), 53);
    // Unknown inputs give null instead of falling back to the selected one, even -2 beside the
    // accepted -1 and 5450 between known keys.
    for (int input : {1234, 0, -2, 5450}) {
        EXPECT_EQ(video.getBrightnessSetting(input), nullptr);
        EXPECT_EQ(video.getContrastSetting(input), nullptr);
        EXPECT_EQ(video.getHueSetting(input), nullptr);
        EXPECT_EQ(video.getSaturationSetting(input), nullptr);
        EXPECT_EQ(video.getGammaSetting(input), nullptr);
        EXPECT_EQ(video.getSharpnessSetting(input), nullptr);
        EXPECT_EQ(video.getVideoFormatSetting(input), nullptr);
        EXPECT_EQ(video.getSourceTypeSetting(input), nullptr);
        EXPECT_EQ(video.getColorAdjSetting(input), nullptr);
    }
}

TEST(VideoProp, ColourTextRoundTripsThroughTheRegistry) {
    storeText("AV1_Color", "10 20 30 40 50 3 151 0 67");
    VideoProp video(800, 0);
    readFromKey(video);
    EXPECT_EQ(pictureOf(video, VIDEO_SOURCE_AV1), (Picture{10, 20, 30, 40, 50, 3, 151, 0, 67}));
    video.getColorAdjSetting(VIDEO_SOURCE_TV)->setValue(-4);
    // Gives the DVB-T record a changed value, so its absence from the key below is not merely that
    // of an untouched default.
    video.getSharpnessSetting(VIDEO_SOURCE_DVBT)->setValue(7);
    {
        HKLM_RegDataRW key(KEY, 0);
        ASSERT_EQ(video.writeRegistry(&key), 1);
    }
    HKLM_RegDataRW key(KEY, 1);
    char text[64];
    ASSERT_GT(key.readString("AV1_Color", text, sizeof text), 0);
    EXPECT_STREQ(text, "10 20 30 40 50 3 151 0 67");
    ASSERT_GT(key.readString("TUNER_Color", text, sizeof text), 0);
    EXPECT_STREQ(text, "46 51 51 50 65 0 150 -4 66");
    // This input was never changed, yet its complete default text is written: saving stores all
    // nine numbers, not just the differences.
    ASSERT_GT(key.readString("SVHS2_Color", text, sizeof text), 0);
    EXPECT_STREQ(text, "53 60 73 50 50 0 153 0 66");
    // FM and DVB-T records are never persisted.
    EXPECT_EQ(key.readString("DVBT_Color", text, sizeof text), 0);
    EXPECT_EQ(key.readString("FM_Color", text, sizeof text), 0);
    int stored = 0;
    EXPECT_TRUE(key.readInt("VideoSource", &stored));
    EXPECT_EQ(stored, 5447);
    EXPECT_TRUE(key.readInt("DecoderColorType", &stored));
    EXPECT_EQ(stored, 49442);
}

// A token that is no valid number leaves its own setting alone and the later ones in place. In the
// fourth row x, 1e9 and 99999999999 keep the defaults 60, 60 and 65, and the surplus 8 and 9 are
// ignored. The double space in the third row is an empty token, so saturation stays 75.
TEST(VideoProp, DamagedColourTextsChangeOnlyTheirValidNumbers) {
    struct {
        const char* text;
        Picture picture;
    } cases[] = {
        // A source type without a choice keeps the previous one: before the text, the setting's own 150.
        {"10 20 30 40 50 3 999 0 66", {10, 20, 30, 40, 50, 3, 150, 0, 66}},
        {"10 20 30", {10, 20, 30, 50, 65, 0, 150, 0, 66}},
        {"10  30 40 50 3 151 0 67", {10, 75, 30, 40, 50, 3, 151, 0, 67}},
        {"x 20 1e9 40 99999999999 3 151 2 67 8 9", {60, 20, 60, 40, 65, 3, 151, 2, 67}},
        // A leading space is an empty first token, so every number moves one place.
        {" 11 12 13 14 15 1 152 1 67", {60, 11, 12, 13, 14, 15, 150, 152, 66}},
    };
    // In the last row the shift makes 11 the saturation and 15 the gamma. The source type gets 1,
    // which is no choice, and stays 150; the colour adjustment gets 152; the format gets 1 and
    // stays 66; and 67 is left over as a tenth token.
    for (const auto& c : cases) {
        storeText("AV1_Color", c.text);
        // A new object for each row, so a rejected number shows a default and not the value of the
        // row before.
        VideoProp video(800, 0);
        readFromKey(video);
        EXPECT_EQ(pictureOf(video, VIDEO_SOURCE_AV1), c.picture) << '"' << c.text << '"';
    }
}

TEST(VideoProp, UnsetMarkerLoadsTheDefaultText) {
    storeText("TUNER_Color", UNSET_TEXT_MARKER);
    VideoProp video(800, 0);
    readFromKey(video);
    EXPECT_EQ(pictureOf(video, VIDEO_SOURCE_TV), (Picture{46, 51, 51, 50, 65, 0, 150, 0, 66}));
}

TEST(AudioProp, DefaultsAndRegistryValues) {
    AudioProp audio;
    EXPECT_EQ(audio.getTrebleSetting()->getValue(), 50);
    EXPECT_EQ(audio.getBassSetting()->getValue(), 50);
    EXPECT_EQ(audio.getBalanceSetting()->getValue(), 50);
    EXPECT_EQ(audio.getVolumeSetting()->getValue(), 50);
    EXPECT_EQ(audio.getMuteSetting()->getValue(), 0);
    audio.getVolumeSetting()->setValue(80);
    audio.getMuteSetting()->setValue(1);
    EXPECT_EQ(audio.save(), 1);
    {
        HKLM_RegDataRW key(KEY, 1);
        int v = 0;
        EXPECT_FALSE(key.readInt("VOLUME", &v)) << "the object's own save writes nothing";
    }
    {
        HKLM_RegDataRW key(KEY, 0);
        ASSERT_EQ(audio.writeRegistry(&key), 1);
        // Has to follow writeRegistry, which would otherwise replace the marker with the bass
        // value.
        ASSERT_TRUE(key.writeInt("BASS", UNSET_INT_MARKER));
    }
    AudioProp again;
    HKLM_RegDataRW key(KEY, 1);
    again.readRegistry(&key);
    EXPECT_EQ(again.getVolumeSetting()->getValue(), 80);
    EXPECT_EQ(again.getMuteSetting()->getValue(), 1);
    EXPECT_EQ(again.getBassSetting()->getValue(), 50);
    EXPECT_STREQ(again.getTrebleSetting()->getName(), "TREBLE");
    EXPECT_STREQ(again.getMuteSetting()->getName(), "bMute");
}

TEST(MtsProp, ModeIsARuntimeWord) {
    MtsProp mts;
    EXPECT_EQ(mts.getMtsMode(), 256);
    EXPECT_EQ(mts.setMtsMode(3), 3);
    EXPECT_EQ(mts.getMtsMode(), 3);
    // Writing and reading use the same key, so the 256 read back shows that mode 3 was not carried
    // over.
    HKLM_RegDataRW key(KEY, 0);
    mts.writeRegistry(&key);
    MtsProp again;
    again.readRegistry(&key);
    EXPECT_EQ(again.getMtsMode(), 256);
}
