// The iVAC driver's registry settings kept in step with the application's hardware settings: the
// board's sub-device id (a bit field naming its decoder, memory, sampling rates, video port and audio
// digitizer) and the DirectShow settings the driver's filters read.
#pragma once

#include <string>

#include "RegData.h"

inline constexpr const char* IVAC_REGISTRY_KEY = "SOFTWARE\\iCompression\\iVAC\\1.00.000";

class Board_Description {
  public:
    // Loads the id (saving the default when absent), decodes it, checks it against the hardware
    // settings and, after a mismatch, stores the repaired id.
    Board_Description(const char* keyPath, const char* valueName, int defaultId);
    virtual ~Board_Description();
    Board_Description(const Board_Description&) = delete;
    Board_Description& operator=(const Board_Description&) = delete;

    // Decoding and encoding of the id's fields, open for tests.
    void decode(int id);
    int encode() const;
    // False when any field differed from the hardware settings (each difference is repaired).
    bool checkAgainstHardware();

    int subDeviceId() { return id_.getValue(); }

    int boardType = 3;
    int videoDecoder = 1;
    int onBoardMemory = 0;
    int samplingRateCap = 2;
    int ccir656 = 0;
    int audioDigitizerInput = 1;
    int audioDigitizerChip = 255;

  private:
    IntRegData id_;
    std::string keyPath_;
};

class UsbBoard_Description : public Board_Description {
  public:
    explicit UsbBoard_Description(const char* keyPath) : Board_Description(keyPath, "USBSubDeviceId", 2101) {}
};

class PciBoard_Description : public Board_Description {
  public:
    explicit PciBoard_Description(const char* keyPath) : Board_Description(keyPath, "SubDeviceId", 37) {}
};

// Makes sure the DirectShow settings exist in the key with sane values: loaded at construction, saved
// at destruction, so absent values are written with their defaults when the module unloads.
class DirectShowProp {
  public:
    explicit DirectShowProp(const char* keyPath);
    ~DirectShowProp();
    DirectShowProp(const DirectShowProp&) = delete;
    DirectShowProp& operator=(const DirectShowProp&) = delete;

    // MAXBPS as held: in units of 400.
    int maxBps() { return maxBps_.getValue(); }
    const std::string& productName() const { return productName_; }

  private:
    IntRegData maxBps_{"MAXBPS", 8};
    IntRegData useDShowRender_{"UseDShowRender", 0};
    IntRegData platformType_{"PlatformType", 2};
    IntRegData prerollTime_{"PrerollTime", 5000};
    IntRegData tse_{"TSE", 0};
    IntRegData videoCropping_{"VideoCropping", 0};
    std::string keyPath_;
    std::string productName_;
    std::string productVersion_;
    std::string legalCopyright_;
    int osVersion_ = 0;
};
