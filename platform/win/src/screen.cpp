// The simulated screen's description from KIVO_SCREEN, shared by the display and the video renderer.
#include "win/screen.h"

#include <cstdio>
#include <cstdlib>

namespace kivo::win {

const ScreenSpec& screenSpec() {
    static const ScreenSpec s = [] {
        ScreenSpec r;
        if (const char* e = std::getenv("KIVO_SCREEN")) {
            int w, h, p = 96;
            int n = std::sscanf(e, "%dx%d@%d", &w, &h, &p);
            if (n >= 2 && w > 0 && h > 0 && p > 0) r = ScreenSpec{w, h, p};
        }
        return r;
    }();
    return s;
}

}  // namespace kivo::win
