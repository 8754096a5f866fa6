// The helper's exports: device records of the machine's devices, and driver installs and removals
// that change only the simulated machine (its driver table, C:\WINDOWS\inf and the registry).
#include "drvhelper.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <windows.h>

#include "InfText.h"
#include "boards/DriverTable.h"
#include "com/guid.h"
#include "win/files.h"
#include "win/registry.h"
#include "win/strings.h"

using drvhelper::InfText;
using drvhelper::upper;
using kivo::boards::MachineDevice;

namespace {

// The three paths are relative to HKEY_LOCAL_MACHINE. A device's driver key, of the form class
// GUID, backslash, subkey, is appended to this one.
constexpr const char* kClassKey = "SYSTEM\\CurrentControlSet\\Control\\Class";
constexpr const char* kDeviceClassesKey = "SYSTEM\\CurrentControlSet\\Control\\DeviceClasses";
constexpr const char* kServicesKey = "SYSTEM\\CurrentControlSet\\Services";

// ASCII case is ignored. An empty `part` is found in every text, so callers have to rule out empty
// input first.
bool contains(const std::string& text, const std::string& part) {
    return upper(text).find(upper(part)) != std::string::npos;
}

// Reads up to four hex digits behind the marker: "USB\VID_1234&PID_ABCD" with "VID_" gives 0x1234.
// The marker must be in upper case because the id is raised before the search. An absent marker
// gives 0.
unsigned hexAfter(const std::string& id, const char* marker) {
    size_t at = upper(id).find(marker);
    if (at == std::string::npos) return 0;
    return static_cast<unsigned>(std::strtoul(id.substr(at + std::strlen(marker), 4).c_str(), nullptr, 16));
}

// The interface number of an id with "&MI_nn", else -1.
int interfaceOf(const std::string& id) {
    // The two digits are hexadecimal, so "&MI_0A" is interface 10.
    size_t at = upper(id).find("&MI_");
    if (at == std::string::npos) return -1;
    return static_cast<int>(std::strtol(id.substr(at + 4, 2).c_str(), nullptr, 16));
}

tag_HardwareID recordOf(const kivo::win::DeviceNode& n) {
    tag_HardwareID r{};
    std::string id = upper(n.instanceId);
    r.bus = id.rfind("PCI\\", 0) == 0      ? HWID_BUS_PCI
            : id.rfind("STREAM\\", 0) == 0 ? HWID_BUS_STREAM
                                           : HWID_BUS_USB;
    // The id is cut to fit the fixed array and is still terminated.
    std::snprintf(r.deviceId, sizeof r.deviceId, "%s", id.c_str());
    // PCI ids carry VEN_ and DEV_, the others are searched for VID_ and PID_; an id without these
    // marks gets 0 for both numbers.
    r.vendorId = r.bus == HWID_BUS_PCI ? hexAfter(id, "VEN_") : hexAfter(id, "VID_");
    r.productId = r.bus == HWID_BUS_PCI ? hexAfter(id, "DEV_") : hexAfter(id, "PID_");
    int mi = interfaceOf(id);
    // Interface numbers are shifted up by HWID_INTERFACE_BASE so that `names` can tell a record
    // for one interface from a record for the whole device, which holds 0.
    r.interfaceNo = static_cast<uint16_t>(mi < 0 ? 0 : HWID_INTERFACE_BASE + mi);
    return r;
}

// The array is filled by the caller and may lack a terminator, so the length is bounded by its
// size.
std::string recordText(const tag_HardwareID* r) {
    return std::string(r->deviceId, strnlen(r->deviceId, sizeof r->deviceId));
}

// A device that the record names: its instance id contains the record's id text, or one of its
// hardware ids is that text; an interface record names only the devices of that interface.
bool names(const tag_HardwareID* r, const kivo::win::DeviceNode& n) {
    std::string text = recordText(r);
    bool match = false;
    // The id text takes precedence; vendor and product numbers count only when the text is empty.
    // A record with neither names no device.
    if (!text.empty()) {
        match = contains(n.instanceId, text);
        for (const std::string& h : n.hardwareIds) match = match || kivo::win::equalsNoCase(h, text);
    } else if (r->vendorId || r->productId) {
        tag_HardwareID mine = recordOf(n);
        match = mine.vendorId == r->vendorId && mine.productId == r->productId;
    }
    // Narrows a match to one interface. A device without "&MI_" yields -1 here and so never fits
    // an interface record.
    if (match && r->interfaceNo >= HWID_INTERFACE_BASE)
        match = interfaceOf(n.instanceId) == r->interfaceNo - HWID_INTERFACE_BASE;
    return match;
}

// The INF id that names the device (one of its hardware ids), or "".
std::string modelOf(const InfText& inf, const kivo::win::DeviceNode& n, std::string* installSection) {
    // The order of the INF decides, not the order of the device's hardware ids: the first model
    // that fits any of them wins. models() returns ids in upper case, so only the device's side is
    // raised here. Without a match, *installSection is left alone.
    for (const InfText::Model& m : inf.models())
        for (const std::string& h : n.hardwareIds)
            if (upper(h) == m.hardwareId) {
                *installSection = m.installSection;
                return m.hardwareId;
            }
    return {};
}

// Creates the folder when needed, so callers can list it or write into it straight away.
std::string infFolder() {
    std::string f = kivo::win::windowsDirectory() + "/inf";
    std::error_code ec;
    std::filesystem::create_directories(f, ec);
    return f;
}

// Returns a finished list rather than a live iterator, so callers may delete or rewrite files
// while they loop over it.
std::vector<std::filesystem::path> oemInfs() {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    // If the folder cannot be opened, the error_code form gives an end iterator and the list is
    // empty.
    for (const auto& e : std::filesystem::directory_iterator(infFolder(), ec)) {
        std::string name = upper(e.path().filename().string());
        // More than seven characters means something stands between "oem" and ".inf": "oem0.inf"
        // has eight and passes, "oem.inf" has seven and does not.
        if (name.rfind("OEM", 0) == 0 && name.size() > 7 && name.substr(name.size() - 4) == ".INF")
            out.push_back(e.path());
    }
    // Sorted as text, which gives a repeatable order but puts oem10.inf before oem2.inf.
    std::sort(out.begin(), out.end());
    return out;
}

// Binary mode keeps the bytes exact, which the comparison in copyToOem relies on. A file that
// cannot be opened reads as empty.
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The OEM copy of an INF file: the one with the same bytes, else the next free oem<n>.inf.
std::string copyToOem(const std::string& hostPath) {
    // Comparing contents first means that installing the same INF again reuses its copy instead of
    // adding another.
    std::string bytes = readBytes(hostPath);
    for (const auto& p : oemInfs())
        if (readBytes(p.string()) == bytes) return p.filename().string();
    // Gaps are filled: with oem0.inf and oem2.inf present, 0 is skipped and the copy becomes
    // oem1.inf.
    for (int n = 0;; ++n) {
        std::string name = "oem" + std::to_string(n) + ".inf";
        std::string path = infFolder() + "/" + name;
        if (std::filesystem::exists(path)) continue;
        std::ofstream(path, std::ios::binary) << bytes;
        return name;
    }
}

void setText(HKEY key, const char* name, const std::string& value) {
    // The size of a REG_SZ value includes the terminating null, hence the + 1.
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
}
void setDword(HKEY key, const char* name, DWORD value) {
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}
// Opens the key if it exists, else creates it along with any missing parents. The caller must
// close the handle; nullptr means failure.
HKEY createKey(const std::string& path) {
    HKEY k = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                        nullptr) != ERROR_SUCCESS)
        return nullptr;
    return k;
}
std::string readText(HKEY key, const char* name) {
    char buf[1024] = {};
    // One byte is held back so that the zeroed buffer still ends in a null when the stored text
    // has none. A missing value, another type or a text too long for the buffer reads as "".
    DWORD size = sizeof buf - 1, type = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    return buf;
}
// Gathers all names before returning. Enumeration goes by index, so deleting keys during it would
// shift the rest and skip some.
std::vector<std::string> subkeys(const std::string& path) {
    std::vector<std::string> out;
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return out;
    char name[256];
    for (DWORD i = 0;; ++i) {
        // The call overwrites `n` with the length of the name, so it has to be reset to the buffer
        // size each round.
        DWORD n = sizeof name;
        if (RegEnumKeyExA(k, i, name, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        out.emplace_back(name, n);
    }
    RegCloseKey(k);
    return out;
}

std::string fileNameOf(const std::string& path) {
    size_t at = path.find_last_of("\\/");
    return at == std::string::npos ? path : path.substr(at + 1);
}

// "%12%\kivo.sys" and friends: the file in the system's drivers folder.
std::string imagePath(const std::string& binary) {
    // For "%12%\kivo.sys" the four characters of the prefix are replaced, giving
    // "system32\drivers\kivo.sys". A path with neither prefix is returned unchanged.
    std::string p = binary;
    for (const char* dirid : {"%12%", "%10%\\system32\\drivers"})
        if (upper(p).rfind(upper(dirid), 0) == 0) p = "system32\\drivers" + p.substr(std::strlen(dirid));
    return p;
}

// The service keys of the install section's AddService lines; the first one's driver file.
std::string addServices(const InfText& inf, const std::string& installSection) {
    std::string driverFile;
    // The services hang off the decorated name: for "Inst" with a section "Inst.NTx86", the lines
    // are read from "Inst.NTx86.Services".
    const auto* lines = inf.section(inf.decorated(installSection) + ".Services");
    if (!lines) return driverFile;
    for (const InfText::Line& l : *lines) {
        // The fields are service name, flags and service section, as in "AddService =
        // kivo,2,kivo_Service". A line without a service name has no key to write and is passed
        // over.
        if (!kivo::win::equalsNoCase(l.key, "AddService") || l.fields.empty() || l.fields[0].empty())
            continue;
        std::string serviceSection = l.fields.size() > 2 ? l.fields[2] : "";
        std::string binary = inf.value(serviceSection, "ServiceBinary");
        HKEY k = createKey(std::string(kServicesKey) + "\\" + l.fields[0]);
        if (!k) continue;
        for (const char* name : {"ServiceType", "StartType", "ErrorControl"}) {
            // ServiceType and StartType are stored under the registry's names Type and Start. A
            // value that the INF lacks is not written, and base 0 lets both "3" and "0x3" be read.
            std::string v = inf.value(serviceSection, name);
            if (!v.empty())
                setDword(k,
                         std::strcmp(name, "ServiceType") == 0 ? "Type"
                         : std::strcmp(name, "StartType") == 0 ? "Start"
                                                               : "ErrorControl",
                         static_cast<DWORD>(std::strtoul(v.c_str(), nullptr, 0)));
        }
        if (!binary.empty()) setText(k, "ImagePath", imagePath(binary));
        RegCloseKey(k);
        // Later services still get their keys; only the first file name that isn't empty is handed
        // back for the class entry.
        if (driverFile.empty()) driverFile = fileNameOf(binary);
    }
    return driverFile;
}

std::string interfaceKeyName(const std::string& path) {
    std::string name = path;
    if (name.rfind("\\\\?\\", 0) == 0) name = "##?#" + name.substr(4);
    for (char& c : name)
        if (c == '\\') c = '#';
    return name;
}

// Undoes the class entry, the interface keys and the driver table entry of one device. The service
// key and the OEM copy stay; DelServiceRegKey and DelInfFile deal with those.
void dropDriver(const MachineDevice& d) {
    // With an empty driver the path would end at the Class key itself, so the test keeps the tree
    // of all classes from being deleted.
    if (!d.node.driver.empty())
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, (std::string(kClassKey) + "\\" + d.node.driver).c_str());
    for (const auto& i : d.node.interfaces)
        RegDeleteTreeA(HKEY_LOCAL_MACHINE,
                       (std::string(kDeviceClassesKey) + "\\" + kivo::com::guidToString(i.interfaceClass) +
                        "\\" + interfaceKeyName(i.path))
                           .c_str());
    kivo::boards::removeDeviceDriver(d.node.instanceId);
}

// The OEM copies whose models name one of the ids (an INF id inside the record's text, or the
// record's text inside an INF id).
bool infNames(const InfText& inf, const std::string& text) {
    // An instance id such as "USB\VID_1234&PID_5678\1" contains the INF id
    // "USB\VID_1234&PID_5678", while the shorter "VID_1234&PID_5678" is contained in it; hence
    // both directions. Empty text would match every model.
    if (text.empty()) return false;
    for (const InfText::Model& m : inf.models())
        if (contains(text, m.hardwareId) || contains(m.hardwareId, text)) return true;
    return false;
}

// Comments out every CopyFiles line of an OEM copy, keeping its encoding.
bool disableCopyFiles(const std::filesystem::path& p) {
    InfText inf;
    if (!inf.load(p.string())) return false;
    std::string out, line;
    bool changed = false;
    size_t pos = 0;
    const std::string& text = inf.text();
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // Each piece keeps its line ending, so joining the pieces gives back the same text apart
        // from the inserted semicolons.
        line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos + 1);
        pos = end == std::string::npos ? text.size() : end + 1;
        size_t b = line.find_first_not_of(" \t");
        // Looks at the first nine characters after the indentation. A line already commented out
        // starts with ";" and no longer fits, so a second run changes nothing.
        if (b != std::string::npos && upper(line.substr(b, 9)) == "COPYFILES") {
            line.insert(b, ";");
            changed = true;
        }
        out += line;
    }
    // Returning before the file is opened for writing leaves it untouched, and callers count only
    // files that really changed.
    if (!changed) return false;
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    // text() holds UTF-8 whatever the file used, so a UTF-16 file is converted back: first the
    // byte order mark FF FE, then each unit with its low byte first.
    if (inf.utf16()) {
        std::u16string u = kivo::win::utf8ToUtf16(out);
        f << "\xFF\xFE";
        for (char16_t c : u) f.put(static_cast<char>(c & 0xFF)).put(static_cast<char>(c >> 8));
    } else {
        f << out;
    }
    return true;
}

}  // namespace

KIVO_EXPORT void LoadDrvMgr() {
    kivo::win::ensureMachineLoaded();
}
KIVO_EXPORT_ALIAS(LoadDrvMgr)

KIVO_EXPORT void UnloadDrvMgr() {}
KIVO_EXPORT_ALIAS(UnloadDrvMgr)

KIVO_EXPORT int getAllDevicePresent(tag_HardwareID* records, int capacity) {
    // Returns how many records were written, not how many devices there are: with five present and
    // room for three, the result is 3.
    if (!records || capacity <= 0) return 0;
    int n = 0;
    for (const MachineDevice& d : kivo::boards::machineDeviceList()) {
        if (!d.node.present) continue;
        if (n >= capacity) break;
        records[n++] = recordOf(d.node);
    }
    return n;
}
KIVO_EXPORT_ALIAS(getAllDevicePresent)

KIVO_EXPORT bool InstallDevice(HWND, tag_HardwareID* record, const char* infPath, int* reboot) {
    // Installs the INF on every present device that both the record names and the INF lists, and
    // returns true if there was at least one.
    if (!record || !infPath) return false;
    InfText inf;
    std::string host = kivo::win::toHostPath(infPath);
    // The INF is loaded before anything is changed, so an unreadable file leaves the machine as it
    // was.
    if (host.empty() || !inf.load(host)) return false;
    std::string oem;
    bool installed = false;
    for (const MachineDevice& d : kivo::boards::machineDeviceList()) {
        std::string installSection;
        if (!d.node.present || !names(record, d.node) || modelOf(inf, d.node, &installSection).empty())
            continue;
        // Copied on the first matching device and shared by the rest; if no device matches, no
        // copy is made.
        if (oem.empty()) oem = copyToOem(host);
        // The class comes from the INF; the device's own class is the fallback when [Version] has
        // no ClassGUID.
        std::string classGuid = inf.value("Version", "ClassGUID");
        if (classGuid.empty()) classGuid = kivo::com::guidToString(d.node.classGuid);
        // A driver installed again replaces its class entry.
        if (!d.node.driver.empty())
            RegDeleteTreeA(HKEY_LOCAL_MACHINE, (std::string(kClassKey) + "\\" + d.node.driver).c_str());
        std::string key = kivo::boards::newDriverKey(upper(classGuid));
        std::string driverFile = addServices(inf, installSection);
        if (HKEY k = createKey(std::string(kClassKey) + "\\" + key)) {
            // DriverVer holds a date and then a version. The resize to two fields keeps ver[1]
            // valid when the version is missing, and without any DriverVer line both values are
            // written empty.
            std::vector<std::string> ver = {"", ""};
            if (const auto* lines = inf.section("Version"))
                for (const InfText::Line& l : *lines)
                    if (kivo::win::equalsNoCase(l.key, "DriverVer")) ver = l.fields, ver.resize(2);
            std::replace(ver[0].begin(), ver[0].end(), '/', '-');
            setText(k, "DriverVersion", ver[1]);
            setText(k, "DriverDate", ver[0]);
            setText(k, "InfPath", oem);
            setText(k, "InfSection", installSection);
            // removeRegClassGuidDataBaseByDriverName finds class entries by this value.
            setText(k, "Driver", driverFile);
            RegCloseKey(k);
        }
        for (const auto& i : d.node.interfaces)
            if (HKEY k =
                    createKey(std::string(kDeviceClassesKey) + "\\" +
                              kivo::com::guidToString(i.interfaceClass) + "\\" + interfaceKeyName(i.path))) {
                // Leads from the interface key back to the device that offers it.
                setText(k, "DeviceInstance", d.node.instanceId);
                RegCloseKey(k);
            }
        kivo::boards::setDeviceDriver(d.node.instanceId, key, oem);
        // The flag is only ever raised, never cleared, so the caller has to set it to 0
        // beforehand.
        if (reboot && d.board->config().intValue("reboot", 0) != 0) *reboot = 1;
        if (d.loader) kivo::boards::loaderReady(d.board);
        installed = true;
    }
    // Sent once after the loop, when registry and driver table are complete for all the devices,
    // so listeners that look again see the final state.
    if (installed) kivo::win::testing::broadcastDeviceChange(DBT_DEVNODES_CHANGED);
    return installed;
}
KIVO_EXPORT_ALIAS(InstallDevice)

KIVO_EXPORT void RefreshDevice() {}
KIVO_EXPORT_ALIAS(RefreshDevice)

KIVO_EXPORT bool UninstallByID(tag_HardwareID* record) {
    // Unlike InstallDevice, this does not ask for the device to be present, so the driver of an
    // unplugged device can be removed too.
    if (!record) return false;
    bool any = false;
    for (const MachineDevice& d : kivo::boards::machineDeviceList())
        if (names(record, d.node) && !d.node.driver.empty()) dropDriver(d), any = true;
    return any;
}
KIVO_EXPORT_ALIAS(UninstallByID)

KIVO_EXPORT bool IsDeviceInstalled(tag_HardwareID* record) {
    // Uses the same condition as UninstallByID, so true means that UninstallByID would find
    // something to remove.
    if (!record) return false;
    for (const MachineDevice& d : kivo::boards::machineDeviceList())
        if (names(record, d.node) && !d.node.driver.empty()) return true;
    return false;
}
KIVO_EXPORT_ALIAS(IsDeviceInstalled)

KIVO_EXPORT int DelInfFile(tag_HardwareID* records, int count) {
    if (!records || count <= 0) return 0;
    int deleted = 0;
    for (const auto& p : oemInfs()) {
        InfText inf;
        if (!inf.load(p.string())) continue;
        bool named = false;
        // Stops at the first record that fits, as one is enough to condemn the file.
        for (int i = 0; i < count && !named; ++i) named = infNames(inf, recordText(&records[i]));
        std::error_code ec;
        // The error_code form keeps exceptions from crossing the export; a file that could not be
        // removed is not counted.
        if (named && std::filesystem::remove(p, ec)) ++deleted;
    }
    return deleted;
}
KIVO_EXPORT_ALIAS(DelInfFile)

KIVO_EXPORT int deleteInfFile__ByString(const char* text) {
    // Empty text occurs in every INF and would delete all the copies.
    if (!text || !*text) return 0;
    int deleted = 0;
    for (const auto& p : oemInfs()) {
        InfText inf;
        std::error_code ec;
        // The search runs on the decoded text, so it also works for INF files stored as UTF-16.
        if (inf.load(p.string()) && contains(inf.text(), text) && std::filesystem::remove(p, ec)) ++deleted;
    }
    return deleted;
}
KIVO_EXPORT_ALIAS(deleteInfFile__ByString)

KIVO_EXPORT bool DelServiceRegKey(const char* serviceName) {
    // An empty name would address the Services key itself, and a separator would reach below or
    // beyond one service, so both are refused.
    if (!serviceName || !*serviceName || std::strpbrk(serviceName, "\\/")) return false;
    return RegDeleteTreeA(HKEY_LOCAL_MACHINE, (std::string(kServicesKey) + "\\" + serviceName).c_str()) ==
           ERROR_SUCCESS;
}
KIVO_EXPORT_ALIAS(DelServiceRegKey)

KIVO_EXPORT int disableInfFileCopyFilesSection(tag_HardwareID* record, int disable) {
    // Works in one direction only: with `disable` 0 nothing is changed and 0 is returned.
    if (!record || !disable) return 0;
    int changed = 0;
    for (const auto& p : oemInfs()) {
        InfText inf;
        if (inf.load(p.string()) && infNames(inf, recordText(record)) && disableCopyFiles(p)) ++changed;
    }
    return changed;
}
KIVO_EXPORT_ALIAS(disableInfFileCopyFilesSection)

KIVO_EXPORT int disableInfFileCopyFilesSectionByString(const char* text) {
    if (!text || !*text) return 0;
    int changed = 0;
    for (const auto& p : oemInfs()) {
        InfText inf;
        if (inf.load(p.string()) && contains(inf.text(), text) && disableCopyFiles(p)) ++changed;
    }
    return changed;
}
KIVO_EXPORT_ALIAS(disableInfFileCopyFilesSectionByString)

KIVO_EXPORT int removeRegClassGuidDataBaseByDriverName(const char* classGuid, const char* driverFile) {
    // readText gives "" for an entry without a Driver value, so an empty driverFile would match
    // all such entries; it is refused here.
    if (!classGuid || !driverFile || !*driverFile || std::strpbrk(classGuid, "\\/")) return 0;
    std::string classPath = std::string(kClassKey) + "\\" + classGuid;
    int removed = 0;
    for (const std::string& sub : subkeys(classPath)) {
        std::string path = classPath + "\\" + sub;
        HKEY k = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) continue;
        std::string driver = readText(k, "Driver");
        RegCloseKey(k);
        // The whole file name has to match, apart from case; part of a name is not enough.
        if (!kivo::win::equalsNoCase(driver, driverFile)) continue;
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, path.c_str());
        ++removed;
        // The devices whose driver key that was have no driver any more.
        for (const MachineDevice& d : kivo::boards::machineDeviceList())
            if (kivo::win::equalsNoCase(d.node.driver, std::string(classGuid) + "\\" + sub))
                kivo::boards::removeDeviceDriver(d.node.instanceId);
    }
    return removed;
}
KIVO_EXPORT_ALIAS(removeRegClassGuidDataBaseByDriverName)

KIVO_EXPORT int removeRegDeviceClass(const char* interfaceClassGuid, uint32_t vendorId, uint32_t productId) {
    if (!interfaceClassGuid || std::strpbrk(interfaceClassGuid, "\\/")) return 0;
    char ids[32];
    // Four upper-case digits, as in device ids: 0x1234 and 0xABCD give "VID_1234&PID_ABCD".
    // interfaceKeyName leaves "&" and "_" alone, so this text can be found in the key names. The
    // call does not say which bus is meant, so the PCI form is tried as well.
    std::snprintf(ids, sizeof ids, "VID_%04X&PID_%04X", vendorId & 0xFFFF, productId & 0xFFFF);
    char pciIds[32];
    std::snprintf(pciIds, sizeof pciIds, "VEN_%04X&DEV_%04X", vendorId & 0xFFFF, productId & 0xFFFF);
    std::string classPath = std::string(kDeviceClassesKey) + "\\" + interfaceClassGuid;
    int removed = 0;
    for (const std::string& sub : subkeys(classPath))
        if (contains(sub, ids) || contains(sub, pciIds))
            removed += RegDeleteTreeA(HKEY_LOCAL_MACHINE, (classPath + "\\" + sub).c_str()) == ERROR_SUCCESS;
    return removed;
}
KIVO_EXPORT_ALIAS(removeRegDeviceClass)
