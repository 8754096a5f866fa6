// The factory test program.
#include "RigtestEntry.h"

int main() {
    return rigtestMain();
}
