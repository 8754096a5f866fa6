// The still capture dialog.
#include "TstillCap_Form.h"

#include "UiKeys.h"
#include "UiStateImpl.h"
#include "gui/sysutils.h"

using namespace kivo::vcl;

namespace {
// Keeps a list of captured image files and shows three of them at a time as thumbnails, with an
// optional enlarged view. A capture is requested through the UI object, and its file name arrives
// later in onCommandCompleted, which adds an entry. Clicks and menus only change flags on the
// entries; files are removed in the destructor. The range from top to end counts entries not
// marked deleted, so it must be recomputed by a scroll method before showThumbnails whenever that
// number changes.
constexpr int CMD_STOP = 2, CMD_GET_STILL_IMAGE = 82;
constexpr int SLOTS = 3;
}  // namespace

TstillCap_Form::TstillCap_Form(TComponent* owner, UiStateImpl* ui_) : TForm(owner), ui(ui_) {
    buildForm();
    setWidth(STRIP_WIDTH);
    // Asks for a first still as soon as the dialog opens. It must come after buildForm, because
    // the result is written to the scroll bar and the images.
    FormCreate(this);
}

TstillCap_Form::~TstillCap_Form() {
    // After a stop command all files stay on disk, whatever their flags.
    if (keepFiles) return;
    // Stills that were never marked as saved lose their file here, including those deleted in the
    // dialog, which until now were only hidden.
    for (const auto& [id, still] : stills_)
        if (!(still.flags & MyImageFileData::SAVED) && FileExists(still.fileName)) DeleteFile(still.fileName);
}

void TstillCap_Form::buildForm() {
    setName("stillCap_Form");
    setCaption("Image Capture");
    setBorderStyle(bsDialog);
    // Lets the form see keys before the focused control does, so the key handler below works
    // wherever the focus is.
    setKeyPreview(true);
    setClientHeight(470);
    Font()->setName("MS Sans Serif");
    auto panel = [this](TWinControl* parent, const char* name, int left, int t, int w, int h) {
        auto* p = new TPanel(this);
        p->setName(name);
        p->setParent(parent);
        p->SetBounds(left, t, w, h);
        p->setCaption("");
        return p;
    };
    suiImagePanel1 = panel(this, "suiImagePanel1", 0, 0, 120, 340);
    PopupMenu = new TPopupMenu(this);
    PopupMenu->setName("PopupMenu");
    auto item = [this](const char* name, const char* caption, TNotifyEvent click) {
        auto* m = new TMenuItem(this);
        m->setName(name);
        m->setCaption(caption);
        m->OnClick = std::move(click);
        PopupMenu->Items()->Add(m);
        return m;
    };
    ZoomMenu = item("ZoomMenu", "Zoom", [this](TObject* s) { ZoomMenuClick(s); });
    SaveMenu = item("SaveMenu", "Save", [this](TObject* s) { SaveMenuClick(s); });
    DeleteMenu = item("DeleteMenu", "Delete", [this](TObject* s) { DeleteMenuClick(s); });
    auto popupOn = [this](TImage* image) {
        image->setPopupMenu(PopupMenu);
        // Remembers which picture the menu was opened on, since the menu handlers are not told.
        // The image's tag is the key of its still, used here to show whether that still is already
        // saved.
        image->OnContextPopup = [this, image](TObject*, TPoint, bool&) {
            contextImage = image;
            const auto it = stills_.find(image->Tag());
            SaveMenu->setChecked(it != stills_.end() && (it->second.flags & MyImageFileData::SAVED));
        };
    };
    for (int i = 0; i < SLOTS; ++i) {
        const std::string n = std::to_string(i + 1);
        // Slots are 112 apart: the second panel starts at 116 and ends at 206, and its label
        // follows at 208.
        panels[i] = panel(suiImagePanel1, ("Panel" + n).c_str(), 4, 4 + i * 112, 112, 90);
        images[i] = new TImage(this);
        images[i]->setName("Image" + n);
        images[i]->setParent(panels[i]);
        images[i]->SetBounds(4, 4, 104, 82);
        images[i]->setStretch(true);
        // A local copy of the pointer, so each handler keeps its own image and does not depend on
        // the loop counter.
        TImage* image = images[i];
        image->OnClick = [this, image](TObject*) { ImageClick(image); };
        image->OnDblClick = [this, image](TObject*) {
            contextImage = image;
            ZoomMenuClick(image);
        };
        image->OnMouseDown = [this](TObject*, TMouseButton, TShiftState shift, int, int) {
            // The click handler gets no shift state, so Ctrl is noted when the button goes down
            // and forgotten when it comes up. ImageClick reads it in between.
            addToSelection = (shift & ssCtrl) ? 1 : 0;
        };
        image->OnMouseUp = [this](TObject*, TMouseButton, TShiftState, int, int) { addToSelection = 0; };
        popupOn(image);
        labels[i] = new TLabel(this);
        labels[i]->setName("Label" + n);
        labels[i]->setParent(suiImagePanel1);
        labels[i]->setLeft(56);
        labels[i]->setTop(96 + i * 112);
        labels[i]->setCaption(n);
    }
    pictureScrollBar = new TScrollBar(this);
    pictureScrollBar->setName("pictureScrollBar");
    pictureScrollBar->setParent(this);
    pictureScrollBar->setKind(sbVertical);
    pictureScrollBar->SetBounds(122, 0, 17, 340);
    pictureScrollBar->setSmallChange(1);
    pictureScrollBar->setLargeChange(2);
    pictureScrollBar->OnChange = [this](TObject* s) { pictureScrollBarChange(s); };
    auto button = [this](const char* name, const char* caption, int t, TNotifyEvent click) {
        auto* b = new TButton(this);
        b->setName(name);
        b->setParent(this);
        b->SetBounds(20, t, 100, 25);
        b->setCaption(caption);
        b->OnClick = std::move(click);
        return b;
    };
    saveButton = button("saveButton", "Save", 346, [this](TObject* s) { saveButtonClick(s); });
    deleteButton = button("deleteButton", "Delete", 376, [this](TObject* s) { deleteButtonClick(s); });
    captureButton = button("captureButton", "Capture", 406, [this](TObject* s) { captureButtonClick(s); });
    closeButton = button("closeButton", "Close", 436, [this](TObject* s) { closeButtonClick(s); });
    Panel4 = panel(this, "Panel4", 145, 0, 480, 360);
    zoomImage = new TImage(this);
    zoomImage->setName("zoomImage");
    zoomImage->setParent(Panel4);
    zoomImage->setAlign(alClient);
    zoomImage->setStretch(true);
    popupOn(zoomImage);
    OnKeyDown = [this](TObject*, WORD& key, TShiftState shift) {
        if (ui) ui->onFormKeyDown(this, static_cast<unsigned char>(shift & 0xFF), key);
    };
}

void TstillCap_Form::FormCreate(TObject*) {
    if (ui) ui->handleKey(KEY_GET_STILL_IMAGE, 0);
}

void TstillCap_Form::captureButtonClick(TObject*) {
    if (ui) ui->handleKey(KEY_GET_STILL_IMAGE, 0);
}

// Deleted stills remain in the map until the form goes away, so the size of the map cannot be used
// as the number to show.
int TstillCap_Form::visibleCount() const {
    int n = 0;
    for (const auto& [id, still] : stills_)
        if (!(still.flags & MyImageFileData::DELETED)) ++n;
    return n;
}

// Moves the window to the newest stills: with five of them top is 2, end is 5 and the scroll bar
// runs from 0 to 2. The guard keeps the change handler from redrawing while the bar is only half
// updated.
void TstillCap_Form::scrollToEnd() {
    ++scrollGuard;
    const int count = visibleCount();
    top = count > SLOTS ? count - SLOTS : 0;
    end = count;
    pictureScrollBar->setMax(std::max(0, count - SLOTS));
    pictureScrollBar->setPosition(top);
    --scrollGuard;
}

void TstillCap_Form::scrollKeepPosition() {
    ++scrollGuard;
    const int count = visibleCount();
    if (count > SLOTS) {
        // Read before the new maximum is set, which could move the position.
        const int p = pictureScrollBar->Position();
        if (p + SLOTS < count) {
            top = p;
            end = p + SLOTS;
        } else {
            // The old position would run past the end, so the window moves back. With position 2
            // and four stills left, 2 + 3 is not below 4, and top becomes 1.
            end = count;
            top = count - SLOTS;
        }
    } else {
        top = 0;
        end = count;
    }
    pictureScrollBar->setMax(std::max(0, count - SLOTS));
    pictureScrollBar->setPosition(top);
    --scrollGuard;
}

void TstillCap_Form::pictureScrollBarChange(TObject*) {
    // The change came from this form's own scroll methods, whose callers redraw afterwards.
    if (scrollGuard) return;
    const int count = visibleCount();
    const int p = pictureScrollBar->Position();
    if (count > SLOTS) {
        top = p;
        end = std::min(p + SLOTS, count);
    } else {
        top = 0;
        end = count;
    }
    showThumbnails();
}

void TstillCap_Form::showThumbnail(int slot, int visibleIndex, MyImageFileData* still, int id) {
    TImage* image = images[slot];
    TLabel* label = labels[slot];
    // A still whose file has gone keeps its number but shows no picture, and its tag becomes 0 so
    // that clicks on it do nothing.
    const bool shown = still && FileExists(still->fileName);
    image->setVisible(shown);
    image->setTag(shown ? id : 0);
    panels[slot]->setColor(clBtnFace);
    label->Font()->setColor(clBlack);
    label->setCaption(IntToStr(still ? visibleIndex + 1 : slot + 1));
    if (!shown) return;
    image->Picture()->LoadFromFile(still->fileName);
    // Selection wins over saved for the panel colour. The blue label still shows that a selected
    // still is saved.
    if (still->flags & MyImageFileData::SELECTED)
        panels[slot]->setColor(clRed);
    else if (still->flags & MyImageFileData::SAVED)
        panels[slot]->setColor(clBlue);
    if (still->flags & MyImageFileData::SAVED) label->Font()->setColor(clBlue);
}

void TstillCap_Form::showThumbnails() {
    // All slots are emptied first, so those beyond the last still do not keep an old picture.
    for (int slot = 0; slot < SLOTS; ++slot) showThumbnail(slot, slot, nullptr, 0);
    if (visibleCount() == 0) {
        setZoom(false);
        return;
    }
    int i = 0;
    for (auto& [id, still] : stills_) {
        if (still.flags & MyImageFileData::DELETED) continue;
        // The index counts only stills that are not deleted. With top 2 and end 5, index 3 goes to
        // slot 1; the last test keeps the slot inside the arrays.
        if (i >= top && i < end && i - top < SLOTS) showThumbnail(i - top, i, &still, id);
        ++i;
    }
}

// The zoom panel always exists; only the form's width decides how much of it can be seen.
void TstillCap_Form::setZoom(bool on) {
    zoomOn = on ? 1 : 0;
    ZoomMenu->setChecked(on);
    setWidth(on ? ZOOM_WIDTH : STRIP_WIDTH);
}

void TstillCap_Form::ImageClick(TImage* image) {
    const auto it = stills_.find(image->Tag());
    // Tag 0 marks an empty slot, so no still may use 0 as its id.
    if (image->Tag() == 0 || it == stills_.end()) return;
    if (!addToSelection)
        for (auto& [id, still] : stills_) still.flags &= ~MyImageFileData::SELECTED;
    it->second.flags |= MyImageFileData::SELECTED;
    // The large picture is updated even while zoom is off, so it matches the last click when the
    // form is widened.
    zoomImage->Picture()->Assign(image->Picture());
    zoomImage->setTag(image->Tag());
    showThumbnails();
}

void TstillCap_Form::markSelected(int set, int clear) {
    // Bits are set first and cleared afterwards, so a bit given in both arguments ends up cleared.
    for (auto& [id, still] : stills_)
        if (still.flags & MyImageFileData::SELECTED) still.flags = (still.flags | set) & ~clear;
}

void TstillCap_Form::saveButtonClick(TObject*) {
    // Saving copies nothing: the flag merely makes the destructor leave the file where it is.
    markSelected(MyImageFileData::SAVED, MyImageFileData::SELECTED);
    showThumbnails();
}

void TstillCap_Form::deleteButtonClick(TObject*) {
    markSelected(MyImageFileData::DELETED, MyImageFileData::SELECTED);
    // The number of visible stills may have dropped, so the window has to be fitted to it before
    // drawing.
    scrollKeepPosition();
    showThumbnails();
}

void TstillCap_Form::closeButtonClick(TObject*) { Close(); }

void TstillCap_Form::ZoomMenuClick(TObject*) {
    if (zoomOn) {
        setZoom(false);
        return;
    }
    setZoom(true);
    // Without a remembered image the zoom view keeps the picture it had.
    if (contextImage) {
        zoomImage->Picture()->Assign(contextImage->Picture());
        zoomImage->setTag(contextImage->Tag());
    }
}

void TstillCap_Form::SaveMenuClick(TObject*) {
    // The still under the menu joins those already selected, so the save applies to all of them
    // and not just to this one.
    if (contextImage)
        if (auto it = stills_.find(contextImage->Tag()); it != stills_.end())
            it->second.flags |= MyImageFileData::SELECTED;
    saveButtonClick(this);
    contextImage = nullptr;
}

void TstillCap_Form::DeleteMenuClick(TObject*) {
    // Works like SaveMenuClick: any other selected stills are deleted along with this one.
    if (contextImage)
        if (auto it = stills_.find(contextImage->Tag()); it != stills_.end())
            it->second.flags |= MyImageFileData::SELECTED;
    deleteButtonClick(this);
    contextImage = nullptr;
}

void TstillCap_Form::onCommandCompleted(int command, intptr_t, int, intptr_t output) {
    if (command == CMD_STOP) {
        // Set before closing, so the destructor finds it and leaves the files alone.
        keepFiles = true;
        Close();
        return;
    }
    if (command != CMD_GET_STILL_IMAGE) return;
    const char* file = reinterpret_cast<const char*>(output);
    // For this command the output is a pointer to the file name; a null or empty one adds no
    // entry.
    if (!file || !*file) return;
    stills_[nextId] = MyImageFileData{0, file};
    // Scrolling to the end brings the new still into view, even if the user had scrolled back.
    scrollToEnd();
    showThumbnails();
    if (zoomOn) {
        zoomImage->Picture()->LoadFromFile(file);
        zoomImage->setTag(nextId);
    }
    // Raised last, because the zoom image above still needs the id of the new still.
    ++nextId;
}

// Translates the raw key into a UI key with its parameter and passes both on. It returns 1 in
// every case, even without a UI object.
int TstillCap_Form::handleKey(unsigned char shift, int key) {
    if (!ui) return 1;
    int uiKey = 0;
    intptr_t parameter = 0;
    ui->translateKey(shift, key, &uiKey, &parameter);
    ui->handleWindowKey(this, uiKey, parameter);
    return 1;
}

int TstillCap_Form::sendUiKey(int key, intptr_t parameter) {
    if (ui) ui->handleKey(key, parameter);
    return 1;
}
