// What the factory shares with the library's entry unit.
#pragma once

class IKivoProp;

// Copies the live encoder setting record into the library's copy (all zero without settings).
void graphkitKeepEncoderSettings(IKivoProp* prop);
