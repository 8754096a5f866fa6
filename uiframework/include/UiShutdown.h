// The process-wide shut-down request: set when the program is closed by the close key or by a
// finished scheduled recording that asks for the PC to be shut down; the controller reads it last.
#pragma once

bool isShutdownRequested();
void setShutdownRequested(bool requested);
