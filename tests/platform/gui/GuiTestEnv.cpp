// The GUI tests run headless whatever display the machine has, so that answers are the responder's.
#include <cstdlib>

namespace {
struct Offscreen {
    Offscreen() { setenv("QT_QPA_PLATFORM", "offscreen", 1); }
} gOffscreen;
}  // namespace
