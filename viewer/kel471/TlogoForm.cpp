// The launcher's splash: the board's picture while the viewer starts.
#include "Launcher.h"
#include "SkinLoader.h"
#include "UiRegData.h"

namespace {

// Ticks without a viewer window before the splash gives up, and the wait once the window is there.
constexpr int SPLASH_MAX_TICKS = 6;
constexpr unsigned SPLASH_AFTER_VIEWER_MS = 2000;

bool bringViewerForward() {
    HWND viewer = UiRegData::findSuiteMainWindow();
    if (!viewer) return false;
    ShowWindow(viewer, SW_SHOWNORMAL);
    SetForegroundWindow(viewer);
    return true;
}

}  // namespace

TlogoForm::TlogoForm(TComponent* owner) : TForm(owner) {
    setName("logoForm");
    setBorderStyle(bsNone);
    setPosition(poDesktopCenter);
    setClientWidth(472);
    setClientHeight(333);
    Image1 = new TImage(this);
    Image1->setName("Image1");
    Image1->setParent(this);
    Image1->setAlign(alClient);
    Image1->setStretch(true);
    Timer1 = new TTimer(this);
    Timer1->setName("Timer1");
    Timer1->OnTimer = [this](TObject* s) { Timer1Timer(s); };
    OnCreate = [this](TObject* s) { FormCreate(s); };
    ticks = 0;
    if (!bringViewerForward()) launchViewer();
}

void TlogoForm::FormCreate(TObject*) {
    const std::string picture = splashPicturePath(programFolder(), launcherHardwareId());
    if (!picture.empty()) Image1->Picture()->LoadFromFile(picture);
}

void TlogoForm::Timer1Timer(TObject*) {
    if (closing_ || ticks >= SPLASH_MAX_TICKS) {
        Close();
        return;
    }
    if (!UiRegData::findSuiteMainWindow()) {
        ++ticks;
        return;
    }
    // The wait after the viewer's window appears runs on the timer, so the loop keeps running.
    closing_ = true;
    Timer1->setInterval(SPLASH_AFTER_VIEWER_MS);
}
