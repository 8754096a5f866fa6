// The tuner diagnostic file "tuner.txt" on the desktop: the selected board's country, tuner module
// and channel plans, and every air and cable channel with the bytes its tuner would be sent.
#pragma once

#include <ostream>

class MyChTable {
  public:
    MyChTable() : withTunerCodes(true) {}

    // Nothing is written when the desktop folder is unknown or the file cannot be made.
    void writeTunerInfoFile();
    void writeCountryInfo(std::ostream& out);
    void writeChannelSection(std::ostream& out, bool air);
    void writeTunerCodes(std::ostream& out, int tunerId, int tvSystem, int freqHz);

    bool withTunerCodes;
};
