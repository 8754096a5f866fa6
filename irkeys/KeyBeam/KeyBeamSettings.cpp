// The engine's settings file Config.xml, its scheme listing and its place in the system's start-up.
#include <cwctype>
#include <string>

#include "KbmTrace.h"
#include "KeyBeam.h"
#include "XMLAdapter.h"
#include "win/error.h"
#include "win/files.h"
#include "win/message.h"
#include "win/module.h"
#include "win/strings.h"
#include "win/window.h"

using kivo::com::Bstr;
using kivo::com::ComPtr;
using kivo::com::Variant;

namespace {

const wchar_t* const kConfigFile = L"Config.xml";
constexpr int kDefaultRepeatRate = 250;
constexpr int kDefaultRepeatDelay = 3;
// A poll period outside these bounds spins the receive thread or stalls it for days.
constexpr int kMinRepeatRate = 50;
constexpr int kMaxRepeatRate = 60000;

// The common start-up folder, created when it is not there yet.
bool commonStartupFolder(std::wstring& folder) {
    LPITEMIDLIST pidl = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_COMMON_STARTUP, &pidl)) || !pidl) return false;
    // SHGetPathFromIDListA is given no length and expects room for at least MAX_PATH characters.
    char path[MAX_PATH * 4] = {};
    BOOL ok = SHGetPathFromIDListA(pidl, path);
    // The item list belongs to the caller, so it is freed before the result is looked at, on
    // failure as well.
    ILFree(pidl);
    if (!ok) return false;
    // MakeSureDirectoryPathExists takes whatever follows the last backslash for a file name;
    // without the added one the start-up folder itself would not be created. The caller gets the
    // path without it, as shortcutPath puts in its own.
    std::string withSlash = std::string(path) + "\\";
    MakeSureDirectoryPathExists(withSlash.c_str());
    folder = kivo::win::toWide(path);
    return true;
}

std::wstring shortcutPath(const std::wstring& folder, const std::wstring& name) {
    return folder + L"\\" + name + L".lnk";
}

}  // namespace

// Reads Config.xml into the settings, one name and value pair at a time. Each value is stored as
// soon as it is read, so after an error further down the earlier ones stay in force and the rest
// keep what they had. Names that aren't known are traced and skipped.
KBM_RESULT CKeyBeam::LoadSetting() {
    if (!KbmFileExists(kConfigFile)) {
        KbmMessage(KbmStringf(129, kConfigFile));
        return KBM_E_NO_CONFIG;
    }
    ComPtr<IXMLDOMDocument> dom;
    if (FAILED(CXMLAdapter::CreateDocument(dom))) return KBM_E_GENERIC;
    // Makes load return only when the document is complete; the queries below would otherwise run
    // on a document still being read.
    dom->put_async(VARIANT_FALSE);
    VARIANT_BOOL loaded = VARIANT_FALSE;
    HRESULT hr = dom->load(Variant::fromString(kConfigFile), &loaded);
    if (FAILED(hr)) {
        TracePrint(J_ERROR, L"FAILED(hr=0x%x) in pDom->load(_variant_t(RS_CONFIG_FILE),&bIsSuccessful)", hr);
        return KBM_E_GENERIC;
    }
    // A file that isn't well-formed XML makes load return S_FALSE, which FAILED lets through, so
    // the flag needs its own test.
    if (loaded != VARIANT_TRUE) {
        TracePrint(J_ERROR, L"LoadXMl file failed %s", kConfigFile);
        return KBM_E_GENERIC;
    }
    // The result is ignored on purpose of order: the device list is optional, and the properties
    // are read whether or not it loads.
    LoadDisabledDevices(dom.get());
    ComPtr<IXMLDOMNodeList> nodes;
    long count = 0;
    // A file without a single property is an error, whereas LoadDisabledDevices accepts an empty
    // list.
    if (FAILED(dom->selectNodes(Bstr(L"CONFIGURATION/PROPERTIES").get(), &nodes)) || !nodes ||
        FAILED(nodes->get_length(&count)) || count == 0) {
        TracePrint(J_ERROR, L"XML file is not correct. %s", kConfigFile);
        return KBM_E_GENERIC;
    }
    // Ties each name in the file to its member. The names must match those in SaveSetting letter
    // for letter, or a saved value would come back as unknown.
    struct IntProperty {
        const wchar_t* name;
        const wchar_t* trace;
        std::atomic<int>* value;
    } ints[] = {
        {L"REPEAT DELAY", L"Load RepeatDelay = %s", &m_nRepeatDelay},
        {L"REPEAT RATE", L"Load RepeatRate = %s", &m_nRepeatRate},
        {L"REPEAT DELAY MAX", L"Load RepeatDelayMax = %s", &m_nRepeatDelayMax},
        {L"REPEAT DELAY MIN", L"Load RepeatDelayMin = %s", &m_nRepeatDelayMin},
        {L"REPEAT RATE MAX", L"Load RepeatRateMax = %s", &m_nRepeatRateMax},
        {L"REPEAT RATE MIN", L"Load RepeatRateMin = %s", &m_nRepeatRateMin},
    };
    struct BoolProperty {
        const wchar_t* name;
        const wchar_t* trace;
        std::atomic<BYTE>* value;
    } bools[] = {
        {L"BEEP WHEN CLCIK", L"Load BeepWhenClick = %s", &m_bBeepWhenClick},
        {L"RUN WHEN STARTUP", L"Load RunWhenStartup = %s", &m_bRunWhenStartup},
    };
    for (long i = 0; i < count; ++i) {
        ComPtr<IXMLDOMNode> node, first, last;
        std::wstring name, value;
        // The name is taken from the first child and the value from the last, the order in which
        // SaveSetting passes NAME and VALUE.
        if (FAILED(nodes->get_item(i, &node)) || !node || FAILED(node->get_firstChild(&first)) ||
            FAILED(node->get_lastChild(&last)) || !KbmNodeText(first.get(), name) ||
            !KbmNodeText(last.get(), value)) {
            TracePrint(J_ERROR, L"FAILED(hr=0x%x) in reading the property (%d)", E_FAIL, static_cast<int>(i));
            return KBM_E_GENERIC;
        }
        bool known = false;
        for (IntProperty& p : ints) {
            if (name != p.name) continue;
            *p.value = KbmToInt32(value);
            TracePrint(J_KEYBEAM, p.trace, value.c_str());
            known = true;
        }
        for (BoolProperty& p : bools) {
            if (name != p.name) continue;
            *p.value = KbmToInt32(value) != 0 ? 1 : 0;
            TracePrint(J_KEYBEAM, p.trace, value.c_str());
            known = true;
        }
        if (name == L"CURRENT SCHEME") {
            // Stored in upper case, the form in which GetAllSchemeFile lists the schemes.
            SetCurrentScheme(KbmUpper(value));
            TracePrint(J_KEYBEAM, L"Load CurrentScheme = %s", value.c_str());
            known = true;
        }
        if (!known) TracePrint(J_KEYBEAM, L"An unknow property name [%s]", name.c_str());
    }
    // Checked after the loop, so it holds wherever the property stands in the file. A rate of 20
    // becomes 250, while 50 and 60000 themselves pass. The trace comes first because it shows the
    // refused value.
    if (m_nRepeatRate < kMinRepeatRate || m_nRepeatRate > kMaxRepeatRate) {
        TracePrint(J_ERROR, L"REPEAT RATE %d is out of range, %d is used", static_cast<int>(m_nRepeatRate),
                   kDefaultRepeatRate);
        m_nRepeatRate = kDefaultRepeatRate;
    }
    // Zero is accepted; only a negative delay is replaced.
    if (m_nRepeatDelay < 0) {
        TracePrint(J_ERROR, L"REPEAT DELAY %d is negative, %d is used", static_cast<int>(m_nRepeatDelay),
                   kDefaultRepeatDelay);
        m_nRepeatDelay = kDefaultRepeatDelay;
    }
    return KBM_OK;
}

// Clears the list first, so loading again replaces the entries and doesn't add to them. No entries
// is a success with an empty list; an unreadable entry ends the reading and keeps those before it.
KBM_RESULT CKeyBeam::LoadDisabledDevices(IXMLDOMDocument* document) {
    m_listDisabledDevices.clear();
    ComPtr<IXMLDOMNodeList> nodes;
    long count = 0;
    if (FAILED(document->selectNodes(Bstr(L"CONFIGURATION/DISABLED_DEVICES").get(), &nodes)) || !nodes ||
        FAILED(nodes->get_length(&count))) {
        TracePrint(J_ERROR, L"XML file is not correct. %s", kConfigFile);
        return KBM_E_GENERIC;
    }
    for (long i = 0; i < count; ++i) {
        ComPtr<IXMLDOMNode> node, first;
        std::wstring name;
        if (FAILED(nodes->get_item(i, &node)) || !node || FAILED(node->get_firstChild(&first)) ||
            !KbmNodeText(first.get(), name)) {
            TracePrint(J_ERROR, L"FAILED(hr=0x%x) in reading DISABLED_DEVICES (%d)", E_FAIL,
                       static_cast<int>(i));
            return KBM_E_GENERIC;
        }
        m_listDisabledDevices.push_back(name);
    }
    return KBM_OK;
}

// Builds a new document from the members and writes it in the last step, so an error while
// building leaves the existing file alone. Anything in the old file that the engine has no member
// for is not carried over.
KBM_RESULT CKeyBeam::SaveSetting() {
    ComPtr<IXMLDOMDocument> doc;
    ComPtr<IXMLDOMNode> root;
    if (CXMLAdapter::NewDocument(L"KeyBeam Configuration", L"CONFIGURATION", doc, root) != KBM_OK)
        return KBM_E_GENERIC;
    // Copies each atomic once, as a number; the two switches are written as 0 or 1, which
    // LoadSetting reads back the same way.
    const std::pair<const wchar_t*, int> numbers[] = {
        {L"REPEAT DELAY", m_nRepeatDelay},        {L"REPEAT RATE", m_nRepeatRate},
        {L"REPEAT DELAY MAX", m_nRepeatDelayMax}, {L"REPEAT DELAY MIN", m_nRepeatDelayMin},
        {L"REPEAT RATE MAX", m_nRepeatRateMax},   {L"REPEAT RATE MIN", m_nRepeatRateMin},
        {L"BEEP WHEN CLCIK", m_bBeepWhenClick},   {L"RUN WHEN STARTUP", m_bRunWhenStartup},
    };
    for (const auto& [name, value] : numbers) {
        if (CXMLAdapter::AddABranch(doc.get(), root.get(), L"PROPERTIES", L"NAME", L"VALUE", name,
                                    std::to_wstring(value)) != KBM_OK)
            return KBM_E_GENERIC;
    }
    if (CXMLAdapter::AddABranch(doc.get(), root.get(), L"PROPERTIES", L"NAME", L"VALUE", L"CURRENT SCHEME",
                                GetCurrentScheme()) != KBM_OK)
        return KBM_E_GENERIC;
    // Each device gets its own DISABLED_DEVICES element directly under the root with a single
    // VALUE child, which is where LoadDisabledDevices looks for it.
    for (const std::wstring& device : m_listDisabledDevices) {
        ComPtr<IXMLDOMNode> entry, value;
        if (CXMLAdapter::AddElement(doc.get(), root.get(), L"DISABLED_DEVICES", entry) != KBM_OK ||
            CXMLAdapter::AddElement(doc.get(), entry.get(), L"VALUE", value) != KBM_OK ||
            FAILED(value->put_text(Bstr(device).get())))
            return KBM_E_GENERIC;
    }
    return CXMLAdapter::SaveDocument(doc.get(), kConfigFile) == KBM_OK ? KBM_OK : KBM_E_GENERIC;
}

// Fills names with the file names in upper case without their extension, in the order the system
// finds them. LoadXMLData falls back on the first. The count is 0 when nothing matches or the
// folder is missing.
int CKeyBeam::GetAllSchemeFile(KbmNameList& names, KbmNameList& other) {
    names.clear();
    other.clear();
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA("SCHEME\\*.xml", &found);
    if (search == INVALID_HANDLE_VALUE) {
        TracePrint(J_ERROR, L"GetAllSchemeFile() path was not found: %s", L"SCHEME\\*.xml");
        return 0;
    }
    int count = 0;
    do {
        std::wstring file = kivo::win::toWide(found.cFileName);
        TracePrint(J_DATA_V, L"Search xml file: %s  | SIZE(%d ,%d)", file.c_str(),
                   static_cast<int>(found.nFileSizeHigh), static_cast<int>(found.nFileSizeLow));
        // Cuts at the last dot only, so "my.home.xml" becomes "MY.HOME".
        names.push_back(KbmUpper(file.substr(0, file.rfind(L'.'))));
        ++count;
    } while (FindNextFileA(search, &found));
    // FindNextFileA returns false both at the end and on an error, and only the last error tells
    // them apart, so it is read before FindClose. After an error the files found so far are still
    // returned.
    if (GetLastError() == ERROR_NO_MORE_FILES) {
        TracePrint(J_DATA, L"No more .xml files. Search completed. Found %d files", count);
    } else {
        TracePrint(J_ERROR, L"GetAllSchemeFile() failed().");
    }
    FindClose(search);
    return count;
}

// Makes the shared start-up folder hold a shortcut to the running program. One that already points
// there is kept, any other of that name is replaced. COM must be initialised on the calling
// thread.
KBM_RESULT CKeyBeam::AddShortcut(const std::wstring& name) {
    std::wstring folder;
    wchar_t program[MAX_PATH] = {};
    if (!commonStartupFolder(folder) || GetModuleFileNameW(nullptr, program, MAX_PATH) == 0) {
        TracePrint(J_ERROR, L"AddShortcut(%s) failed.", name.c_str());
        return KBM_E_GENERIC;
    }
    std::wstring file = shortcutPath(folder, name);
    if (KbmFileExists(file)) {
        ComPtr<IShellLinkW> existing;
        ComPtr<IPersistFile> persist;
        wchar_t target[MAX_PATH] = {};
        // If any step fails, or the target differs, the shortcut counts as outdated and is made
        // anew. The paths are compared exactly, so a difference in case alone also leads to a new
        // one.
        if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                       &existing)) &&
            SUCCEEDED(existing->QueryInterface(IID_IPersistFile, &persist)) &&
            SUCCEEDED(persist->Load(file.c_str(), STGM_READ)) && SUCCEEDED(existing->Resolve(nullptr, 0)) &&
            SUCCEEDED(existing->GetPath(target, MAX_PATH, nullptr, 0)) && std::wstring(target) == program) {
            TracePrint(J_KEYBEAM, L"AddShortcut(%s) kept.", name.c_str());
            return KBM_OK;
        }
        DeleteFileW(file.c_str());
    }
    std::wstring directory(program);
    // Keeps the last separator: "C:\KB\KeyBeam.exe" leaves "C:\KB\". With no separator, npos + 1
    // wraps to 0 and the whole text is erased.
    directory.erase(directory.find_last_of(L"\\/") + 1);
    ComPtr<IShellLinkW> link;
    ComPtr<IPersistFile> persist;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, &link);
    if (FAILED(hr)) {
        TracePrint(J_ERROR, L"ShellLink.CoCreateInstance() failed.");
        TracePrint(J_ERROR, L"AddShortcut(%s) failed.", name.c_str());
        return KBM_E_GENERIC;
    }
    // The chain stops at the first step that fails, and failed and hr then describe that step for
    // the trace. Save comes last, so an incomplete link is never written.
    const wchar_t* failed = nullptr;
    if (FAILED(hr = link->SetPath(program))) {
        failed = L"pShellLink->SetPath()";
    } else if (FAILED(hr = link->SetWorkingDirectory(directory.c_str()))) {
        failed = L"pShellLink->SetWorkingDirectory()";
    } else if (FAILED(hr = link->SetDescription(KbmString(148).c_str()))) {
        failed = L"pShellLink->SetDescription()";
    } else if (FAILED(hr = link->QueryInterface(IID_IPersistFile, &persist))) {
        failed = L"pShellLink->QueryInterface(IID_IPersistFile)";
    } else if (FAILED(hr = persist->Save(file.c_str(), TRUE))) {
        failed = L"pPersistFile->Save()";
    }
    if (failed) {
        TracePrint(J_ERROR, L"FAILED(hr=0x%x) in %s", hr, failed);
        TracePrint(J_ERROR, L"AddShortcut(%s) failed.", name.c_str());
        return KBM_E_GENERIC;
    }
    return KBM_OK;
}

// A shortcut that isn't there counts as done, and a failed deletion is only traced. An error is
// returned only when the start-up folder can't be found.
KBM_RESULT CKeyBeam::DeleteShortcut(const std::wstring& name) {
    std::wstring folder;
    if (!commonStartupFolder(folder)) {
        TracePrint(J_ERROR, L"DeleteShortcut(%s) failed.", name.c_str());
        return KBM_E_GENERIC;
    }
    std::wstring file = shortcutPath(folder, name);
    if (KbmFileExists(file)) {
        if (DeleteFileW(file.c_str())) {
            TracePrint(J_KEYBEAM, L"DeleteShortcut (%s)", name.c_str());
        } else {
            TracePrint(J_ERROR, L"DeleteShortcut (%s) failed", name.c_str());
        }
    }
    return KBM_OK;
}

// Removes the start-up entry first, so the other program doesn't come back at the next logon, then
// turns to the copy that is running. Both window class and title must match, and SendMessageW
// returns only after that window has handled the message.
KBM_RESULT CKeyBeam::StopIrPump() {
    DeleteShortcut(L"Screenly Remote Control");
    if (HWND pump = FindWindowW(L"IRPUMPCLS", L"IRPUMPCLS")) {
        TracePrint(J_KEYBEAM, L"The irpump is running, try to stop it");
        SendMessageW(pump, WM_DESTROY, 0, 0);
    }
    return KBM_OK;
}
