// A small program of forms for the tests across processes: a button that counts, a box, and a
// message map that says where its messages came from.
#include "kivotest/LeakSuppressions.h"
#include "vcl.h"

class TProbeMain : public TForm {
  public:
    explicit TProbeMain(TComponent* owner) : TForm(owner) {
        setName("ProbeMain");
        setCaption("Probe Main");
        SetBounds(50, 60, 240, 160);
        Button1 = new TButton(this);
        Button1->setName("Button1");
        Button1->setParent(this);
        Button1->SetBounds(10, 10, 80, 25);
        Button1->OnClick = [this](TObject*) { Label1->setCaption("clicked " + IntToStr(++clicks)); };
        Button2 = new TButton(this);
        Button2->setName("Button2");
        Button2->setParent(this);
        Button2->SetBounds(100, 10, 80, 25);
        Button2->OnClick = [this](TObject*) {
            int a = Application->MessageBox("Keep the recording?", "Probe", MB_YESNO | MB_ICONQUESTION);
            Label1->setCaption("answer " + IntToStr(a));
        };
        // A modal form from a click, and another from inside it.
        Button3 = new TButton(this);
        Button3->setName("Button3");
        Button3->setParent(this);
        Button3->SetBounds(190, 10, 40, 25);
        Button3->OnClick = [this](TObject*) {
            TForm* options = probeModal(this, "ProbeModal", mrOk);
            TForm* inner = probeModal(options, "ProbeInner", mrYes);
            auto* nested = new TButton(options);
            nested->setName("NestedButton");
            nested->setParent(options);
            nested->SetBounds(100, 10, 80, 25);
            nested->OnClick = [options, inner](TObject*) {
                int r = inner->ShowModal();
                static_cast<TLabel*>(options->FindComponent("Label"))->setCaption("inner " + IntToStr(r));
            };
            int r = options->ShowModal();
            Label1->setCaption("modal " + IntToStr(r));
            delete options;
        };
        Label1 = new TLabel(this);
        Label1->setName("Label1");
        Label1->setParent(this);
        Label1->SetBounds(10, 50, 200, 16);
        auto* red = new TPanel(this);
        red->setName("Red");
        red->setParent(this);
        red->setBevelOuter(bvNone);
        red->setColor(clRed);
        red->SetBounds(10, 80, 60, 40);
    }
    void WMProbe(TMessage& m) {
        Label1->setCaption(std::string(kivo::win::currentMessageFromOtherProcess() ? "other:" : "own:") +
                           IntToStr(static_cast<int64_t>(m.WParam)));
        m.Result = static_cast<LRESULT>(m.WParam) * 11;
    }
    // Changes its window list: n child windows "c0"…, the first one gone again, the caption renamed
    // n times (the last "Probe Renamed <n>").
    void WMChurn(TMessage& m) {
        int n = static_cast<int>(m.WParam);
        std::vector<HWND> made;
        for (int i = 0; i < n; ++i)
            made.push_back(CreateWindowExA(0, "Static", ("c" + IntToStr(i)).c_str(), WS_CHILD, 0, 0, 10, 10,
                                           Handle(), nullptr, nullptr, nullptr));
        if (!made.empty()) DestroyWindow(made.front());
        for (int i = 1; i <= n; ++i) setCaption("Probe Renamed " + IntToStr(i));
        m.Result = n;
    }
    BEGIN_MESSAGE_MAP
    VCL_MESSAGE_HANDLER(WM_USER + 5, TMessage, WMProbe)
    VCL_MESSAGE_HANDLER(WM_USER + 6, TMessage, WMChurn)
    END_MESSAGE_MAP(TForm)

    // A form named `name` with a label and an OK button of this modal result.
    static TForm* probeModal(TComponent* owner, const std::string& name, int result) {
        auto* f = new TForm(owner);
        f->setName(name);
        f->setCaption(name);
        f->SetBounds(80, 90, 200, 80);
        auto* ok = new TButton(f);
        ok->setName("OkButton");
        ok->setParent(f);
        ok->SetBounds(10, 10, 80, 25);
        ok->setModalResult(result);
        auto* label = new TLabel(f);
        label->setName("Label");
        label->setParent(f);
        label->SetBounds(10, 45, 180, 16);
        return f;
    }

    TButton *Button1, *Button2, *Button3;
    TLabel* Label1;
    int clicks = 0;
};

int main() {
    Application->Initialize();
    Application->setTitle("Probe");
    TProbeMain* form = nullptr;
    Application->CreateForm(&form);
    Application->Run();
    return 0;
}
