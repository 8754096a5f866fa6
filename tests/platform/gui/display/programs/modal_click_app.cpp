// Modal forms opened from a click and from a key: a main form whose Open button (or F2) shows the
// first modal form (and Quit ends it), whose Nested button shows a second one from inside its own modal loop. Each
// form is borderless, its buttons at known places; every click and each modal result is reported.
#include "DisplayReport.h"
#include "kivotest/LeakSuppressions.h"
#include "vcl.h"

namespace {

// A borderless form at (x, y); its buttons are 80 x 30 at (10 + 100 i, 10).
TForm* setUpForm(TForm* f, const std::string& name, const std::string& caption, int x, int y) {
    f->setName(name);
    f->setCaption(caption);
    f->setBorderStyle(bsNone);
    f->SetBounds(x, y, 220, 60);
    return f;
}

TButton* addButton(TForm* f, const std::string& name, int i, TNotifyEvent onClick) {
    auto* b = new TButton(f);
    b->setName(name);
    b->setCaption(name);
    b->setParent(f);
    b->SetBounds(10 + 100 * i, 10, 80, 30);
    b->OnClick = std::move(onClick);
    return b;
}

// Shows the form modally, reporting "<name> result <n>" once it has closed.
void showModalReported(TForm* f) {
    int r = f->ShowModal();
    report(f->Name() + " result " + IntToStr(r));
}

}  // namespace

int main() {
    Application->Initialize();
    TForm* main = nullptr;
    Application->CreateForm(&main);
    setUpForm(main, "Main", "Modal Click Main", 40, 40);
    TForm* first = setUpForm(new TForm(Application), "First", "Modal Click First", 300, 200);
    TForm* second = setUpForm(new TForm(Application), "Second", "Modal Click Second", 560, 400);
    addButton(main, "Open", 0, [first](TObject*) {
        report("Open clicked");
        showModalReported(first);
    });
    addButton(first, "Done", 0, [first](TObject*) {
        report("First/Done clicked");
        first->setModalResult(mrOk);
    });
    addButton(first, "Nested", 1, [second](TObject*) {
        report("Nested clicked");
        showModalReported(second);
    });
    addButton(second, "Done", 0, [second](TObject*) {
        report("Second/Done clicked");
        second->setModalResult(mrYes);
    });
    addButton(main, "Quit", 1, [main](TObject*) { main->Close(); });
    main->setKeyPreview(true);
    main->OnKeyDown = [first](TObject*, WORD& key, TShiftState) {
        if (key != VK_F2) return;
        report("F2 pressed");
        showModalReported(first);
    };
    main->OnClose = [](TObject*, TCloseAction&) { report("close"); };
    report("ready");
    Application->Run();
    report("ended");
    return 0;
}
