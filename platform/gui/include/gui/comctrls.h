// Common controls: track bars, progress bars, up-down buttons, status bars, page controls and
// list views.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gui/controls.h"
#include "gui/stdctrls.h"

namespace kivo::vcl {

enum TTrackBarOrientation { trHorizontal, trVertical };

// Range and position live in the fields and not in the peer, so the getters answer from the
// control alone.
class TTrackBar : public TWinControl {
  public:
    explicit TTrackBar(TComponent* AOwner);
    int Min() const { return min_; }
    void setMin(int m);
    int Max() const { return max_; }
    void setMax(int m);
    int Position() const { return position_; }
    // A different position fires OnChange (also when set in code); it is kept within Min..Max.
    void setPosition(int p);
    int Frequency() const { return frequency_; }
    // Only stored: unlike a new position, it fires no event.
    void setFrequency(int f) { frequency_ = f; }
    int LineSize() const { return lineSize_; }
    void setLineSize(int l) { lineSize_ = l; }
    int PageSize() const { return pageSize_; }
    void setPageSize(int p) { pageSize_ = p; }
    TTrackBarOrientation Orientation() const { return orientation_; }
    void setOrientation(TTrackBarOrientation o);
    TNotifyEvent OnChange;

  protected:
    bool DefaultWindowProc(TMessage& Message) override;
    kivo::gui::detail::Peer* CreatePeer() override;
    void UpdatePeer() override;
    int positionAt(int x, int y) const;
    // The position starts at the lower bound, so the defaults already satisfy the Min..Max rule
    // before any setter runs.
    int min_ = 0, max_ = 10, position_ = 0, frequency_ = 1, lineSize_ = 1, pageSize_ = 2;
    TTrackBarOrientation orientation_ = trHorizontal;
    bool dragging_ = false;
};

// StepIt and StepBy both go through setPosition, so the position has a single way in and any rule
// about the range belongs there.
class TProgressBar : public TWinControl {
  public:
    explicit TProgressBar(TComponent* AOwner);
    int Min() const { return min_; }
    void setMin(int m);
    int Max() const { return max_; }
    void setMax(int m);
    int Position() const { return position_; }
    void setPosition(int p);
    bool Smooth() const { return smooth_; }
    void setSmooth(bool s) { smooth_ = s; }
    int Step() const { return step_; }
    void setStep(int s) { step_ = s; }
    // Asks for the sum of the current position and the step: with the defaults the first call
    // requests 0 + 10 = 10. A negative step_ counts down.
    void StepIt() { setPosition(position_ + step_); }
    // Uses d for this move alone and leaves step_ as it was; a negative d moves back.
    void StepBy(int d) { setPosition(position_ + d); }

  protected:
    kivo::gui::detail::Peer* CreatePeer() override;
    void UpdatePeer() override;
    int min_ = 0, max_ = 100, position_ = 0, step_ = 10;
    bool smooth_ = false;
};

enum TUDBtnType { btNext, btPrev };
enum TUpDownDirection { updNone, updUp, updDown };
enum TUDOrientation { udVertical, udHorizontal };
using TUDClickEvent = std::function<void(TObject* Sender, TUDBtnType Button)>;
using TUDChangingEvent = std::function<void(TObject* Sender, bool& AllowChange)>;
using TUDChangingEventEx =
    std::function<void(TObject* Sender, bool& AllowChange, short NewValue, TUpDownDirection Direction)>;

// Keeps a number that the two buttons change. The handlers are given a say before a change through
// a bool passed by reference, while OnClick gets only the button.
class TUpDown : public TWinControl {
  public:
    explicit TUpDown(TComponent* AOwner);
    int Min() const { return min_; }
    // Stores the bound alone and leaves position_ untouched, as setMax does, so set the range
    // first and the position after it.
    void setMin(int m) { min_ = m; }
    int Max() const { return max_; }
    void setMax(int m) { max_ = m; }
    int Position() const { return position_; }
    void setPosition(int p);
    int Increment() const { return increment_; }
    void setIncrement(int i) { increment_ = i; }
    bool Wrap() const { return wrap_; }
    void setWrap(bool w) { wrap_ = w; }
    TWinControl* Associate() const { return associate_; }
    void setAssociate(TWinControl* c);
    TUDOrientation Orientation() const { return orientation_; }
    void setOrientation(TUDOrientation o) { orientation_ = o; }
    // A press of the upper (btNext) or lower (btPrev) button.
    void Press(TUDBtnType b);

    TUDClickEvent OnClick;
    // AllowChange is a reference: a handler refuses the change by setting it to false, so the code
    // that fires the event must read the variable back afterwards.
    TUDChangingEvent OnChanging;
    // NewValue is a short while position_ is an int, so a handler can be told only values from
    // -32768 to 32767.
    TUDChangingEventEx OnChangingEx;

  protected:
    bool DefaultWindowProc(TMessage& Message) override;
    kivo::gui::detail::Peer* CreatePeer() override;
    int min_ = 0, max_ = 100, position_ = 0, increment_ = 1;
    bool wrap_ = false;
    // A borrowed pointer: destroying the up-down does not delete the control it is tied to, and
    // null means that there is none.
    TWinControl* associate_ = nullptr;
    TUDOrientation orientation_ = udVertical;
};

enum TStatusPanelStyle { psText, psOwnerDraw };
// Declared ahead because panels and bar refer to each other: a panel needs only a pointer, while
// the bar holds the whole collection by value.
class TStatusBar;
// One section of a status bar. Its setters are defined out of line, where the full TStatusBar is
// known and can be reached through bar_.
class TStatusPanel : public TPersistent {
  public:
    std::string Text() const { return text_; }
    void setText(const std::string& t);
    int Width() const { return width_; }
    void setWidth(int w);
    TStatusPanelStyle Style() const { return style_; }
    void setStyle(TStatusPanelStyle s);
    TAlignment Alignment() const { return alignment_; }
    void setAlignment(TAlignment a);
    int Index() const { return index_; }

  private:
    // The collection needs this access to fill in index_ and bar_, which have no public setters.
    friend class TStatusPanels;
    std::string text_;
    int width_ = 50;
    TStatusPanelStyle style_ = psText;
    TAlignment alignment_ = taLeftJustify;
    int index_ = 0;
    // Null until it is filled in, so a panel constructed on its own belongs to no bar and has
    // index 0.
    TStatusBar* bar_ = nullptr;
};
// Owns the panels and holds a back pointer to the bar. It is itself a member of the bar, so it
// cannot outlive it.
class TStatusPanels : public TPersistent {
  public:
    // Runs while the bar that contains this member is still being constructed, so the pointer may
    // be stored here but not yet used.
    explicit TStatusPanels(TStatusBar* bar) : bar_(bar) {}
    TStatusPanel* Add();
    int Count() const { return static_cast<int>(panels_.size()); }
    TStatusPanel* Items(int i) const;
    TStatusPanel* operator[](int i) const { return Items(i); }
    void Clear();

  private:
    TStatusBar* bar_;
    // Each panel has its own heap allocation, so a TStatusPanel pointer stays valid when the
    // vector grows. Removing the entry destroys the panel and ends that.
    std::vector<std::unique_ptr<TStatusPanel>> panels_;
};
using TDrawPanelEvent = std::function<void(TStatusBar* StatusBar, TStatusPanel* Panel, const TRect& Rect)>;

class TStatusBar : public TWinControl {
  public:
    explicit TStatusBar(TComponent* AOwner);
    // The address of a member: it is never null, lasts as long as the bar, and must not be deleted
    // by the caller.
    TStatusPanels* Panels() { return &panels_; }
    bool SimplePanel() const { return simplePanel_; }
    void setSimplePanel(bool s);
    std::string SimpleText() const { return simpleText_; }
    void setSimpleText(const std::string& t);
    // Valid inside OnDrawPanel.
    TCanvas* Canvas() { return &canvas_; }
    TRect PanelRect(int i) const;
    // Public because the panel classes are not friends of the bar: through bar_ they can call only
    // its public members.
    void panelsChanged();
    TDrawPanelEvent OnDrawPanel;

  protected:
    kivo::gui::detail::Peer* CreatePeer() override;
    TStatusPanels panels_;
    bool simplePanel_ = false;
    std::string simpleText_;
    TCanvas canvas_;
    // Opens the protected state, such as canvas_ and simplePanel_, to that class. The name is
    // looked up in this namespace, so a StatusPeer declared in another one would gain nothing.
    friend class StatusPeer;
};

// Declared ahead because the sheet and the page control point at each other.
class TPageControl;
// A page that knows its control through pageControl_, while the control lists it in pages_. The
// two links describe one relation and must change together.
class TTabSheet : public TWinControl {
  public:
    explicit TTabSheet(TComponent* AOwner);
    ~TTabSheet() override;
    TPageControl* PageControl() const { return pageControl_; }
    void setPageControl(TPageControl* p);
    bool TabVisible() const { return tabVisible_; }
    void setTabVisible(bool v);
    int PageIndex() const;

  protected:
    void SetText(const std::string& s) override;
    TPageControl* pageControl_ = nullptr;
    bool tabVisible_ = true;
};

using TTabChangingEvent = std::function<void(TObject* Sender, bool& AllowChange)>;

// Keeps the sheets in order and one of them as the active page. A change made in code and one made
// by the user take separate paths, and only the user's path runs the events.
class TPageControl : public TWinControl {
  public:
    explicit TPageControl(TComponent* AOwner);
    int PageCount() const { return static_cast<int>(pages_.size()); }
    // An index out of range throws std::out_of_range. A negative one is caught too, since the cast
    // turns -1 into the largest size_t.
    TTabSheet* Pages(int i) const { return pages_.at(static_cast<size_t>(i)); }
    // Null while no page is active, so check it before use.
    TTabSheet* ActivePage() const { return active_; }
    // In code: no OnChanging/OnChange.
    void setActivePage(TTabSheet* p);
    int ActivePageIndex() const;
    void setActivePageIndex(int i);
    // The user clicks a tab: OnChanging (may refuse), then OnChange.
    void userSelectTab(int i);
    static constexpr int kTabHeight = 20;

    TNotifyEvent OnChange;
    TTabChangingEvent OnChanging;

    // Public, like removePage and pagesChanged, because TTabSheet is no friend and reaches its
    // control only through an ordinary pointer.
    void insertPage(TTabSheet* p);
    void removePage(TTabSheet* p);
    void pagesChanged();

  protected:
    bool DefaultWindowProc(TMessage& Message) override;
    kivo::gui::detail::Peer* CreatePeer() override;
    void UpdatePeer() override;
    // Bare pointers: dropping an entry deletes no sheet, and a sheet destroyed while still listed
    // would leave a dangling entry.
    std::vector<TTabSheet*> pages_;
    // Refers to one of the sheets in pages_ without owning it, so taking that sheet out of the
    // list also calls for a new value here.
    TTabSheet* active_ = nullptr;
};

enum TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };
enum TItemChange { ctText, ctImage, ctState };
enum TDisplayCode { drBounds, drIcon, drLabel, drSelectBounds };
class TListView;
// One row of a list view. It keeps its own texts, check mark and data, but asks the owner for
// whatever depends on its place or on the selection.
class TListItem : public TPersistent {
  public:
    explicit TListItem(TListView* owner);
    std::string Caption() const { return caption_; }
    void setCaption(const std::string& c);
    // The caption is held apart and not counted here: an item with a caption and two further texts
    // has a Count() of 2. The list belongs to the item and dies with it.
    TStrings* SubItems() { return &subItems_; }
    bool Checked() const { return checked_; }
    // A change fires the list view's OnChange (ctState).
    void setChecked(bool c);
    void* Data() const { return data_; }
    // The item never frees this pointer and cannot know its type, so the caller must release the
    // data before or after the item is deleted.
    void setData(void* d) { data_ = d; }
    bool Selected() const;
    void setSelected(bool s);
    int ImageIndex() const { return imageIndex_; }
    void setImageIndex(int i) { imageIndex_ = i; }
    // No index is stored in the item, so the value depends on the owner's list and shifts when
    // rows before it are inserted or deleted: do not keep it.
    int Index() const;
    int Top() const { return DisplayRect(drBounds).top; }
    TRect DisplayRect(TDisplayCode code) const;
    TListView* ListView() const { return owner_; }

  private:
    TListView* owner_;
    std::string caption_;
    TStringList subItems_;
    bool checked_ = false;
    void* data_ = nullptr;
    // Minus one lies outside the range of zero-based image indexes and so marks an item without an
    // image.
    int imageIndex_ = -1;
};
// Owns the rows of one list view and holds a back pointer to it, so that changes can be reported
// there.
class TListItems : public TPersistent {
  public:
    explicit TListItems(TListView* owner) : owner_(owner) {}
    // A new item fires OnChange, as the system's list view reports the insertion.
    TListItem* Add();
    TListItem* Insert(int index);
    int Count() const { return static_cast<int>(items_.size()); }
    TListItem* Item(int i) const;
    TListItem* operator[](int i) const { return Item(i); }
    void Delete(int i);
    void Clear();
    // Between them the list is not drawn again for each change.
    void BeginUpdate() { ++updating_; }
    // Each call pairs with one BeginUpdate. Since updating_ is a count, Updating() stays true
    // until the outermost pair is closed.
    void EndUpdate();
    bool Updating() const { return updating_ > 0; }
    int IndexOf(const TListItem* it) const;

  private:
    TListView* owner_;
    // Rows are allocated one by one, so inserting others does not move them in memory. Delete and
    // Clear destroy them, so a kept TListItem pointer, the view's selected_ included, must not be
    // used after its row is gone.
    std::vector<std::unique_ptr<TListItem>> items_;
    int updating_ = 0;
};
// Holds only a caption and a width, with no link to the list view, so its setters store the value
// and cannot ask for a redraw.
class TListColumn : public TPersistent {
  public:
    std::string Caption() const { return caption_; }
    void setCaption(const std::string& c) { caption_ = c; }
    int Width() const { return width_; }
    void setWidth(int w) { width_ = w; }

  private:
    std::string caption_;
    int width_ = 50;
};
class TListColumns : public TPersistent {
  public:
    explicit TListColumns(TListView* owner) : owner_(owner) {}
    TListColumn* Add();
    int Count() const { return static_cast<int>(cols_.size()); }
    // An index out of range, negative ones included, throws std::out_of_range.
    TListColumn* Items(int i) const { return cols_.at(static_cast<size_t>(i)).get(); }
    TListColumn* operator[](int i) const { return Items(i); }
    // Destroys the columns, so pointers obtained from Add or Items become invalid.
    void Clear() { cols_.clear(); }

  private:
    TListView* owner_;
    std::vector<std::unique_ptr<TListColumn>> cols_;
};
// Bits to be combined, which is why the state type is a plain int: a selected row that also has
// the focus gives 1 + 16 = 17, which is no enumerator. Test with & and not with ==.
enum TCustomDrawStateBits { cdsSelected = 1, cdsFocused = 16 };
using TCustomDrawState = int;
using TLVChangeEvent = std::function<void(TObject* Sender, TListItem* Item, TItemChange Change)>;
using TLVSelectItemEvent = std::function<void(TObject* Sender, TListItem* Item, bool Selected)>;
using TLVCustomDrawItemEvent =
    std::function<void(TCustomControl* Sender, TListItem* Item, TCustomDrawState State, bool& DefaultDraw)>;

// Joins columns, rows, selection and scroll position. The rows live in items_, while selected_ and
// topIndex_ only refer to them, so a change to the rows has to be carried over to both.
class TListView : public TCustomControl {
  public:
    explicit TListView(TComponent* AOwner);
    ~TListView() override;
    TViewStyle ViewStyle() const { return viewStyle_; }
    void setViewStyle(TViewStyle v) { viewStyle_ = v; }
    TListColumns* Columns() { return &columns_; }
    TListItems* Items() { return &items_; }
    bool Checkboxes() const { return checkboxes_; }
    void setCheckboxes(bool c) { checkboxes_ = c; }
    bool GridLines() const { return gridLines_; }
    void setGridLines(bool g) { gridLines_ = g; }
    bool RowSelect() const { return rowSelect_; }
    void setRowSelect(bool r) { rowSelect_ = r; }
    bool ReadOnly() const { return readOnly_; }
    void setReadOnly(bool r) { readOnly_ = r; }
    bool HideSelection() const { return hideSelection_; }
    void setHideSelection(bool h) { hideSelection_ = h; }
    TListItem* Selected() const { return selected_; }
    void setSelected(TListItem* it);
    int ItemIndex() const;
    void setItemIndex(int i);
    TListItem* TopItem() const;
    // Zero is also the starting value of an empty list, so it does not prove that a first row
    // exists.
    int TopIndex() const { return topIndex_; }
    // Scrolls by pixels (whole rows vertically).
    void Scroll(int dx, int dy);
    TListItem* GetItemAt(int x, int y) const;
    static constexpr int kHeaderHeight = 20;
    static constexpr int kRowHeight = 17;
    // Custom drawing of each row as a paint would do it; Canvas holds the row's font after.
    struct RowLook {
        TColor color;
        TFontStyles style;
        bool defaultDraw;
    };
    // Returns the looks by value, so the result stays valid after later changes to the rows.
    // Handlers may run during the call, so it is not a mere query.
    std::vector<RowLook> PaintRows();

    TLVChangeEvent OnChange;
    TLVSelectItemEvent OnSelectItem;
    TLVCustomDrawItemEvent OnCustomDrawItem;

    void itemsChanged();
    void fireChange(TListItem* it, TItemChange c);

  protected:
    bool DefaultWindowProc(TMessage& Message) override;
    kivo::gui::detail::Peer* CreatePeer() override;
    void UpdatePeer() override;
    // The item classes need the protected state, such as selected_, which an item does not store
    // itself.
    friend class TListItem;
    friend class TListItems;
    TViewStyle viewStyle_ = vsIcon;
    TListColumns columns_;
    TListItems items_;
    bool checkboxes_ = false, gridLines_ = false, rowSelect_ = false, readOnly_ = false,
         hideSelection_ = true;
    // Borrowed from items_, and null when nothing is selected.
    TListItem* selected_ = nullptr;
    int topIndex_ = 0;
};

enum TDateTimeKind { dtkDate, dtkTime };
enum TDTDateFormat { dfShort, dfLong };

// A date (with a drop-down calendar) or a time (with up-down arrows). OnChange fires for the
// user's changes only (the arrow keys, a day picked in the calendar), never for one made in code.
class TDateTimePicker : public TWinControl {
  public:
    explicit TDateTimePicker(TComponent* AOwner);
    TDateTimeKind Kind() const { return kind_; }
    void setKind(TDateTimeKind k);
    TDateTime DateTime() const { return value_; }
    void setDateTime(TDateTime v);
    // Worked out from value_ and not stored on its own, as Time is.
    TDateTime Date() const;
    void setDate(TDateTime d);
    TDateTime Time() const;
    void setTime(TDateTime t);
    TDTDateFormat DateFormat() const { return dateFormat_; }
    void setDateFormat(TDTDateFormat f) { dateFormat_ = f; }
    // The user picks a day in the calendar.
    void userPickDate(TDateTime d);
    TNotifyEvent OnChange;

  protected:
    bool DefaultWindowProc(TMessage& Message) override;
    kivo::gui::detail::Peer* CreatePeer() override;
    void UpdatePeer() override;
    // A separate way in for the user's changes, because setDateTime must stay silent while these
    // fire OnChange.
    void userSet(TDateTime v);
    TDateTimeKind kind_ = dtkDate;
    TDTDateFormat dateFormat_ = dfShort;
    // A single value for both kinds, so kind_ decides which part is shown and not which part is
    // kept.
    TDateTime value_;
};

// The system's short animations (searching, copying…), drawn here; frames advance on a timer
// while Active, Repetitions times (0: until stopped).
enum TCommonAVI {
    aviNone,
    aviFindFolder,
    aviFindFile,
    aviFindComputer,
    aviCopyFiles,
    aviCopyFile,
    aviRecycleFile,
    aviEmptyRecycle,
    aviDeleteFile
};
// A declaration is enough for the pointer member; code that creates or uses the timer needs the
// full type.
class TTimer;
class TAnimate : public TGraphicControl {
  public:
    explicit TAnimate(TComponent* AOwner);
    TCommonAVI CommonAVI() const { return avi_; }
    void setCommonAVI(TCommonAVI a);
    bool Active() const { return active_; }
    void setActive(bool a);
    // Each animation has 8 frames and aviNone has none, so code that divides by the count or wraps
    // a frame number must rule out aviNone first.
    int FrameCount() const { return avi_ == aviNone ? 0 : 8; }
    int Frame() const { return frame_; }
    int Repetitions() const { return repetitions_; }
    // A negative count becomes 0, which means until stopped: setRepetitions(-3) therefore plays
    // without end and not zero times.
    void setRepetitions(int r) { repetitions_ = r < 0 ? 0 : r; }
    // Plays frames from..to count times (0: until stopped).
    void Play(int from, int to, int count);
    void Stop();
    void Seek(int frame);
    TNotifyEvent OnStart, OnStop;

  protected:
    void Paint() override;

  private:
    // Advances the animation by timer, so it runs from the message loop: a handler that blocks the
    // loop also freezes the picture.
    void tick();
    TCommonAVI avi_ = aviNone;
    // The only field here without an initial value, so the constructor has to set it before
    // anything reads it.
    TTimer* timer_;
    bool active_ = false;
    // count_ is kept apart from repetitions_, so one Play call can have its own count without
    // altering the Repetitions property.
    int frame_ = 0, from_ = 0, to_ = 0, count_ = 0, played_ = 0, repetitions_ = 0;
};

}  // namespace kivo::vcl
