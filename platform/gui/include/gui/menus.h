// Popup menus and their items; a popup runs modally until an item is chosen or it is dismissed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gui/classes.h"
#include "gui/controls.h"

namespace kivo::vcl {

class TMenuItem : public TComponent {
  public:
    explicit TMenuItem(TComponent* AOwner);
    ~TMenuItem() override;
    // "-" is a separator; "&" marks the access key.
    std::string Caption() const { return caption_; }
    void setCaption(const std::string& c) { caption_ = c; }
    bool Checked() const { return checked_; }
    void setChecked(bool c);
    bool Enabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }
    bool Visible() const { return visible_; }
    void setVisible(bool v) { visible_ = v; }
    bool RadioItem() const { return radioItem_; }
    void setRadioItem(bool r) { radioItem_ = r; }
    int GroupIndex() const { return groupIndex_; }
    void setGroupIndex(int g) { groupIndex_ = g; }
    int Command() const { return command_; }
    void setCommand(int c) { command_ = c; }
    bool IsLine() const { return caption_ == "-"; }
    int Count() const { return static_cast<int>(items_.size()); }
    TMenuItem* Items(int i) const;
    TMenuItem* operator[](int i) const { return Items(i); }
    TMenuItem* Parent() const { return parent_; }
    int MenuIndex() const;
    void Add(TMenuItem* item);
    void Insert(int index, TMenuItem* item);
    void Delete(int index);
    void Remove(TMenuItem* item);
    void Clear();
    TMenuItem* Find(const std::string& caption) const;
    // Runs OnClick (radio items check themselves first).
    void Click();
    // Re-chooses the access keys of the sub-items so that no two share one.
    void RethinkHotkeys();

    TNotifyEvent OnClick;

  private:
    std::string caption_;
    bool checked_ = false, enabled_ = true, visible_ = true, radioItem_ = false;
    int groupIndex_ = 0;
    int command_ = 0;
    TMenuItem* parent_ = nullptr;
    std::vector<TMenuItem*> items_;
};

class TPopupMenu : public TComponent {
  public:
    explicit TPopupMenu(TComponent* AOwner);
    ~TPopupMenu() override;
    TMenuItem* Items() { return items_.get(); }
    bool AutoHotkeys() const { return autoHotkeys_; }
    void setAutoHotkeys(bool a) { autoHotkeys_ = a; }
    TComponent* PopupComponent() const { return popupComponent_; }
    void setPopupComponent(TComponent* c) { popupComponent_ = c; }
    // At screen coordinates; returns when an item was chosen (and its OnClick ran) or the menu
    // was dismissed.
    virtual void Popup(int X, int Y);
    TPoint PopupPoint() const { return popupPoint_; }

    TNotifyEvent OnPopup;

  private:
    std::unique_ptr<TMenuItem> items_;
    bool autoHotkeys_ = true;
    TComponent* popupComponent_ = nullptr;
    TPoint popupPoint_;
};

class TMainMenu : public TPopupMenu {
  public:
    explicit TMainMenu(TComponent* AOwner) : TPopupMenu(AOwner) {}
};

std::string StripHotkey(const std::string& caption);

}  // namespace kivo::vcl
