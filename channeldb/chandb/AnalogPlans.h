// The built-in analog channel plans: picture carriers per channel, given as runs of evenly spaced channels.
#pragma once

#include <cstdint>

// Channels first..last: channel first has startHz, each next one stepHz more (0: all the same).
// The default is an empty run, which ends a plan's list of runs.
struct PlanSegment {
    int32_t first = 1;
    int32_t last = 0;
    int32_t startHz = 0;
    int32_t stepHz = 0;
};

struct BuiltInPlan {
    int32_t kind;  // 1 air, 0 cable
    int32_t planId;
    const char* name;
    int32_t minCh;
    int32_t maxCh;
    PlanSegment segments[24];
};

inline constexpr int BUILT_IN_PLAN_COUNT = 27;
// In plan order, as the lists show them.
extern const BuiltInPlan builtInPlans[BUILT_IN_PLAN_COUNT];
