// kbmconvert CODE...: loads Config.xml and the key maps of the working folder as KeyBeam's Start does,
// then converts and performs each remote code as its dispatch thread does, one line per code:
// the code, its SKEY, its JOB, the instruction string and the result, separated by tabs.
#include <objbase.h>

#include <cstdio>
#include <iterator>
#include <string>

#include "ExecutiveBase.h"
#include "KbmTrace.h"
#include "KeyBeam.h"
#include "win/strings.h"

namespace {

std::string utf8(const std::wstring& text) {
    return text.empty() ? "-" : kivo::win::toUtf8(text);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: kbmconvert CODE...\n");
        return 2;
    }
    CoInitialize(nullptr);
    TraceInit(nullptr, g_kbmTraceTable, KBM_TRACE_COUNT);
    int exitCode = 0;
    {
        CKeyBeam engine;
        engine.m_strXMLKeyCodePath = L"KEYCODE.xml";
        engine.m_strRCCodePath = L"RC.xml";
        KBM_RESULT rc = engine.LoadSetting();
        if (rc == KBM_OK) rc = engine.LoadXMLData();
        if (rc != KBM_OK) {
            std::printf("load failed: result=0x%08x\n", rc);
            exitCode = 1;
        } else {
            CExecutiveBase executive(&engine.GetKeyCodes());
            KbmStringMap skeys = engine.GetMapSKey();
            for (int i = 1; i < argc; ++i) {
                DWORD code = KbmToUInt32(kivo::win::toWide(argv[i]));
                std::wstring skey, job, instruction;
                int index = -1;
                if (engine.ConvertRC2SKEYIndex(code, &index) == KBM_OK && index >= 0 &&
                    index < static_cast<int>(skeys.size())) {
                    auto it = std::next(skeys.begin(), index);
                    skey = it->first;
                    job = it->second;
                }
                KBM_RESULT result = engine.Convert(code, instruction);
                if (result == KBM_OK) result = executive.Perform(instruction);
                std::printf("0x%08x\t%s\t%s\t%s\tresult=0x%08x\n", code, utf8(skey).c_str(),
                            utf8(job).c_str(), utf8(instruction).c_str(), result);
                std::fflush(stdout);
            }
        }
    }
    TraceUninit();
    CoUninitialize();
    return exitCode;
}
