// The busy window over the post-processing of a recorded file.
#include "TbusyForm.h"

#include "IKivoProp.h"
#include "TunerCom.h"
#include "gui/sysutils.h"

using namespace kivo::vcl;

namespace {
// Shows a percentage that it polls from the engine with a timer, and adapts the polling rate to
// how fast the number moves. The constructor builds the controls, starts the timer through
// FormCreate and shows the window itself. Nothing here closes the window, so its creator has to do
// that.
constexpr unsigned FIRST_INTERVAL = 200, SLOWEST = 1000, FASTEST = 100, SLOWER_BY = 100;
constexpr int JUMP = 10;
}  // namespace

TbusyForm::TbusyForm(TComponent* owner) : TForm(owner) {
    setName("busyForm");
    setCaption("Transfer File Busy");
    setBorderStyle(bsNone);
    setBorderIcons(0);
    setClientWidth(260);
    setClientHeight(80);
    setPosition(poMainFormCenter);
    Font()->setName("MS Sans Serif");
    Label1 = new TLabel(this);
    Label1->setName("Label1");
    Label1->setParent(this);
    Label1->SetBounds(12, 8, 236, 16);
    Label1->setCaption("Transfer File Busy");
    progressLabel = new TLabel(this);
    progressLabel->setName("progressLabel");
    progressLabel->setParent(this);
    progressLabel->setAutoSize(false);
    progressLabel->SetBounds(12, 28, 236, 16);
    progressLabel->setAlignment(taCenter);
    ProgressBar = new TProgressBar(this);
    ProgressBar->setName("ProgressBar");
    ProgressBar->setParent(this);
    ProgressBar->SetBounds(12, 50, 236, 18);
    ProgressBar->setMin(0);
    ProgressBar->setMax(100);
    ProgressBar->setSmooth(true);
    Timer1 = new TTimer(this);
    Timer1->setEnabled(false);
    Timer1->setInterval(500);
    Timer1->OnTimer = [this](TObject* s) { Timer1Timer(s); };
    FormCreate(this);
    Show();
}

void TbusyForm::FormCreate(TObject*) {
    // Replaces the interval set during construction, so the first poll comes after 200 ms.
    Timer1->setInterval(FIRST_INTERVAL);
    Timer1->setEnabled(true);
}

void TbusyForm::Timer1Timer(TObject*) {
    const int* status = tunerCom_getKivoProp()->getStreamFixStatusPtr();
    // Without a status pointer the progress counts as 0.
    const int v = status ? *status : 0;
    if (v == lastShown) {
        // Each poll without change adds 100 ms up to 1000, so eight of them lead from 200 to the
        // slowest rate.
        if (Timer1->Interval() < SLOWEST) Timer1->setInterval(Timer1->Interval() + SLOWER_BY);
        return;
    }
    ProgressBar->setPosition(v);
    progressLabel->setCaption(IntToStr(v) + " %");
    // A step from 20 to 35 is more than 10 and switches to 100 ms; a step from 20 to 30 keeps the
    // current rate.
    if (v - lastShown > JUMP && Timer1->Interval() > FASTEST) Timer1->setInterval(FASTEST);
    lastShown = v;
}
