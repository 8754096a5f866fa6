// A small viewer for the framework's end-to-end tests: a main form of the viewer's class whose
// create step starts the engine and makes the UI controller with its 200 ms timer's interval, whose
// message map hands the engine's notices, command news, remote buttons, media keys and device
// changes to it, and whose buttons give the record, stop and play keys. It logs (to $UI_HOST_LOG)
// the states, the commands the engine takes and, at the end, the boxes shown; it returns the
// controller's exit code. With the argument "print" it prints the stored record file name instead.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "CmdQueueDll.h"
#include "EngineCodes.h"
#include "IKivoProp.h"
#include "MainFormFactory.h"
#include "MainForms.h"
#include "ProcessTools.h"
#include "Rdx418Dll.h"
#include "TunerCom.h"
#include "UiBrackwell.h"
#include "UiHelpers.h"
#include "UiKeys.h"
#include "UiMessages.h"
#include "UiRegData.h"
#include "UiStateImpl.h"
#include "UiStrings.h"
#include "com/runtime.h"
#include "gui/testing.h"

namespace {

using namespace kivo::vcl;

void logLine(const std::string& line) {
    const char* path = std::getenv("UI_HOST_LOG");
    if (!path) return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

std::unique_ptr<UiBrackwell> controller;

bool route(uitest::Tkel471BForm* form, TMessage& m) {
    if (!controller) return false;
    switch (m.Msg) {
        case WM_ENGINE_NOTIFY:
            if (static_cast<int>(m.WParam) == NOTIFY_STATE_CHANGED)
                logLine("state " + std::to_string(m.LParam));
            else
                logLine("notify " + std::to_string(m.WParam) + " " + std::to_string(m.LParam));
            controller->onEngineEvent(static_cast<int>(m.WParam), m.LParam);
            return true;
        case WM_UI_CMD_NOTIFY: {
            auto* command = reinterpret_cast<ICommand*>(m.LParam);
            if (m.WParam == 1)
                logLine("cmd " + std::to_string(command->getCmd()) + " " +
                        std::to_string(command->getParam()));
            controller->onUiCmdNotify(static_cast<int>(m.WParam), command);
            return true;
        }
        case WM_KEYBEAM_BUTTON:
            controller->onRemoteButton(static_cast<unsigned>(m.WParam));
            return true;
        case WM_APPCOMMAND:
            controller->onAppCommand(m.WParam, m.LParam);
            return true;
        case WM_DEVICECHANGE: {
            const int code = decodeDeviceChange(m.WParam, m.LParam);
            if (code > 0) controller->getStateImpl()->handleKey(KEY_SYS_DETECT_DEVICE_CHANGED, code);
            return true;
        }
        default:
            (void)form;
            return false;
    }
}

void onButton(uitest::Tkel471BForm* form, const char* name, int key, int left) {
    if (auto* button = uitest::control<TMMBitmapButton>(form, name)) {
        // Without a skin the buttons have no picture: give them room to be clicked.
        button->setAutoSize(false);
        button->SetBounds(left, 100, 40, 30);
        button->OnClick = [key](TObject*) {
            if (controller) controller->getStateImpl()->handleKey(key, 0);
        };
    }
}

}  // namespace

int main(int argc, char** argv) {
    int hardware = 800, sub = 0;
    tunerCom_getSelectHardwareId(&hardware, &sub);
    tunerCom_selectHardware(hardware, sub);
    if (argc > 1 && std::string(argv[1]) == "print") {
        std::printf("%s\n", tunerCom_getKivoProp()->getRecordFileNameSetting()->getValue());
        return 0;
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    registerUiFrameworkStrings();
    UiFormsHost host;
    host.setFactoryMaker([](TCustomForm* f) { return std::make_unique<BrackwellUiFactory>(f); });
    host.setKeyHandlers(
        [](TCustomForm* f, unsigned char shift, int key) {
            int uiKey = 0;
            intptr_t parameter = 0;
            UiStateImpl* ui = controller->getStateImpl();
            ui->translateKey(shift, key, &uiKey, &parameter);
            return ui->handleWindowKey(dynamic_cast<TForm*>(f), uiKey, parameter);
        },
        [](TCustomForm*, int key, intptr_t parameter) {
            controller->getStateImpl()->handleKey(key, parameter);
            return 1;
        });
    registerUiFormsHost(&host);

    uitest::Tkel471BForm* form = uitest::makeViewerForm();
    form->setCaption("KivoViewerHost");
    Application->adoptForm(form);
    form->messageHook = [form](TMessage& m) { return route(form, m); };
    onButton(form, "RecordButton", KEY_RECORD, 10);
    onButton(form, "StopBut", KEY_STOP, 60);
    onButton(form, "PlayBut", KEY_PLAY, 110);
    onButton(form, "RecordPlayButton", KEY_PLAY_RECORD, 160);

    // The create handler's order: the engine's window and mailbox, the engine, the controller.
    tunerCom_setDsPostMessageHandle(form->Handle(), WM_ENGINE_NOTIFY);
    setApplicationMainWindow(form->Handle());
    cmdQueueDll_initCmdQueueDll();
    initRdx418Dll(cmdQueueDll_getCmdQueue());
    auto* timer = new TTimer(form);
    timer->setInterval(200);
    controller = std::make_unique<UiBrackwell>(static_cast<int>(timer->Interval()), form);
    timer->OnTimer = [](TObject*) {
        if (controller) controller->onTimerTick();
    };
    logLine("started");

    Application->Run();

    // The destroy handler's order: the controller, then the engine and the mailbox.
    timer->setEnabled(false);
    controller.reset();
    closeRdx418Dll();
    cmdQueueDll_closeCmdQueueDll();
    getUiRegData().save();
    for (const kivo::gui::DialogRequest& d : kivo::gui::testing::dialogs())
        logLine("box " + d.caption + "|" + d.text);
    logLine("exit " + std::to_string(uiExitCode()));
    return uiExitCode();
}
