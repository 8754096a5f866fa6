// The analog-TV frequency override keys of one tuning space: the air and cable plans' channels in Hz.
#pragma once

#include <string>

class ITunerFreqTableDb;

inline constexpr const char* TV_AUTO_TUNE_KEY = "SOFTWARE\\Microsoft\\TV System Services\\TVAutoTune";

class TVAutoTuneWriter {
  public:
    TVAutoTuneWriter(int dialCode, ITunerFreqTableDb* plans, int airPlan, int cablePlan)
        : dialCode_(dialCode), plans_(plans), airPlan_(airPlan), cablePlan_(cablePlan) {}
    // Replaces both subkeys of the tuning space; false when a key could not be written.
    bool write();
    // "TS<code>-<index>": index 0 holds the air plan, 1 the cable plan.
    static std::string subkeyName(int dialCode, int index);

  private:
    bool writePlan(int index, int plan);

    int dialCode_;
    ITunerFreqTableDb* plans_;
    int airPlan_;
    int cablePlan_;
};
