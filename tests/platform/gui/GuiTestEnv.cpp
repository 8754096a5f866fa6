// The GUI tests run headless whatever display the machine has, so that answers are the responder's.
#include <cstdlib>

namespace {
struct Offscreen {
    Offscreen() { setenv("QT_QPA_PLATFORM", "offscreen", 1); }
} gOffscreen;
}  // namespace

// fontconfig keeps what it parsed from its configuration until exit (not ours to free).
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
