// The channel table of one tuner source: analog TV channels, DVB-T services or FM stations.
#pragma once

#include "DvbtList.h"
#include "FmList.h"
#include "I2C_Interface.h"
#include "IRegistry_RWCtl.h"

class ISettingData;
class ITunerDevice;

// Bits of a channel's flag word.
inline constexpr int CHANNEL_FLAG_OK = 0x1;
inline constexpr int CHANNEL_FLAG_ENABLED = 0x2;

// Slot order is the contract between the deliverables. Channel ranges run from getMinChannel to
// getMaxChannel - 1. Tables are made and deleted by the tuner system manager only.
class IChannelProp : public IRegistry_RWCtl {
  public:
    virtual int getPrevChannel() = 0;
    virtual int getNextChannel() = 0;
    // The nearest enabled channel, wrapping around; -1 when none is enabled.
    virtual int getPrevChannelOf(int ch) = 0;
    virtual int getNextChannelOf(int ch) = 0;
    virtual int getMaxChannel() = 0;
    virtual int getMinChannel() = 0;
    virtual int getCurrentChannel() = 0;
    virtual bool isChannelOk(int ch) = 0;
    virtual bool isChannelEnabled(int ch) = 0;
    virtual void setCurrentChannel(int ch) = 0;
    virtual int getLastChannel() = 0;
    virtual void setChannelOk(int ch, bool on) = 0;
    virtual void setChannelEnabled(int ch, bool on) = 0;
    // ch -1: the current channel.
    virtual void setMts(int ch, int value) = 0;
    virtual int getMts(int ch) = 0;
    virtual void setFreqOffset(int ch, int steps) = 0;
    virtual int getFreqOffset(int ch) = 0;
    virtual void setChannelName(int ch, const char* name) = 0;
    virtual void setChannelEpgStation(int ch, const char* text) = 0;
    // Owned by the table; "" outside the range.
    virtual const char* getChannelName(int ch) = 0;
    virtual const char* getChannelEpgStation(int ch) = 0;
    virtual void setColorAdj(int ch, int value) = 0;
    virtual int getColorAdj(int ch) = 0;
    virtual int getTunedFreq(int ch) = 0;
    virtual int getFreqWithOffset(int ch, int steps) = 0;
    virtual int getChannelFreq(int ch) = 0;
    virtual int getPlanMaxChannel() = 0;
    virtual int getPlanMinChannel() = 0;
    // The configured tuner module (null when the tuner database has none) and its TV system.
    virtual ITunerDevice* getTunerDevice(int* tvSystem) = 0;
    virtual bool setTunerFreq(I2C_Interface* bus, int i2cAddress, int freqHz) = 0;
    virtual bool setTunerFreqPowerOnReset(I2C_Interface* bus, int i2cAddress, int freqHz) = 0;
    virtual int getTunerSource() = 0;
    virtual ISettingData* getChScanTypeSetting() = 0;
    virtual void addDvbtChannel(int ignored, const DVBT_PID_Data* service) = 0;
    virtual void clearDvbtChannels() = 0;
    // Owned by the table; valid until the list changes.
    virtual DVBT_PID_Data* getDvbtChannelData(int index) = 0;
    virtual void setFmChannel(int ignored, const FM_Data* station) = 0;
    virtual void clearFmChannels() = 0;
    virtual FM_Data* getFmChannelData(int ch) = 0;
    virtual ~IChannelProp() = default;
    // Owned by the table.
    virtual const char* getRegistryKey() = 0;
};
