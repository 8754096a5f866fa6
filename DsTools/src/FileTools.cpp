// Filter creation test, time-shift filter search, running object table, folders and disk space.
#include "FileTools.h"

#include <cctype>
#include <cstdio>
#include <cwchar>
#include <string>

#include "TimeShiftInterfaces.h"
#include "win/files.h"
#include "win/sync.h"

using kivo::com::ComPtr;

namespace {

constexpr uint64_t kMegabyte = 1024ull * 1024ull;

template <class I>
bool askKind(IBaseFilter* filter, int* kind) {
    ComPtr<I> p;
    if (FAILED(filter->QueryInterface(kivo::com::uuidOf<I>(), reinterpret_cast<void**>(p.getAddressOf()))) ||
        !p)
        return false;
    p->getFilterKind(kind);
    return true;
}

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

// "C:\" for a drive letter, "\\server\share\" for a network name, the nearest existing folder of a
// Linux path, and the current folder (empty) for a relative name.
std::string drivePart(const std::string& path) {
    if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':')
        return path.substr(0, 2) + "\\";
    if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
        size_t server = path.find_first_of("\\/", 2);
        if (server == std::string::npos) return path;
        size_t share = path.find_first_of("\\/", server + 1);
        return (share == std::string::npos ? path : path.substr(0, share)) + "\\";
    }
    if (!path.empty() && path[0] == '/') {
        std::string folder = path;
        for (;;) {
            DWORD attributes = GetFileAttributesA(folder.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
                return folder;
            size_t cut = folder.find_last_of('/');
            if (cut == std::string::npos || cut == 0) return "/";
            folder.resize(cut);
        }
    }
    return {};
}

// bytes > count MB, in 64 bits; any count below zero is exceeded.
bool exceeds(uint64_t bytes, int count) {
    return count < 0 || bytes > static_cast<uint64_t>(count) * kMegabyte;
}

}  // namespace

bool canCreateFilter(const GUID* clsid) {
    if (clsid == nullptr) return false;
    ComPtr<IBaseFilter> filter;
    return SUCCEEDED(CoCreateInstance(*clsid, nullptr, CLSCTX_ALL, IID_IBaseFilter,
                                      reinterpret_cast<void**>(filter.getAddressOf())));
}

IBaseFilter* findTimeShiftFilter(IFilterGraph* graph, int* filterKind) {
    if (graph == nullptr) return nullptr;
    ComPtr<IEnumFilters> filters;
    if (FAILED(graph->EnumFilters(filters.getAddressOf())) || !filters) return nullptr;
    int ignored = 0;
    int* kind = filterKind ? filterKind : &ignored;
    for (;;) {
        ComPtr<IBaseFilter> filter;
        if (filters->Next(1, filter.releaseAndGetAddressOf(), nullptr) != S_OK || !filter) return nullptr;
        IBaseFilter* f = filter.get();
        if (askKind<IKivoPushSink>(f, kind) || askKind<IKivoPushSrc>(f, kind) ||
            askKind<IKivoPullSink>(f, kind) || askKind<IKivoPullSrc>(f, kind) || askKind<IKivo>(f, kind))
            return f;  // the graph keeps it alive
    }
}

HRESULT addGraphToRot(IUnknown* graph, DWORD* cookie) {
    ComPtr<IRunningObjectTable> rot;
    if (FAILED(GetRunningObjectTable(0, rot.getAddressOf())) || !rot) return E_FAIL;
    // The whole address (the format's eight digits are a minimum), so two graphs never share a name.
    wchar_t name[128];
    std::swprintf(name, sizeof name / sizeof name[0], L"FilterGraph %08llx pid %08x",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(graph)),
                  static_cast<unsigned>(GetCurrentProcessId()));
    ComPtr<IMoniker> moniker;
    HRESULT hr = CreateItemMoniker(L"!", name, moniker.getAddressOf());
    if (FAILED(hr)) return hr;
    return rot->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, graph, moniker.get(), cookie);
}

void removeGraphFromRot(DWORD cookie) {
    ComPtr<IRunningObjectTable> rot;
    if (SUCCEEDED(GetRunningObjectTable(0, rot.getAddressOf())) && rot) rot->Revoke(cookie);
}

bool ensureFileFolder(const char* fileName) {
    if (fileName == nullptr || *fileName == 0) return false;
    std::string name = fileName;
    size_t cut = name.find_last_of("\\/");
    if (cut == std::string::npos) return true;  // the current folder
    std::string folder = name.substr(0, cut + 1);
    DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        SetFileAttributesA(fileName, FILE_ATTRIBUTE_NORMAL);  // a missing file is no error
        return true;
    }
    return MakeSureDirectoryPathExists(fileName) != FALSE;
}

bool hasRoomForFile(const char* fileName, int megabyteCount) {
    // The file is overwritten, so its own size counts as free.
    return exceeds(getFileSize64(fileName) + getDiskFreeSpace64(fileName), megabyteCount);
}

bool hasFreeSpace(const char* path, int megabyteCount) {
    return exceeds(getDiskFreeSpace64(path), megabyteCount);
}

uint64_t getFileSize64(const char* fileName) {
    if (fileName == nullptr) return 0;
    // Read from the file's attributes rather than through a handle: the live ring or record file is
    // held open by the recording filter, and its size must still count.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(fileName, GetFileExInfoStandard, &data)) return 0;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return 0;
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

uint64_t getDiskFreeSpace64(const char* path) {
    if (path == nullptr) return 0;
    std::string drive = drivePart(path);
    ULARGE_INTEGER available{}, total{}, free{};
    if (!GetDiskFreeSpaceExA(drive.empty() ? nullptr : drive.c_str(), &available, &total, &free)) return 0;
    return available.QuadPart;
}
