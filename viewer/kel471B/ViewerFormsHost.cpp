// The viewer's forms host: BrackwellUiFactory over Tkel471BForm and the form's two key handlers.
#include "ViewerFormsHost.h"

#include "MainFormFactory.h"
#include "Tkel471BForm.h"
#include "TsoftDecoderForm.h"
#include "ViewerDialogs.h"

UiFormsHost& viewerFormsHost() {
    static UiFormsHost host;
    return host;
}

void registerViewerFormsHost() {
    UiFormsHost& host = viewerFormsHost();
    host.setFactoryMaker(
        [](kivo::vcl::TCustomForm* form) { return std::make_unique<BrackwellUiFactory>(form); });
    host.setKeyHandlers(
        [](kivo::vcl::TCustomForm* form, unsigned char shift, int key) {
            auto* main = dynamic_cast<Tkel471BForm*>(form);
            return main ? main->translateAndHandleKey(shift, key) : 0;
        },
        [](kivo::vcl::TCustomForm* form, int key, intptr_t parameter) {
            auto* main = dynamic_cast<Tkel471BForm*>(form);
            return main ? main->sendUiKey(key, parameter) : 0;
        });
    // The viewer's dialogs (capture, video source and video settings, tuner setup, busy, about, still
    // capture, advanced settings) join here with host.setDialogCreator, one creator per kind.
    registerViewerDialogs(host);
    registerFrameworkDialogs(host);
    registerUiFormsHost(&host);
}
