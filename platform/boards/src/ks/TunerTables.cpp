// The standard analog tuner frequency tables (picture carriers) for North America, Japan and western
// Europe, by country dialling code and input.
#include "ks/Analog.h"

namespace kivo::boards::ks {

namespace {

struct Run {
    long first, last, startHz, stepHz;
};

// US broadcast: VHF low, VHF high, UHF.
const Run kUsAir[] = {{2, 4, 55250000, 6000000},
                      {5, 6, 77250000, 6000000},
                      {7, 13, 175250000, 6000000},
                      {14, 69, 471250000, 6000000},
                      {0, 0, 0, 0}};
// US cable (standard plan).
const Run kUsCable[] = {
    {1, 1, 73250000, 0},         {2, 4, 55250000, 6000000},      {5, 6, 77250000, 6000000},
    {7, 13, 175250000, 6000000}, {14, 22, 121250000, 6000000},   {23, 94, 217250000, 6000000},
    {95, 99, 91250000, 6000000}, {100, 125, 649250000, 6000000}, {0, 0, 0, 0}};
const Run kJapan[] = {{1, 3, 91250000, 6000000},
                      {4, 7, 171250000, 6000000},
                      {8, 12, 193250000, 6000000},
                      {13, 62, 471250000, 6000000},
                      {0, 0, 0, 0}};
// Western Europe (CCIR): E2-E4, E5-E12, 21-69.
const Run kEurope[] = {
    {2, 4, 48250000, 7000000}, {5, 12, 175250000, 7000000}, {21, 69, 471250000, 8000000}, {0, 0, 0, 0}};

const Run* tableOf(long country, bool cable) {
    if (country == 1) return cable ? kUsCable : kUsAir;
    if (country == 81) return kJapan;
    return kEurope;
}

}  // namespace

long tunerTableFrequency(long countryCode, bool cable, long channel) {
    for (const Run* r = tableOf(countryCode, cable); r->first != 0; ++r)
        if (channel >= r->first && channel <= r->last) return r->startHz + (channel - r->first) * r->stepHz;
    return 0;
}

void tunerTableRange(long countryCode, bool cable, long* minChannel, long* maxChannel) {
    const Run* r = tableOf(countryCode, cable);
    *minChannel = r->first;
    while (r[1].first != 0) ++r;
    *maxChannel = r->last;
}

}  // namespace kivo::boards::ks
