// A second process on the box: "create" makes a usbfeed filter and reads the version texts (exit 0
// when both worked); "hold-and-die" takes the control mutex and exits without giving it back.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "UsbFeed.h"
#include "com/comptr.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    if (std::strcmp(argv[1], "hold-and-die") == 0) {
        HANDLE m = CreateMutexA(nullptr, FALSE, "iVACControlIOMutex");
        if (!m || WaitForSingleObject(m, 20000) != WAIT_OBJECT_0) return 3;
        _exit(0);  // dies holding it
    }
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    int code = 0;
    {
        kivo::com::ComPtr<IKsPropertySet> props;
        if (CoCreateInstance(CLSID_UsbFeedFilter, nullptr, CLSCTX_ALL, IID_IKsPropertySet, &props) != S_OK) {
            code = 5;
        } else {
            char version[20] = {};
            DWORD n = 0;
            if (props->Get(PROPSETID_IVAC_PROPERTIES, IVAC_PROP_VERSION_INFO, nullptr, 0, version, 20, &n) !=
                S_OK)
                code = 6;
        }
    }
    CoUninitialize();
    return code;
}
