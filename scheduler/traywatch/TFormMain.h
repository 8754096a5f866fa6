// The tray scheduler's hidden form: the tray icon, the timer state machine over the next reservation,
// the viewer's messages and the shut-down countdown.
#pragma once

#include <memory>
#include <string>

#include "MyDebug.h"
#include "ReservationItemMap.h"
#include "ReservationTools.h"
#include "ScheduleMessages.h"
#include "UiMessages.h"
#include "vcl.h"
#include "win/clock.h"

// States of TFormMain::trayState.
inline constexpr int TRAY_STATE_WAIT_START_APP = 0;
inline constexpr int TRAY_STATE_APP_OPENED = 2;
inline constexpr int TRAY_STATE_WAIT_FOR_START_RECORD = 5;
inline constexpr int TRAY_STATE_START_RECORD_POSTED = 9;
inline constexpr int TRAY_STATE_WAIT_RECORD_STOP = 11;
inline constexpr int TRAY_STATE_START_RECORD_ACKED = 17;

// The tray icon's callback message, its id and the tip's string resource.
inline constexpr unsigned WM_TRAY_ICON_NOTIFY = 2025;
inline constexpr unsigned TRAY_ICON_ID = 1005;
inline constexpr int TRAY_TIP_STRING_ID = 55577;
inline constexpr const char* TRAY_TIP_TEXT = "Tv Schedule";

// Timer intervals and the launcher's wait.
inline constexpr unsigned TRAY_TICK_MS = 1000;
inline constexpr unsigned TRAY_TICK_LAST_MINUTE_MS = 10000;
inline constexpr unsigned TRAY_TICK_LAST_HALF_MINUTE_MS = 2000;
inline constexpr unsigned TRAY_LAUNCHER_WAIT_MS = 6000;
// The launcher is not started again for the same reservation sooner than this after its last start.
inline constexpr unsigned TRAY_LAUNCHER_RETRY_MS = 30000;

// The programs the tray starts, from its own folder.
inline constexpr const char* TRAY_LAUNCHER_FILE = "kel471.exe";
inline constexpr const char* TRAY_LAUNCHER_PARAMETER = "start_by_schedule";
inline constexpr const char* TRAY_EDITOR_FILE = "timerbook.exe";

// One tray per user: a second start finds this mutex and ends.
inline constexpr const char* TRAY_INSTANCE_MUTEX = "KivoTraywatchOneTray";

// The program's string table (the tip and the countdown caption's string).
void registerTrayStrings();

class TFormMain : public TForm {
  public:
    // The program folder is the folder of the running program.
    explicit TFormMain(TComponent* owner);
    // The program folder given (with or without its trailing separator).
    TFormMain(TComponent* owner, const std::string& programFolder);
    ~TFormMain() override;

    void FormCreate(TObject* sender);
    void FormDestroy(TObject* sender);
    void myTimerTimer(TObject* sender);
    void runScheduleClick(TObject* sender);
    void Exit1Click(TObject* sender);
    void cancelButtonClick(TObject* sender);

    void setTrayState(int state);
    bool pickNextSchedule(bool includeCurrent);
    void addTrayIcon();
    void removeTrayIcon();

    void scheduleMsg(TMessage& message);
    void kel471Msg(TMessage& message);
    void onTrayIcon(TMessage& message);

    BEGIN_MESSAGE_MAP
    VCL_MESSAGE_HANDLER(WM_SCHEDULE_RELOAD, TMessage, scheduleMsg)
    VCL_MESSAGE_HANDLER(WM_SCHEDULE_TRAY_CMD, TMessage, kel471Msg)
    VCL_MESSAGE_HANDLER(WM_TRAY_ICON_NOTIFY, TMessage, onTrayIcon)
    END_MESSAGE_MAP(TForm)

    // The form's components, as its layout makes them.
    TLabel* closePcLabel = nullptr;
    TButton* cancelButton = nullptr;
    TPopupMenu* PopupMenu1 = nullptr;
    TMenuItem* runSchedule = nullptr;
    TMenuItem* N1 = nullptr;
    TMenuItem* Exit1 = nullptr;

    std::unique_ptr<ReservationItemMap> itemMap;
    ReservationUiItem currentItem;
    int trayState = TRAY_STATE_WAIT_START_APP;
    int openTicks = 0;
    int noWindowTicks = 0;
    int postTicks = 0;
    int ackReceived = 0;
    bool terminatePending = false;
    int countdown = 10;
    std::string countdownFormat;
    TTimer* timer = nullptr;
    NOTIFYICONDATA trayIcon{};
    std::unique_ptr<MyDebug> debug;
    static bool timerBusy;

  protected:
    // The wait after starting the launcher: the thread handles no messages meanwhile.
    virtual void waitForLauncher() { Sleep(TRAY_LAUNCHER_WAIT_MS); }

  private:
    void buildLayout();
    void runStateMachine();
    void stateWaitStartApp(double now, double start);
    void stateAppOpened(double now, double start);
    void stateWaitForStartRecord(double now, double start);
    void stateStartRecordPosted();
    void stateStartRecordAcked(double now, double start);
    void startProgram(const char* file, const char* parameters);
    void postStartRecord(HWND viewer);
    void reloadSchedule();
    bool isAcknowledged(const ReservationUiItem& item) const;

    std::string programFolder_;
    // The reservation last posted and the one the viewer acknowledged (id and start); with the last
    // launcher start, so that neither a reload nor a missing viewer repeats them.
    int32_t postedId_ = 0;
    double postedStart_ = 0.0;
    int32_t ackedId_ = 0;
    double ackedStart_ = 0.0;
    int32_t launchedId_ = 0;
    double launchedStart_ = 0.0;
    DWORD launchedTick_ = 0;
};
