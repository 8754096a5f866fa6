// The shell link object: its fields, and their load and save as a small text file.
#include "com/shelllink.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "com/bstr.h"
#include "com/classfactory.h"
#include "com/combase.h"
#include "com/runtime.h"
#include "win/files.h"

namespace kivo::com {

namespace {

// Holds the fields of a shortcut in memory and stores them as a text file: a header line, then one
// "name=value" line per field in UTF-8. One object serves both interfaces, so a client sets fields
// through IShellLinkW and asks the same object for IPersistFile to save them. The setters mark the
// object dirty, while Load, or a Save that adopts its target, clears the mark and remembers the
// file name. The class joins the process's class table when the library loads.
constexpr const char* kHeader = "[KivoShellLink]";

HRESULT copyOut(const std::wstring& text, LPWSTR out, int cch) {
    if (!out || cch <= 0) return E_INVALIDARG;
    // One place is kept for the closing zero, and longer text is cut without an error: "report"
    // with cch 5 gives "repo" and S_OK.
    size_t n = std::min(text.size(), static_cast<size_t>(cch - 1));
    text.copy(out, n);
    out[n] = L'\0';
    return S_OK;
}

// One line per field: the value may hold no line break.
std::string oneLine(const std::wstring& text) {
    std::string s = wideToUtf8(text);
    // Working on bytes is enough, because in UTF-8 these two values do not occur inside a longer
    // character. The replacement is one for one, so "a\r\nb" is saved with two spaces and loads
    // back that way.
    for (char& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    return s;
}

class ShellLink final : public UnknownImpl<IShellLinkW, IPersistFile> {
  public:
    STDMETHODIMP GetPath(LPWSTR pszFile, int cch, WIN32_FIND_DATAW*, DWORD) override {
        HRESULT hr = copyOut(path_, pszFile, cch);
        if (FAILED(hr)) return hr;
        // An empty path still leaves a valid empty string in the buffer; S_FALSE marks the case.
        return path_.empty() ? S_FALSE : S_OK;
    }
    STDMETHODIMP GetIDList(LPITEMIDLIST*) override { return E_NOTIMPL; }
    STDMETHODIMP SetIDList(LPCITEMIDLIST) override { return E_NOTIMPL; }
    STDMETHODIMP GetDescription(LPWSTR pszName, int cch) override {
        return copyOut(description_, pszName, cch);
    }
    STDMETHODIMP SetDescription(LPCWSTR pszName) override { return set(description_, pszName); }
    STDMETHODIMP GetWorkingDirectory(LPWSTR pszDir, int cch) override {
        return copyOut(workDir_, pszDir, cch);
    }
    STDMETHODIMP SetWorkingDirectory(LPCWSTR pszDir) override { return set(workDir_, pszDir); }
    STDMETHODIMP GetArguments(LPWSTR pszArgs, int cch) override { return copyOut(arguments_, pszArgs, cch); }
    STDMETHODIMP SetArguments(LPCWSTR pszArgs) override { return set(arguments_, pszArgs); }
    STDMETHODIMP GetHotkey(WORD* pwHotkey) override {
        if (!pwHotkey) return E_POINTER;
        *pwHotkey = hotkey_;
        return S_OK;
    }
    STDMETHODIMP SetHotkey(WORD wHotkey) override {
        hotkey_ = wHotkey;
        dirty_ = true;
        return S_OK;
    }
    STDMETHODIMP GetShowCmd(int* piShowCmd) override {
        if (!piShowCmd) return E_POINTER;
        *piShowCmd = showCmd_;
        return S_OK;
    }
    STDMETHODIMP SetShowCmd(int iShowCmd) override {
        showCmd_ = iShowCmd;
        dirty_ = true;
        return S_OK;
    }
    STDMETHODIMP GetIconLocation(LPWSTR pszIconPath, int cch, int* piIcon) override {
        if (!piIcon) return E_POINTER;
        *piIcon = iconIndex_;
        return copyOut(iconPath_, pszIconPath, cch);
    }
    STDMETHODIMP SetIconLocation(LPCWSTR pszIconPath, int iIcon) override {
        iconIndex_ = iIcon;
        return set(iconPath_, pszIconPath);
    }
    STDMETHODIMP SetRelativePath(LPCWSTR, DWORD) override { return S_OK; }
    STDMETHODIMP Resolve(HWND, DWORD) override {
        // Checks whether the target exists and does not search for a moved one: no path is E_FAIL,
        // and a path that cannot be examined is S_FALSE.
        if (path_.empty()) return E_FAIL;
        struct stat st {};
        return ::stat(win::toHostPath(wideToUtf8(path_)).c_str(), &st) == 0 ? S_OK : S_FALSE;
    }
    STDMETHODIMP SetPath(LPCWSTR pszFile) override { return set(path_, pszFile); }

    STDMETHODIMP GetClassID(CLSID* pClassID) override {
        if (!pClassID) return E_POINTER;
        *pClassID = CLSID_ShellLink;
        return S_OK;
    }
    // By COM convention S_OK means there are unsaved changes, so callers must compare with S_OK
    // and not use SUCCEEDED, which accepts both answers.
    STDMETHODIMP IsDirty() override { return dirty_ ? S_OK : S_FALSE; }
    STDMETHODIMP Load(LPCOLESTR pszFileName, DWORD) override {
        if (!pszFileName) return E_POINTER;
        std::ifstream in(win::toHostPath(wideToUtf8(pszFileName)), std::ios::binary);
        if (!in) return STG_E_FILENOTFOUND;
        std::string line;
        // Tests the start of the line only, so a carriage return after the header does no harm. Up
        // to here no field has changed, and a failed Load leaves the link as it was.
        if (!std::getline(in, line) || line.rfind(kHeader, 0) != 0) return E_FAIL;
        std::map<std::string, std::wstring> fields;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // Splits at the first equals sign, so the value may hold more of them:
            // "Arguments=/x=1" gives "/x=1". Lines without one are skipped, and a repeated name
            // takes the last value.
            size_t eq = line.find('=');
            if (eq != std::string::npos) fields[line.substr(0, eq)] = utf8ToWide(line.substr(eq + 1));
        }
        // Indexing the map yields an empty string for a missing name, so fields the file lacks are
        // cleared and keep nothing from before. In the numbers below, an empty text reads as 0.
        path_ = fields["Path"];
        arguments_ = fields["Arguments"];
        workDir_ = fields["WorkingDirectory"];
        description_ = fields["Description"];
        iconPath_ = fields["IconLocation"];
        iconIndex_ = static_cast<int>(std::wcstol(fields["IconIndex"].c_str(), nullptr, 10));
        // A missing ShowCmd has to become 1, the default of a new link, and not 0. The count test
        // must come before the indexing, which would add the name.
        showCmd_ = fields.count("ShowCmd")
                       ? static_cast<int>(std::wcstol(fields["ShowCmd"].c_str(), nullptr, 10))
                       : 1;
        hotkey_ = static_cast<WORD>(std::wcstoul(fields["Hotkey"].c_str(), nullptr, 10));
        file_ = pszFileName;
        dirty_ = false;
        return S_OK;
    }
    STDMETHODIMP Save(LPCOLESTR pszFileName, BOOL fRemember) override {
        // A null name means the current file, and without one there is nothing to save to.
        std::wstring target = pszFileName ? std::wstring(pszFileName) : file_;
        if (target.empty()) return E_INVALIDARG;
        std::ostringstream text;
        text << kHeader << "\n"
             << "Path=" << oneLine(path_) << "\n"
             << "Arguments=" << oneLine(arguments_) << "\n"
             << "WorkingDirectory=" << oneLine(workDir_) << "\n"
             << "Description=" << oneLine(description_) << "\n"
             << "IconLocation=" << oneLine(iconPath_) << "\n"
             << "IconIndex=" << iconIndex_ << "\n"
             << "ShowCmd=" << showCmd_ << "\n"
             << "Hotkey=" << hotkey_ << "\n";
        std::string host = win::toHostPath(wideToUtf8(target));
        // Opening with "wb" empties an existing file at once, so a write that fails later does not
        // leave the old content.
        FILE* f = std::fopen(host.c_str(), "wb");
        // Nothing may come between fopen and this test that could change errno.
        if (!f)
            return errno == EACCES || errno == EPERM || errno == EISDIR || errno == EROFS ? E_ACCESSDENIED
                                                                                          : E_FAIL;
        std::string bytes = text.str();
        bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        // fclose stands first so that it runs even after a failed write. It also flushes the
        // buffer, so a full disk may show up only here.
        written = std::fclose(f) == 0 && written;
        if (!written) return STG_E_WRITEFAULT;
        // A named target with fRemember false is a copy on the side: the current file and the
        // dirty mark stay as they are.
        if (fRemember || !pszFileName) {
            file_ = target;
            dirty_ = false;
        }
        return S_OK;
    }
    STDMETHODIMP SaveCompleted(LPCOLESTR) override { return S_OK; }
    STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName) override {
        if (!ppszFileName) return E_POINTER;
        *ppszFileName = nullptr;
        if (file_.empty()) return S_FALSE;
        // The caller receives task memory and frees it with CoTaskMemFree; the extra place is for
        // the closing zero.
        auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((file_.size() + 1) * sizeof(OLECHAR)));
        if (!out) return E_OUTOFMEMORY;
        file_.copy(out, file_.size());
        out[file_.size()] = L'\0';
        *ppszFileName = out;
        return S_OK;
    }

  private:
    // Null is refused, while an empty string is a valid value that clears the field. Setting the
    // same text again still marks the link dirty.
    HRESULT set(std::wstring& field, LPCWSTR value) {
        if (!value) return E_INVALIDARG;
        field = value;
        dirty_ = true;
        return S_OK;
    }

    std::wstring path_, arguments_, workDir_, description_, iconPath_, file_;
    int iconIndex_ = 0;
    int showCmd_ = 1;
    WORD hotkey_ = 0;
    bool dirty_ = false;
};

const ClassEntry kShellClasses[] = {
    {CLSID_ShellLink, "Shortcut", &createObject<ShellLink>, "Both"},
};

// The table joins the process's class lookup once, when the library loads.
struct ShellRegistration {
    // Runs during static initialisation, after kShellClasses, which stands above it in the same
    // source. The array has static storage, so it is still there for later lookups.
    ShellRegistration() { addClassTable(kShellClasses); }
} const kShellRegistration;

}  // namespace

}  // namespace kivo::com
