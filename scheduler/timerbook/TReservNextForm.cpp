// The reservation dialog's second page.
#include "TReservNextForm.h"

#include "EncoderChipStatus.h"
#include "HwID.h"
#include "IKivoProp.h"
#include "TReservationForm.h"
#include "TimerbookSkin.h"
#include "TimerbookStrings.h"
#include "TunerCom.h"
#include "win/files.h"

namespace {

// The format buttons, top to bottom, with the sample-rate box's state of each format.
struct FormatRow {
    int format;
    // When false, the box still shows the format's sample rate, but the user can't change it.
    bool sampleRateEnabled;
};
constexpr FormatRow kFormats[] = {{OUTPUT_TYPE_DVD, false},  {OUTPUT_TYPE_MPEG2, true},
                                  {OUTPUT_TYPE_SVCD, false}, {OUTPUT_TYPE_VCD, false},
                                  {OUTPUT_TYPE_MPEG1, true}, {OUTPUT_TYPE_MPEG4_ASF, true}};
constexpr const char* kDefaultRecordFolder = "c:\\KivoRecord";

// Null means the format has no button on this page; selectOutputType then keeps the previous
// format.
const FormatRow* rowOf(int format) {
    for (const FormatRow& row : kFormats)
        if (row.format == format) return &row;
    return nullptr;
}

// Decides whether FormCreate shows the MPEG4 button.
bool hasMpeg4Encoder(int hardwareId) {
    return hardwareId == HW_RDX263 || hardwareId == HW_KELXXX || hardwareId == HW_NV_VGA ||
           hardwareId == HW_KEL98X;
}

// Adds the names in list order, because keyOfBox later uses the box's index directly as an index
// into the same list. Without a list the box is left empty with nothing chosen.
void fillBox(TComboBox* box, ISettingData* list, int key) {
    box->Items()->Clear();
    if (list == nullptr) {
        box->setItemIndex(-1);
        return;
    }
    for (int i = 0; i < list->getItemCount(); ++i) box->Items()->Add(list->getItemName(i));
    box->setItemIndex(list->findKey(key));
}

// The key at the box's index, false when nothing is chosen.
bool keyOfBox(TComboBox* box, ISettingData* list, int* key) {
    // The upper bound matters when the list asked for now is shorter than the one that filled the
    // box.
    if (list == nullptr || box->ItemIndex() < 0 || box->ItemIndex() >= list->getItemCount()) return false;
    *key = list->getKeyAt(box->ItemIndex());
    return true;
}

// An empty string stands for no selection, so the summary can always be built.
std::string selectedText(TComboBox* box) {
    const int i = box->ItemIndex();
    return i >= 0 && i < box->Items()->Count() ? box->Items()->Strings(i) : std::string();
}

// Stops at one character, so a lone "\" survives; "c:\KivoRecord\" becomes "c:\KivoRecord".
std::string withoutTrailingSeparator(std::string path) {
    while (path.size() > 1 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    return path;
}

IKivoProp* kivoProp() {
    return tunerCom_getKivoProp();
}

// Falls back to 0 when the property object or the chip status is not available, so resolution
// lists can still be asked for.
int videoStandard() {
    IKivoProp* kivo = kivoProp();
    EncoderChipStatus* status = kivo != nullptr ? kivo->getEncoderChipStatus() : nullptr;
    return status != nullptr ? status->palFlag : 0;
}

}  // namespace

// The reservation must not be null, as it is copied at once. The page edits workingCopy, and item
// receives it only through OK or Previous Page.
TReservNextForm::TReservNextForm(TComponent* owner, ReservationUiItem* reservation, ReservationData* data,
                                 TReservationForm* first)
    : TForm(owner), firstPage(first), reservationData(data), item(reservation), workingCopy(*reservation) {
    buildLayout();
    // FormCreate works on the controls, so the layout is built first; the handler must be in place
    // before AfterConstruction, where a VCL form fires OnCreate.
    OnCreate = [this](TObject* sender) { FormCreate(sender); };
    AfterConstruction();
}

TReservNextForm::~TReservNextForm() = default;

// All format buttons are made at the same spot; FormCreate spreads them out once it knows whether
// MPEG4 is offered.
TMMBitmapRadioButton* TReservNextForm::formatButton(const char* name, const char* caption,
                                                    void (TReservNextForm::*handler)(TObject*)) {
    auto* button = new TMMBitmapRadioButton(this);
    button->setName(name);
    button->setParent(this);
    button->SetBounds(40, 180, 100, 18);
    button->setBitmapList(ReservNextBmpList);
    // The image is set only if the list really holds it, so a missing skin leaves a plain button.
    // Radio buttons use image 0, check boxes image 1.
    if (ReservNextBmpList->Count() > 0) {
        button->setBitmapIndex(0);
        button->setNumGlyphs(2);
    }
    button->setCaption(caption);
    button->setTransparentColor(clYellow);
    // The member pointer is captured by value, and the button is owned by this form, so the
    // handler is not called on a form that is gone.
    button->OnClick = [this, handler](TObject* s) { (this->*handler)(s); };
    return button;
}

TMMBitmapCheckBox* TReservNextForm::checkBox(const char* name, const char* caption, int top,
                                             void (TReservNextForm::*handler)(TObject*)) {
    auto* box = new TMMBitmapCheckBox(this);
    box->setName(name);
    box->setParent(this);
    box->SetBounds(40, top, 240, 18);
    box->setBitmapList(ReservNextBmpList);
    // Image 1 needs at least two entries in the list.
    if (ReservNextBmpList->Count() > 1) {
        box->setBitmapIndex(1);
        box->setNumGlyphs(2);
    }
    box->setCaption(caption);
    box->setTransparentColor(clYellow);
    box->OnClick = [this, handler](TObject* s) { (this->*handler)(s); };
    return box;
}

// Makes a drop-down with its label 16 pixels above it. The box is filled later, by
// selectOutputType or refreshEncoderLists.
TComboBox* TReservNextForm::valueBox(const char* name, const char* caption, int top,
                                     void (TReservNextForm::*handler)(TObject*)) {
    makeSkinLabel(this, (std::string(name) + "Label").c_str(), caption, 170, top - 16);
    auto* box = makeChoiceBox(this, name, 170, top, 220);
    box->OnChange = [this, handler](TObject* s) { (this->*handler)(s); };
    return box;
}

// Creates the controls only; no value of the reservation is read here. FormCreate fills them in
// afterwards.
void TReservNextForm::buildLayout() {
    setName("ReservNextForm");
    setCaption("Reservation Record Settings");
    setBorderStyle(bsNone);
    setPosition(poOwnerFormCenter);
    setClientWidth(435);
    setClientHeight(463);
    kivoShape = makeSkinImage(this, "ReservNextForm");
    // Must be loaded before the buttons and check boxes, which look at its count while they are
    // made.
    ReservNextBmpList = loadSkinBitmapList(this, "ReservNextBmpList");

    captionLabel = makeSkinLabel(this, "captionLabel", "Reservation Record Settings", 20, 10);
    captionLabel->Font()->setColor(clWhite);
    captionLabel->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        captionLabelMouseDown(s, b, sh, x, y);
    };
    makeSkinLabel(this, "recordSetupLabel", "Record Setup", 24, 44);
    enableReservationCheck = checkBox("enableReservationCheck", "Enable Reservation Record Item", 64,
                                      &TReservNextForm::enableReservationCheckClick);
    closeKel471CheckBox =
        checkBox("closeKel471CheckBox", "Close AP", 86, &TReservNextForm::closeKel471CheckBoxClick);
    closePcCheckBox = checkBox("closePcCheckBox", "Shutdown", 108, &TReservNextForm::closePcCheckBoxClick);
    makeSkinLabel(this, "paradigmLabel", "Paradigm", 24, 138);
    makeSkinLabel(this, "outputStreamLabel", "Output Stream", 40, 160);
    dvdRadioButton = formatButton("dvdRadioButton", "DVD", &TReservNextForm::dvdRadioButtonClick);
    mpeg2RadioButton = formatButton("mpeg2RadioButton", "MPEG2", &TReservNextForm::mpeg2RadioButtonClick);
    svcdRadioButton = formatButton("svcdRadioButton", "SVCD", &TReservNextForm::svcdRadioButtonClick);
    vcdRadioButton = formatButton("vcdRadioButton", "VCD", &TReservNextForm::vcdRadioButtonClick);
    mpeg1RadioButton = formatButton("mpeg1RadioButton", "MPEG1", &TReservNextForm::mpeg1RadioButtonClick);
    mpeg4RadioButton = formatButton("mpeg4RadioButton", "MPEG4", &TReservNextForm::mpeg4RadioButtonClick);
    resolutionComboBox =
        valueBox("resolutionComboBox", "Output Resolution", 176, &TReservNextForm::resolutionComboBoxChange);
    videoBitRateComboBox =
        valueBox("videoBitRateComboBox", "Video Bit Rate", 216, &TReservNextForm::videoBitRateComboBoxChange);
    audioBitRateComboBox =
        valueBox("audioBitRateComboBox", "Audio Bit Rate", 256, &TReservNextForm::audioBitRateComboBoxChange);
    SampleRateComboBox =
        valueBox("SampleRateComboBox", "Audio Sample Rate", 296, &TReservNextForm::SampleRateComboBoxChange);
    makeSkinLabel(this, "recordFilePathLabel", "Record File Path", 24, 322);
    DirectoryListBox = placeControl<TDirectoryListBox>(this, "DirectoryListBox", 24, 338, 180, 80);
    // This handler is attached before ContentListBox exists; updateSummary returns early as long
    // as that pointer is null.
    DirectoryListBox->OnChange = [this](TObject* s) { DirectoryListBoxChange(s); };
    makeSkinLabel(this, "paradigmContentLabel", "Paradigm Contents", 214, 322);
    ContentListBox = placeControl<TListBox>(this, "ContentListBox", 214, 338, 196, 80);

    prevMMBitmapButton =
        makeSkinButton(this, ReservNextBmpList, "prevMMBitmapButton", 2, 170, 426, "Previous Page");
    prevMMBitmapButton->OnClick = [this](TObject* s) { prevMMBitmapButtonClick(s); };
    okMMBitmapButton = makeSkinButton(this, ReservNextBmpList, "okMMBitmapButton", 3, 250, 426, "OK");
    okMMBitmapButton->OnClick = [this](TObject* s) { okMMBitmapButtonClick(s); };
    cancelMMBitmapButton =
        makeSkinButton(this, ReservNextBmpList, "cancelMMBitmapButton", 4, 330, 426, "Clear");
    cancelMMBitmapButton->OnClick = [this](TObject* s) { cancelMMBitmapButtonClick(s); };
}

// Gives null for an unknown format, in which case FormCreate leaves every button unchecked.
TMMBitmapRadioButton* TReservNextForm::buttonOf(int format) {
    switch (format) {
        case OUTPUT_TYPE_VCD:
            return vcdRadioButton;
        case OUTPUT_TYPE_SVCD:
            return svcdRadioButton;
        case OUTPUT_TYPE_MPEG2:
            return mpeg2RadioButton;
        case OUTPUT_TYPE_MPEG1:
            return mpeg1RadioButton;
        case OUTPUT_TYPE_DVD:
            return dvdRadioButton;
        case OUTPUT_TYPE_MPEG4_ASF:
            return mpeg4RadioButton;
        default:
            return nullptr;
    }
}

// Brings the controls in line with workingCopy. The format is selected first, because the encoder
// lists filled further down depend on it.
void TReservNextForm::FormCreate(TObject*) {
    shapeSkinnedForm(this, kivoShape);
    selectOutputType(workingCopy.outputType);
    // A reservation without a folder gets the default one, so the directory list has somewhere to
    // open.
    if (workingCopy.recordPath[0] == '\0') copyReservationText(workingCopy.recordPath, kDefaultRecordFolder);
    // The converted path is used only for the file functions and the list box; workingCopy keeps
    // its own spelling, which takeRecordFolder compares against later.
    const std::string folder = kivo::win::toHostPath(workingCopy.recordPath);
    // The result isn't checked here: if the folder can't be made, takeRecordFolder finds it
    // missing when the user leaves the page.
    if (!folder.empty() && !DirectoryExists(folder)) ForceDirectories(folder);
    DirectoryListBox->setDirectory(folder);
    // Checking a button runs its click, as the user's would; the handlers are held off meanwhile so that
    // the copy keeps its values.
    if (TMMBitmapRadioButton* button = buttonOf(workingCopy.outputType)) {
        auto click = button->OnClick;
        button->OnClick = nullptr;
        button->setChecked(true);
        button->OnClick = click;
    }
    // Only the value 1 counts as on. The handlers are taken off here as well, so that showing a
    // value doesn't write it back as 0 or 1.
    for (auto [box, on] : {std::pair{closeKel471CheckBox, workingCopy.closeApp == 1},
                           std::pair{closePcCheckBox, workingCopy.shutdownPc == 1},
                           std::pair{enableReservationCheck, workingCopy.enabled == 1}}) {
        auto click = box->OnClick;
        box->OnClick = nullptr;
        box->setChecked(on);
        box->OnClick = click;
    }
    refreshEncoderLists();

    IKivoProp* kivo = kivoProp();
    // Without a property object the hardware is unknown, and MPEG4 is not offered.
    const bool mpeg4 = kivo != nullptr && hasMpeg4Encoder(kivo->getHardwareId());
    // Both spacings fill the same height: six buttons 20 apart run from 180 to 280 with MPEG4
    // last, and five buttons 25 apart also end at 280.
    const int step = mpeg4 ? 20 : 25;
    int top = 180;
    for (TMMBitmapRadioButton* b :
         {dvdRadioButton, mpeg2RadioButton, svcdRadioButton, vcdRadioButton, mpeg1RadioButton}) {
        b->setTop(top);
        top += step;
    }
    mpeg4RadioButton->setVisible(mpeg4);
    if (mpeg4) mpeg4RadioButton->setTop(280);
    // The element type is spelled out because the controls have different classes, and a plain
    // braced list could not settle on one pointer type.
    for (TControl* c : std::initializer_list<TControl*>{videoBitRateComboBox, audioBitRateComboBox,
                                                        resolutionComboBox, ContentListBox})
        c->setImeName("");
}

// Makes format the current one and refills the sample-rate box only; the other three boxes still
// show the old format until refreshEncoderLists runs. For a format without a row the names are
// listed, but workingCopy and the selection are not changed.
void TReservNextForm::selectOutputType(int format) {
    IKivoProp* kivo = kivoProp();
    ISettingData* rates = kivo != nullptr ? kivo->getAudioSampleRateSetting(format) : nullptr;
    SampleRateComboBox->Items()->Clear();
    if (rates != nullptr)
        for (int i = 0; i < rates->getItemCount(); ++i)
            SampleRateComboBox->Items()->Add(rates->getItemName(i));
    if (const FormatRow* row = rowOf(format)) {
        // VCD, SVCD and DVD lock the box, while MPEG1, MPEG2 and MPEG4 leave the rate to the user.
        SampleRateComboBox->setEnabled(row->sampleRateEnabled);
        workingCopy.outputType = format;
        SampleRateComboBox->setItemIndex(
            rates != nullptr ? rates->findKey(getSampleRate(&workingCopy, format)) : -1);
    }
    updateSummary();
}

// Fills the video, resolution and audio boxes for workingCopy.outputType, so that field must
// already hold the new format. The sample-rate box is not touched, as selectOutputType has filled
// it.
void TReservNextForm::refreshEncoderLists() {
    IKivoProp* kivo = kivoProp();
    const int f = workingCopy.outputType;
    fillBox(videoBitRateComboBox, kivo != nullptr ? kivo->getVideoBitRateSetting(f) : nullptr,
            getVideoBitRate(&workingCopy, f));
    // The choice of resolutions also depends on the video standard, so resolutionComboBoxChange
    // must ask with the same two arguments.
    fillBox(resolutionComboBox, kivo != nullptr ? kivo->getResolutionSetting(f, videoStandard()) : nullptr,
            getResolution(&workingCopy, f));
    fillBox(audioBitRateComboBox, kivo != nullptr ? kivo->getAudioBitRateSetting(f) : nullptr,
            getAudioBitRate(&workingCopy, f));
    updateSummary();
}

void TReservNextForm::vcdRadioButtonClick(TObject*) {
    chooseFormat(OUTPUT_TYPE_VCD);
}
void TReservNextForm::svcdRadioButtonClick(TObject*) {
    chooseFormat(OUTPUT_TYPE_SVCD);
}
void TReservNextForm::mpeg2RadioButtonClick(TObject*) {
    chooseFormat(OUTPUT_TYPE_MPEG2);
}
void TReservNextForm::mpeg1RadioButtonClick(TObject*) {
    chooseFormat(OUTPUT_TYPE_MPEG1);
}
void TReservNextForm::dvdRadioButtonClick(TObject*) {
    chooseFormat(OUTPUT_TYPE_DVD);
}
void TReservNextForm::mpeg4RadioButtonClick(TObject*) {
    chooseFormat(OUTPUT_TYPE_MPEG4_ASF);
}

// The order matters: selectOutputType stores the format that refreshEncoderLists reads. Reversed,
// the boxes would show the lists of the format just left. Each format keeps its own values in
// workingCopy, so switching from DVD to VCD and back brings the DVD choices up again.
void TReservNextForm::chooseFormat(int format) {
    selectOutputType(format);
    refreshEncoderLists();
}

// Turns the chosen row into its key and stores it under the current format only. The list must be
// the one that filled the box, since the row number is all that links them. With nothing chosen,
// workingCopy stays as it is and just the summary is rebuilt.
void TReservNextForm::takeBoxValue(TComboBox* box, ISettingData* list,
                                   void (ReservationItemAccessor::*set)(int, int)) {
    int key = 0;
    if (keyOfBox(box, list, &key)) (ReservationItemAccessor(&workingCopy).*set)(workingCopy.outputType, key);
    updateSummary();
}

void TReservNextForm::resolutionComboBoxChange(TObject*) {
    // The list is fetched again for the current format rather than kept, so there is no stored
    // pointer to go stale when the format changes.
    IKivoProp* kivo = kivoProp();
    takeBoxValue(
        resolutionComboBox,
        kivo != nullptr ? kivo->getResolutionSetting(workingCopy.outputType, videoStandard()) : nullptr,
        &ReservationItemAccessor::setResolution);
}

void TReservNextForm::videoBitRateComboBoxChange(TObject*) {
    IKivoProp* kivo = kivoProp();
    takeBoxValue(videoBitRateComboBox,
                 kivo != nullptr ? kivo->getVideoBitRateSetting(workingCopy.outputType) : nullptr,
                 &ReservationItemAccessor::setVideoBitRate);
}

void TReservNextForm::audioBitRateComboBoxChange(TObject*) {
    IKivoProp* kivo = kivoProp();
    takeBoxValue(audioBitRateComboBox,
                 kivo != nullptr ? kivo->getAudioBitRateSetting(workingCopy.outputType) : nullptr,
                 &ReservationItemAccessor::setAudioBitRate);
}

// Unlike the other three boxes, this one was filled by selectOutputType, from the same sample-rate
// setting asked for here.
void TReservNextForm::SampleRateComboBoxChange(TObject*) {
    IKivoProp* kivo = kivoProp();
    takeBoxValue(SampleRateComboBox,
                 kivo != nullptr ? kivo->getAudioSampleRateSetting(workingCopy.outputType) : nullptr,
                 &ReservationItemAccessor::setSampleRate);
}

void TReservNextForm::enableReservationCheckClick(TObject*) {
    // Goes to workingCopy alone; the reservation itself changes only when the page is left through
    // OK or Previous Page.
    workingCopy.enabled = enableReservationCheck->Checked() ? 1 : 0;
}
void TReservNextForm::closeKel471CheckBoxClick(TObject*) {
    workingCopy.closeApp = closeKel471CheckBox->Checked() ? 1 : 0;
}
void TReservNextForm::closePcCheckBoxClick(TObject*) {
    workingCopy.shutdownPc = closePcCheckBox->Checked() ? 1 : 0;
}

void TReservNextForm::DriveComboBoxChange(TObject*) {
    updateSummary();
}
void TReservNextForm::DirectoryListBoxChange(TObject*) {
    updateSummary();
}

// Rebuilds the whole summary from what the boxes show, not from workingCopy, so it must be called
// after a box has been refilled or changed.
void TReservNextForm::updateSummary() {
    // The directory list can report a change while the layout is still being built, before the
    // summary box has been made.
    if (ContentListBox == nullptr) return;
    ContentListBox->Items()->Clear();
    ContentListBox->Items()->Add("Resolution: " + selectedText(resolutionComboBox));
    ContentListBox->Items()->Add("Video Bit Rate: " + selectedText(videoBitRateComboBox));
    ContentListBox->Items()->Add("Audio Bit Rate: " + selectedText(audioBitRateComboBox));
    ContentListBox->Items()->Add("Sample Rate: " + selectedText(SampleRateComboBox));
    ContentListBox->Items()->Add("Record Path: " +
                                 (DirectoryListBox != nullptr ? DirectoryListBox->Directory() : ""));
}

// Settles the record folder and returns false, with workingCopy unchanged, when the chosen folder
// doesn't exist. If the user stayed on the folder the reservation named, its stored spelling is
// kept instead of the converted one.
bool TReservNextForm::takeRecordFolder() {
    // The trailing separator is dropped before the path is converted and compared with the
    // directory from the list box.
    const std::string stored = withoutTrailingSeparator(workingCopy.recordPath);
    const std::string chosen = DirectoryListBox->Directory();
    std::string folder;
    if (!stored.empty() && kivo::win::toHostPath(stored) == chosen && DirectoryExists(chosen))
        folder = stored;  // the folder the reservation named, in its own spelling
    else if (!chosen.empty() && DirectoryExists(chosen))
        folder = chosen;
    if (folder.empty()) return false;
    // The path is stored with a closing backslash. As it is stripped again above, leaving and
    // reopening the page doesn't pile up separators.
    if (folder.back() != '\\') folder += '\\';
    copyReservationText(workingCopy.recordPath, folder.c_str());
    return true;
}

// Checks the folder before anything is saved: on failure the message appears, the page stays open
// and item is untouched.
void TReservNextForm::okMMBitmapButtonClick(TObject*) {
    if (!takeRecordFolder()) {
        // recordPath still holds the earlier folder here, because a failed takeRecordFolder
        // doesn't write it.
        const std::string text = std::string(RECORD_FOLDER_ERROR_TEXT) + " " + workingCopy.recordPath;
        MessageBoxA(Handle(), text.c_str(), "Error", MB_OK | MB_ICONERROR);
        return;
    }
    *item = workingCopy;
    // The file name takes a detour through the first page's edit box, so that whatever
    // fixFileNameExtension changes there can be read back into the record. item must already hold
    // the new settings at this point.
    firstPage->fileNameEdit->setText(item->fileName);
    firstPage->fixFileNameExtension();
    copyReservationText(item->fileName, firstPage->fileNameEdit->Text().c_str());
    Close();
    firstPage->Close();
    // OK is the only button on this page that sets the flag, and it does so after item is
    // complete.
    reservationData->setAccepted(true);
}

// Going back is never blocked: if the folder can't be taken, the earlier recordPath is kept. The
// edits are still saved to item, so the first page works on current values.
void TReservNextForm::prevMMBitmapButtonClick(TObject*) {
    takeRecordFolder();
    *item = workingCopy;
    firstPage->fixFileNameExtension();
    // The first page is shown before this one closes, so the dialog doesn't vanish in between.
    firstPage->Show();
    Close();
}

// Closes both pages without copying workingCopy to item and without touching the accepted flag.
// Edits already saved by an earlier Previous Page click remain in item.
void TReservNextForm::cancelMMBitmapButtonClick(TObject*) {
    Close();
    firstPage->Close();
}

// The form has no border and so no system title bar; the caption label serves as the handle for
// moving it.
void TReservNextForm::captionLabelMouseDown(TObject*, TMouseButton, TShiftState, int, int) {
    dragFormByCaption(this);
}
