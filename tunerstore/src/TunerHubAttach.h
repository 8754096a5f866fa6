// Load and unload of the configuration store: the library entry calls these; tests call them once their
// machine is set up.
#pragma once

class TunerDllProp;

// Creates the store (reading the stored selection) and the global status; nothing when they exist.
void tunerHubProcessAttach();
// Deletes the global status and the store (every manager and its objects) without saving.
void tunerHubProcessDetach();
// The store of the process; null outside attach and detach.
TunerDllProp* tunerHubStore();
