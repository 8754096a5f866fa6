// A hidden form with a tray icon of its own picture (orange), for the display tests: reports the
// icon's adding and each mouse message that comes back from it.
#include "DisplayReport.h"
#include "ProgramTray.h"
#include "gui/resources.h"
#include "kivotest/LeakSuppressions.h"
#include "vcl.h"

namespace {
constexpr UINT WM_TRAY_NOTIFY = WM_USER + 25;
}

class TTrayForm : public TForm {
  public:
    explicit TTrayForm(TComponent* owner) : TForm(owner) {
        setName("TrayForm");
        setCaption("Tray Form");
    }
    void WMTray(TMessage& m) {
        report("tray " + IntToStr(static_cast<int>(m.WParam)) + " " + IntToStr(static_cast<int>(m.LParam)));
    }
    BEGIN_MESSAGE_MAP
    VCL_MESSAGE_HANDLER(WM_TRAY_NOTIFY, TMessage, WMTray)
    END_MESSAGE_MAP(TForm)
};

int main() {
    Application->Initialize();
    Application->setShowMainForm(false);
    TBitmap picture;
    picture.setPixelFormat(pf24bit);
    picture.SetSize(16, 16);
    picture.Canvas()->Brush()->setColor(static_cast<TColor>(RGB(255, 128, 0)));
    picture.Canvas()->FillRect(Rect(0, 0, 16, 16));
    kivo::gui::registerIconResource(1, picture.Handle());
    TTrayForm* form = nullptr;
    Application->CreateForm(&form);
    NOTIFYICONDATAA icon =
        trayIconOf(form->Handle(), WM_TRAY_NOTIFY, LoadIconA(nullptr, MAKEINTRESOURCEA(1)));
    report("tray added " + IntToStr(Shell_NotifyIconA(NIM_ADD, &icon)));
    Application->Run();
    Shell_NotifyIconA(NIM_DELETE, &icon);
    return 0;
}
