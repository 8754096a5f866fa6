// A window shape made from a picture as skins make it: the runs of each row that are not the key
// colour, joined into one region.
#pragma once

#include "vcl.h"

inline HRGN regionOfRows(TBitmap* b, TColor key) {
    HRGN all = CreateRectRgn(0, 0, 0, 0);
    for (int y = 0; y < b->Height(); ++y)
        for (int x = 0; x < b->Width();) {
            while (x < b->Width() && b->Canvas()->Pixels(x, y) == key) ++x;
            int start = x;
            while (x < b->Width() && b->Canvas()->Pixels(x, y) != key) ++x;
            if (x > start) {
                HRGN run = CreateRectRgn(start, y, x, y + 1);
                CombineRgn(all, all, run, RGN_OR);
                DeleteObject(run);
            }
        }
    return all;
}
