// Access to the audio processor of an SAA713x-class capture board through its driver's property sets.
#include "KsAudioProcessor.h"

#include <cstring>

#include "com/comptr.h"

namespace {
// Reads and writes a capture board's audio settings through the property sets of its filter. Every
// access ends in getProperty or setProperty, which first ask the filter whether it supports that
// property in that direction. Plain settings travel as 32-bit integers in the private set, chip
// registers as address and value pairs in the other, and effect levels are bit fields inside those
// registers. attach must come first, as property calls without a filter return false.
constexpr ULONG kRegisterProperty = 2, kFeatureLevelProperty = KsAudioProcessor::kFeatureLevelProperty;
constexpr ULONG kAnalogOutputProperty = 7, kEffectPrelude = 16, kEffectMode = 6;
constexpr ULONG kSurroundOn = 3, kPhantomCenter = 4, kThreeStereo = 2;
constexpr DWORD kFieldMask = 0x7;
}  // namespace

// Detach a bound object before attaching again, since the old pointer is overwritten without a
// Release. A null filter, or a level that cannot be read, leaves feature level 0.
KsAudioProcessor* KsAudioProcessor::attach(IUnknown* filter) {
    m_pFilter = filter;
    m_dwFeatureLevel = 0;
    if (!filter) return this;
    filter->AddRef();
    DWORD level = 0;
    if (getProperty(PROPSETID_SAA713X_I2C, kFeatureLevelProperty, &level, sizeof level, &level, sizeof level))
        m_dwFeatureLevel = level;
    return this;
}

// May run repeatedly; the destructor calls it too. The feature level keeps its last value.
void KsAudioProcessor::detach() {
    if (!m_pFilter) return;
    m_pFilter->Release();
    m_pFilter = nullptr;
}

// The filter's property interface when it reports the property supported in the direction asked.
static kivo::com::ComPtr<IKsPropertySet> supporting(IUnknown* filter, const GUID& set, ULONG id,
                                                    DWORD direction) {
    kivo::com::ComPtr<IKsPropertySet> props;
    if (!filter || FAILED(filter->QueryInterface(IID_IKsPropertySet, (void**)(&props))) || !props) return {};
    DWORD support = 0;
    // An empty pointer tells the caller no, whether the interface, the property or just the wanted
    // direction is missing.
    if (props->QuerySupported(set, id, &support) != S_OK || !(support & direction)) return {};
    return props;
}

bool KsAudioProcessor::getProperty(const GUID& set, ULONG id, void* instance, ULONG instanceSize, void* data,
                                   ULONG dataSize) {
    auto props = supporting(m_pFilter, set, id, KSPROPERTY_SUPPORT_GET);
    DWORD returned = 0;
    return props && props->Get(set, id, instance, instanceSize, data, dataSize, &returned) == S_OK;
}

bool KsAudioProcessor::setProperty(const GUID& set, ULONG id, void* data, ULONG dataSize) {
    auto props = supporting(m_pFilter, set, id, KSPROPERTY_SUPPORT_SET);
    // The data doubles as the instance data, so the driver sees the same block in both places.
    return props && props->Set(set, id, data, dataSize, data, dataSize) == S_OK;
}

// v changes only on success, and callers rely on that to keep their defaults.
bool KsAudioProcessor::getInt(ULONG id, int& v) {
    int32_t value = 0;
    if (!getProperty(PROPSETID_SAA713X_PRIVATE, id, &value, sizeof value, &value, sizeof value)) return false;
    v = value;
    return true;
}

bool KsAudioProcessor::setInt(ULONG id, int v) {
    int32_t value = v;
    return setProperty(PROPSETID_SAA713X_PRIVATE, id, &value, sizeof value);
}

bool KsAudioProcessor::getDword(ULONG id, DWORD& v) {
    int value = 0;
    if (!getInt(id, value)) return false;
    v = static_cast<DWORD>(value);
    return true;
}

bool KsAudioProcessor::getTvAudioMode(ULONG& mode) {
    uint8_t block[KSPROPERTY_TVAUDIO_S_SIZE] = {};
    if (!getProperty(PROPSETID_VIDCAP_TVAUDIO, KSPROPERTY_TVAUDIO_MODE, block, sizeof block, block,
                     sizeof block))
        return false;
    uint32_t value = 0;
    // The mode is copied as four bytes out of a raw byte block, whatever the width or alignment of
    // ULONG.
    std::memcpy(&value, block + KSPROPERTY_TVAUDIO_S_MODE_OFFSET, sizeof value);
    mode = value;
    return true;
}

bool KsAudioProcessor::setTvAudioMode(ULONG mode) {
    uint8_t block[KSPROPERTY_TVAUDIO_S_SIZE] = {};
    const uint32_t value = static_cast<uint32_t>(mode);
    std::memcpy(block + KSPROPERTY_TVAUDIO_S_MODE_OFFSET, &value, sizeof value);
    return setProperty(PROPSETID_VIDCAP_TVAUDIO, KSPROPERTY_TVAUDIO_MODE, block, sizeof block);
}

bool KsAudioProcessor::getAnalogOutput(bool& on) {
    DWORD pair[2] = {};
    if (!getProperty(PROPSETID_SAA713X_PRIVATE, kAnalogOutputProperty, pair, sizeof pair, pair, sizeof pair))
        return false;
    // Either word being 11 means off: the pair {0, 1} reads as on, {11, 11} and {0, 11} as off.
    on = pair[0] != 11 && pair[1] != 11;
    return true;
}

bool KsAudioProcessor::setAnalogOutput(bool on) {
    DWORD pair[2] = {on ? 0u : 11u, on ? 1u : 11u};
    return setProperty(PROPSETID_SAA713X_PRIVATE, kAnalogOutputProperty, pair, sizeof pair);
}

bool KsAudioProcessor::readRegister(ULONG address, DWORD& value) {
    if (!m_pFilter) return false;
    // The address goes out in the first word, and the register's value comes back in that same
    // word.
    DWORD block[2] = {static_cast<DWORD>(address), 0};
    if (!getProperty(PROPSETID_SAA713X_I2C, kRegisterProperty, block, sizeof block, block, sizeof block))
        return false;
    value = block[0];
    return true;
}

bool KsAudioProcessor::writeRegister(ULONG address, DWORD value) {
    if (!m_pFilter) return false;
    DWORD block[2] = {static_cast<DWORD>(address), value};
    return setProperty(PROPSETID_SAA713X_I2C, kRegisterProperty, block, sizeof block);
}

bool KsAudioProcessor::getField(ULONG address, int shift, int& level) {
    DWORD value = 0;
    if (!readRegister(address, value)) return false;
    level = static_cast<int>(value >> shift & kFieldMask);
    return true;
}

// Reads, changes and writes back the whole register, so the bits around the field survive. If the
// read fails, nothing is written.
bool KsAudioProcessor::setField(ULONG address, int shift, int level) {
    DWORD value = 0;
    if (!readRegister(address, value)) return false;
    // Masked so that a level out of range cannot spill into the register's other bits.
    const DWORD field = kFieldMask << shift;
    // With register 0x35, shift 4 and level 5, the field is 0x70, the kept bits are 0x05 and the
    // result is 0x55. Level 9 would be cut to 1.
    value = (value & ~field) | (static_cast<DWORD>(level) << shift & field);
    return writeRegister(address, value);
}

// The result tells whether the number was in range, not whether the driver took the settings.
bool KsAudioProcessor::setEffect(int effect) {
    setInt(kEffectPrelude, 0);
    if (effect >= 0 && effect <= 2) {
        setInt(kEffectMode, effect);
        setInt(kSurroundOn, 0);
        return true;
    }
    if (effect >= 3 && effect <= 5) {
        // The three surround effects share mode 3 and differ by two flags: 3 clears both, 4 sets
        // phantom centre, 5 sets three stereo.
        setInt(kEffectMode, 3);
        setInt(kSurroundOn, 1);
        setInt(kPhantomCenter, effect == 4 ? 1 : 0);
        setInt(kThreeStereo, effect == 5 ? 1 : 0);
        return true;
    }
    return false;
}

// Undoes setEffect's coding. A failed mode read gives 0, and a mode other than 3 is passed on
// unchanged, so callers must bound it.
void KsAudioProcessor::readEffect(DWORD& effect) {
    effect = 0;
    int mode = 0;
    if (!getInt(kEffectMode, mode)) return;
    effect = static_cast<DWORD>(mode);
    if (mode != 3) return;
    int phantom = 0, three = 0;
    // The phantom flag wins if both are set. If either flag cannot be read, the effect stays at 3.
    if (getInt(kPhantomCenter, phantom) && getInt(kThreeStereo, three)) effect = phantom ? 4 : three ? 5 : 3;
}
