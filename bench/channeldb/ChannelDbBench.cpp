// Benchmarks: frequency to PLL bytes per second for both device classes, and look-ups of whole plans.
#include <benchmark/benchmark.h>

#include <memory>

#include "DvbtFreqTableDb.h"
#include "FmFreqTableDb.h"
#include "GTuner_Db.h"
#include "TunerFreqTableDb.h"

namespace {

GTuner_Db& tunerDb() {
    static GTuner_Db db;
    return db;
}

TunerFreqTableDb& analogDb() {
    static TunerFreqTableDb db;
    return db;
}

// One code request per iteration over the UHF band, for a plain, an IF-demodulator and a double-conversion
// module.
void BM_FrequencyToPllBytes(benchmark::State& state) {
    ITunerDevice* device = tunerDb().getTunerDevice(static_cast<int>(state.range(0)));
    unsigned char pll[8], ifb[8];
    int freq = 471250000;
    for (auto _ : state) {
        int pllLen = 8, ifLen = 8;
        benchmark::DoNotOptimize(device->getTunerFreqI2cCode(pll, &pllLen, ifb, &ifLen, 0xC122, freq));
        benchmark::DoNotOptimize(pll);
        freq = freq >= 855250000 ? 471250000 : freq + 62500;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrequencyToPllBytes)->Arg(1236)->Arg(12363)->Arg(21164)->Arg(49);

// Every channel of an analog plan, as a scan walks it.
void BM_AnalogPlanWalk(benchmark::State& state) {
    const int plan = static_cast<int>(state.range(0));
    TunerFreqTableDb& db = analogDb();
    int lo = 0, hi = 0;
    db.getChannelRange(plan, &lo, &hi);
    for (auto _ : state) {
        int64_t sum = 0;
        for (int ch = lo; ch < hi; ++ch) sum += db.getChannelFreq(plan, ch);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (hi - lo));
}
BENCHMARK(BM_AnalogPlanWalk)->Arg(81)->Arg(990)->Arg(1898);

// DVB-T plans asked alternately, so that each request rebuilds the entries.
void BM_DvbtAlternatingPlans(benchmark::State& state) {
    DvbtFreqTableDb db;
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(db.getChannelFreq((i++ & 1) ? 100049 : 100886, 10));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DvbtAlternatingPlans);

// A whole plan walked with the channel's tuning bytes, as a full analog scan computes them.
void BM_PlanWalkWithPllBytes(benchmark::State& state) {
    TunerFreqTableDb& db = analogDb();
    ITunerDevice* device = tunerDb().getTunerDevice(1236);
    unsigned char pll[8], ifb[8];
    for (auto _ : state) {
        for (int ch = 1; ch <= 158; ++ch) {
            int pllLen = 8, ifLen = 8;
            device->getTunerFreqI2cCode(pll, &pllLen, ifb, &ifLen, 0xC122, db.getChannelFreq(990, ch));
            benchmark::DoNotOptimize(pll);
        }
    }
    state.SetItemsProcessed(state.iterations() * 158);
}
BENCHMARK(BM_PlanWalkWithPllBytes);

}  // namespace

BENCHMARK_MAIN();
