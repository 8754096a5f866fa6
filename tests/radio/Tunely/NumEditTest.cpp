// The preset editor's numeric edit and its up-down: keystrokes that would leave an invalid text are
// undone, the shown decimals follow what was set and typed, the arrows and the up-down step within
// the range, and the coloured edit keeps its notifications from its owner.
#include <gtest/gtest.h>

#include <memory>

#include <gui/testing.h>
// The forms library's message-map macros give way to the class library's.
#undef BEGIN_MESSAGE_MAP
#undef END_MESSAGE_MAP

#include "NumEdit.h"

namespace tunely_test {
namespace {

namespace gt = kivo::gui::testing;
constexpr UINT kField = 11, kSpin = 12, kPlain = 13;

// The window the controls live in; counts the edit notifications it is told of.
class Owner : public CWnd {
  public:
    int fieldChanges = 0, plainChanges = 0;
    void OnFieldChange() { ++fieldChanges; }
    void OnPlainChange() { ++plainChanges; }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(Owner, CWnd)
ON_EN_CHANGE(kField, OnFieldChange)
ON_EN_CHANGE(kPlain, OnPlainChange)
END_MESSAGE_MAP()

class NumEdit : public ::testing::Test {
  protected:
    void SetUp() override {
        gt::install();
        gt::reset();
        ASSERT_TRUE(owner.Create("Static", "NumEditOwner", WS_POPUP, CRect(0, 0, 200, 100), nullptr, 0));
        makeField();
    }
    // A new field of the range 76 to 108 (the decimals it shows only ever grow).
    void makeField() {
        if (fieldPtr) fieldPtr->DestroyWindow();
        fieldPtr = std::make_unique<CNumEdit>();
        ASSERT_TRUE(field().Create(RGB(1, 2, 3), RGB(200, 200, 200), WS_CHILD | WS_VISIBLE | WS_BORDER,
                                   CRect(2, 2, 60, 20), &owner, kField));
        field().SetRange(76.0f, 108.0f);
    }
    CNumEdit& field() { return *fieldPtr; }
    void TearDown() override {
        owner.DestroyWindow();
        gt::reset();
    }
    // The text, then the caret at its end (where a user types on).
    void show(const std::string& text) {
        field().SetWindowText(text);
        field().SetSel(-1, -1);
    }
    void type(const std::string& chars) {
        for (char c : chars) field().SendMessage(WM_CHAR, static_cast<unsigned char>(c));
    }
    std::pair<int, int> selection() {
        DWORD a = 0, b = 0;
        field().SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
        return {static_cast<int>(a), static_cast<int>(b)};
    }
    Owner owner;
    std::unique_ptr<CNumEdit> fieldPtr;
};

TEST_F(NumEdit, KeystrokesThatLeaveAnInvalidTextAreUndoneWithTheTextSelected) {
    struct Case {
        std::string before, typed, after;
        bool allSelected;
    } cases[] = {
        {"98.5", "9", "98.59", false},
        {"98.5", "x", "98.5", true},
        {"98.5", " ", "98.5", false},   // a space is swallowed
        {"98", "\b", "98", true},       // 9 is below the minimum
        {"", "9", "76", true},          // an empty text's value is the minimum
        {"100", "0", "100", true},      // 1000 is above the maximum
    };
    for (const Case& c : cases) {
        makeField();
        show(c.before);
        type(c.typed);
        EXPECT_EQ(c.after, field().GetWindowText()) << c.before << " + " << c.typed;
        if (c.allSelected) {
            EXPECT_EQ(std::make_pair(0, static_cast<int>(c.after.size())), selection()) << c.before;
        }
    }
    // A field emptied by a backspace: no number, so undone too.
    show("8");
    field().SetRange(0.0f, 108.0f);
    type("\b");
    EXPECT_EQ("8", field().GetWindowText());
}

TEST_F(NumEdit, ALoneSignWaitsForItsNumber) {
    field().SetRange(-10.0f, 10.0f);
    show("");
    type("-");
    EXPECT_EQ("-", field().GetWindowText());
    type("5");
    EXPECT_EQ("-5", field().GetWindowText());
    EXPECT_FLOAT_EQ(-5.0f, field().GetValue());
}

TEST_F(NumEdit, ValidationCodesAndTheirBoxesWhenVerbose) {
    const std::pair<const char*, int> cases[] = {
        {"+", NUMEDIT_LONE_SIGN}, {"-", NUMEDIT_LONE_SIGN}, {"", NUMEDIT_NOT_A_NUMBER},
        {"abc", NUMEDIT_NOT_A_NUMBER}, {"98.5x", NUMEDIT_NOT_A_NUMBER}, {"98.5 x", NUMEDIT_NOT_A_NUMBER},
        {"200", NUMEDIT_OUT_OF_RANGE}, {"75.99", NUMEDIT_OUT_OF_RANGE}, {"98.5 ", NUMEDIT_VALID},
        {" 98.5", NUMEDIT_VALID}, {"108", NUMEDIT_VALID},
    };
    for (const auto& [text, code] : cases) EXPECT_EQ(code, field().IsValid(text)) << '"' << text << '"';
    EXPECT_TRUE(gt::dialogs().empty());  // not verbose: nothing shown

    // A long text is read whole, not through a fixed buffer.
    EXPECT_EQ(NUMEDIT_NOT_A_NUMBER, field().IsValid("98" + std::string(5000, 'x')));
    EXPECT_EQ(NUMEDIT_VALID, field().IsValid("98" + std::string(5000, ' ')));

    field().SetVerbose(1);
    EXPECT_EQ(NUMEDIT_OUT_OF_RANGE, field().IsValid("200"));
    EXPECT_EQ(NUMEDIT_NOT_A_NUMBER, field().IsValid("abc"));
    EXPECT_EQ(NUMEDIT_LONE_SIGN, field().IsValid("+"));
    const auto boxes = gt::dialogs();
    ASSERT_EQ(2u, boxes.size());
    EXPECT_EQ("Given value is out of range.\n", boxes[0].text);
    EXPECT_EQ("Characters must be a number.\n", boxes[1].text);
}

TEST_F(NumEdit, DecimalsFollowTheValuesSetAndTyped) {
    EXPECT_EQ(1, field().SetValue(98.0f));
    EXPECT_EQ("98", field().GetWindowText());
    EXPECT_EQ(1, field().SetValue(98.5f));
    EXPECT_EQ("98.5", field().GetWindowText());
    EXPECT_EQ(1, field().decimals());
    EXPECT_EQ(1, field().SetValue(100.0f));
    EXPECT_EQ("100.0", field().GetWindowText());  // later values keep the decimal
    show("98.5");
    type("5");
    field().SetValue(90.0f);
    EXPECT_EQ("90.00", field().GetWindowText());  // typing raised them to two
    // Out of range: refused, the text stays.
    EXPECT_EQ(0, field().SetValue(200.0f));
    EXPECT_EQ("90.00", field().GetWindowText());
}

TEST_F(NumEdit, ArrowKeysStepByTheDeltaAndStopAtTheEnds) {
    field().SetDelta(0.05f);
    const struct {
        float start;
        WPARAM key;
        std::string after;
    } cases[] = {{107.98f, VK_UP, "108.00"}, {100.0f, VK_UP, "100.05"}, {76.02f, VK_DOWN, "76.00"},
                 {100.0f, VK_DOWN, "99.95"}};
    for (const auto& c : cases) {
        field().SetValue(c.start);
        field().SendMessage(WM_KEYDOWN, c.key);
        EXPECT_EQ(c.after, field().GetWindowText()) << c.start;
    }
    field().ChangeAmount(1000);
    EXPECT_EQ("108.00", field().GetWindowText());
    field().ChangeAmount(-1000);
    EXPECT_EQ("76.00", field().GetWindowText());
}

TEST_F(NumEdit, TheOwnerNeverHearsTheFieldsNotificationsButAPlainEditsItDoes) {
    CEdit plain;
    ASSERT_TRUE(plain.Create(WS_CHILD | WS_VISIBLE, CRect(2, 30, 60, 48), &owner, kPlain));
    field().SetWindowText("99");
    type("1");
    plain.SetWindowText("x");
    gt::pump();
    EXPECT_EQ(0, owner.fieldChanges);
    EXPECT_GT(owner.plainChanges, 0);
}

TEST_F(NumEdit, TheUpDownStepsItsBuddyByFractionsAndNeverReachesAnEnd) {
    CNumSpinCtrl spin;
    ASSERT_TRUE(spin.CSpinButtonCtrl::Create(WS_CHILD | WS_VISIBLE, CRect(61, 2, 67, 20), &owner, kSpin));
    // Without a numeric buddy it answers nothing.
    EXPECT_EQ(0.0f, spin.GetPos());
    EXPECT_EQ(0.0f, spin.GetDelta());
    field().SetRange(-3.4e38f, 3.4e38f);
    EXPECT_EQ(nullptr, spin.SetBuddy(&field()));
    EXPECT_EQ("0", field().GetWindowText());  // a new buddy is set to 0
    EXPECT_EQ(field().m_hWnd, spin.GetBuddy()->m_hWnd);
    spin.SetRange(76.0f, 108.0f);
    float lo = 0, hi = 0;
    spin.GetRange(&lo, &hi);
    EXPECT_EQ(76.0f, lo);
    EXPECT_EQ(108.0f, hi);
    spin.SetDelta(0.05f);
    EXPECT_FLOAT_EQ(0.05f, spin.GetDelta());
    spin.SetPos(98.45f);
    EXPECT_EQ("98.45", field().GetWindowText());

    // The up half of the button: one delta per press.
    auto press = [&](bool up) {
        spin.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, up ? 1 : 17));
        spin.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(2, up ? 1 : 17));
    };
    press(true);
    EXPECT_EQ("98.50", field().GetWindowText());
    press(false);
    press(false);
    EXPECT_EQ("98.40", field().GetWindowText());

    // 700 steps one way: the up-down itself would stop at 1000 after 500 of them.
    spin.SetRange(0.0f, 10000.0f);
    spin.SetDelta(1.0f);
    spin.SetPos(0.0f);
    for (int i = 0; i < 700; ++i) press(true);
    EXPECT_FLOAT_EQ(700.0f, spin.GetPos());
}

}  // namespace
}  // namespace tunely_test
