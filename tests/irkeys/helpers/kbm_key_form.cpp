// A second process with a form whose focused edit logs its key-down and key-up messages to a file.
#include <cstdio>
#include <string>

#include "kivotest/LeakSuppressions.h"
#include "vcl.h"

namespace {
std::string gLog;
std::string gReady;

// Opens with "w" and so replaces the file: each call must pass the whole text, not just the new
// part.
void save(const std::string& file, const std::string& text) {
    if (FILE* f = std::fopen(file.c_str(), "w")) {
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
}
}  // namespace

class TKeyForm : public TForm {
  public:
    explicit TKeyForm(TComponent* owner) : TForm(owner) {
        setName("KeyForm");
        setCaption("Key Form");
        SetBounds(40, 40, 260, 120);
        Edit1 = new TEdit(this);
        Edit1->setName("Edit1");
        Edit1->setParent(this);
        Edit1->SetBounds(10, 10, 200, 24);
        Edit1->OnKeyDown = [this](TObject*, WORD& key, TShiftState) { note('D', key); };
        Edit1->OnKeyUp = [this](TObject*, WORD& key, TShiftState) { note('U', key); };
        // The edit gets the focus and the form comes to the front before the ready file is
        // written, so whoever waits for that file can send keys at once.
        OnShow = [this](TObject*) {
            Edit1->SetFocus();
            SetForegroundWindow(Handle());
            save(gReady, "ready");
        };
    }
    // Adds one entry, such as "D41" for key 0x41 going down, and saves the whole list: "D41 U41"
    // after its release. The fourth message ends the program, which is enough for two keys pressed
    // and released.
    void note(char kind, WORD key) {
        char entry[16];
        std::snprintf(entry, sizeof entry, "%s%c%02X", keys.empty() ? "" : " ", kind, key);
        keys += entry;
        save(gLog, keys);
        if (++count == 4) Application->Terminate();
    }
    TEdit* Edit1;
    std::string keys;
    int count = 0;
};

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    // Both paths must be set before the form is created, because its handlers write to them.
    gLog = argv[1];
    gReady = argv[2];
    Application->Initialize();
    Application->setTitle("Key Form");
    TKeyForm* form = nullptr;
    Application->CreateForm(&form);
    Application->Run();
    return 0;
}
