// Message boxes: the log, default buttons, the test responder and the GUI layer's handler.
#include <gtest/gtest.h>

#include <thread>

#include "win/error.h"
#include "win/kernel_object.h"
#include "win/msgbox.h"

namespace {

using namespace kivo::win::testing;

class MsgBoxTest : public ::testing::Test {
  protected:
    void TearDown() override {
        resetMessageBoxes();
        // resetMessageBoxes leaves the handler in place, so it is cleared separately. A handler
        // may hold references to locals of the test that has just ended.
        kivo::win::setMessageBoxHandler(nullptr);
    }
};

TEST_F(MsgBoxTest, UnansweredBoxesTakeTheirDefaultButton) {
    // Pairs a style with the button that must be reported when neither a responder nor a handler
    // answers.
    struct Case {
        UINT type;
        int expected;
    };
    const Case cases[] = {
        {MB_OK, IDOK},
        {MB_OK | MB_ICONWARNING | MB_TOPMOST | MB_SETFOREGROUND | MB_SYSTEMMODAL, IDOK},
        {MB_OKCANCEL, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNO, IDYES},
        {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
        {MB_RETRYCANCEL, IDRETRY},
        {MB_CANCELTRYCONTINUE | MB_DEFBUTTON3, IDCONTINUE},
        {MB_YESNO | MB_DEFBUTTON3, IDYES},        // no third button: the first
        {MB_OK | MB_HELP | MB_DEFBUTTON2, IDOK},  // Help closes nothing
    };
    for (const Case& c : cases)
        EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", c.type), c.expected) << c.type;
    auto log = messageBoxLog();
    // Stops here on a wrong count, because the loop below uses one index for both lists.
    ASSERT_EQ(log.size(), std::size(cases));
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].request.type, cases[i].type);
        EXPECT_EQ(log[i].answer, cases[i].expected);
    }
}

TEST_F(MsgBoxTest, EachBoxIsRecordedWithItsOwnerTextCaptionAndThread) {
    // No such window is created; the value only has to come back unchanged in the log.
    HWND owner = reinterpret_cast<HWND>(0x1234);
    MessageBoxA(owner, "Can't find file x.frq", "Warn", MB_OK | MB_ICONWARNING);
    MessageBoxA(nullptr, "no caption", nullptr, MB_OK);
    DWORD workerId = 0;
    // Joined at once, so workerId is written before it is read and the worker's box is the last of
    // the three.
    std::thread([&] {
        workerId = kivo::win::currentThreadId();
        MessageBoxW(nullptr, L"\u00c9chec", L"Erreur", MB_OKCANCEL);
    }).join();
    auto log = messageBoxLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].request.owner, owner);
    EXPECT_EQ(log[0].request.text, "Can't find file x.frq");
    EXPECT_EQ(log[0].request.caption, "Warn");
    EXPECT_EQ(log[0].request.type, MB_OK | MB_ICONWARNING);
    EXPECT_EQ(log[0].request.threadId, kivo::win::currentThreadId());
    EXPECT_EQ(log[1].request.caption, "Error");  // Windows' caption when none is given
    // Wide text is recorded as UTF-8, where the accented capital takes two bytes. The literal is
    // split because the c that follows is a hex digit and would be read as part of the escape.
    EXPECT_EQ(log[2].request.text,
              "\xC3\x89"
              "chec");
    EXPECT_EQ(log[2].request.caption, "Erreur");
    EXPECT_EQ(log[2].request.threadId, workerId);
}

TEST_F(MsgBoxTest, ResponderAnswersBeforeTheHandlerAndTheDefault) {
    int handlerCalls = 0;
    kivo::win::setMessageBoxHandler([&](const kivo::win::MessageBoxRequest& r) {
        ++handlerCalls;
        // An answer of 0 means undecided, and the box then takes its default button.
        return r.caption == "leave it" ? 0 : IDNO;
    });
    EXPECT_EQ(MessageBoxA(nullptr, "q", "shown", MB_YESNO), IDNO);
    EXPECT_EQ(MessageBoxA(nullptr, "q", "leave it", MB_YESNO | MB_DEFBUTTON2), IDNO);
    // Differs from the call before only in the default button, so the answer must follow the style
    // and not the handler's IDNO.
    EXPECT_EQ(MessageBoxA(nullptr, "q", "leave it", MB_YESNO), IDYES);
    EXPECT_EQ(handlerCalls, 3);
    setMessageBoxResponder(
        [](const kivo::win::MessageBoxRequest& r) { return r.text == "cancel me" ? IDCANCEL : 0; });
    EXPECT_EQ(MessageBoxA(nullptr, "cancel me", "c", MB_OKCANCEL), IDCANCEL);
    // Still 3: the responder had an answer, so the handler was not asked.
    EXPECT_EQ(handlerCalls, 3);
    EXPECT_EQ(MessageBoxA(nullptr, "other", "shown", MB_YESNO), IDNO);  // the responder passed it on
    EXPECT_EQ(handlerCalls, 4);
    resetMessageBoxes();
    EXPECT_TRUE(messageBoxLog().empty());
    // The handler's IDNO comes back although this box has no such button, so the answer clearly
    // comes from the handler and not from the default.
    EXPECT_EQ(MessageBoxA(nullptr, "cancel me", "c", MB_OKCANCEL), IDNO);  // responder gone, handler stays
}

TEST_F(MsgBoxTest, ABoxMayBeRaisedFromInsideTheResponder) {
    // Holding a plain lock while the responder runs would make the inner box wait for itself.
    setMessageBoxResponder([](const kivo::win::MessageBoxRequest& r) {
        if (r.text == "outer") MessageBoxA(nullptr, "inner", "c", MB_OK);
        return 0;
    });
    EXPECT_EQ(MessageBoxA(nullptr, "outer", "c", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
    auto log = messageBoxLog();
    ASSERT_EQ(log.size(), 2u);
    // A box is recorded once it is answered, so the inner one comes before the outer one that
    // caused it.
    EXPECT_EQ(log[0].request.text, "inner");
}

TEST_F(MsgBoxTest, UnknownStyleFailsAndBeepsAreRecorded) {
    // The button sets end at 6 (MB_CANCELTRYCONTINUE), so 7 names none. The result 0 is no
    // button's number, and nothing is logged.
    EXPECT_EQ(MessageBoxA(nullptr, "x", "y", 7), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MSGBOX_STYLE));
    EXPECT_TRUE(messageBoxLog().empty());
    EXPECT_TRUE(MessageBeep(0));
    EXPECT_TRUE(MessageBeep(MB_ICONASTERISK));
    EXPECT_EQ(messageBeepLog(), (std::vector<UINT>{0, MB_ICONASTERISK}));
}

}  // namespace
