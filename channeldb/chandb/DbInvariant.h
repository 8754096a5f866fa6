// Reporting of broken invariants of the static data: a debugger line with the expression, source and line.
#pragma once

// Writes "Assertion failed: <expression>, file <source>, line <line>" to the debugger output and returns;
// the caller goes on with a bounded result.
void reportBrokenInvariant(const char* expression, const char* source, int line);
