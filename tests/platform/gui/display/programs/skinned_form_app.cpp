// A skinned form for the display tests: a bitmap button with an up and a pressed glyph, an edit,
// and a report of each click, change, key and close, and of its tray icon.
#include "DisplayReport.h"
#include "ProgramTray.h"
#include "kivotest/LeakSuppressions.h"
#include "vcl.h"

class TSkinnedForm : public TForm {
  public:
    explicit TSkinnedForm(TComponent* owner) : TForm(owner) {
        setName("SkinnedForm");
        setCaption("Skinned Display Form");
        setBorderStyle(bsNone);
        SetBounds(100, 80, 320, 200);
        setColor(clNavy);
        // Two glyphs of 40 x 30: red up, lime pressed.
        glyphs_.setPixelFormat(pf24bit);
        glyphs_.SetSize(80, 30);
        glyphs_.Canvas()->Brush()->setColor(clRed);
        glyphs_.Canvas()->FillRect(Rect(0, 0, 40, 30));
        glyphs_.Canvas()->Brush()->setColor(clLime);
        glyphs_.Canvas()->FillRect(Rect(40, 0, 80, 30));
        auto* list = new TMMBitmapList(this);
        list->Add(&glyphs_);
        auto* play = new TMMBitmapButton(this);
        play->setName("Play");
        play->setParent(this);
        play->setBitmapList(list);
        play->setBitmapIndex(0);
        play->setNumGlyphs(2);
        play->setAutoSize(true);
        play->SetBounds(20, 20, play->Width(), play->Height());
        play->OnClick = [this](TObject*) { report("click " + IntToStr(++clicks_)); };
        auto* edit = new TEdit(this);
        edit->setName("Title");
        edit->setParent(this);
        edit->SetBounds(20, 90, 200, 24);
        edit->OnChange = [edit](TObject*) { report("text " + edit->Text()); };
        edit->OnKeyDown = [](TObject*, WORD& key, TShiftState) {
            report("keydown " + IntToStr(key) + " shift " + ((GetKeyState(VK_SHIFT) & 0x8000) ? "1" : "0"));
        };
        OnClose = [](TObject*, TCloseAction&) { report("close"); };
    }

  private:
    TBitmap glyphs_;
    int clicks_ = 0;
};

int main() {
    Application->Initialize();
    TSkinnedForm* form = nullptr;
    Application->CreateForm(&form);
    // A bare X display has no notification area: the icon is refused.
    NOTIFYICONDATAA icon = trayIconOf(form->Handle(), WM_USER + 25, nullptr);
    report("tray " + IntToStr(Shell_NotifyIconA(NIM_ADD, &icon)));
    report("ready");
    Application->Run();
    report("ended");
    return 0;
}
