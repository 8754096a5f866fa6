// The result window of a test run and the operator's answers.
#include "TtestResultForm.h"

#include "FormBuild.h"
#include "IUiStateImpl.h"

using namespace kivo::vcl;

// Builds the result window and turns the operator's OK, FALSE or close into three atomic flags
// that another thread can poll. Both buttons and the verdict keys end in answer(), while the
// system menu and finishRun() also mark the window closed. resetFlags() returns all three flags to
// zero.
TtestResultForm::TtestResultForm(TComponent* owner, IUiStateImpl* uiState) : TForm(owner), uiState_(uiState) {
    initDialogForm(this, "testResultForm", "Test Result", 330, 300);
    setFormStyle(fsStayOnTop);
    setKeyPreview(true);
    testItemLabel = makeControl<TLabel>(this, this, "testItemLabel", "", 10, 8, 300, 20);
    Panel1 = makeControl<TPanel>(this, this, "Panel1", "", 10, 34, 305, 180);
    // Disabling the panel blocks mouse and keyboard input to its check boxes, so only code can
    // tick them.
    Panel1->setEnabled(false);
    struct Box {
        // Address of the member to fill, so one loop can both create the boxes and set the fields.
        TCheckBox** field;
        const char* name;
        const char* caption;
    };
    const Box boxes[] = {{&avSignalCheckBox, "avSignalCheckBox", "AV Signal Test"},
                         {&svhsSignalCheckBox, "svhsSignalCheckBox", "SVHS Signal Test"},
                         {&tunerSignalCheckBox, "tunerSignalCheckBox", "Tuner Signal Test"},
                         {&tvQualityCheckBox, "tvQualityCheckBox", "Tuner Quality"},
                         {&avQualityCheckBox, "avQualityCheckBox", "AV Quality"},
                         {&svhsQualityCheckBox, "svhsQualityCheckBox", "SVHS Quality"},
                         {&epromDataCheckBox, "epromDataCheckBox", "Eprom Data"},
                         {&fmSoundCheckBox, "fmSoundCheckBox", "FM Sound"}};
    int top = 6;
    for (const Box& b : boxes) {
        *b.field = makeControl<TCheckBox>(this, Panel1, b.name, b.caption, 10, top, 280, 20);
        // Eight boxes start at 6 to 153 and the last ends at 173, inside the panel's 180; a ninth
        // would end at 194.
        top += 21;
    }
    okButton = makeControl<TButton>(this, this, "okButton", "OK", 10, 225, 110, 30);
    falseButton = makeControl<TButton>(this, this, "falseButton", "FALSE", 200, 225, 110, 30);
    okButton->OnClick = [this](TObject* s) { okButtonClick(s); };
    falseButton->OnClick = [this](TObject* s) { falseButtonClick(s); };
    OnKeyDown = [this](TObject* s, WORD& key, TShiftState shift) { FormKeyDown(s, key, shift); };
}

void TtestResultForm::answer(bool ok) {
    // Stored before answered_, so a thread that sees the answer also reads its verdict.
    verdict_.store(ok ? 1 : 0);
    answered_.store(1);
    // The window stays open for further answers unless closed_ was already set.
    if (closed()) Close();
}

void TtestResultForm::okButtonClick(TObject*) {
    answer(true);
}

void TtestResultForm::falseButtonClick(TObject*) {
    answer(false);
}

// The mask drops the low four bits, which Windows uses internally: 0xF063 still matches SC_CLOSE,
// 0xF060.
void TtestResultForm::WMSysCommand(TWMSysCommand& message) {
    // Only a close is taken: the window cannot be moved or minimised through its system menu.
    if ((message.CmdType & 0xFFF0) != SC_CLOSE) return;
    answered_.store(1);
    closed_.store(1);
    Close();
}

void TtestResultForm::FormKeyDown(TObject*, WORD& key, TShiftState shift) {
    // Without a UI state the key is ignored here.
    if (uiState_) uiState_->onFormKeyDown(this, static_cast<unsigned char>(shift), key);
}

int TtestResultForm::onVerdictKey(unsigned char, int key) {
    if (key == VK_SPACE) okButtonClick(this);
    if (key == VK_ESCAPE) falseButtonClick(this);
    return 1;
}

void TtestResultForm::resetFlags() {
    // Cleared first, so the zeroed verdict is not taken for a fresh answer.
    answered_.store(0);
    verdict_.store(0);
    closed_.store(0);
}

void TtestResultForm::finishRun() {
    // Ending the run this way counts as FALSE and releases a thread waiting for an answer.
    verdict_.store(0);
    answered_.store(1);
    closed_.store(1);
    Close();
}

void TtestResultForm::setEepromResult(bool ok) {
    epromDataCheckBox->setChecked(ok);
}
