// The analog plan database: the built-in air and cable plans, the user's plans of tvFreq.frq and the lists.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ITunerFreqTableDb.h"
#include "SettingString.h"

class TunerFreqTableDb : public ITunerFreqTableDb {
  public:
    // One plan; freqHz is empty when a user plan's file gave no usable range, else it has maxCh - minCh + 2
    // entries and entry ch - minCh is channel ch (0: no channel).
    struct FreqTable_0 {
        int32_t kind = 0;
        int32_t planId = 0;
        std::string name;
        int32_t minCh = 0;
        int32_t maxCh = 0;
        std::vector<int32_t> freqHz;
    };

    // The user's file, beside the program; the sample written for the user to rename and edit.
    static constexpr const char* USER_FILE_NAME = "tvFreq.frq";
    static constexpr const char* SAMPLE_FILE_NAME = "tvFreqTest.frq";
    // Frequency that the layout writes for the channels of a plan without frequencies.
    static constexpr int32_t SAMPLE_FREQ_HZ = 175250000;
    // Bounds on what a user file may ask for: channel numbers 0 to 499 (the channel tables keep 500
    // channels), names of at most 255 characters, and only the first 4 MiB of the file are read.
    static constexpr int32_t USER_MAX_CHANNEL = 499;
    static constexpr size_t USER_NAME_MAX = 255;
    static constexpr size_t USER_FILE_MAX_BYTES = 4u << 20;

    TunerFreqTableDb();
    ~TunerFreqTableDb() override;

    int getChannelRange(int planId, int* minCh, int* maxChExclusive) override;
    int getChannelFreq(int planId, int ch) override;
    ISettingData* getChannelSystemList(int kind) override;
    ISettingData* getMtsSystemList() override;

    // Number of plans (built-in, then the user's) and plan i, for the settings programs and tests.
    int getPlanCount() const { return static_cast<int>(plans_.size()); }
    const FreqTable_0* getPlan(int index) const;

    // The program folder, where tvFreq.frq is read and the sample is written (no trailing separator).
    static std::string programFolder();
    // Parses one line of a plan file into the plan with prefix "AIR_" or "CABLE_".
    static void parseLine(FreqTable_0& plan, std::string_view line, std::string_view prefix);
    // The plan file's text for two plans: "[AIR]" section, then "[CABLE]", CR LF lines.
    static std::string formatPlanFile(const FreqTable_0& air, const FreqTable_0& cable);
    // A fresh user plan: kind 1 for 8000, 0 for 8001, no name, range 0 to 0, no frequencies.
    static std::unique_ptr<FreqTable_0> newUserPlan(int planId);

  private:
    const FreqTable_0* findPlan(int planId) const;
    void readUserFile(const std::string& path);
    void writeSampleFileIfNone();

    std::vector<std::unique_ptr<FreqTable_0>> plans_;
    SettingString allPlans_;
    SettingString airPlans_;
    SettingString cablePlans_;
    SettingString mtsSystems_;
};
