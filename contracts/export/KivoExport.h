// Export macros of the system's libraries: a plain exported C function, and the same function
// exported again under its name with a leading underscore (one definition, an alias, so the two never
// differ).
#pragma once

#define KIVO_EXPORT extern "C" __attribute__((visibility("default")))

// Place after the definition of `name` (in the same source file):
//   KIVO_EXPORT int tunerCom_foo(int x) { ... }
//   KIVO_EXPORT_ALIAS(tunerCom_foo)
#define KIVO_EXPORT_ALIAS(name) \
    extern "C" __attribute__((visibility("default"), alias(#name))) decltype(name) _##name;

// Declares both names in a header for callers that link the library directly.
#define KIVO_DECLARE_EXPORT_TWICE(ret, name, params) \
    extern "C" ret name params;                      \
    extern "C" ret _##name params;
