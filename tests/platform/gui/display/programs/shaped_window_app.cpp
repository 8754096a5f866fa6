// A borderless form shaped by the rows of its picture (argv[1]) that are not the key colour,
// over part of a plain form; reports where each of them is pressed.
#include "../../RowRegion.h"
#include "DisplayReport.h"
#include "kivotest/LeakSuppressions.h"
#include "vcl.h"

namespace {

TMouseEvent reportDown(const std::string& who) {
    return [who](TObject*, TMouseButton, TShiftState, int x, int y) {
        report(who + " down " + IntToStr(x) + " " + IntToStr(y));
    };
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    Application->Initialize();
    auto* lower = new TForm(Application);
    lower->setCaption("Lower Form");
    lower->setBorderStyle(bsNone);
    lower->SetBounds(100, 100, 200, 150);
    lower->setColor(clGreen);
    lower->OnMouseDown = reportDown("lower");
    lower->Show();

    // The main form: shown (and so raised) last.
    TForm* shaped = nullptr;
    Application->CreateForm(&shaped);
    shaped->setCaption("Shaped Form");
    shaped->setBorderStyle(bsNone);
    shaped->SetBounds(250, 150, 96, 64);
    auto* image = new TImage(shaped);
    image->setParent(shaped);
    image->Picture()->LoadFromFile(argv[1]);
    image->SetBounds(0, 0, 96, 64);
    image->OnMouseDown = reportDown("shaped");
    shaped->Show();
    if (SetWindowRgn(shaped->Handle(), regionOfRows(image->Picture()->Bitmap(), clFuchsia), TRUE) != 1)
        return 3;
    report("shaped");
    Application->Run();
    return 0;
}
