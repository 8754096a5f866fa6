// The advanced settings dialog.
#include "TadvanceControlForm.h"

#include <cstdio>
#include <string>

#include "IHardwareProp.h"
#include "IKivoProp.h"
#include "ProductTable.h"
#include "TunerCom.h"
#include "gui/sysutils.h"

using namespace kivo::vcl;

namespace {
// Builds the tabbed form in code, fills its controls from the property stores and writes them
// back. The constructor runs buildForm first and then loadFromProperties through FormCreate, since
// loading writes to controls that must already exist. Radio groups are translated by tables that
// pair a button with its stored number, so the tables for loading and saving must agree. Changes
// live only in the controls until OK runs saveToProperties; Cancel leaves the stores as they were.
// Values go either to the IKivoProp passed in or to an IHardwareProp, which holds the remote,
// product name and id settings.
constexpr int MAX_VID_PID_ENTRIES = 10;
// The lowest hex digit is zero so that the one editable digit can be ORed in: 0x3450 with digit 6
// gives 0x3456.
constexpr int MPEG1_QUALITY_BASE = 0x3450;

// One radio button of a stored value: the button and the value it stands for.
struct ValueButton {
    TRadioButton* button;
    int value;
};

// A quality digit from its edit: the number when it is one from 0 to 15, else the edit's default,
// so that a wrong entry cannot spill into the neighbouring digit.
int qualityDigit(TEdit* edit, int fallback) {
    // Text that is no number becomes -1 and so fails the same range test as a number that is too
    // large. Without the test, 16 entered for width 640 would be shifted to 0x1000 and change the
    // digit of width 720.
    const int digit = StrToIntDef(edit->Text(), -1);
    return digit >= 0 && digit <= 15 ? digit : fallback;
}

// The store takes integers, and loading compares several of these switches with exactly 1, so a
// checked box must be written as 1 and not as some other nonzero value.
int checkState(TCheckBox* box) { return box->Checked() ? 1 : 0; }
}  // namespace

TadvanceControlForm::TadvanceControlForm(TComponent* owner, IKivoProp* kivoProp) : TForm(owner), prop(kivoProp) {
    buildForm();
    FormCreate(this);
}

// Every control gets the form as its owner, which ties its lifetime to the form, and a separate
// parent that decides where it appears. No check state is changed here, so no click handler runs
// before all the controls exist.
void TadvanceControlForm::buildForm() {
    setName("advanceControlForm");
    setCaption("advanceControlForm");
    setBorderStyle(bsSingle);
    setPosition(poScreenCenter);
    SetBounds(0, 0, 393, 388);

    pageControl = new TPageControl(this);
    pageControl->setName("pageControl");
    pageControl->setParent(this);
    pageControl->SetBounds(8, 8, 369, 300);
    auto tab = [this](const char* name, const char* caption) {
        auto* t = new TTabSheet(this);
        t->setName(name);
        t->setPageControl(pageControl);
        t->setCaption(caption);
        return t;
    };
    deinterlaceTabSheet = tab("deinterlaceTabSheet", "Deinterlace");
    remoteTabSheet = tab("remoteTabSheet", "Remote");
    clParamTabSheet = tab("clParamTabSheet", "CL Param");
    timeShiftTabSheet = tab("timeShiftTabSheet", "Time Shift");

    auto group = [this](TWinControl* parent, const char* name, const char* caption, int left, int top, int width,
                        int height) {
        auto* g = new TGroupBox(this);
        g->setName(name);
        g->setParent(parent);
        g->SetBounds(left, top, width, height);
        g->setCaption(caption);
        return g;
    };
    // Buttons of one group stacked from its top, one row each.
    auto radio = [this](TWinControl* parent, const char* name, const char* caption, int row) {
        auto* r = new TRadioButton(this);
        r->setName(name);
        r->setParent(parent);
        // Row 0 starts at 18, below the group caption, and rows are 20 apart. Row 3 therefore ends
        // at 18 + 60 + 17 = 95, inside a group 104 high; a further row needs a taller group, as
        // the reference clock has with 124 for five rows.
        r->SetBounds(12, 18 + row * 20, 200, 17);
        r->setCaption(caption);
        return r;
    };
    auto checkBox = [this](TWinControl* parent, const char* name, const char* caption, int left, int top) {
        auto* c = new TCheckBox(this);
        c->setName(name);
        c->setParent(parent);
        c->SetBounds(left, top, 260, 17);
        c->setCaption(caption);
        return c;
    };
    auto label = [this](TWinControl* parent, const char* name, const char* caption, int left, int top) {
        auto* l = new TLabel(this);
        l->setName(name);
        l->setParent(parent);
        l->SetBounds(left, top, 100, 13);
        l->setCaption(caption);
        return l;
    };
    auto edit = [this](TWinControl* parent, const char* name, const char* text, int left, int top, int width) {
        auto* e = new TEdit(this);
        e->setName(name);
        e->setParent(parent);
        e->SetBounds(left, top, width, 21);
        e->setText(text);
        return e;
    };

    deinterlaceGroupBox = group(deinterlaceTabSheet, "deinterlaceGroupBox", "Deinterlace", 8, 4, 170, 104);
    // The buttons of one choice share a group box as parent. Loading only ever checks a button and
    // never unchecks its neighbours, so it relies on buttons with the same parent excluding each
    // other.
    notUseDeinterlaceRadioButton = radio(deinterlaceGroupBox, "notUseDeinterlaceRadioButton", "No Deinterlace", 0);
    programDefaultDeinterlaceRadioButton =
        radio(deinterlaceGroupBox, "programDefaultDeinterlaceRadioButton", "Program Default", 1);
    dscalerDeinterlaceRadioButton = radio(deinterlaceGroupBox, "dscalerDeinterlaceRadioButton", "DScaler", 2);
    cyberlinkDeinterlaceRadioButton = radio(deinterlaceGroupBox, "cyberlinkDeinterlaceRadioButton", "CyberLink", 3);
    resampleFilterGroupBox = group(deinterlaceTabSheet, "resampleFilterGroupBox", "Resample Filter", 8, 116, 170, 84);
    resampleFilterNoneRadioButton = radio(resampleFilterGroupBox, "resampleFilterNoneRadioButton", "No Resample Filter", 0);
    resampleFilterDefaultRadioButton =
        radio(resampleFilterGroupBox, "resampleFilterDefaultRadioButton", "Program Default", 1);
    resampleFilterCLRadioButton = radio(resampleFilterGroupBox, "resampleFilterCLRadioButton", "CyberLink Resample", 2);
    refClockGroupBox = group(deinterlaceTabSheet, "refClockGroupBox", "Reference Clock", 186, 4, 170, 124);
    clkAudioRenderRadioButton = radio(refClockGroupBox, "clkAudioRenderRadioButton", "Audio Render", 0);
    clkDemuxFilterRadioButton = radio(refClockGroupBox, "clkDemuxFilterRadioButton", "Demux Filter", 1);
    clkKivoRadioButton = radio(refClockGroupBox, "clkKivoRadioButton", "Kivo Reference Clock", 2);
    clkCaptureRadioButton = radio(refClockGroupBox, "clkCaptureRadioButton", "Capture Source", 3);
    clkDsDefaultRadioButton = radio(refClockGroupBox, "clkDsDefaultRadioButton", "DirectShow Default", 4);

    irFunctionCheckBox = checkBox(remoteTabSheet, "irFunctionCheckBox", "IR Function By Encodex Suite", 8, 8);
    irGroupBox = group(remoteTabSheet, "irGroupBox", "Remote Type Select", 8, 30, 200, 104);
    remote1_RadioButton = radio(irGroupBox, "remote1_RadioButton", "Remote Type 1", 0);
    remote2_RadioButton = radio(irGroupBox, "remote2_RadioButton", "Remote Type 2", 1);
    remote3_RadioButton = radio(irGroupBox, "remote3_RadioButton", "Remote Type 3 (IR_Map.ini)", 2);
    remote4_RadioButton = radio(irGroupBox, "remote4_RadioButton", "Remote Type 4", 3);
    autoPlayCheckBox = checkBox(remoteTabSheet, "autoPlayCheckBox", "Auto Play", 8, 142);
    uiCaptionLabel = label(remoteTabSheet, "uiCaptionLabel", "UI Caption", 8, 166);
    uiCaptionEdit = edit(remoteTabSheet, "uiCaptionEdit", "", 8, 182, 200);
    oemProductNameLabel = label(remoteTabSheet, "oemProductNameLabel", "OEM Product Name", 8, 210);
    oemProductNameEdit = edit(remoteTabSheet, "oemProductNameEdit", "", 8, 226, 200);
    vidPidLabel = label(remoteTabSheet, "vidPidLabel", "VID, PID", 220, 8);
    vidPidListMemo = new TMemo(this);
    vidPidListMemo->setName("vidPidListMemo");
    vidPidListMemo->setParent(remoteTabSheet);
    vidPidListMemo->SetBounds(220, 24, 136, 222);

    encoderQualityGroupBox = group(clParamTabSheet, "encoderQualityGroupBox", "Encoder Quality", 8, 8, 348, 100);
    // The row and column labels are not kept in members, because nothing changes them after this
    // point; the form still owns them.
    label(encoderQualityGroupBox, "width720Label", "720", 100, 18);
    label(encoderQualityGroupBox, "width640Label", "640", 160, 18);
    label(encoderQualityGroupBox, "width480Label", "480", 220, 18);
    label(encoderQualityGroupBox, "width352Label", "352", 280, 18);
    label(encoderQualityGroupBox, "mpeg2RowLabel", "DVD/MPEG2", 12, 40);
    label(encoderQualityGroupBox, "mpeg1RowLabel", "VCD/MPEG1", 12, 68);
    // The starting text is short-lived: the constructor loads the stored digits into these edits
    // right after the build.
    mpeg2_720Edit = edit(encoderQualityGroupBox, "mpeg2_720Edit", "3", 100, 36, 40);
    mpeg2_640Edit = edit(encoderQualityGroupBox, "mpeg2_640Edit", "3", 160, 36, 40);
    mpeg2_480Edit = edit(encoderQualityGroupBox, "mpeg2_480Edit", "3", 220, 36, 40);
    mpeg2_352Edit = edit(encoderQualityGroupBox, "mpeg2_352Edit", "3", 280, 36, 40);
    mpeg1_Edit = edit(encoderQualityGroupBox, "mpeg1_Edit", "3", 280, 64, 40);

    timeShiftEnableBtnVisibleCheckBox = checkBox(timeShiftTabSheet, "timeShiftEnableBtnVisibleCheckBox",
                                                 "Time Shift Enabled Button Visible", 8, 8);
    // This handler uses the check box created just below, and that one's handler uses the group
    // box after it. Both pointers are read when the click happens, so it is enough that they are
    // set by the end of the build.
    timeShiftEnableBtnVisibleCheckBox->OnClick = [this](TObject* s) { timeShiftEnableBtnVisibleCheckBoxClick(s); };
    timeShiftEnableCheckBox = checkBox(timeShiftTabSheet, "timeShiftEnableCheckBox", "Time Shift Enable", 24, 30);
    timeShiftEnableCheckBox->OnClick = [this](TObject* s) { timeShiftEnableCheckBoxClick(s); };
    rawDataModeGroupBox = group(timeShiftTabSheet, "rawDataModeGroupBox", "Raw Data Mode Select", 8, 54, 348, 64);
    useDemuxRadioButton = radio(rawDataModeGroupBox, "useDemuxRadioButton", "Use Demux Raw Data", 0);
    useRawDataRadioButton = radio(rawDataModeGroupBox, "useRawDataRadioButton", "Use YUV Raw Data", 1);
    dvbtGroupBox = group(timeShiftTabSheet, "dvbtGroupBox", "DVBT", 8, 126, 348, 48);
    saveTransportStreamCheckBox =
        checkBox(dvbtGroupBox, "saveTransportStreamCheckBox", "Rcord Only Save Transport Stream", 12, 20);

    // The remote page is the one shown first, although the deinterlace page was created before it.
    pageControl->setActivePage(remoteTabSheet);

    // The handler is taken by value and moved into the button, so each call can pass a temporary
    // lambda.
    auto button = [this](const char* name, const char* caption, int left, TNotifyEvent click) {
        auto* b = new TButton(this);
        b->setName(name);
        b->setParent(this);
        b->SetBounds(left, 320, 75, 25);
        b->setCaption(caption);
        b->OnClick = std::move(click);
        return b;
    };
    okButton = button("okButton", "OK", 40, [this](TObject* s) { okButtonClick(s); });
    writeToIniButton = button("writeToIniButton", "Write To Ini", 158, [this](TObject* s) { writeToIniButtonClick(s); });
    cancelButton = button("cancelButton", "Cancel", 276, [this](TObject* s) { cancelButtonClick(s); });
}

void TadvanceControlForm::FormCreate(TObject*) { loadFromProperties(); }

// The values are stored before the modal result is set, so whoever opened the dialog finds the new
// settings in place when it gets mrOk.
void TadvanceControlForm::okButtonClick(TObject*) {
    saveToProperties();
    setModalResult(mrOk);
}

void TadvanceControlForm::cancelButtonClick(TObject*) { setModalResult(mrCancel); }

void TadvanceControlForm::writeToIniButtonClick(TObject*) {}

// Only the enabled state follows the first box. The second box keeps its check mark while
// disabled, and saving writes that mark all the same.
void TadvanceControlForm::timeShiftEnableBtnVisibleCheckBoxClick(TObject*) {
    timeShiftEnableCheckBox->setEnabled(timeShiftEnableBtnVisibleCheckBox->Checked());
}

// Disabling the group leaves its chosen radio button as it is, so the choice returns when time
// shift is switched on again, and it is saved either way.
void TadvanceControlForm::timeShiftEnableCheckBoxClick(TObject*) {
    rawDataModeGroupBox->setEnabled(timeShiftEnableCheckBox->Checked());
}

namespace {
// Checks the first button whose value matches. A value that is not in the table changes nothing,
// so the caller must handle it if the group needs a button for every other value, as the
// deinterlacer does.
void checkByValue(std::initializer_list<ValueButton> buttons, int value) {
    for (const ValueButton& b : buttons)
        if (b.value == value) {
            b.button->setChecked(true);
            return;
        }
}
// The value of the checked button; `none` when no button is checked.
int valueOfChecked(std::initializer_list<ValueButton> buttons, int none) {
    for (const ValueButton& b : buttons)
        if (b.button->Checked()) return b.value;
    return none;
}
}  // namespace

void TadvanceControlForm::loadFromProperties() {
    IHardwareProp* hw = tunerCom_getHardwareProp();
    // Only a stored 1 counts as on here, while the on/off switch below accepts any nonzero value.
    timeShiftEnableBtnVisibleCheckBox->setChecked(prop->getParam(KIVOPARAM_TIME_SHIFT_ENABLE) == 1);
    // The enabled state is set directly, because the click handler that normally does it may not
    // run when the box already has the loaded state.
    timeShiftEnableCheckBox->setEnabled(timeShiftEnableBtnVisibleCheckBox->Checked());
    // Setting the same state again would not run the click action, which enables the group either way.
    timeShiftEnableCheckBox->setChecked(prop->getParam(KIVOPARAM_TIME_SHIFT_ON_OFF) != 0);
    rawDataModeGroupBox->setEnabled(true);
    (prop->getParam(KIVOPARAM_RAW_DATA_DEMUX) != 0 ? useDemuxRadioButton : useRawDataRadioButton)->setChecked(true);
    // A stored value outside 0 to 2 leaves all three buttons as they were. If none is checked,
    // saving sees -1 and does not overwrite the stored value.
    checkByValue({{resampleFilterNoneRadioButton, 0}, {resampleFilterDefaultRadioButton, 1},
                  {resampleFilterCLRadioButton, 2}},
                 prop->getParam(KIVOPARAM_RESAMPLE_FILTER_TYPE));
    const bool ir = hw->getParam(HWPARAM_IR_FUNCTION) == 1;
    irFunctionCheckBox->setChecked(ir);
    // The remote types can be chosen only when the function was stored as on.
    irGroupBox->setEnabled(ir);
    checkByValue({{remote1_RadioButton, 1}, {remote2_RadioButton, 2}, {remote3_RadioButton, 3},
                  {remote4_RadioButton, 4}},
                 hw->getParam(HWPARAM_REMOTE_TYPE));
    const int deinterlace = prop->getParam(KIVOPARAM_DEINTERLACE);
    checkByValue({{cyberlinkDeinterlaceRadioButton, 1}, {dscalerDeinterlaceRadioButton, 2},
                  {notUseDeinterlaceRadioButton, 3}},
                 deinterlace);
    // Program Default stands for every value outside 1 to 3, so it is handled here and not in the
    // table. A stored 0, for example, matches no table entry and ends up on this button.
    if (deinterlace < 1 || deinterlace > 3) programDefaultDeinterlaceRadioButton->setChecked(true);
    // Capture Source shares its value with the Kivo clock, which loading shows.
    checkByValue({{clkDsDefaultRadioButton, 6}, {clkDemuxFilterRadioButton, 7}, {clkAudioRenderRadioButton, 8},
                  {clkKivoRadioButton, 9}},
                 prop->getParam(KIVOPARAM_REF_CLOCK_SOURCE));
    autoPlayCheckBox->setChecked(prop->getAutoPlaySetting()->getValue() != 0);
    oemProductNameEdit->setText(hw->getStringSetting(HWPARAM_OEM_PRODUCT_NAME)->getValue());
    uiCaptionEdit->setText(prop->getUiCaptionSetting()->getValue());

    VidPidEntry entries[MAX_VID_PID_ENTRIES] = {};
    // The count goes in as the room in the array and comes back as the number of entries read. A
    // failed parse sets it to 0, so the memo then stays empty.
    int count = MAX_VID_PID_ENTRIES;
    if (!parseVidPidList(hw->getStringSetting(HWPARAM_VID_PID)->getValue(), entries, &count)) count = 0;
    TStrings* lines = vidPidListMemo->Lines();
    lines->Clear();
    for (int i = 0; i < count; ++i) {
        // The bus is shown once, as a line of its own before the ids, and is taken from the first
        // entry. A list of two USB devices gives three lines: USB and then two id pairs.
        if (i == 0) lines->Add(entries[0].bus == 1 ? "USB" : "PCI");
        char line[16];
        // The masks limit each id to four hex digits, so the text is at most 9 characters plus the
        // terminator and fits the buffer. Vendor 0x12 and product 0xABCD give "0012,ABCD".
        std::snprintf(line, sizeof line, "%04X,%04X", entries[i].vendorId & 0xFFFF, entries[i].productId & 0xFFFF);
        lines->Add(line);
    }

    // The four qualities are packed into one number, one hex digit per width with 720 highest.
    // 0x3456 shows 3 for 720, 4 for 640, 5 for 480 and 6 for 352.
    const int mpeg2 = prop->getParam(KIVOPARAM_SOFT_ENCODER_PARAM_MPEG2);
    mpeg2_720Edit->setText(IntToStr((mpeg2 >> 12) & 0xF));
    mpeg2_640Edit->setText(IntToStr((mpeg2 >> 8) & 0xF));
    mpeg2_480Edit->setText(IntToStr((mpeg2 >> 4) & 0xF));
    mpeg2_352Edit->setText(IntToStr(mpeg2 & 0xF));
    // Only the lowest digit can be edited; the upper ones are put back from MPEG1_QUALITY_BASE on
    // saving.
    mpeg1_Edit->setText(IntToStr(prop->getParam(KIVOPARAM_SOFT_ENCODER_PARAM_MPEG1) & 0xF));
    saveTransportStreamCheckBox->setChecked(hw->getParam(HWPARAM_SAVE_TRANSPORT_STREAM) == 1);
}

// Mirrors loadFromProperties control by control. A setting added to one of them needs its
// counterpart in the other, with the same numbers for the same buttons.
void TadvanceControlForm::saveToProperties() {
    IHardwareProp* hw = prop->getHardwareProp();
    prop->setParam(KIVOPARAM_TIME_SHIFT_ENABLE, checkState(timeShiftEnableBtnVisibleCheckBox));
    prop->setParam(KIVOPARAM_TIME_SHIFT_ON_OFF, checkState(timeShiftEnableCheckBox));
    // One flag covers both buttons: anything but the demux choice is stored as 0, which loading
    // shows as YUV raw data.
    prop->setParam(KIVOPARAM_RAW_DATA_DEMUX, useDemuxRadioButton->Checked() ? 1 : 0);
    // With no button checked the result is -1, and the stored filter type is then left alone.
    const int resample = valueOfChecked({{resampleFilterNoneRadioButton, 0}, {resampleFilterDefaultRadioButton, 1},
                                         {resampleFilterCLRadioButton, 2}},
                                        -1);
    if (resample >= 0) prop->setParam(KIVOPARAM_RESAMPLE_FILTER_TYPE, resample);
    hw->setParam(HWPARAM_IR_FUNCTION, checkState(irFunctionCheckBox));
    // The types are numbered from 1, so 0 records that no remote type was checked.
    hw->setParam(HWPARAM_REMOTE_TYPE, valueOfChecked({{remote1_RadioButton, 1}, {remote2_RadioButton, 2},
                                                      {remote3_RadioButton, 3}, {remote4_RadioButton, 4}},
                                                     0));
    // Program Default is left out of the table, so its choice falls through to 0. Loading finds 0
    // outside 1 to 3 and checks that button again.
    prop->setParam(KIVOPARAM_DEINTERLACE,
                   valueOfChecked({{cyberlinkDeinterlaceRadioButton, 1}, {dscalerDeinterlaceRadioButton, 2},
                                   {notUseDeinterlaceRadioButton, 3}},
                                  0));
    hw->setParam(HWPARAM_SAVE_TRANSPORT_STREAM, checkState(saveTransportStreamCheckBox));
    prop->getAutoPlaySetting()->setValue(checkState(autoPlayCheckBox));
    hw->getStringSetting(HWPARAM_OEM_PRODUCT_NAME)->setValue(oemProductNameEdit->Text().c_str());
    prop->getUiCaptionSetting()->setValue(uiCaptionEdit->Text().c_str());

    // Joins the memo lines with a bar between them, the reverse of the split done on loading. The
    // lines "USB" and "1234,ABCD" become "USB|1234,ABCD". The bus line has to stay first, and an
    // empty memo gives an empty string.
    std::string vidPid;
    TStrings* lines = vidPidListMemo->Lines();
    for (int i = 0; i < lines->Count(); ++i) {
        if (i > 0) vidPid += '|';
        vidPid += lines->Strings(i);
    }
    hw->getStringSetting(HWPARAM_VID_PID)->setValue(vidPid.c_str());

    // Each width has its own fallback, so four unusable entries together give 0x3456. Each digit
    // must lie within 0 to 15 before the shift, which qualityDigit ensures.
    const int mpeg2 = qualityDigit(mpeg2_720Edit, 3) << 12 | qualityDigit(mpeg2_640Edit, 4) << 8 |
                      qualityDigit(mpeg2_480Edit, 5) << 4 | qualityDigit(mpeg2_352Edit, 6);
    prop->setParam(KIVOPARAM_SOFT_ENCODER_PARAM_MPEG2, mpeg2);
    // The OR works as an addition because the base ends in a zero digit and the entry is at most
    // 15.
    prop->setParam(KIVOPARAM_SOFT_ENCODER_PARAM_MPEG1, MPEG1_QUALITY_BASE | qualityDigit(mpeg1_Edit, 6));
    // Two buttons write 9, so the stored number alone cannot tell which of them was chosen. With
    // no button checked, 8 is written, the value of the audio renderer.
    prop->setParam(KIVOPARAM_REF_CLOCK_SOURCE,
                   valueOfChecked({{clkDsDefaultRadioButton, 6}, {clkDemuxFilterRadioButton, 7},
                                   {clkAudioRenderRadioButton, 8}, {clkKivoRadioButton, 9},
                                   {clkCaptureRadioButton, 9}},
                                  8));
}
