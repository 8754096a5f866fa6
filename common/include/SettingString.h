// Choice settings: an ordered list of named choices with a selected key persisted as one integer value.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "RegData.h"

// One choice: the key stored when it is selected, its display name, whether forms offer it, and owner data.
struct SetupItem {
    int key = 0;
    std::string name;
    bool enabled = true;
    int data = 0;
};

// Choice setting as handed across deliverables; slot order is shared by every deliverable.
class ISettingData {
  public:
    virtual const char* getItemName(int index) = 0;
    virtual const char* getItemNameOfKey(int key) = 0;
    virtual bool isItemEnabled(int index) = 0;
    virtual int selectByName(const char* name) = 0;
    virtual bool selectKey(int key) = 0;
    virtual bool selectIndex(int index) = 0;
    virtual int setKeyEnabled(int key, bool enabled) = 0;
    virtual int getSelectedKey() = 0;
    virtual const char* getSelectedName() = 0;
    virtual int getSelectedIndex() = 0;
    virtual void revertSelection() = 0;
    virtual void commitSelection() = 0;
    virtual int getItemCount() = 0;
    virtual int getDefaultKey() = 0;
    virtual int findKey(int key) = 0;
    virtual int getKeyAt(int index) = 0;
    virtual bool hasKey(int key) = 0;
    virtual bool removeKey(int key) = 0;
    virtual int getItemData(int index) = 0;
    virtual int getItemDataOfKey(int key) = 0;
    virtual const char* getName() = 0;
    virtual ~ISettingData() = default;
};

class SettingString : public ISettingData {
  public:
    // Called after every select (by key, index, name, undo or copy); never by load.
    using SelectEvent = std::function<void()>;

    static constexpr const char* ERROR_NAME = "Error";
    static constexpr const char* ERROR_SELECTED_NAME = "ErrorSettingString";

    // A null name is allowed for settings that are never persisted.
    SettingString(const char* name, int defaultKey);
    // Working copy of another setting: same name, default, choices (all enabled) and selected key.
    explicit SettingString(ISettingData* other);

    const char* getItemName(int index) override;
    const char* getItemNameOfKey(int key) override;
    bool isItemEnabled(int index) override;
    int selectByName(const char* name) override;
    bool selectKey(int key) override;
    bool selectIndex(int index) override;
    int setKeyEnabled(int key, bool enabled) override;
    int getSelectedKey() override;
    const char* getSelectedName() override;
    int getSelectedIndex() override;
    void revertSelection() override;
    void commitSelection() override;
    int getItemCount() override;
    int getDefaultKey() override;
    int findKey(int key) override;
    int getKeyAt(int index) override;
    bool hasKey(int key) override;
    bool removeKey(int key) override;
    int getItemData(int index) override;
    int getItemDataOfKey(int key) override;
    const char* getName() override;

    bool addItem(int key, const char* name, int data = 0, bool enabled = true);
    void clearItems();
    bool copyItemsFrom(ISettingData* other);
    void ensureValidSelection();
    bool load(I_HKLM_RegDataRW* key);
    bool save(I_HKLM_RegDataRW* key);

    void setSelectEvent(SelectEvent event) { selectEvent_ = std::move(event); }
    // Binds a method of the owner, as forms do.
    template <class Owner>
    void setSelectEvent(Owner* owner, void (Owner::*method)()) {
        selectEvent_ = [owner, method] { (owner->*method)(); };
    }
    IntRegData& selection() { return selection_; }

  private:
    void select(int key);
    void appendCopiesOf(ISettingData* other);

    SelectEvent selectEvent_;
    std::vector<SetupItem> choices_;
    IntRegData selection_;
};
