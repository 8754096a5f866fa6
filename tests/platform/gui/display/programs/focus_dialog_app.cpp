// A dialog of the layer's controls whose tab order differs from their creation order, and a hot
// key of its own. Reports each control that gets the focus, what is typed, and the hot key.
#include <type_traits>

#include "DisplayReport.h"
#include "kivotest/LeakSuppressions.h"
#include "vcl.h"

class TFocusDialog : public TForm {
  public:
    explicit TFocusDialog(TComponent* owner) : TForm(owner) {
        setName("FocusDialog");
        setCaption("Focus Dialog");
        SetBounds(60, 60, 300, 220);
        // Made in one order, tabbed through in another: Name, Options (Loop, then Mute), Folder, OK.
        auto* ok = add(new TButton(this), "OK", 4, 200, 170);
        auto* folder = add(new TEdit(this), "Folder", 3, 10, 130);
        auto* name = add(new TEdit(this), "Name", 0, 10, 10);
        auto* box = add(new TGroupBox(this), "Options", 1, 10, 45);
        box->SetBounds(10, 45, 200, 70);
        auto* loop = new TCheckBox(this);
        add(loop, "Loop", 0, 10, 20, box);
        auto* mute = new TCheckBox(this);
        add(mute, "Mute", 1, 10, 42, box);
        auto* hidden = add(new TEdit(this), "Hidden", 2, 220, 10);
        hidden->setVisible(false);
        auto* off = add(new TEdit(this), "Off", 2, 220, 40);
        off->setEnabled(false);
        for (TEdit* e : {name, folder})
            e->OnChange = [e](TObject*) { report("text " + e->Name() + " " + e->Text()); };
        ok->OnClick = [](TObject*) { report("ok"); };
        setActiveControl(name);
    }
    void WMHotKey(TMessage& m) { report("hotkey " + IntToStr(static_cast<int>(m.WParam))); }

    BEGIN_MESSAGE_MAP
    VCL_MESSAGE_HANDLER(WM_HOTKEY, TMessage, WMHotKey)
    END_MESSAGE_MAP(TForm)

  private:
    template <class C>
    C* add(C* c, const std::string& name, int tabOrder, int x, int y, TWinControl* parent = nullptr) {
        c->setName(name);
        c->setParent(parent ? parent : this);
        if constexpr (!std::is_base_of_v<TCustomEdit, C>) c->setCaption(name);
        c->SetBounds(x, y, 80, 22);
        c->setTabOrder(tabOrder);
        c->OnEnter = [name](TObject*) { report("enter " + name); };
        return c;
    }
};

int main() {
    Application->Initialize();
    TFocusDialog* form = nullptr;
    Application->CreateForm(&form);
    if (!RegisterHotKey(form->Handle(), 7, MOD_CONTROL | MOD_ALT, 'K')) report("no hot key");
    report("ready");
    Application->Run();
    UnregisterHotKey(form->Handle(), 7);
    return 0;
}
