// One FM channel of the FM station list.
#pragma once

inline constexpr int FM_NAME_SIZE = 128;

struct FM_Data {
    int theFreq = 0;  // Hz
    char chName[FM_NAME_SIZE] = {};
    int flags = 0;  // bit 0 OK, bit 1 enabled; 3 for a named station
};
