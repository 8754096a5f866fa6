// Access to the audio processor of an SAA713x-class capture board through its driver's property sets.
#pragma once

#include <dshow.h>
#include <windows.h>

// The board driver's private audio settings and its chip access (registers, feature level).
KIVO_DEFINE_GUID_TEXT(PROPSETID_SAA713X_PRIVATE, "{5A56E3D5-3EB9-488B-8BB6-99D2A8516700}");
KIVO_DEFINE_GUID_TEXT(PROPSETID_SAA713X_I2C, "{F22C0B47-A41C-4BF6-B039-4A656E6E790D}");

// Each call asks the filter afresh; nothing is cached beyond the feature level read at attach.
class KsAudioProcessor {
  public:
    KsAudioProcessor() = default;
    ~KsAudioProcessor() { detach(); }
    KsAudioProcessor(const KsAudioProcessor&) = delete;
    KsAudioProcessor& operator=(const KsAudioProcessor&) = delete;

    KsAudioProcessor* attach(IUnknown* filter);
    void detach();
    IUnknown* filter() const { return m_pFilter; }
    // 0: no audio controls; 1, 2: tone, balance, TV audio and analog output; 3: effects as well.
    DWORD featureLevel() const { return m_dwFeatureLevel; }

    bool getProperty(const GUID& set, ULONG id, void* instance, ULONG instanceSize, void* data,
                     ULONG dataSize);
    bool setProperty(const GUID& set, ULONG id, void* data, ULONG dataSize);

    bool getVolume(int& v) { return getInt(0, v); }
    bool getBalance(int& v) { return getInt(1, v); }
    bool getBass(int& v) { return getInt(17, v); }
    bool getTreble(int& v) { return getInt(18, v); }
    bool setVolume(int v) { return setInt(0, v); }
    bool setBalance(int v) { return setInt(1, v); }
    bool setBass(int v) { return setInt(17, v); }
    bool setTreble(int v) { return setInt(18, v); }
    bool getStereoCapability(DWORD& v) { return getDword(12, v); }
    bool getDualCapability(DWORD& v) { return getDword(11, v); }
    bool getSapCapability(DWORD& v) { return getDword(10, v); }
    bool getTvAudioMode(ULONG& mode);
    bool setTvAudioMode(ULONG mode);
    bool getAnalogOutput(bool& on);
    bool setAnalogOutput(bool on);
    bool readRegister(ULONG address, DWORD& value);
    bool writeRegister(ULONG address, DWORD value);
    bool getSurroundLevel(int& level) { return getField(kSurroundRegister, kSurroundShift, level); }
    bool setSurroundLevel(int level) { return setField(kSurroundRegister, kSurroundShift, level); }
    bool getIncredibleLevel(int& level) { return getField(kIncredibleRegister, 0, level); }
    bool setIncredibleLevel(int level) { return setField(kIncredibleRegister, 0, level); }
    // Effects 0 to 5 in the panel's order (off, the two Incredible ones, the three surround ones).
    bool setEffect(int effect);
    void readEffect(DWORD& effect);

    static constexpr ULONG kSurroundRegister = 0x478, kIncredibleRegister = 0x47C;
    static constexpr ULONG kFeatureLevelProperty = 4;

  private:
    static constexpr int kSurroundShift = 4;
    bool getInt(ULONG id, int& v);
    bool setInt(ULONG id, int v);
    bool getDword(ULONG id, DWORD& v);
    bool getField(ULONG address, int shift, int& level);
    bool setField(ULONG address, int shift, int level);

    IUnknown* m_pFilter = nullptr;
    DWORD m_dwFeatureLevel = 0;
};
