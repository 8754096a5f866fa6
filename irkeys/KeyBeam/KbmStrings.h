// KeyBeam's string table (its texts by number) and the message boxes that show them.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "win/types.h"

// The numbers the table holds.
std::vector<UINT> KbmStringIds();
// The string of that number; empty when the table has none.
std::wstring KbmString(UINT id);
// The string of that number formatted with one text (its "%s").
std::wstring KbmStringf(UINT id, const std::wstring& text);

// Shows boxes for threads that must not wait for them: one box at a time, in order, on its own thread.
class CBoxRelay {
  public:
    CBoxRelay();
    ~CBoxRelay();  // waits for the boxes already handed over
    CBoxRelay(const CBoxRelay&) = delete;
    CBoxRelay& operator=(const CBoxRelay&) = delete;

    void Post(HWND owner, std::wstring text, std::wstring caption, UINT type);
    // Waits until every box handed over so far has been answered.
    void Drain();

  private:
    struct Box {
        HWND owner;
        std::wstring text, caption;
        UINT type;
    };
    void run();

    std::mutex lock_;
    std::condition_variable wake_, idle_;
    std::deque<Box> boxes_;
    bool busy_ = false;
    bool stop_ = false;
    std::thread thread_;
};

// Boxes raised on the calling thread go to relay from now on (null: shown where they are raised).
void KbmRelayBoxesOfThisThread(CBoxRelay* relay);

// A message box: shown at once on the calling thread, or handed to the thread's relay (then IDOK).
int KbmMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type);
// A box of the program (caption "KeyBeam", MB_OK) with a string of the table.
void KbmMessage(const std::wstring& text);
