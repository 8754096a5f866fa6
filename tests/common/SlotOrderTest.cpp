// The interfaces that cross deliverables keep their operations in their fixed slot order.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "RegData.h"
#include "SettingString.h"

namespace {

// The vtable slot of a virtual member function (the Itanium C++ ABI that g++ and clang use:
// a pointer to a virtual member holds 1 + the slot's byte offset).
template <class F>
long slotOf(F member) {
    // Such a pointer consists of two words, the function part and an adjustment of the object
    // pointer; the assertion stops the build where the layout has another size.
    static_assert(sizeof(F) == 2 * sizeof(ptrdiff_t));
    // The bytes are copied because a pointer to member cannot be cast to an integer. Only the
    // first word is used.
    ptrdiff_t words[2];
    std::memcpy(words, &member, sizeof words);
    // With eight-byte pointers, slot 2 is held as 17: minus 1 gives 16, and 16 / 8 is 2. The sum
    // makes sense only for virtual members, since for others the word is a plain function address.
    return static_cast<long>((words[0] - 1) / static_cast<ptrdiff_t>(sizeof(void*)));
}

}  // namespace

// Callers built separately call by slot number, so inserting or moving an operation would make
// them reach a different one. A new operation belongs at the end.
TEST(SlotOrder, ChoiceSettingInterface) {
    EXPECT_EQ(slotOf(&ISettingData::getItemName), 0);
    EXPECT_EQ(slotOf(&ISettingData::getItemNameOfKey), 1);
    EXPECT_EQ(slotOf(&ISettingData::isItemEnabled), 2);
    EXPECT_EQ(slotOf(&ISettingData::selectByName), 3);
    EXPECT_EQ(slotOf(&ISettingData::selectKey), 4);
    EXPECT_EQ(slotOf(&ISettingData::selectIndex), 5);
    EXPECT_EQ(slotOf(&ISettingData::setKeyEnabled), 6);
    EXPECT_EQ(slotOf(&ISettingData::getSelectedKey), 7);
    EXPECT_EQ(slotOf(&ISettingData::getSelectedName), 8);
    EXPECT_EQ(slotOf(&ISettingData::getSelectedIndex), 9);
    EXPECT_EQ(slotOf(&ISettingData::revertSelection), 10);
    EXPECT_EQ(slotOf(&ISettingData::commitSelection), 11);
    EXPECT_EQ(slotOf(&ISettingData::getItemCount), 12);
    EXPECT_EQ(slotOf(&ISettingData::getDefaultKey), 13);
    EXPECT_EQ(slotOf(&ISettingData::findKey), 14);
    EXPECT_EQ(slotOf(&ISettingData::getKeyAt), 15);
    EXPECT_EQ(slotOf(&ISettingData::hasKey), 16);
    EXPECT_EQ(slotOf(&ISettingData::removeKey), 17);
    EXPECT_EQ(slotOf(&ISettingData::getItemData), 18);
    EXPECT_EQ(slotOf(&ISettingData::getItemDataOfKey), 19);
    EXPECT_EQ(slotOf(&ISettingData::getName), 20);
}

TEST(SlotOrder, RegistryKeyInterface) {
    // Slot 0 for the first operation also means that no virtual destructor precedes it, which
    // would take two slots in this ABI.
    EXPECT_EQ(slotOf(&I_HKLM_RegDataRW::readInt), 0);
    EXPECT_EQ(slotOf(&I_HKLM_RegDataRW::writeInt), 1);
    EXPECT_EQ(slotOf(&I_HKLM_RegDataRW::readString), 2);
    EXPECT_EQ(slotOf(&I_HKLM_RegDataRW::writeString), 3);
    EXPECT_EQ(slotOf(&I_HKLM_RegDataRW::readBinary), 4);
    EXPECT_EQ(slotOf(&I_HKLM_RegDataRW::writeBinary), 5);
    EXPECT_EQ(slotOf(&I_HKLM_RegDataRW::isOpened), 6);
    EXPECT_EQ(slotOf(&I_HKLM_RegDataRW::deleteValue), 7);
    // Stands last, apart from the other binary operations; placing it beside them would shift
    // those that follow.
    EXPECT_EQ(slotOf(&I_HKLM_RegDataRW::readBinaryCount), 8);
}

TEST(SlotOrder, SettingInterfaces) {
    EXPECT_EQ(slotOf(&ISetting::getValue), 0);
    EXPECT_EQ(slotOf(&ISetting::setValue), 1);
    EXPECT_EQ(slotOf(&ISetting::getDefaultValue), 2);
    EXPECT_EQ(slotOf(&ISetting::revertValue), 3);
    EXPECT_EQ(slotOf(&ISetting::commitValue), 4);
    EXPECT_EQ(slotOf(&ISetting::getName), 5);
    EXPECT_EQ(slotOf(&ISetting::getPreviousValue), 6);
    EXPECT_EQ(slotOf(&ISetting::setDefaultValue), 7);
    EXPECT_EQ(slotOf(&ISetting::getUnsetMarker), 8);
    // The text interface has its own numbering: getName is slot 3 here but 5 above.
    EXPECT_EQ(slotOf(&IStringSetting::getValue), 0);
    EXPECT_EQ(slotOf(&IStringSetting::setValue), 1);
    EXPECT_EQ(slotOf(&IStringSetting::getDefaultValue), 2);
    EXPECT_EQ(slotOf(&IStringSetting::getName), 3);
    EXPECT_EQ(slotOf(&IStringSetting::getUnsetMarker), 4);
}
