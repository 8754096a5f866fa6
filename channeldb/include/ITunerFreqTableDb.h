// Frequency plans as other libraries see them: the analog, DVB-T and FM plan databases share these slots.
#pragma once

class ISettingData;

// Plan kinds of the analog plans.
inline constexpr int FREQ_PLAN_KIND_CABLE = 0;
inline constexpr int FREQ_PLAN_KIND_AIR = 1;

// The user's plans read from tvFreq.frq.
inline constexpr int CHANNEL_PLAN_USER_AIR = 8000;
inline constexpr int CHANNEL_PLAN_USER_CABLE = 8001;

// MTS sound systems (keys of the MTS list).
inline constexpr int MTS_SYS_A2_DK1_50 = 1;
inline constexpr int MTS_SYS_A2_DK2_50 = 2;
inline constexpr int MTS_SYS_A2_DK3_50 = 3;
inline constexpr int MTS_SYS_NICAM_BG = 4;
inline constexpr int MTS_SYS_NICAM_I = 5;
inline constexpr int MTS_SYS_NICAM_DK = 6;
inline constexpr int MTS_SYS_NICAM_L = 7;
inline constexpr int MTS_SYS_BTSC_USA = 8;
inline constexpr int MTS_SYS_EIAJ_JAPAN = 9;
inline constexpr int MTS_SYS_SOUTH_KOREA = 10;
inline constexpr int MTS_SYS_BASE_48K_50 = 11;
inline constexpr int MTS_SYS_BASE_48K_60 = 12;
inline constexpr int MTS_SYS_A2_BG_50 = 13;

// DVB-T and FM plan ids are formed from the country's dialling code.
inline constexpr int DVBT_PLAN_ID_BASE = 100000;
inline constexpr int FM_PLAN_ID_BASE = 200000;

class ITunerFreqTableDb {
  public:
    // *maxChExclusive is one past the highest channel; an unknown plan gives 1 and 2. Always 1.
    virtual int getChannelRange(int planId, int* minCh, int* maxChExclusive) = 0;
    // Hz of the channel (DVB-T: Hz + bandwidth in MHz); 0 when there is none.
    virtual int getChannelFreq(int planId, int ch) = 0;
    // kind 1 air plans, 0 cable plans, other all plans; null where the database has no lists.
    virtual ISettingData* getChannelSystemList(int kind) = 0;
    virtual ISettingData* getMtsSystemList() = 0;
    virtual ~ITunerFreqTableDb() = default;
};
