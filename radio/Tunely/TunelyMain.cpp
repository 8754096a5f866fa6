// The player program: its one application object and the framework's start.
#include "TunelyApp.h"

namespace {
CTunelyApp theApp;
}

int main() { return AfxWinMain(); }
