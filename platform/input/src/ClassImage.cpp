// The setup classes' image list and the record of device-properties calls.
#include <setupapi_ui.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include <hidclass.h>

#include "win/error.h"
#include "win/files.h"
#include "win/strings.h"

namespace {

// Hands out an image list for the setup classes and keeps a file of device-properties calls. The
// list comes from the GUI layer if its functions can be found in the process, otherwise from a
// small heap object, and the Reserved field tells the destroy call which kind it got. The call
// record is a text file in the runtime directory: recordDeviceProperties appends a line and
// devicePropertiesCalls parses the lines back, so both must agree on the tab and backslash format.
struct ClassImage {
    GUID classGuid;
    int index;
};

// Image 0 is the unknown device's.
constexpr ClassImage kClassImages[] = {
    {GUID_DEVCLASS_MEDIA, 1},
    {GUID_DEVCLASS_IMAGE, 2},
    {GUID_DEVCLASS_HIDCLASS, 3},
};
// One above the highest index in the table, as image 0 counts too; a new class with index 4 needs
// 5 here.
constexpr int kImageCount = 4;

struct OpaqueList {
    int images = kImageCount;
};

using CreateFn = HIMAGELIST(WINAPI*)(int, int, UINT, int, int);
using DestroyFn = BOOL(WINAPI*)(HIMAGELIST);

// The GUI layer's image lists, when it is loaded in this process.
template <class F>
F guiFunction(const char* name) {
    // dlsym gives null when no loaded library exports the name, so callers test the result before
    // using it.
    return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

constexpr ULONG_PTR kOpaqueMark = 0x4B49564F;  // Reserved of a list made without the GUI layer

std::string callsPath() {
    std::string dir = kivo::win::runtimeDirectory();
    return dir.empty() ? std::string() : dir + "/devmgr-calls";
}

}  // namespace

BOOL WINAPI SetupDiGetClassImageList(PSP_CLASSIMAGELIST_DATA data) {
    if (!data || data->cbSize != sizeof(SP_CLASSIMAGELIST_DATA))
        return SetLastError(ERROR_INVALID_USER_BUFFER), FALSE;
    if (auto create = guiFunction<CreateFn>("ImageList_Create")) {
        HIMAGELIST list = create(16, 16, 0x0020 | 0x0001, kImageCount, 0);
        if (!list) return SetLastError(ERROR_NOT_ENOUGH_MEMORY), FALSE;
        data->ImageList = list;
        data->Reserved = 0;
        return TRUE;
    }
    data->ImageList = reinterpret_cast<HIMAGELIST>(new OpaqueList);
    data->Reserved = kOpaqueMark;
    return TRUE;
}

BOOL WINAPI SetupDiGetClassImageIndex(PSP_CLASSIMAGELIST_DATA data, const GUID* classGuid, int* index) {
    if (!data || data->cbSize != sizeof(SP_CLASSIMAGELIST_DATA) || !data->ImageList || !classGuid || !index)
        return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    *index = 0;
    // A class missing from the table keeps the 0 set above; GUID_DEVCLASS_IMAGE gives 2.
    for (const ClassImage& c : kClassImages)
        if (c.classGuid == *classGuid) *index = c.index;
    return TRUE;
}

BOOL WINAPI SetupDiDestroyClassImageList(PSP_CLASSIMAGELIST_DATA data) {
    if (!data || data->cbSize != sizeof(SP_CLASSIMAGELIST_DATA) || !data->ImageList)
        return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    if (data->Reserved == kOpaqueMark) {
        delete reinterpret_cast<OpaqueList*>(data->ImageList);
    } else if (auto destroy = guiFunction<DestroyFn>("ImageList_Destroy")) {
        destroy(data->ImageList);
    }
    // Clearing the handle makes a second destroy fail with ERROR_INVALID_PARAMETER instead of
    // freeing twice.
    data->ImageList = nullptr;
    data->Reserved = 0;
    return TRUE;
}

namespace kivo::input {

namespace detail {

// One line per call: owner, show command, the command text with '\' and line ends escaped.
void recordDeviceProperties(HWND owner, const wchar_t* command, int show) {
    std::string path = callsPath();
    if (path.empty()) return;
    std::string text = command ? win::toUtf8(command) : std::string();
    std::string escaped;
    // A line end in the command must not split the record, and the backslash is doubled so the
    // reader can tell the two apart. Tabs stay as they are, since the text is the last field.
    for (char c : text) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    char head[64];
    std::snprintf(head, sizeof head, "%llx\t%d\t",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(owner)), show);
    std::string line = head + escaped + "\n";
    // O_APPEND puts each write at the current end of the file, so processes sharing it do not
    // overwrite one another's lines.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    ssize_t w = ::write(fd, line.data(), line.size());
    (void)w;
    ::close(fd);
}

}  // namespace detail

namespace testing {

std::vector<DevicePropertiesCall> devicePropertiesCalls() {
    std::vector<DevicePropertiesCall> out;
    std::string path = callsPath();
    if (path.empty()) return out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // Only the first two tabs separate fields; b is npos when either is absent, and the line
        // is then skipped.
        size_t a = line.find('\t'), b = a == std::string::npos ? a : line.find('\t', a + 1);
        if (b == std::string::npos) continue;
        DevicePropertiesCall c;
        c.owner = static_cast<uintptr_t>(std::stoull(line.substr(0, a), nullptr, 16));
        c.show = std::atoi(line.substr(a + 1, b - a - 1).c_str());
        std::string text;
        for (size_t i = b + 1; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) {
                // Undoes the escaping: backslash and n become a line end, a doubled backslash
                // becomes one. A lone backslash ending the line takes the else branch and is kept.
                text += line[i + 1] == 'n' ? '\n' : line[i + 1];
                ++i;
            } else {
                text += line[i];
            }
        }
        c.command = win::toWide(text);
        out.push_back(std::move(c));
    }
    return out;
}

void clearDevicePropertiesCalls() {
    std::string path = callsPath();
    if (!path.empty()) ::unlink(path.c_str());
}

}  // namespace testing

}  // namespace kivo::input
