// Test support of the DVB-T module tests: the store set to a country's DVB-T plan, a whole scan driven
// through a control object as the engine steps it, and what ffprobe reads in each multiplex of the air
// (each written to a file by the air's own multiplexer), to hold the channel table against.
// Header only: the module tests link the boards and the contract themselves.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "DvbtList.h"
#include "IChannelProp.h"
#include "ICountryTvDataBase.h"
#include "IHwControlBase.h"
#include "ITunerSysManager.h"
#include "TunerCom.h"
#include "ITunerFreqTableDb.h"
#include "TunerDb.h"
#include "boards/air/Air.h"
#include "boards/air/TransportMultiplex.h"
#include "kivotest/FfprobePrograms.h"
#include "kivotest/TestEnv.h"

namespace kivo::test {

// Windows GEO ids of the two DVB-T rasters the tests scan.
inline constexpr int kGeoGermany = 94;
inline constexpr int kGeoAustralia = 12;

// The DVB-T channel table of the country's plan (the store's hardware is selected already). Its services
// are [getMinChannel, getMaxChannel), numbered from 1.
inline IChannelProp* useDvbtPlan(int geoId) {
    ITunerSysManager* t = tunerCom_getTunerSysManager();
    if (!t) return nullptr;
    t->setHwCountryId(geoId);
    ICountryTvDataBase* countries = tunerDb_getCountryTvDataBase();
    if (countries) t->setChSys(TUNER_SOURCE_DVBT, DVBT_PLAN_ID_BASE + countries->getDialCode(geoId));
    // The store makes a source's table once: another source's table in between makes it afresh.
    t->getChannelProp(TUNER_SOURCE_AIR);
    t->setTunerSource(TUNER_SOURCE_DVBT);
    return tunerCom_getChannelProp(-1);
}

// A service of the air as a scan stores it (frequency, bandwidth, programme, PIDs, audio types, name).
inline DVBT_PID_Data airServiceRecord(const kivo::boards::DvbMultiplex& m,
                                      const kivo::boards::DvbService& s) {
    DVBT_PID_Data r;
    r.theFreq = static_cast<int>(m.freqHz);
    r.BW = m.bandwidthMHz;
    r.program_number = s.id;
    r.pmt_Pid = s.pmtPid;
    r.pcr_Pid = s.pcrPid;
    r.videoPid = s.videoPid;
    r.audioPidNo = static_cast<int>(std::min<size_t>(s.audio.size(), DVBT_MAX_AUDIO));
    for (int a = 0; a < r.audioPidNo; ++a) {
        r.audio__Pid[a] = s.audio[static_cast<size_t>(a)].pid;
        r.audio__type[a] = s.audio[static_cast<size_t>(a)].codec == kivo::boards::AudioCodec::Ac3
                               ? DVBT_AUDIO_AC3
                               : DVBT_AUDIO_MPEG1;
    }
    std::snprintf(r.chName, sizeof r.chName, "%s", s.name.c_str());
    return r;
}

// The table cleared and given every service of the air, from 1 in the air's order.
inline void storeAirServices(IChannelProp* table) {
    table->clearDvbtChannels();
    for (const auto& m : kivo::boards::Air::current()->dvbt())
        for (const auto& s : m.services) {
            const DVBT_PID_Data r = airServiceRecord(m, s);
            table->addDvbtChannel(-1, &r);
        }
}

// The channel of the table whose service has that name, or -1.
inline int dvbtChannelNamed(IChannelProp* table, const char* name) {
    for (int c = table->getMinChannel(); c < table->getMaxChannel(); ++c)
        if (std::strcmp(table->getDvbtChannelData(c)->chName, name) == 0) return c;
    return -1;
}

// One plan step's first record, as the step's result gives it.
struct ScanStep {
    intptr_t result = 0;
    int freq = 0, bandwidth = 0, lock = 0;
};

// -2, one step per plan entry, -3; the steps' results (each also handed to afterStep with its plan
// channel as it comes).
inline std::vector<ScanStep> scanWholePlan(IHwControlBase* hw, IChannelProp* plan,
                                           const std::function<void(int, const ScanStep&)>& afterStep = {}) {
    std::vector<ScanStep> steps;
    intptr_t r = 0;
    hw->scanChannelByDecoder(SCAN_CHANNEL_BEGIN, &r);
    EXPECT_EQ(r, SCAN_CHANNEL_BEGIN);
    for (int c = plan->getPlanMinChannel(); c < plan->getPlanMaxChannel(); ++c) {
        ScanStep s;
        hw->scanChannelByDecoder(c, &s.result);
        if (s.result != 0 && s.result != SCAN_CHANNEL_BEGIN) {
            const auto* first = reinterpret_cast<const DVBT_PID_Data*>(s.result);
            s.freq = first->theFreq;
            s.bandwidth = first->BW;
            s.lock = first->bScanFreqLock;
        }
        if (afterStep) afterStep(c, s);
        steps.push_back(s);
    }
    hw->scanChannelByDecoder(SCAN_CHANNEL_END, &r);
    EXPECT_EQ(r, SCAN_CHANNEL_END);
    return steps;
}

// ffprobe's programmes of each multiplex of the air, in frequency order, programmes by number.
struct ProbedMultiplex {
    int freqHz = 0;
    std::vector<ProbedProgram> programs;
};
inline std::vector<ProbedMultiplex> probeAirMultiplexes() {
    std::vector<ProbedMultiplex> out;
    auto air = kivo::boards::Air::current();
    if (!air) return out;
    const std::string dir = freshDir("air");
    for (const auto& m : air->dvbt()) {
        ProbedMultiplex p;
        p.freqHz = static_cast<int>(m.freqHz);
        const std::string file = dir + "/" + std::to_string(m.freqHz) + ".ts";
        std::string why;
        EXPECT_TRUE(kivo::boards::writeMultiplexFile(m, 2.0, file, &why)) << why;
        p.programs = probePrograms(file);
        std::sort(p.programs.begin(), p.programs.end(),
                  [](const ProbedProgram& a, const ProbedProgram& b) { return a.number < b.number; });
        out.push_back(p);
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.freqHz < b.freqHz; });
    return out;
}

// The table holds exactly ffprobe's programmes of the multiplexes, numbered from 1 in the order found
// (multiplex by multiplex), each enabled and OK with the plan's frequency and bandwidth; the last one
// is current.
inline void expectTableHoldsProbedServices(IChannelProp* table, const std::vector<ProbedMultiplex>& air,
                                           int bandwidthMHz) {
    size_t total = 0;
    for (const auto& m : air) total += m.programs.size();
    ASSERT_EQ(table->getMaxChannel() - table->getMinChannel(), static_cast<int>(total));
    int n = 1;
    for (const auto& m : air) {
        SCOPED_TRACE(m.freqHz);
        std::vector<DVBT_PID_Data> found;
        for (size_t i = 0; i < m.programs.size(); ++i, ++n) {
            const DVBT_PID_Data* r = table->getDvbtChannelData(n);
            ASSERT_NE(r, nullptr) << n;
            EXPECT_TRUE(table->isChannelEnabled(n) && table->isChannelOk(n)) << n;
            EXPECT_EQ(r->theFreq, m.freqHz);
            EXPECT_EQ(r->BW, bandwidthMHz);
            found.push_back(*r);
        }
        std::sort(found.begin(), found.end(),
                  [](const auto& a, const auto& b) { return a.program_number < b.program_number; });
        for (size_t i = 0; i < found.size(); ++i) {
            const DVBT_PID_Data& r = found[i];
            const ProbedProgram& p = m.programs[i];
            SCOPED_TRACE(p.name);
            EXPECT_EQ(r.program_number, p.number);
            EXPECT_STREQ(r.chName, p.name.c_str());
            EXPECT_EQ(r.pmt_Pid, p.pmtPid);
            EXPECT_EQ(r.pcr_Pid, p.pcrPid);
            EXPECT_EQ(r.videoPid, p.videoPid);
            ASSERT_EQ(r.audioPidNo, static_cast<int>(p.audio.size()));
            for (int a = 0; a < r.audioPidNo; ++a) {
                EXPECT_EQ(r.audio__Pid[a], p.audio[static_cast<size_t>(a)].first);
                EXPECT_EQ(r.audio__type[a] == DVBT_AUDIO_AC3,
                          p.audio[static_cast<size_t>(a)].second == "ac3");
            }
        }
    }
    EXPECT_EQ(table->getCurrentChannel(), static_cast<int>(total));
}

}  // namespace kivo::test
