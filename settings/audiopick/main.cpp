// The sound-capture setting program: only the products whose sound goes through a separate device.
#include <vcl.h>

#include "TPcSystemSettingForm.h"
#include "TunerCom.h"

int main() {
    int hardwareId = 0, subId = 0;
    tunerCom_getSelectHardwareId(&hardwareId, &subId);
    tunerCom_selectHardware(hardwareId, subId);
    if (!isSoundCaptureProduct(hardwareId)) return 0;
    Application->Initialize();
    Application->setTitle("audiopick");
    TPcSystemSettingForm* form = nullptr;
    try {
        Application->CreateForm(&form);
        Application->Run();
    } catch (Exception& e) {
        Application->ShowException(&e);
    }
    delete form;
    return 0;
}
