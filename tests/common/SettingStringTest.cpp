// Choice settings: lookups, selection and undo, copies, fallbacks and the persisted key.
#include <gtest/gtest.h>

#include <string>

#include "SettingString.h"

namespace {

// Checks a setting that offers a list of choices, each with a key, a name, a data number and an
// enabled flag, and remembers one selected key. The selection is held as a key and not as an
// index, so it can outlive its choice or never have had one; several tests turn on that state.
// Selecting moves the old key into the undo value and fires the select event, while loading
// replaces the key silently. The persistence tests write through one key object and read through
// another.
constexpr const char* kKey = "SOFTWARE\\Kivo Devices\\Test\\1.00.000";

// A setting of three choices (keys 10, 20, 30) with a counter on its select event.
struct Fixture {
    // The default key 20 is selected from the start, before any choice has been added.
    SettingString setting{"RecordFormat", 20};
    int events = 0;
    // The event captures this, so a fixture must stay where it was built and must not be copied or
    // moved.
    Fixture() {
        setting.addItem(10, "VCD", 100, true);
        setting.addItem(20, "DVD", 200, true);
        setting.addItem(30, "MPEG2", 300, false);
        setting.setSelectEvent([this] { ++events; });
    }
};

}  // namespace

TEST(SettingString, EmptySettingAnswersTheFixedValues) {
    SettingString s("Empty", 4);
    EXPECT_EQ(s.getItemCount(), 0);
    EXPECT_EQ(s.getSelectedIndex(), -1);
    EXPECT_STREQ(s.getSelectedName(), "ErrorSettingString");
    EXPECT_STREQ(s.getItemName(0), "Error");
    EXPECT_STREQ(s.getItemNameOfKey(4), "Error");
    EXPECT_EQ(s.getKeyAt(0), -1);
    EXPECT_EQ(s.getItemData(0), 0);
    EXPECT_EQ(s.getItemDataOfKey(4), 0);
    EXPECT_FALSE(s.isItemEnabled(0));
    EXPECT_FALSE(s.selectIndex(0));
    // The selected key is still the default 4 although no choice has it; only the index and name
    // lookups report that.
    EXPECT_EQ(s.getSelectedKey(), 4);
    EXPECT_EQ(s.getDefaultKey(), 4);
    EXPECT_STREQ(s.getName(), "Empty");
    // With no choice to fall back to, the key is left as it is.
    s.ensureValidSelection();
    EXPECT_EQ(s.getSelectedKey(), 4);
}

TEST(SettingString, IndexesOutOfRangeGiveTheFixedAnswers) {
    Fixture f;
    // One below the range, the first index past the three choices, and one far outside.
    for (int index : {-1, 3, 1000}) {
        EXPECT_STREQ(f.setting.getItemName(index), "Error");
        EXPECT_EQ(f.setting.getKeyAt(index), -1);
        EXPECT_EQ(f.setting.getItemData(index), 0);
        EXPECT_FALSE(f.setting.isItemEnabled(index));
        EXPECT_FALSE(f.setting.selectIndex(index));
    }
    EXPECT_EQ(f.events, 0);
    EXPECT_STREQ(f.setting.getItemName(2), "MPEG2");
    EXPECT_EQ(f.setting.getItemData(1), 200);
    EXPECT_EQ(f.setting.getItemDataOfKey(30), 300);
    EXPECT_FALSE(f.setting.isItemEnabled(2));
    EXPECT_EQ(f.setting.getSelectedIndex(), 1);
    EXPECT_STREQ(f.setting.getSelectedName(), "DVD");
}

TEST(SettingString, SelectingAKeyWithoutAChoiceChangesNothing) {
    Fixture f;
    ASSERT_TRUE(f.setting.selectKey(10));
    EXPECT_FALSE(f.setting.selectKey(99));
    EXPECT_EQ(f.setting.getSelectedKey(), 10);
    // The refused key 99 must not disturb the undo value either: it still holds 20 from before the
    // successful selection.
    EXPECT_EQ(f.setting.selection().getPreviousValue(), 20);
    EXPECT_EQ(f.events, 1);
}

TEST(SettingString, DuplicateKeysAnswerTheFirstAndAreRemovedTogether) {
    Fixture f;
    // Adds a second choice with key 10 at index 3; adding does not reject duplicates.
    f.setting.addItem(10, "VCD again", 111, true);
    f.setting.selectKey(10);
    EXPECT_EQ(f.setting.findKey(10), 0);
    EXPECT_STREQ(f.setting.getItemNameOfKey(10), "VCD");
    EXPECT_STREQ(f.setting.getSelectedName(), "VCD");
    // Both choices with key 10 are switched off, yet the result is 4, the number of choices in the
    // list and not of those changed.
    EXPECT_EQ(f.setting.setKeyEnabled(10, false), 4);
    EXPECT_FALSE(f.setting.isItemEnabled(0));
    EXPECT_FALSE(f.setting.isItemEnabled(3));
    EXPECT_TRUE(f.setting.removeKey(10));
    ASSERT_EQ(f.setting.getItemCount(), 2);
    EXPECT_EQ(f.setting.getKeyAt(0), 20);
    EXPECT_EQ(f.setting.getKeyAt(1), 30);
    // Removing a key that is not there also answers true. The selected key 10 has lost its choices
    // by now, so its index is -1.
    EXPECT_TRUE(f.setting.removeKey(77));
    EXPECT_EQ(f.setting.getSelectedIndex(), -1);
}

TEST(SettingString, SelectByNameSelectsEveryEqualChoiceInOrder) {
    Fixture f;
    f.setting.addItem(40, "VCD", 0, true);
    // "VCD" stands at index 0 with key 10 and at index 3 with key 40. Both are selected in turn,
    // giving two events, and the last one stays. The result 4 is again the length of the list, the
    // same as when nothing matches.
    EXPECT_EQ(f.setting.selectByName("VCD"), 4);
    EXPECT_EQ(f.events, 2);
    EXPECT_EQ(f.setting.getSelectedKey(), 40);
    EXPECT_EQ(f.setting.selectByName("vcd"), 4);  // exact comparison
    EXPECT_EQ(f.setting.selectByName(nullptr), 4);
    EXPECT_EQ(f.events, 2);
    EXPECT_EQ(f.setting.getSelectedKey(), 40);
}

TEST(SettingString, RevertGoesBackAndForthAndFiresTheEvent) {
    Fixture f;
    f.setting.selectIndex(0);  // 20 -> 10
    f.setting.revertSelection();
    EXPECT_EQ(f.setting.getSelectedKey(), 20);
    f.setting.revertSelection();
    EXPECT_EQ(f.setting.getSelectedKey(), 10);
    // One event from the selection and one from each of the two reverts.
    EXPECT_EQ(f.events, 3);
    // After the commit the undo value is 10 too, so reverting stays on 10.
    f.setting.commitSelection();
    f.setting.revertSelection();
    EXPECT_EQ(f.setting.getSelectedKey(), 10);
}

TEST(SettingString, RevertToAKeyWithoutChoiceRestoresItSilently) {
    SettingString s("S", 99);  // default 99 has no choice
    int events = 0;
    s.setSelectEvent([&] { ++events; });
    s.addItem(1, "one", 0, true);
    s.selectKey(1);
    EXPECT_EQ(events, 1);
    // selectKey would refuse 99, but revert puts it back; with no choice to announce, the event
    // does not fire.
    s.revertSelection();
    EXPECT_EQ(s.getSelectedKey(), 99);
    EXPECT_EQ(events, 1);
}

TEST(SettingString, CopiesEnableEveryChoiceAndKeepTheSelection) {
    Fixture f;
    f.setting.selectKey(30);
    SettingString copy(&f.setting);
    EXPECT_STREQ(copy.getName(), "RecordFormat");
    EXPECT_EQ(copy.getDefaultKey(), 20);
    ASSERT_EQ(copy.getItemCount(), 3);
    // This choice is disabled in the source; copying enables it.
    EXPECT_TRUE(copy.isItemEnabled(2));
    EXPECT_EQ(copy.getItemData(2), 300);
    EXPECT_EQ(copy.getSelectedKey(), 30);

    SettingString other("Other", 5);
    other.addItem(5, "five", 0, true);
    other.selectKey(5);
    other.commitSelection();
    // Choices and selection come from the source, while name and default key stay. The copied
    // selection can be undone: 30 is current and the committed 5 is previous.
    EXPECT_TRUE(other.copyItemsFrom(&f.setting));
    EXPECT_STREQ(other.getName(), "Other");
    EXPECT_EQ(other.getDefaultKey(), 5);
    EXPECT_EQ(other.getItemCount(), 3);
    EXPECT_EQ(other.getSelectedKey(), 30);
    EXPECT_EQ(other.selection().getPreviousValue(), 5);

    SettingString empty("E", 1);
    // Copying from an empty setting answers false but still empties the target.
    EXPECT_FALSE(other.copyItemsFrom(&empty));
    EXPECT_EQ(other.getItemCount(), 0);
    // Copying from itself must not lose the list, and it enables the disabled third choice like
    // any other copy.
    EXPECT_TRUE(f.setting.copyItemsFrom(&f.setting));
    EXPECT_EQ(f.setting.getItemCount(), 3);
    EXPECT_TRUE(f.setting.isItemEnabled(2));
}

TEST(SettingString, ClearItemsKeepsTheSelectedKey) {
    Fixture f;
    f.setting.selectKey(30);
    f.setting.clearItems();
    EXPECT_EQ(f.setting.getItemCount(), 0);
    EXPECT_EQ(f.setting.getSelectedKey(), 30);
}

TEST(SettingString, SelectedKeyPersistsAndLoadsWithoutTheEvent) {
    {
        Fixture f;
        f.setting.selectKey(30);
        HKLM_RegDataRW key(kKey, 0);
        EXPECT_TRUE(f.setting.save(&key));
    }
    {
        HKLM_RegDataRW key(kKey, 1);
        int stored = 0;
        EXPECT_TRUE(key.readInt("RecordFormat", &stored));
        // The stored number is the key 30, not the index 2, so it does not depend on the order of
        // the choices.
        EXPECT_EQ(stored, 30);
    }
    // A new fixture starts on 20, so the 30 below must come from the registry.
    Fixture f;
    HKLM_RegDataRW key(kKey, 1);
    EXPECT_TRUE(f.setting.load(&key));
    EXPECT_EQ(f.setting.getSelectedKey(), 30);
    EXPECT_EQ(f.events, 0);
    f.setting.revertSelection();  // nothing to undo after a load
    EXPECT_EQ(f.setting.getSelectedKey(), 30);
}

TEST(SettingString, StoredKeyWithoutChoiceFallsBackToDefaultThenFirst) {
    {
        HKLM_RegDataRW key(kKey, 0);
        key.writeInt("RecordFormat", 77);
    }
    Fixture f;
    HKLM_RegDataRW key(kKey, 1);
    ASSERT_TRUE(f.setting.load(&key));
    // Load accepts a key without a choice; replacing it is left to ensureValidSelection.
    EXPECT_EQ(f.setting.getSelectedKey(), 77);
    EXPECT_EQ(f.setting.getSelectedIndex(), -1);
    EXPECT_STREQ(f.setting.getSelectedName(), "ErrorSettingString");
    f.setting.ensureValidSelection();
    EXPECT_EQ(f.setting.getSelectedKey(), 20);

    f.setting.removeKey(20);
    // Setting the value directly on the selection skips the check for a matching choice that
    // selectKey makes. With default 20 removed, the fallback is then the first choice, key 10.
    f.setting.selection().setValue(77);
    f.setting.ensureValidSelection();
    EXPECT_EQ(f.setting.getSelectedKey(), 10);

    SettingString stored(nullptr, 0);
    EXPECT_FALSE(stored.load(&key));  // a setting without a name is never persisted
}

TEST(SettingString, StoredUnsetMarkerSelectsTheDefaultKey) {
    {
        HKLM_RegDataRW key(kKey, 0);
        key.writeInt("RecordFormat", UNSET_INT_MARKER);
    }
    Fixture f;
    // Moves the selection off the default, so that 20 afterwards shows the marker at work.
    f.setting.selectKey(10);
    HKLM_RegDataRW key(kKey, 1);
    EXPECT_TRUE(f.setting.load(&key));
    EXPECT_EQ(f.setting.getSelectedKey(), 20);
}

TEST(SettingString, OwnerMethodAsSelectEvent) {
    struct Form {
        int changes = 0;
        void onFormatChanged() { ++changes; }
    } form;
    // Declared after form, so the setting is destroyed first and its event never outlives the
    // object it calls.
    SettingString s("S", 1);
    s.addItem(1, "a", 0, true);
    s.addItem(2, "b", 0, true);
    s.setSelectEvent(&form, &Form::onFormatChanged);
    ISettingData* data = &s;
    EXPECT_TRUE(data->selectKey(2));
    EXPECT_EQ(form.changes, 1);
}
