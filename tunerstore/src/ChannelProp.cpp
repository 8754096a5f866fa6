// The channel table base (walking, frequencies, tuner module) and the analog TV table in the registry.
#include "ChannelProp.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "ICountryTvDataBase.h"
#include "ITunerDataBase.h"
#include "StoreKey.h"
#include "TunerCom.h"
#include "TvSystem.h"
#include "win/files.h"
#include "win/module.h"
#include "win/msgbox.h"

namespace {

// Keeps a table of channels, steps through the enabled ones and turns a channel number into a
// tuner frequency. The base class does the walking and the tuner access and asks the derived table
// for range, flags and offsets. The analog table settles its plan first, since the plan fixes the
// channel range, the row count and the registry key, then loads stored values over the defaults
// and clamps the current channel. Rows are indexed by channel number, and the upper bound is
// exclusive throughout.
std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A name is stored before its "|" and the station text: '|' and '%' in the name are written as %7C and
// %25 so that the split at the first "|" gives the name back whole.
std::string encodeStoredName(const std::string& name) {
    // Escaping '%' as well keeps a name that already contains "%7C" intact: it is stored as
    // "%257C" and decodes to "%7C" again.
    std::string out;
    for (char c : name) {
        if (c == '%')
            out += "%25";
        else if (c == '|')
            out += "%7C";
        else
            out += c;
    }
    return out;
}

std::string decodeStoredName(const std::string& text) {
    std::string out;
    // A single pass, so decoded text is not decoded twice. Adding 2 plus the loop's own step skips
    // the three characters of an escape; any other '%' is copied as it stands.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 3, "%25") == 0) {
            out += '%';
            i += 2;
        } else if (text.compare(i, 3, "%7C") == 0 || text.compare(i, 3, "%7c") == 0) {
            out += '|';
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The order must match the cases of fieldOf, because the load and save loops use one index for
// both.
const char* const ARRAY_NAMES[] = {"ChannelInfo", "ChannelInfoMts", "FreqOffset", "ColorAdj"};

int* fieldOf(TvChannelData& row, int array) {
    switch (array) {
        case 0:
            return &row.channelInfo;
        case 1:
            return &row.mts;
        case 2:
            return &row.freqOffset;
        default:
            return &row.colorAdj;
    }
}

}  // namespace

// ---- ChannelPropBase ----

ChannelPropBase::ChannelPropBase(int hardwareId, const char* hardwareKey, int sourceKind,
                                 ITunerSysManager* tunerSystem, ITunerFreqTableDb* planDb)
    : hardwareKey_(hardwareKey ? hardwareKey : ""),
      tunerSystem_(tunerSystem),
      planDb_(planDb),
      sourceKind_(sourceKind),
      hardwareId_(hardwareId) {}

std::string ChannelPropBase::programFilePath(const char* fileName) {
    char path[4096] = {};
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    // On truncation GetModuleFileNameA answers the full buffer size, so the length is capped to
    // leave out the terminator.
    std::string folder(path, std::min<size_t>(length, sizeof path - 1));
    size_t cut = folder.find_last_of("\\/");
    // The separator stays in the folder; without one the result is the bare file name, relative to
    // the working directory.
    folder = cut == std::string::npos ? std::string() : folder.substr(0, cut + 1);
    return folder + fileName;
}

int ChannelPropBase::getPrevChannel() {
    return getPrevChannelOf(getCurrentChannel());
}
int ChannelPropBase::getNextChannel() {
    return getNextChannelOf(getCurrentChannel());
}

// Walks upwards and wraps from the exclusive maximum to the minimum. With range 2 to 5, a start at
// 4 tries 5, which wraps to 2, then 3, then 4 itself, so a lone enabled channel finds itself. The
// probe limit ends the walk with -1 when no channel is enabled.
int ChannelPropBase::getNextChannelOf(int ch) {
    int minCh = getMinChannel(), maxCh = getMaxChannel();
    long long probes = static_cast<long long>(maxCh) - minCh + 1;
    int a = ch + 1;
    for (long long i = 0; i < probes; ++i) {
        if (a >= maxCh) a = minCh;
        if (isChannelEnabled(a)) return a;
        ++a;
    }
    return -1;
}

// The mirror of getNextChannelOf: below the minimum it continues at maxCh - 1, the last real
// channel. With range 2 to 5, a start at 2 goes on to 4.
int ChannelPropBase::getPrevChannelOf(int ch) {
    int minCh = getMinChannel(), maxCh = getMaxChannel();
    long long probes = static_cast<long long>(maxCh) - minCh + 1;
    int a = ch - 1;
    for (long long i = 0; i < probes; ++i) {
        if (a < minCh) a = maxCh - 1;
        if (isChannelEnabled(a)) return a;
        --a;
    }
    return -1;
}

int ChannelPropBase::getTunedFreq(int ch) {
    return getFreqWithOffset(ch, getFreqOffset(ch));
}

// Takes the offset as an argument instead of reading the stored one, so a caller can try an offset
// without changing the table. Without a plan database the base frequency is 0.
int ChannelPropBase::getFreqWithOffset(int ch, int steps) {
    int freq = planDb_ ? planDb_->getChannelFreq(planId_, ch) : 0;
    int tvSystem = 0;
    ITunerDevice* device = getTunerDevice(&tvSystem);
    // Without a module the offset's step is unknown: the plan frequency stands.
    return device ? device->adjustFreq(freq, steps) : freq;
}

int ChannelPropBase::getChannelFreq(int ch) {
    return planDb_ ? planDb_->getChannelFreq(planId_, ch) : 0;
}

// The TV system follows the source now in use in the manager, not this table's own sourceKind_. It
// is written before the module lookup, so it can be set even when the answer is null; without a
// manager it is left untouched.
ITunerDevice* ChannelPropBase::getTunerDevice(int* tvSystem) {
    if (tunerSystem_ == nullptr) return nullptr;
    int maker = 0, tunerId = 0, cableSystem = 0, airSystem = 0;
    tunerSystem_->getTunerModal(&maker, &tunerId, &cableSystem, &airSystem);
    int source = tunerSystem_->getTunerSource();
    int system = source == TUNER_SOURCE_FM     ? TV_SYS_FM
                 : source == TUNER_SOURCE_DVBT ? TV_SYS_DVBT
                 : source != 0                 ? airSystem
                                               : cableSystem;
    if (tvSystem) *tvSystem = system;
    ITunerDataBase* db = rfdial_getTunerDataBase();
    return db ? db->getTunerDevice(tunerId) : nullptr;
}

bool ChannelPropBase::setTunerFreq(I2C_Interface* bus, int i2cAddress, int freqHz) {
    int tvSystem = 0;
    ITunerDevice* device = getTunerDevice(&tvSystem);
    return device != nullptr && device->setTunerFreq(bus, i2cAddress, tvSystem, freqHz);
}

bool ChannelPropBase::setTunerFreqPowerOnReset(I2C_Interface* bus, int i2cAddress, int freqHz) {
    int tvSystem = 0;
    ITunerDevice* device = getTunerDevice(&tvSystem);
    return device != nullptr && device->setTunerFreqPowerOnReset(bus, i2cAddress, tvSystem, freqHz);
}

int ChannelPropBase::getTunerSource() {
    return sourceKind_;
}

ISettingData* ChannelPropBase::getChScanTypeSetting() {
    return tunerSystem_ ? tunerSystem_->getChScanTypeSetting() : nullptr;
}

// Defaults for tables without DVB-T or FM channels: setters and clears do nothing, and the data
// getters answer null, which callers must expect.
void ChannelPropBase::addDvbtChannel(int, const DVBT_PID_Data*) {}
void ChannelPropBase::clearDvbtChannels() {}
DVBT_PID_Data* ChannelPropBase::getDvbtChannelData(int) {
    return nullptr;
}
void ChannelPropBase::setFmChannel(int, const FM_Data*) {}
void ChannelPropBase::clearFmChannels() {}
FM_Data* ChannelPropBase::getFmChannelData(int) {
    return nullptr;
}

// ---- CChannelProp ----

CChannelProp::CChannelProp(int hardwareId, const char* hardwareKey, int sourceKind,
                           ITunerSysManager* tunerSystem, ITunerFreqTableDb* planDb)
    : ChannelPropBase(hardwareId, hardwareKey, sourceKind, tunerSystem, planDb) {
    planId_ = tunerSystem_ ? tunerSystem_->getChSys(sourceKind) : -1;
    // The user plans depend on a frequency file in the program's folder. When it is missing, the
    // constructor waits for the message to be dismissed, then takes the current country's plan for
    // the same kind of source and stores it in the manager, so that both agree on the plan.
    if (planId_ == CHANNEL_PLAN_USER_AIR || planId_ == CHANNEL_PLAN_USER_CABLE) {
        std::string path = programFilePath("tvFreq.frq");
        if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
            std::string text = "Can't find file " + path;
            MessageBoxA(nullptr, text.c_str(), "Error", MB_OK);
            CountrySetting country{};
            tunerCom_getCurrentCountrySetttingProp(&country);
            planId_ = planId_ == CHANNEL_PLAN_USER_AIR ? country.airChSys : country.cableChSys;
            if (tunerSystem_) tunerSystem_->setChSys(sourceKind, planId_);
        }
    }
    minChannel_ = 1;
    maxChannel_ = 2;
    // A failed lookup may have touched the bounds, so they are set again. The fallback range 1 to
    // 2 holds just channel 1.
    if (planDb_ == nullptr || !planDb_->getChannelRange(planId_, &minChannel_, &maxChannel_)) {
        minChannel_ = 1;
        maxChannel_ = 2;
    }
    // Sized by the maximum so that a channel number is its own index; rows below the minimum exist
    // but are not loaded or saved. A negative maximum gives an empty table.
    rows_.resize(static_cast<size_t>(std::max(maxChannel_, 0)));
    for (size_t i = 0; i < rows_.size(); ++i) {
        rows_[i].number = static_cast<int>(i);
        rows_[i].name = "CH" + std::to_string(i);
    }
    // Each plan has its own key, so changing plans leaves the other plan's channels stored: air
    // with plan 3 ends in "\Antenna_3". An empty hardware key leaves this key empty too.
    registryKey_ = hardwareKey_.empty()
                       ? std::string()
                       : hardwareKey_ + (sourceKind == TUNER_SOURCE_AIR ? "\\Antenna_" : "\\Cable_") +
                             std::to_string(planId_);
    {
        HKLM_RegDataRW stored(storeKeyPath(registryKey_), REG_MODE_READ);
        readRegistry(&stored);
    }
    // The stored channel may lie outside this plan. With the fallback range 1 to 2, a stored 3
    // becomes 1.
    int current = currentChannel_;
    if (current >= maxChannel_)
        current = maxChannel_ - 1;
    else if (current < minChannel_)
        current = minChannel_;
    setCurrentChannel(current);
    // Set after setCurrentChannel, which would otherwise leave the channel from before the clamp
    // as the last one.
    lastChannel_ = current;
}

CChannelProp::~CChannelProp() = default;

int CChannelProp::save() {
    HKLM_RegDataRW key(storeKeyPath(registryKey_), REG_MODE_WRITE);
    return writeRegistry(&key);
}

int CChannelProp::readRegistry(I_HKLM_RegDataRW* key) {
    if (key == nullptr || !key->isOpened()) return 0;
    int current = 3;
    // Restores the default in case the failed read changed the variable.
    if (!key->readInt("CurrentChannel", &current)) current = 3;
    currentChannel_ = current;
    // Room for every channel that a save of this plan writes, so that none of them is lost on reading.
    const int room = std::max(STORED_CHANNELS, maxChannel_);
    std::vector<int> stored(static_cast<size_t>(room));
    for (int array = 0; array < 4; ++array) {
        std::fill(stored.begin(), stored.end(), 0);
        // The result counts bytes, so 400 bytes cover channels 0 to 99, and channels beyond them
        // keep their values.
        int bytes = key->readBinaryCount(ARRAY_NAMES[array], stored.data(), room * 4);
        // Only the channels that the stored array covers take its entries.
        int covered = std::min(bytes / 4, room);
        // Starting at 0 or above keeps a negative minimum from becoming a huge index.
        for (int ch = std::max(minChannel_, 0); ch < maxChannel_ && ch < covered; ++ch)
            *fieldOf(rows_[static_cast<size_t>(ch)], array) = stored[static_cast<size_t>(ch)];
    }
    char text[NAME_BUFFER_SIZE];
    for (int ch = std::max(minChannel_, 0); ch < maxChannel_; ++ch) {
        std::string valueName = "Ch" + std::to_string(ch);
        // A missing value is normal: writeRegistry removes it for a channel with nothing of its
        // own, and the row keeps its name.
        if (key->readString(valueName.c_str(), text, NAME_BUFFER_SIZE) == 0) continue;
        text[NAME_BUFFER_SIZE - 1] = 0;
        std::string value(text);
        size_t bar = value.find('|');
        TvChannelData& row = rows_[static_cast<size_t>(ch)];
        // Without a bar the whole text is the name. Only the first bar splits, so "A%7CB|x|y"
        // gives the name "A|B" and the station "x|y".
        row.name = decodeStoredName(value.substr(0, bar));
        row.epgStation = bar == std::string::npos ? std::string() : value.substr(bar + 1);
    }
    return 1;
}

// Goes on after a failed write and answers 0 if one failed; the outcome of deleteValue is not
// counted.
int CChannelProp::writeRegistry(I_HKLM_RegDataRW* key) {
    if (key == nullptr || !key->isOpened()) return 0;
    bool written = key->writeInt("CurrentChannel", currentChannel_);
    // readRegistry does not read these bounds back; the range comes from the plan database.
    written &= key->writeInt("MinCh", minChannel_);
    written &= key->writeInt("MaxCh", maxChannel_);
    if (maxChannel_ > 0) {
        // Indexed by channel number from 0, as readRegistry expects, with zeros below the minimum.
        std::vector<int> values(static_cast<size_t>(maxChannel_));
        for (int array = 0; array < 4; ++array) {
            std::fill(values.begin(), values.end(), 0);
            for (int ch = std::max(minChannel_, 0); ch < maxChannel_; ++ch)
                values[static_cast<size_t>(ch)] = *fieldOf(rows_[static_cast<size_t>(ch)], array);
            written &= key->writeBinary(ARRAY_NAMES[array], values.data(), maxChannel_ * 4);
        }
    }
    // The comparison ignores case because the default name is "CH5" while the value is called
    // "Ch5". A channel back at its default loses its old value, which would otherwise return on
    // the next load.
    for (int ch = std::max(minChannel_, 0); ch < maxChannel_; ++ch) {
        const TvChannelData& row = rows_[static_cast<size_t>(ch)];
        std::string valueName = "Ch" + std::to_string(ch);
        // A channel keeps its value while it has its own name or a linked station.
        if (upper(row.name) != upper(valueName) || !row.epgStation.empty())
            written &= key->writeString(valueName.c_str(),
                                        (encodeStoredName(row.name) + "|" + row.epgStation).c_str());
        else
            key->deleteValue(valueName.c_str());
    }
    return written ? 1 : 0;
}

int CChannelProp::getMaxChannel() {
    return maxChannel_;
}
int CChannelProp::getMinChannel() {
    return minChannel_;
}
int CChannelProp::getCurrentChannel() {
    return currentChannel_;
}

bool CChannelProp::isChannelOk(int ch) {
    return hasRecord(ch) && (rows_[static_cast<size_t>(ch)].channelInfo & CHANNEL_FLAG_OK) != 0;
}

bool CChannelProp::isChannelEnabled(int ch) {
    return hasRecord(ch) && (rows_[static_cast<size_t>(ch)].channelInfo & CHANNEL_FLAG_ENABLED) != 0;
}

// Selecting the current channel again keeps the last channel, so a return to it still works. The
// number is not checked against the range here.
void CChannelProp::setCurrentChannel(int ch) {
    if (ch != currentChannel_) lastChannel_ = currentChannel_.load();
    currentChannel_ = ch;
}

int CChannelProp::getLastChannel() {
    return lastChannel_;
}

// Changes one bit and leaves the row's other flags alone; a channel without a record is ignored.
void CChannelProp::setChannelOk(int ch, bool on) {
    if (!hasRecord(ch)) return;
    int& info = rows_[static_cast<size_t>(ch)].channelInfo;
    info = on ? (info | CHANNEL_FLAG_OK) : (info & ~CHANNEL_FLAG_OK);
}

void CChannelProp::setChannelEnabled(int ch, bool on) {
    if (!hasRecord(ch)) return;
    int& info = rows_[static_cast<size_t>(ch)].channelInfo;
    info = on ? (info | CHANNEL_FLAG_ENABLED) : (info & ~CHANNEL_FLAG_ENABLED);
}

// -1 stands for the current channel, which must pass the same plan check; otherwise the call has
// no effect.
void CChannelProp::setMts(int ch, int value) {
    if (ch == -1) ch = currentChannel_;
    if (inPlan(ch)) rows_[static_cast<size_t>(ch)].mts = value;
}

int CChannelProp::getMts(int ch) {
    if (ch == -1) ch = currentChannel_;
    return inPlan(ch) ? rows_[static_cast<size_t>(ch)].mts : 0;
}

// Stores raw steps; getTunedFreq has the tuner module turn them into a frequency.
void CChannelProp::setFreqOffset(int ch, int steps) {
    if (inPlan(ch)) rows_[static_cast<size_t>(ch)].freqOffset = steps;
}

int CChannelProp::getFreqOffset(int ch) {
    return inPlan(ch) ? rows_[static_cast<size_t>(ch)].freqOffset : 0;
}

// Null stores an empty name, which differs from the default and is therefore saved.
void CChannelProp::setChannelName(int ch, const char* name) {
    if (inPlan(ch)) rows_[static_cast<size_t>(ch)].name = name ? name : "";
}

void CChannelProp::setChannelEpgStation(int ch, const char* text) {
    if (inPlan(ch)) rows_[static_cast<size_t>(ch)].epgStation = text ? text : "";
}

// The pointer refers to the row's own string, so it must not be kept across a rename or a reload
// of the table.
const char* CChannelProp::getChannelName(int ch) {
    return inPlan(ch) ? rows_[static_cast<size_t>(ch)].name.c_str() : "";
}

const char* CChannelProp::getChannelEpgStation(int ch) {
    return inPlan(ch) ? rows_[static_cast<size_t>(ch)].epgStation.c_str() : "";
}

void CChannelProp::setColorAdj(int ch, int value) {
    if (inPlan(ch)) rows_[static_cast<size_t>(ch)].colorAdj = value;
}

int CChannelProp::getColorAdj(int ch) {
    return inPlan(ch) ? rows_[static_cast<size_t>(ch)].colorAdj : 0;
}
// The analog table walks its whole plan, so the plan range equals the channel range.
int CChannelProp::getPlanMaxChannel() {
    return maxChannel_;
}
int CChannelProp::getPlanMinChannel() {
    return minChannel_;
}
const char* CChannelProp::getRegistryKey() {
    return registryKey_.c_str();
}
