// The sound-effect control's module: its type library, class factories, resources and exports.
#include <mfc.h>

#include "FxpanelCtrl.h"
#include "FxpanelIds.h"
#include "FxpanelPropPage.h"
#include "com/typelib.h"
#include "win/module.h"

// Describes an ActiveX sound control and its property page to COM, and supplies the dialogs they
// use. The text below declares the type library; the two factories further down feed the class
// table handed to the server macro, along with the registration hooks. DllMain drives the module
// object, whose InitInstance registers the dialog templates on process attach. In the text, tabs
// separate fields and a newline ends a row, so a row may span two literals, as the _DFxpanel one
// does. Clients bind to the numbers and names here: Volume is 5, and renumbering it would break
// compiled callers.
KIVO_TYPE_LIBRARY(
    "library\t{50B2B5A8-2140-43E5-BCE2-A425B0B903E9}\t1.0\tFxpanelLib\tFxpanel ActiveX Control module\t"
    "Fxpanel.hlp\n"
    "enum\t{DF6BCE43-2ED1-485D-A6CC-60BEDEDBAF90}\tFXPANEL_TYPE\tSound Effect Type\n"
    "const\t0\tFXPANEL_OFF\tOff\n"
    "const\t1\tFXPANEL_INCREDIBLE_MONO\tIncredible mono\n"
    "const\t2\tFXPANEL_INCREDIBLE_STEREO\tIncredible stereo\n"
    "const\t3\tFXPANEL_VIRTUALSURROUND\tVirtual Surround\n"
    "const\t4\tFXPANEL_SURROUND\tSurround (L-R-C-S) [Digital Only]\n"
    "const\t5\tFXPANEL_PHANTOMCENTER\tPhantom Center (L-R-S) [Digital Only]\n"
    "const\t6\tFXPANEL_3STEREO\t3 Stereo (L-R-C) [Digital Only]\n"
    "dispinterface\t{62CECA0A-0B9C-4DA4-87B9-26F0CD2F8089}\t_DFxpanel\tDispatch interface for SFxpanel "
    "Control\n"
    "method\t-552\tAboutBox\tvoid\n"
    "method\t1\tGetMaxMinVolume\tHRESULT\tlong* plMax, long* plMin\n"
    "method\t2\tGetMaxMinBalance\tHRESULT\tlong* plMax, long* plMin\n"
    "method\t3\tGetMaxMinBass\tHRESULT\tlong* plMax, long* plMin\n"
    "method\t4\tGetMaxMinTreble\tHRESULT\tlong* plMax, long* plMin\n"
    "property\t5\tVolume\tlong\n"
    "property\t6\tBalance\tlong\n"
    "property\t7\tBass\tlong\n"
    "property\t8\tTreble\tlong\n"
    "property\t9\tTVAudioMode\tunsigned long\n"
    "property\t10\tFxpanel\tFXPANEL_TYPE\n"
    "property\t11\tbEnabeAnalogOutput\tVARIANT_BOOL\n"
    "dispinterface\t{63096D9D-E00C-4357-965C-E86045F99F8C}\t_DFxpanelEvents\tEvent interface for SFxpanel "
    "Control\n"
    "coclass\t{87B72EE0-1B42-4713-8A2C-8679D531F7AA}\tFxpanel\tSFxpanel Control\tcontrol\n"
    "implements\t_DFxpanel\tdefault\n"
    "implements\t_DFxpanelEvents\tdefault\tsource\n");
KIVO_VERSION_INFO(
    "FileVersion=1.0.0.1\nProductVersion=1.0.0.1\nFileDescription=Fxpanel ActiveX Control Module\n"
    "ProductName=Fxpanel ActiveX Control Module\n");

namespace {

// The module's string table (its own: the container has one of its own).
enum : UINT { IDS_FXPANEL = 1, IDS_FXPANEL_PPG = 2, IDB_FXPANEL = 1, IDD_ABOUTBOX_FXPANEL = 1 };
// SETCLIENTSITEFIRST asks the container to supply the client site before it loads the control's
// state, so ambient properties can be read during loading.
constexpr DWORD kMiscStatus = OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST | OLEMISC_INSIDEOUT |
                              OLEMISC_CANTLINKINSIDE | OLEMISC_RECOMPOSEONRESIZE;
// Initialised by position, so the order must follow ControlFacts. The control's factory receives
// its address, hence the namespace scope.
constexpr COleObjectFactory::ControlFacts kControlFacts{IDB_FXPANEL, kMiscStatus, LIBID_FxpanelLib,
                                                        1,           0,           true};

class CFxpanelApp : public COleControlModule {
  public:
    // Returns TRUE unconditionally, so process attach succeeds once the three templates are
    // registered.
    BOOL InitInstance() override {
        RegisterSoundDialogTemplate();
        DialogTemplate page;
        page.caption = "General";
        page.cx = 250;
        page.cy = 62;
        // A property page is hosted inside a frame's window, so it is a child; the about box below
        // sets no such style.
        page.style = WS_CHILD;
        page.fontName = "MS Sans Serif";
        // Fields run class, text, id, x, y, width, height, style. The id -1 is the usual one for
        // static text that no code looks up.
        page.items = {{"Static",
                       "TODO: Place controls to manipulate properties of SFxpanel Control on this dialog.",
                       static_cast<UINT>(-1), 7, 25, 229, 16, SS_CENTER}};
        RegisterDialogTemplate(CSFxpanelPropPage::IDD, page);
        DialogTemplate about;
        about.caption = "About SFxpanel Control";
        about.cx = 234;
        about.cy = 54;
        about.fontName = "MS Sans Serif";
        // The text ends at 40 + 119 = 159, clear of the button at 177, which ends at 227 within
        // the width of 234.
        about.items = {
            {"Static", "SFxpanel Control, Version 1.0", static_cast<UINT>(-1), 40, 10, 119, 8, SS_LEFT},
            {"Button", "OK", IDOK, 177, 7, 50, 14, BS_DEFPUSHBUTTON | WS_GROUP}};
        RegisterDialogTemplate(IDD_ABOUTBOX_FXPANEL, about);
        return TRUE;
    }
};
CFxpanelApp theApp;

}  // namespace

COleObjectFactory CSFxpanelCtrl::factory(CLSID_Fxpanel, "FXPANEL.SFxpanelCtrl.1", "SFxpanel Control",
                                         &COleControl::creator<CSFxpanelCtrl>, &kControlFacts);
// No control facts are passed, since a property page is not itself a control.
COleObjectFactory CSFxpanelPropPage::factory(CLSID_FxpanelPropPage, "FXPANEL.SFxpanelPropPage.1",
                                             "SFxpanel Property Page",
                                             &COlePropertyPage::creator<CSFxpanelPropPage>);
IMPLEMENT_DYNAMIC(CSFxpanelPropPage, COlePropertyPage)

namespace {
// Must stay below both factory definitions: dynamic initialisation within a source file runs in
// order of definition, and entry() needs constructed factories.
const kivo::com::ClassEntry kClasses[] = {CSFxpanelCtrl::factory.entry(), CSFxpanelPropPage::factory.entry()};
const kivo::com::RegistrationHook kHooks[] = {kivo::com::typeLibRegistrationHook(),
                                              COleObjectFactory::controlRegistrationHook()};
}  // namespace

KIVO_COM_SERVER_WITH_HOOKS(kClasses, kHooks)

extern "C" __attribute__((visibility("default"))) BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
    // The result becomes the attach result, so a FALSE from InitInstance would make the load fail.
    if (reason == DLL_PROCESS_ATTACH) return theApp.InitInstance();
    if (reason == DLL_PROCESS_DETACH) theApp.ExitInstance();
    // Thread attach and detach notifications arrive here with nothing to do; the result of
    // ExitInstance is likewise ignored.
    return TRUE;
}
