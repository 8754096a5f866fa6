// The factory test program's entry, callable from tests.
#pragma once

// Refuses a product that the settings program never set up, else runs the main form and the
// result form until the main form closes. The program's exit code.
int rigtestMain();
