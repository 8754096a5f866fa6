// Entry of the configuration store library: the store is made when the library is loaded (after the channel
// database, which it links) and freed when it is unloaded.
#include "TunerHubAttach.h"

namespace {

__attribute__((constructor)) void tunerHubLoad() {
    tunerHubProcessAttach();
}

__attribute__((destructor)) void tunerHubUnload() {
    tunerHubProcessDetach();
}

}  // namespace
