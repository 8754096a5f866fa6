// The tuner setup dialog and its scan thread: scans the current tuner source channel by channel,
// lists the results, marks, renames and tunes channels and fine-tunes the current one.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "DialogFrame.h"
#include "IUiFormsHost.h"
#include "gui/comctrls.h"
#include "gui/extctrls.h"
#include "gui/system.h"

class CmdManager;
class TKivoShapedImage;

// Sends one scan command per channel and waits for each; every key and every read of the UI's
// state goes through Synchronize, so it never meets the UI thread's own key handling.
class ScanChThread : public kivo::vcl::TThread {
  public:
    ScanChThread(bool createSuspended, UiStateImpl* ui);

    // Ends the scan after the current step.
    void requestStop();
    bool stopRequested() const { return stop.load(); }
    // Pauses before the next step; the thread waits there until resumed.
    void pause();
    void resume();
    bool paused() const;

    // 1 taken and completed, 0 refused, -1 taken but not completed in time.
    int sendKey(int key, int parameter);
    int scanStep(int channel);
    int findFirstEnabledChannel();

  protected:
    void Execute() override;

  private:
    template <class F>
    auto onUi(F f) -> decltype(f());
    // Waits here while paused.
    void pausePoint();
    bool finish();

    std::atomic<bool> stop{false};
    CmdManager* cmdManager;
    UiStateImpl* ui;
    mutable std::mutex pauseLock;
    std::condition_variable pauseWake;
    bool pausedFlag = false;
};

class TTunerSetupForm : public kivo::vcl::TForm, public IUiDialog {
  public:
    TTunerSetupForm(kivo::vcl::TComponent* owner, UiStateImpl* ui, int autoStart);
    ~TTunerSetupForm() override;

    void onCommandCompleted(int command, intptr_t parameter, int result, intptr_t output) override;
    void fillChannelList();
    void editChannel(int channel);
    std::string channelCaption(int channel);

    static DialogBounds savedBounds;

    kivo::vcl::TLabel *tunerSetupCaptionLabel, *Label1, *VideoSetStatus, *Label3, *okLabel, *cancelLabel;
    kivo::vcl::TListBox *AvailableListBox, *editListBox;
    kivo::vcl::TEdit* FillTunerEdit;
    kivo::vcl::TUpDown* fineTuneUpDown;
    kivo::vcl::TCheckBox* scanByFreqCheckBox;
    kivo::vcl::TMMBitmapButton *startScanBut, *stopScanBut, *addChButton, *delChButton, *editChButton,
        *TunerSetOkBut, *CancelBut;
    kivo::vcl::TMMBitmapList* TunerBitmapList;
    kivo::vcl::TTimer* Timer1;
    TKivoShapedImage* kivoShape;

    void FormCreate(kivo::vcl::TObject* sender);
    void FormShow(kivo::vcl::TObject* sender);
    void startScanButClick(kivo::vcl::TObject* sender);
    void stopScanButClick(kivo::vcl::TObject* sender);
    void TunerSetOkButClick(kivo::vcl::TObject* sender);
    void addChButtonClick(kivo::vcl::TObject* sender);
    void delChButtonClick(kivo::vcl::TObject* sender);
    void editChButtonClick(kivo::vcl::TObject* sender);
    void editListBoxMouseUp(int x, int y);
    void scanByFreqCheckBoxClick(kivo::vcl::TObject* sender);
    void fineTuneChanging(bool& allow, kivo::vcl::TUpDownDirection direction);
    void Timer1Timer(kivo::vcl::TObject* sender);

  private:
    void buildForm();
    void markSelected(bool on);
    void addProgressLine(intptr_t output);

    ScanChThread* scanThread = nullptr;
    bool closeRequested = false;
    UiStateImpl* ui;
    int selectedLine = -1;
    int autoStart;
};
