// The two region boxes of the region form and of the station editor, kept in line with the station
// table's chosen pair.
#pragma once

#include <string>

#include <vcl.h>

class IEpgDatabase;

// What a pair of boxes showed last; each form keeps its own for the program's life.
struct ShownRegions {
    std::string region1 = "__1234";
    std::string region2 = "67_56";
};

// Rebuilds the first-level box when the table's first level changed (or force), which puts the
// placeholder in place of the second level, then the second-level box when either level changed
// (or force). True when the second-level box was rebuilt.
bool refreshRegionBoxes(IEpgDatabase* stations, TComboBox* region1Box, TComboBox* region2Box,
                        ShownRegions& shown, bool force);
