// The time-shift buffers of the live tests: the push generation's and the pull generation's.
#pragma once

#include <string>

namespace playtest {

void* openPushRing(const std::string& file, int megabytes);
void closePushRing(void* ring);
void* openPullRing(const std::string& file, int megabytes);
void closePullRing(void* ring);

}  // namespace playtest
