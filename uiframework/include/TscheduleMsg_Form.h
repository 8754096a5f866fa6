// The schedule message form: the start prompt of a reservation that comes due while the user
// records, and the notice that a scheduled recording ended; it counts down and closes by itself.
#pragma once

#include <string>

#include "ReservationTools.h"
#include "vcl.h"

inline constexpr int SCHEDULE_MSG_START_PROMPT = 1;
inline constexpr int SCHEDULE_MSG_COMPLETE = 2;

class TscheduleMsg_Form : public TForm {
  public:
    // Sets *answer to 1 at once, so that a form closed any other way than Cancel counts as consent.
    TscheduleMsg_Form(TComponent* owner, int mode, int* answer, const ReservationUiItem* item);

    void FormCreate(TObject* sender);
    void okButtonClick(TObject* sender);
    void cancelButtonClick(TObject* sender);
    void Timer1Timer(TObject* sender);
    // A further reservation came due: close after two ticks.
    void closeSoon();
    void composeMessage(int mode);

    int ticks() const { return tickCount; }
    int limit() const { return tickLimit; }

    TLabel* msgLabel;
    TLabel* stopToRecordLabel;
    TTimer* Timer1;
    TsuiForm* suiForm1;
    TsuiButton* okButton;
    TsuiButton* cancelButton;

  private:
    void buildForm();

    int* answer;
    ReservationUiItem item;
    int mode;
    int tickCount = 0;
    int tickLimit = 10;
};
