// The host put together from functions, and the program's registered host.
#include "IUiFormsHost.h"

#include "MainFormFactory.h"

namespace {

// Widgets over no control for every slot: a host without a factory drives nothing on its form.
class NoControlsFactory : public MainFormFactoryBase {
  public:
    NoControlsFactory() { fillEmptySlots(); }
};

IUiFormsHost* registeredHost = nullptr;

}  // namespace

std::unique_ptr<MainFormFactoryBase> UiFormsHost::createFactory(kivo::vcl::TCustomForm* mainForm) {
    if (factoryMaker_)
        if (std::unique_ptr<MainFormFactoryBase> factory = factoryMaker_(mainForm)) return factory;
    return std::make_unique<NoControlsFactory>();
}

kivo::vcl::TForm* UiFormsHost::createDialog(UiDialogKind kind, const UiDialogArgs& args) {
    const DialogCreator& creator = creators_[static_cast<size_t>(kind)];
    return creator ? creator(args) : nullptr;
}

void registerUiFormsHost(IUiFormsHost* host) {
    registeredHost = host;
}

IUiFormsHost* registeredUiFormsHost() {
    static UiFormsHost empty;
    return registeredHost ? registeredHost : &empty;
}
