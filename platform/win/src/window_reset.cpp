// Test reset of the window area: a clean slate of windows, classes, queues and files for the process.
#include <unistd.h>

#include "message_internal.h"

namespace kivo::win::testing {

void resetWindows() {
    using namespace kivo::win::detail;
    stopTimerWatcher();
    releaseAllHotKeys();
    clearForegroundIfOurs();
    ipcStop();
    removeWindowList();
    std::vector<std::shared_ptr<SentItem>> pending;
    {
        std::lock_guard<std::mutex> lock(waitMutex());
        WinState& st = state();
        st.windows.clear();
        st.classes.clear();
        st.deviceNotifications.clear();
        st.localMessages.clear();
        for (auto& [tid, q] : st.queues) {
            pending.insert(pending.end(), q->sent.begin(), q->sent.end());
            q->sent.clear();
            q->posted.clear();
            q->timers.clear();
            q->quit = false;
            q->newBits = 0;
            updateWakeFdLocked(*q);
        }
    }
    for (auto& item : pending) completeSentItem(item, 0, ERROR_INVALID_WINDOW_HANDLE);
    notifyWaiters();
}

}  // namespace kivo::win::testing
