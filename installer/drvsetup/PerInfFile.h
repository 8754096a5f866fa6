// One driver INF file of a product: the hardware ids it installs, the present devices that match
// them, and the id an install hands to the driver helper.
#pragma once

#include <string>
#include <vector>

#include "ThreadMutex.h"
#include "drvhelper.h"

class PerInfFile {
  public:
    PerInfFile(const std::string& keyName, const std::string& path);
    virtual ~PerInfFile();

    bool isLoaded() const { return loaded_; }
    const std::string& path() const { return path_; }
    // The path only: the ids stay those of the file that was read.
    void setPath(const std::string& path) { path_ = path; }
    const std::string& classGuid() const { return classGuid_; }
    const std::string& keyName() const { return keyName_; }

    int hardwareIdCount() const { return static_cast<int>(hardwareIds_.size()); }
    // Null for an index out of range.
    const tag_HardwareID* hardwareIdAt(int index) const;

    // Records the device when one of the file's ids names it.
    bool matchHardware(const tag_HardwareID* device);
    int presentDeviceCount() const { return static_cast<int>(presentDevices_.size()); }
    void clearPresentDevices();
    // The file's id that best names a matched present device (the longest id wins); all zero without
    // one. A filter keeps only the ids and devices whose id text contains it (case ignored).
    tag_HardwareID* pickInstallId(const char* filter = nullptr);
    // The lock of the matched devices (its section's), held by matching, clearing and picking, so that
    // an install thread's pick never sees a refresh half done. Null: none.
    void setPresentDevicesLock(ThreadMutex* lock) { lock_ = lock; }
    // "USB|0A1B,0300|0A1B,0301": the setup ini's form of the ids.
    std::string vidPidList() const;

    // A model line's bus, ids and id text; false without a USB, PCI or STREAM marker.
    static bool parseModelLine(const std::string& line, tag_HardwareID* record);

  private:
    void load();
    std::vector<std::string> readModelLines(const std::string& modelsValue) const;

    std::vector<tag_HardwareID> hardwareIds_;
    std::vector<tag_HardwareID> presentDevices_;
    tag_HardwareID installId_{};
    std::string path_;
    std::string classGuid_;
    std::string keyName_;
    bool loaded_ = false;
    ThreadMutex* lock_ = nullptr;
};
