// The stream type the push sink was connected with. The sink and the source sit in two graphs around
// the process's one push queue, so what the sink took is what the source has to announce: a transport
// stream saved whole plays as a transport stream.
#pragma once

#include <dshow.h>

// Exported: the library is one per process only through its dynamic symbols.
#define TIMESHIFT_PUSHTYPE_API __attribute__((visibility("default")))

namespace timeshift {

// The sink's connection (owner: the sink filter) and its end; an end from another filter than the one
// that set the type changes nothing.
TIMESHIFT_PUSHTYPE_API void notePushStreamType(const void* owner, const GUID& subtype);
TIMESHIFT_PUSHTYPE_API void forgetPushStreamType(const void* owner);
// GUID_NULL while no push sink is connected.
TIMESHIFT_PUSHTYPE_API GUID pushStreamType();

}  // namespace timeshift
