// DirectInput's keyboard: creation, cooperative levels, acquisition by the foreground window and
// the key array in step with the machine's key state.
#include <dinput.h>
#include <gtest/gtest.h>

#include "KeyTarget.h"
#include "com/comptr.h"

namespace {

using kivo::com::ComPtr;
using kivo::input::testing::Step;

// Resets the shared key state and the switched-on failures on both sides of each test, so that a
// key left down or a failing step can't reach the next one. The helpers give the tests a
// configured but not yet acquired device and a list of the keys it reports as down.
class DirectInputKeyboard : public ::testing::Test {
  protected:
    void SetUp() override {
        kivo::win::testing::resetKeyboard();
        kivo::input::testing::resetFailures();
    }
    void TearDown() override {
        kivo::input::testing::resetFailures();
        kivo::win::testing::resetKeyboard();
    }
    // The edit window's keyboard, as the key-capture edit sets it up.
    ComPtr<IDirectInputDevice8W> keyboard(HWND window) {
        // The DirectInput object is released when this method returns, so the device handed back
        // has to work without the caller holding it.
        ComPtr<IDirectInput8W> di;
        EXPECT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8W, &di, nullptr), DI_OK);
        ComPtr<IDirectInputDevice8W> k;
        // The fatal assertions of the test library need a void function, so a failure here returns
        // an empty pointer, which the caller checks with ASSERT_TRUE.
        if (!di) return k;
        EXPECT_EQ(di->CreateDevice(GUID_SysKeyboard, &k, nullptr), DI_OK);
        if (!k) return k;
        EXPECT_EQ(k->SetDataFormat(&c_dfDIKeyboard), DI_OK);
        EXPECT_EQ(k->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_FOREGROUND), DI_OK);
        return k;
    }
    static std::vector<int> downKeys(IDirectInputDevice8W* k, HRESULT* hr) {
        BYTE state[256];
        *hr = k->GetDeviceState(sizeof state, state);
        std::vector<int> out;
        // The index is the DIK key number and the walk goes upwards, so expected lists must be in
        // numeric order and not in the order of pressing.
        for (int i = 0; i < 256; ++i)
            if (state[i] & 0x80) out.push_back(i);
        return out;
    }
};

TEST_F(DirectInputKeyboard, SeesCtrlAByKeyNumberWhileHeldAndNothingAfter) {
    kivo::test::KeyTarget t;
    auto k = keyboard(t.edit);
    ASSERT_TRUE(k);
    ASSERT_EQ(k->Acquire(), DI_OK);
    HRESULT hr;
    EXPECT_TRUE(downKeys(k.get(), &hr).empty());
    // The generic control key is expected to show up as the left one, DIK_LCONTROL.
    keybd_event(VK_CONTROL, 0, 0, 0);
    keybd_event('A', 0, 0, 0);
    EXPECT_EQ(downKeys(k.get(), &hr), (std::vector<int>{DIK_LCONTROL, DIK_A}));
    EXPECT_EQ(hr, DI_OK);
    keybd_event(VK_RCONTROL, 0, 0, 0);  // the right side is an extended key
    EXPECT_EQ(downKeys(k.get(), &hr), (std::vector<int>{DIK_LCONTROL, DIK_A, DIK_RCONTROL}));
    keybd_event(VK_RCONTROL, 0, KEYEVENTF_KEYUP, 0);
    keybd_event('A', 0, KEYEVENTF_KEYUP, 0);
    keybd_event(VK_CONTROL, 0, KEYEVENTF_KEYUP, 0);
    EXPECT_TRUE(downKeys(k.get(), &hr).empty());
    EXPECT_EQ(k->Unacquire(), DI_OK);
    // Giving up a device that is no longer acquired changes nothing, which is told by a code of
    // its own and not by an error.
    EXPECT_EQ(k->Unacquire(), DI_NOEFFECT);
}

TEST_F(DirectInputKeyboard, LosesInputWhenTheForegroundMovesAndAcquiresOnlyInTheForeground) {
    kivo::test::KeyTarget t;
    // The window class was registered by the KeyTarget constructor, so t has to exist before this
    // call.
    HWND other = CreateWindowExA(0, "KivoKeyTargetTop", "Other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100,
                                 100, nullptr, nullptr, nullptr, nullptr);
    auto k = keyboard(t.edit);
    ASSERT_TRUE(k);
    ASSERT_EQ(k->Acquire(), DI_OK);
    EXPECT_EQ(k->Acquire(), DI_NOEFFECT);
    SetForegroundWindow(other);
    BYTE state[256];
    // The loss is reported once: the first read after the change says that input was lost, the
    // second finds the device simply not acquired.
    EXPECT_EQ(k->GetDeviceState(sizeof state, state), DIERR_INPUTLOST);
    EXPECT_EQ(k->GetDeviceState(sizeof state, state), DIERR_NOTACQUIRED);
    // With the foreground level, the device can't be acquired while another top window is in
    // front.
    EXPECT_EQ(k->Acquire(), DIERR_OTHERAPPHASPRIO);
    // The level was set with the child window, yet bringing its top window to the front is enough.
    SetForegroundWindow(t.top);
    EXPECT_EQ(k->Acquire(), DI_OK);
    EXPECT_EQ(k->GetDeviceState(sizeof state, state), DI_OK);
    DestroyWindow(other);
}

TEST_F(DirectInputKeyboard, CooperativeLevelsAndOrderOfCalls) {
    kivo::test::KeyTarget t;
    ComPtr<IDirectInput8W> di;
    ASSERT_EQ(DirectInput8Create(nullptr, 0x0800, IID_IDirectInput8W, &di, nullptr), DI_OK);
    ComPtr<IDirectInputDevice8W> k;
    ASSERT_EQ(di->CreateDevice(GUID_SysKeyboard, &k, nullptr), DI_OK);
    // A valid set has exactly one of exclusive and nonexclusive and exactly one of foreground and
    // background. Exclusive with background is well formed but not supported. The order matters,
    // as the last row leaves the device with the level that the later Acquire uses.
    struct Case {
        DWORD flags;
        HRESULT expected;
    } cases[] = {
        {DISCL_EXCLUSIVE | DISCL_BACKGROUND, DIERR_UNSUPPORTED},
        {DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_FOREGROUND, DIERR_INVALIDPARAM},
        {DISCL_FOREGROUND | DISCL_BACKGROUND | DISCL_NONEXCLUSIVE, DIERR_INVALIDPARAM},
        {DISCL_EXCLUSIVE, DIERR_INVALIDPARAM},
        {DISCL_NONEXCLUSIVE | DISCL_BACKGROUND, DI_OK},
        {DISCL_EXCLUSIVE | DISCL_FOREGROUND, DI_OK},
    };
    for (const Case& c : cases) EXPECT_EQ(k->SetCooperativeLevel(t.edit, c.flags), c.expected) << c.flags;
    EXPECT_EQ(k->Acquire(), DIERR_INVALIDPARAM);  // no data format yet
    BYTE state[256];
    EXPECT_EQ(k->GetDeviceState(sizeof state, state), DIERR_NOTACQUIRED);
    DIDATAFORMAT wrong = c_dfDIKeyboard;
    // The keyboard format describes 256 bytes, one for each key, so a data size of 16 doesn't fit
    // it.
    wrong.dwDataSize = 16;
    EXPECT_EQ(k->SetDataFormat(&wrong), DIERR_INVALIDPARAM);
    EXPECT_EQ(k->SetDataFormat(&c_dfDIKeyboard), DI_OK);
    ASSERT_EQ(k->Acquire(), DI_OK);
    // The format is fixed while the device is acquired; even setting the same one again is
    // refused.
    EXPECT_EQ(k->SetDataFormat(&c_dfDIKeyboard), DIERR_ACQUIRED);
    EXPECT_EQ(k->GetDeviceState(16, state), DIERR_INVALIDPARAM);

    ComPtr<IDirectInputDevice8W> mouse;
    EXPECT_EQ(di->CreateDevice(GUID_SysMouse, &mouse, nullptr), DIERR_DEVICENOTREG);
    void* p = nullptr;
    // The versions on either side of 0x0800 are told apart: 0x0700 is too old and 0x0900 too new,
    // and neither call may write to p.
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0700, IID_IDirectInput8W, &p, nullptr),
              DIERR_OLDDIRECTINPUTVERSION);
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0900, IID_IDirectInput8W, &p, nullptr),
              DIERR_BETADIRECTINPUTVERSION);
    EXPECT_EQ(p, nullptr);
}

TEST_F(DirectInputKeyboard, TestSwitchesFailEachStep) {
    kivo::test::KeyTarget t;
    struct Case {
        Step step;
        HRESULT hr;
    } cases[] = {
        {Step::Create, DIERR_GENERIC},
        {Step::CreateDevice, DIERR_DEVICENOTREG},
        {Step::SetDataFormat, DIERR_INVALIDPARAM},
        {Step::SetCooperativeLevel, DIERR_UNSUPPORTED},
        {Step::Acquire, DIERR_OTHERAPPHASPRIO},
        {Step::GetDeviceState, DIERR_INPUTLOST},
    };
    for (const Case& c : cases) {
        // Clears the failure of the round before, so that just one step fails in each round.
        kivo::input::testing::resetFailures();
        kivo::input::testing::failStep(c.step, c.hr);
        HRESULT first = S_OK;
        // Keeps the first code that isn't S_OK and tells the chain below whether to go on. For
        // Step::Acquire the four calls before it succeed, Acquire stores DIERR_OTHERAPPHASPRIO,
        // and GetDeviceState is not reached.
        auto note = [&](HRESULT hr) {
            if (first == S_OK && hr != S_OK) first = hr;
            return SUCCEEDED(hr);
        };
        ComPtr<IDirectInput8W> di;
        ComPtr<IDirectInputDevice8W> k;
        BYTE state[256];
        // The order protects the pointers: di and k are used only after the call that fills them
        // has succeeded.
        if (note(DirectInput8Create(nullptr, 0x0800, IID_IDirectInput8W, &di, nullptr)) &&
            note(di->CreateDevice(GUID_SysKeyboard, &k, nullptr)) &&
            note(k->SetDataFormat(&c_dfDIKeyboard)) &&
            note(k->SetCooperativeLevel(t.edit, DISCL_EXCLUSIVE | DISCL_FOREGROUND)) && note(k->Acquire()))
            note(k->GetDeviceState(sizeof state, state));
        EXPECT_EQ(first, c.hr) << static_cast<int>(c.step);
    }
}

}  // namespace
