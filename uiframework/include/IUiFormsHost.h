// The seam between the forms manager and the program that hosts it: the widget factory over the
// program's main form, the dialogs only that program has, and the key handlers of its own forms.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class IKivoProp;
class MainFormFactoryBase;
class UiStateImpl;

namespace kivo::vcl {
class TComponent;
class TCustomForm;
class TForm;
}  // namespace kivo::vcl

// The dialogs the forms manager opens.
enum class UiDialogKind {
    CaptureSettings,
    VideoSource,
    VideoSettings,
    TunerSetup,
    Busy,
    About,
    StillCapture,
    AdvancedSettings,
    SoftDecoder,
};
inline constexpr int UI_DIALOG_KIND_COUNT = 9;

// What a dialog is created with. Which fields a kind uses: capture settings and busy (owner);
// video source, video settings, about, still capture (owner, ui); tuner setup (owner, ui, flag);
// advanced settings (owner, kivoProp); software decoder (owner, ui).
struct UiDialogArgs {
    // The application object; the main form for the advanced settings and software decoder forms.
    kivo::vcl::TComponent* owner = nullptr;
    UiStateImpl* ui = nullptr;
    unsigned char flag = 0;
    IKivoProp* kivoProp = nullptr;
};

// What the forms manager asks of an open dialog beyond being a form. A dialog derives from it
// and overrides what it has; one that does not derive gets nothing.
class IUiDialog {
  public:
    virtual ~IUiDialog() = default;
    // An engine command finished; the dialog picks the ones it cares about.
    virtual void onCommandCompleted(int command, intptr_t parameter, int result, intptr_t output) {
        (void)command, (void)parameter, (void)result, (void)output;
    }
    // A key-down that the dialog passed on to the forms manager; 1 = consumed.
    virtual int handleKey(unsigned char shift, int key) {
        (void)shift, (void)key;
        return 0;
    }
    // A UI key delivered to the dialog; 1 = consumed.
    virtual int sendUiKey(int key, intptr_t parameter) {
        (void)key, (void)parameter;
        return 0;
    }
};

class IUiFormsHost {
  public:
    virtual ~IUiFormsHost() = default;
    // The program's widget factory over its main form.
    virtual std::unique_ptr<MainFormFactoryBase> createFactory(kivo::vcl::TCustomForm* mainForm) = 0;
    // Whether the program has that dialog at all.
    virtual bool hasDialog(UiDialogKind kind) = 0;
    // A new dialog of that kind, not yet shown; null opens nothing. The forms manager shows it
    // (modally, the busy form excepted) and frees it.
    virtual kivo::vcl::TForm* createDialog(UiDialogKind kind, const UiDialogArgs& args) = 0;
    // The main form's key-down handler (translate, then deliver); its result.
    virtual int translateAndHandleKey(kivo::vcl::TCustomForm* mainForm, unsigned char shift, int key) = 0;
    // The main form's UI-key handler; its result.
    virtual int sendUiKey(kivo::vcl::TCustomForm* mainForm, int key, intptr_t parameter) = 0;
    // The test program's result form: true when it exists, is visible and took the key.
    virtual bool offerResultFormKey(unsigned char shift, int key) = 0;
};

// A host put together from functions, so that a program can register its parts from where they
// live (the shell its factory and keys, the dialogs' module their creators). A missing part does
// nothing: no factory gives a widget set over no controls, no creator opens nothing, no key handler
// consumes nothing.
class UiFormsHost : public IUiFormsHost {
  public:
    using FactoryMaker = std::function<std::unique_ptr<MainFormFactoryBase>(kivo::vcl::TCustomForm*)>;
    using DialogCreator = std::function<kivo::vcl::TForm*(const UiDialogArgs&)>;
    using KeyDownHandler = std::function<int(kivo::vcl::TCustomForm*, unsigned char, int)>;
    using UiKeyHandler = std::function<int(kivo::vcl::TCustomForm*, int, intptr_t)>;
    using ResultFormHandler = std::function<bool(unsigned char, int)>;

    void setFactoryMaker(FactoryMaker maker) { factoryMaker_ = std::move(maker); }
    void setDialogCreator(UiDialogKind kind, DialogCreator creator) {
        creators_[static_cast<size_t>(kind)] = std::move(creator);
    }
    void setKeyHandlers(KeyDownHandler keyDown, UiKeyHandler uiKey) {
        keyDown_ = std::move(keyDown);
        uiKey_ = std::move(uiKey);
    }
    void setResultFormHandler(ResultFormHandler handler) { resultForm_ = std::move(handler); }

    std::unique_ptr<MainFormFactoryBase> createFactory(kivo::vcl::TCustomForm* mainForm) override;
    bool hasDialog(UiDialogKind kind) override {
        return static_cast<bool>(creators_[static_cast<size_t>(kind)]);
    }
    kivo::vcl::TForm* createDialog(UiDialogKind kind, const UiDialogArgs& args) override;
    int translateAndHandleKey(kivo::vcl::TCustomForm* mainForm, unsigned char shift, int key) override {
        return keyDown_ ? keyDown_(mainForm, shift, key) : 0;
    }
    int sendUiKey(kivo::vcl::TCustomForm* mainForm, int key, intptr_t parameter) override {
        return uiKey_ ? uiKey_(mainForm, key, parameter) : 0;
    }
    bool offerResultFormKey(unsigned char shift, int key) override {
        return resultForm_ ? resultForm_(shift, key) : false;
    }

  private:
    FactoryMaker factoryMaker_;
    std::array<DialogCreator, UI_DIALOG_KIND_COUNT> creators_;
    KeyDownHandler keyDown_;
    UiKeyHandler uiKey_;
    ResultFormHandler resultForm_;
};

// The program's host, registered once at start (before its main form makes its UiBrackwell); the
// program keeps it alive. Null unregisters.
void registerUiFormsHost(IUiFormsHost* host);
// The registered host; without one, a UiFormsHost with no parts.
IUiFormsHost* registeredUiFormsHost();
