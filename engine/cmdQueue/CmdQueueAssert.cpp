// The mailbox's assertion texts.
#include "CmdQueueAssert.h"

// The mailbox stops on a broken invariant in every build.
#undef NDEBUG
#include <cassert>

namespace cmdqueue {

void assertFailed(const char* expression, int line) {
    __assert_fail(expression, "cmdQueue\\eventControl", static_cast<unsigned>(line),
                  "EventControl::setCommand");
}

}  // namespace cmdqueue
