// Registry key object and setting objects against the platform registry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RegData.h"
#include "win/registry.h"

namespace {

// Checks the registry key object and the integer, text and binary settings that load from and save
// to it. Values are written under one shared test key by one object and read back by another, or
// through the raw registry API, so that nothing passes merely because an object remembers it. The
// second constructor argument picks the mode: 0 opens for writing and creates the key, 1 only
// reads. Some tests expect the key to be absent at their start and none here deletes it, so each
// one relies on starting without that key.
constexpr const char* kKey = "SOFTWARE\\Kivo Devices\\Test\\1.00.000";

// Asks the registry API directly, so the answer does not depend on the class under test. Any
// failure to open counts as absent, including a refused access.
bool keyExists(const char* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// The key object is local, so it is gone before the calling test opens its own. A failed
// ASSERT_TRUE leaves only this helper, and the calling test goes on.
void storeInt(const char* name, int value) {
    HKLM_RegDataRW key(kKey, 0);
    ASSERT_TRUE(key.writeInt(name, value));
}

// Only a character pointer is passed on, without the length, so the stored text ends at the first
// zero character.
void storeText(const char* name, const std::string& text) {
    HKLM_RegDataRW key(kKey, 0);
    ASSERT_TRUE(key.writeString(name, text.c_str()));
}

}  // namespace

TEST(HKLM_RegDataRW, WritingModeCreatesKeyWithParentsReadOnlyModeDoesNot) {
    {
        // The read-only attempt has to come first, because the writing object below creates the
        // key and its parents.
        HKLM_RegDataRW readOnly(kKey, 1);
        EXPECT_FALSE(readOnly.isOpened());
    }
    EXPECT_FALSE(keyExists(kKey));
    {
        HKLM_RegDataRW writing(kKey, 0);
        EXPECT_TRUE(writing.isOpened());
    }
    // Checked after the writing object is destroyed: the key stays in the registry without it.
    EXPECT_TRUE(keyExists(kKey));
    HKLM_RegDataRW readOnly(kKey, 1);
    EXPECT_TRUE(readOnly.isOpened());
}

TEST(HKLM_RegDataRW, UnopenedKeyFailsEveryOperationAndWritesNothing) {
    // Two ways to end up unopened: no path at all, and a path that read-only mode does not find
    // and must not create.
    for (const char* path : {static_cast<const char*>(nullptr), kKey}) {
        HKLM_RegDataRW key(path, 1);
        // Recognisable start values show that a failed read leaves the caller's variables alone.
        int value = 42;
        char text[8] = "keep";
        unsigned char bytes[4] = {9, 9, 9, 9};
        EXPECT_FALSE(key.isOpened());
        EXPECT_FALSE(key.readInt("A", &value));
        EXPECT_EQ(value, 42);
        EXPECT_FALSE(key.writeInt("A", 1));
        // readString answers with a number, 1 for a text that was read and 0 for failure, hence
        // the comparison with 0.
        EXPECT_EQ(key.readString("A", text, sizeof text), 0);
        EXPECT_STREQ(text, "keep");
        EXPECT_FALSE(key.writeString("A", "x"));
        EXPECT_FALSE(key.readBinary("A", bytes, 4));
        EXPECT_FALSE(key.writeBinary("A", bytes, 4));
        EXPECT_FALSE(key.deleteValue("A"));
    }
    // The refused writes must not have created the key as a side effect.
    EXPECT_FALSE(keyExists(kKey));
}

// The key is open here, so each failure comes from the name alone: null, or not present in the
// key.
TEST(HKLM_RegDataRW, NullNamesFailAndMissingValuesAreLeftUntouched) {
    HKLM_RegDataRW key(kKey, 0);
    int value = 5;
    char text[4] = "abc";
    EXPECT_FALSE(key.readInt(nullptr, &value));
    EXPECT_FALSE(key.writeInt(nullptr, 1));
    EXPECT_FALSE(key.writeString(nullptr, "x"));
    EXPECT_FALSE(key.deleteValue(nullptr));
    EXPECT_FALSE(key.readInt("Missing", &value));
    EXPECT_EQ(value, 5);
    EXPECT_EQ(key.readString("Missing", text, sizeof text), 0);
    EXPECT_STREQ(text, "abc");
    EXPECT_FALSE(key.deleteValue("Missing"));
}

TEST(HKLM_RegDataRW, ValuesRoundTripWithTheirRegistryTypesAndNamesWithoutCase) {
    {
        HKLM_RegDataRW key(kKey, 0);
        ASSERT_TRUE(key.writeInt("Count", -7));
        ASSERT_TRUE(key.writeString("Title", "Rec.mpg"));
        const unsigned char record[5] = {1, 2, 3, 4, 5};
        ASSERT_TRUE(key.writeBinary("Pos", record, 5));
    }
    HKEY raw = nullptr;
    // The path differs in case from kKey, since registry key and value names are compared without
    // case. The raw handle shows the stored types independently of the class's own reads.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\KIVO DEVICES\\test\\1.00.000", 0, KEY_READ, &raw),
              ERROR_SUCCESS);
    DWORD type = 0;
    DWORD size = 0;
    // With a null data pointer the call reports just the type and the size in bytes.
    EXPECT_EQ(RegQueryValueExA(raw, "count", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(RegQueryValueExA(raw, "TITLE", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(RegQueryValueExA(raw, "pos", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(size, 5u);
    RegCloseKey(raw);

    HKLM_RegDataRW key(kKey, 1);
    int value = 0;
    EXPECT_TRUE(key.readInt("COUNT", &value));
    EXPECT_EQ(value, -7);
    char text[32];
    EXPECT_EQ(key.readString("title", text, sizeof text), 1);
    EXPECT_STREQ(text, "Rec.mpg");
    // An integer is not read from a value of another type.
    EXPECT_FALSE(key.readInt("Title", &value));
    // The type check works the other way too: a REG_DWORD is not turned into text.
    EXPECT_EQ(key.readString("Count", text, sizeof text), 0);
}

TEST(HKLM_RegDataRW, ReadStringZeroFillsTheBufferAfterTheText) {
    storeText("Short", "abc");
    HKLM_RegDataRW key(kKey, 1);
    char buffer[16];
    // The 0x55 fill makes the zeros provable: after "abc" in bytes 0 to 2, bytes 3 to 15 can be
    // zero only if readString wrote them.
    std::memset(buffer, 0x55, sizeof buffer);
    ASSERT_EQ(key.readString("Short", buffer, 16), 1);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    for (int i = 3; i < 16; ++i) EXPECT_EQ(buffer[i], 0) << i;
}

TEST(HKLM_RegDataRW, ReadStringCutsALongTextToTheBufferAndNeverWritesPastIt) {
    storeText("Long", std::string(100, 'x'));
    HKLM_RegDataRW key(kKey, 1);
    // The array is twice the size passed to readString, so the upper 16 bytes act as a guard zone.
    char buffer[32];
    std::memset(buffer, 0x55, sizeof buffer);
    ASSERT_EQ(key.readString("Long", buffer, 16), 1);
    // Of 100 characters, 15 fit into the 16 bytes, and byte 15 holds the terminating zero that
    // this std::string constructor needs.
    EXPECT_EQ(std::string(buffer), std::string(15, 'x'));
    for (int i = 16; i < 32; ++i)
        EXPECT_EQ(buffer[i], 0x55) << "byte " << i << " beyond the buffer was written";
}

TEST(HKLM_RegDataRW, BinaryReadsAtMostTheBufferAndTellsHowManyBytesCame) {
    HKLM_RegDataRW key(kKey, 0);
    const unsigned char stored[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(key.writeBinary("Six", stored, 6));
    unsigned char small[8];
    std::memset(small, 0xEE, sizeof small);
    // Six bytes are stored but room for four is given: the result is 4, small[3] is the last byte
    // copied and small[4] keeps its fill.
    EXPECT_EQ(key.readBinaryCount("Six", small, 4), 4);
    EXPECT_EQ(small[3], 4);
    EXPECT_EQ(small[4], 0xEE);
    unsigned char large[10];
    std::memset(large, 0xEE, sizeof large);
    // With room for ten the result is the stored 6. Unlike a text, binary data is not zero-filled
    // behind its end, so large[6] stays 0xEE.
    EXPECT_EQ(key.readBinaryCount("Six", large, 10), 6);
    EXPECT_EQ(large[6], 0xEE);
    // A value shorter than the buffer still counts as success for readBinary, but one with no
    // bytes counts as failure although it exists.
    EXPECT_TRUE(key.readBinary("Six", large, 10));
    ASSERT_TRUE(key.writeBinary("Empty", stored, 0));
    EXPECT_FALSE(key.readBinary("Empty", large, 10));
}

TEST(HKLM_RegDataRW, WriteProtectedKeyIsNotOpenedForWritingButReadsInReadOnlyMode) {
    // The value must be stored before the protection is set, because afterwards the key no longer
    // opens for writing.
    storeInt("Value", 3);
    ASSERT_EQ(kivo::win::testing::setKeyProtection(HKEY_LOCAL_MACHINE, kKey,
                                                   kivo::win::testing::KeyProtection::DenyWrite),
              ERROR_SUCCESS);
    // Writing mode does not fall back to reading when access is denied; the object stays unopened.
    HKLM_RegDataRW writing(kKey, 0);
    EXPECT_FALSE(writing.isOpened());
    EXPECT_FALSE(writing.writeInt("Value", 4));
    HKLM_RegDataRW readOnly(kKey, 1);
    int value = 0;
    EXPECT_TRUE(readOnly.readInt("Value", &value));
    EXPECT_EQ(value, 3);
}

TEST(IntRegData, StoredUnsetMarkerLoadsAsDefaultWithNothingToUndo) {
    storeInt("Mode", UNSET_INT_MARKER);
    IntRegData mode("Mode", 7, UNSET_INT_MARKER);
    // Makes the current value 9, so that the 7 expected in both places can only come from load.
    // The marker counts as a value found, hence the true result.
    mode.setValue(9);
    HKLM_RegDataRW key(kKey, 1);
    EXPECT_TRUE(mode.load(&key));
    EXPECT_EQ(mode.getValue(), 7);
    EXPECT_EQ(mode.getPreviousValue(), 7);
}

TEST(IntRegData, LoadReadsStoredValueAndResetsUndo) {
    storeInt("Mode", 12);
    IntRegData mode("Mode", 7, UNSET_INT_MARKER);
    // Leaves 3 as the current value and 7 as the previous one; load must replace both with 12, or
    // a later revert would bring back a value from before the load.
    mode.setValue(3);
    HKLM_RegDataRW key(kKey, 1);
    EXPECT_TRUE(mode.load(&key));
    EXPECT_EQ(mode.getValue(), 12);
    EXPECT_EQ(mode.getPreviousValue(), 12);
}

TEST(IntRegData, MissingValueOrKeyKeepsTheDefault) {
    IntRegData mode("Mode", 7, UNSET_INT_MARKER);
    {
        HKLM_RegDataRW missingKey(kKey, 1);
        EXPECT_FALSE(mode.load(&missingKey));
    }
    EXPECT_EQ(mode.getValue(), 7);
    // Writing mode creates the key, so this second load fails for want of the value and not of the
    // key.
    HKLM_RegDataRW key(kKey, 0);
    EXPECT_FALSE(mode.load(&key));
    EXPECT_EQ(mode.getValue(), 7);
    EXPECT_EQ(mode.getPreviousValue(), 7);
    EXPECT_FALSE(mode.load(nullptr));
}

TEST(IntRegData, ChangeRevertAndCommitFollowThePreviousValue) {
    IntRegData v("V", 3, UNSET_INT_MARKER);
    v.setValue(5);
    v.setValue(5);
    EXPECT_EQ(v.getValue(), 5);
    EXPECT_EQ(v.getPreviousValue(), 3);  // setting the same value again leaves the undo alone
    // Revert swaps the current and previous values: 5 and 3 become 3 and 5, and a second revert
    // swaps them back.
    v.revertValue();
    EXPECT_EQ(v.getValue(), 3);
    EXPECT_EQ(v.getPreviousValue(), 5);
    v.revertValue();
    EXPECT_EQ(v.getValue(), 5);
    EXPECT_EQ(v.getPreviousValue(), 3);
    v.setValue(8);
    // Commit makes 8 the previous value as well, so the following revert has nothing to change.
    v.commitValue();
    v.revertValue();
    EXPECT_EQ(v.getValue(), 8);
    // A new default does not touch the current value.
    v.setDefaultValue(1);
    EXPECT_EQ(v.getDefaultValue(), 1);
    EXPECT_EQ(v.getValue(), 8);
    EXPECT_EQ(v.getUnsetMarker(), UNSET_INT_MARKER);
    EXPECT_STREQ(v.getName(), "V");
    EXPECT_EQ(IntRegData(nullptr, 0).getName(), nullptr);
}

TEST(IntRegData, SaveWritesTheValueNeverTheMarker) {
    IntRegData v("Saved", 2, UNSET_INT_MARKER);
    {
        HKLM_RegDataRW key(kKey, 0);
        // The value was never set, so the default 2 is written as an ordinary number and the
        // marker stays out of the registry.
        EXPECT_TRUE(v.save(&key));
    }
    HKLM_RegDataRW key(kKey, 1);
    int stored = 0;
    EXPECT_TRUE(key.readInt("Saved", &stored));
    EXPECT_EQ(stored, 2);
    // Without a path even writing mode opens nothing, and save passes the failure on.
    HKLM_RegDataRW unopened(nullptr, 0);
    EXPECT_FALSE(v.save(&unopened));
}

TEST(StringRegData, OnlyTheExactMarkerLoadsAsDefault) {
    // The marker must match as a whole: other case, a trailing space or an empty text are ordinary
    // values and load unchanged.
    struct Case {
        const char* stored;
        const char* loaded;
    } cases[] = {
        {"__kivo", "dflt"},
        {"__KIVO", "__KIVO"},
        {"__kivo ", "__kivo "},
        {"", ""},
        {"c:\\KivoRecord", "c:\\KivoRecord"},
    };
    for (const Case& c : cases) {
        storeText("Text", c.stored);
        StringRegData text("Text", "dflt", UNSET_TEXT_MARKER);
        // A text that is in no case's result, so each expected text must have come from load.
        text.setValue("other");
        HKLM_RegDataRW key(kKey, 1);
        EXPECT_TRUE(text.load(&key)) << c.stored;
        EXPECT_STREQ(text.getValue(), c.loaded) << c.stored;
    }
}

TEST(StringRegData, MissingValueKeepsCurrentTextAndSaveRoundTrips) {
    StringRegData text("Path", "c:\\KivoRecord\\Rec.mpg", UNSET_TEXT_MARKER);
    EXPECT_STREQ(text.getValue(), "c:\\KivoRecord\\Rec.mpg");
    EXPECT_STREQ(text.getDefaultValue(), "c:\\KivoRecord\\Rec.mpg");
    EXPECT_STREQ(text.getUnsetMarker(), "__kivo");
    {
        HKLM_RegDataRW key(kKey, 0);
        EXPECT_FALSE(text.load(&key));
        EXPECT_STREQ(text.getValue(), "c:\\KivoRecord\\Rec.mpg");
        text.setValue("d:\\x.mpg");
        EXPECT_TRUE(text.save(&key));
    }
    // A different default proves that the loaded text came from the registry.
    StringRegData again("Path", "none", UNSET_TEXT_MARKER);
    HKLM_RegDataRW key(kKey, 1);
    EXPECT_TRUE(again.load(&key));
    EXPECT_STREQ(again.getValue(), "d:\\x.mpg");
    EXPECT_STREQ(again.getDefaultValue(), "none");
}

TEST(StringRegData, WithoutDefaultHasNoTextUntilSet) {
    StringRegData text("T", nullptr, nullptr);
    EXPECT_EQ(text.getValue(), nullptr);
    EXPECT_EQ(text.getDefaultValue(), nullptr);
    EXPECT_EQ(text.getUnsetMarker(), nullptr);
    HKLM_RegDataRW key(kKey, 0);
    // With neither a default nor a set value there is no text to write, so save fails even on an
    // open key.
    EXPECT_FALSE(text.save(&key));
    text.setValue("x");
    EXPECT_STREQ(text.getValue(), "x");
}

TEST(StringRegData, StoredTextLongerThanTheLoadBufferIsCut) {
    storeText("Huge", std::string(3000, 'q'));
    StringRegData text("Huge", "", UNSET_TEXT_MARKER);
    HKLM_RegDataRW key(kKey, 1);
    EXPECT_TRUE(text.load(&key));
    // The last place of the load buffer is taken by the terminating zero, so one character fewer
    // than its size survives, and load still reports success.
    EXPECT_EQ(std::string(text.getValue()), std::string(StringRegData::LOAD_BUFFER_SIZE - 1, 'q'));
}

TEST(BinaryRegData, MissingValueKeepsZerosAndStoredRecordRoundTrips) {
    BinaryRegData pos("VideoWinPosReg", 20);
    HKLM_RegDataRW missing(kKey, 0);
    EXPECT_FALSE(pos.load(&missing));
    const unsigned char* bytes = static_cast<const unsigned char*>(pos.getData());
    for (int i = 0; i < 20; ++i) EXPECT_EQ(bytes[i], 0);

    // Five four-byte integers make up the 20 bytes given to the constructor. setData is passed no
    // length, so its source must supply them all.
    int record[5] = {10, 20, 640, 480, 1};
    pos.setData(record);
    EXPECT_TRUE(pos.save(&missing));
    BinaryRegData again("videowinposreg", 20);
    HKLM_RegDataRW key(kKey, 1);
    EXPECT_TRUE(again.load(&key));
    EXPECT_EQ(std::memcmp(again.getData(), record, 20), 0);
    BinaryRegData copy(again);
    EXPECT_EQ(std::memcmp(copy.getData(), record, 20), 0);
    // The copy owns a separate buffer with the same contents.
    EXPECT_NE(copy.getData(), again.getData());
}

TEST(HKLM_RegDataRW, KeyOpenedReadOnlyRefusesWritesAndDeletions) {
    storeInt("Value", 3);
    HKLM_RegDataRW readOnly(kKey, 1);
    // Unlike the unopened case, this key is open and readable; the refusals below come from the
    // mode alone.
    ASSERT_TRUE(readOnly.isOpened());
    EXPECT_FALSE(readOnly.writeInt("Value", 4));
    EXPECT_FALSE(readOnly.writeString("Text", "x"));
    EXPECT_FALSE(readOnly.deleteValue("Value"));
    int value = 0;
    EXPECT_TRUE(readOnly.readInt("Value", &value));
    EXPECT_EQ(value, 3);
}

TEST(HKLM_RegDataRW, TextStoredWithoutTerminatorOrWithoutBytesReadsAsItsCharacters) {
    {
        // Creates the key first, because RegOpenKeyExA opens existing keys only.
        HKLM_RegDataRW key(kKey, 0);
        ASSERT_TRUE(key.isOpened());
    }
    // Another program may store a text without its terminating zero, or with no bytes at all.
    HKEY raw = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_WRITE, &raw), ERROR_SUCCESS);
    // The size 3 leaves out the literal's terminating zero.
    ASSERT_EQ(RegSetValueExA(raw, "Bare", 0, REG_SZ, reinterpret_cast<const BYTE*>("abc"), 3), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(raw, "Nothing", 0, REG_SZ, nullptr, 0), ERROR_SUCCESS);
    RegCloseKey(raw);

    HKLM_RegDataRW key(kKey, 1);
    struct Case {
        const char* name;
        const char* expected;
    };
    for (const Case& c : {Case{"Bare", "abc"}, Case{"Nothing", ""}}) {
        char buffer[8];
        std::memset(buffer, 0x55, sizeof buffer);
        ASSERT_EQ(key.readString(c.name, buffer, sizeof buffer), 1) << c.name;
        EXPECT_STREQ(buffer, c.expected) << c.name;
        // For "abc" bytes 3 to 7 must be zero, for the empty value all eight; both reads count as
        // success.
        for (size_t i = std::strlen(c.expected); i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 0) << c.name;
    }
}
