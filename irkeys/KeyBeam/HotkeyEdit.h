// CHotkeyEdit: the Mapping page's edit that captures a key combination (key mode) or takes a typed
// command (command mode), keeping the text shown and the instruction it stands for.
#pragma once

#include <mfc.h>

#include <deque>
#include <string>

struct IDirectInput8W;
struct IDirectInputDevice8W;
class CKeyBeam;

class CHotkeyEdit : public CEdit {
  public:
    explicit CHotkeyEdit(CKeyBeam* engine) : engine(engine) {}
    ~CHotkeyEdit() override;
    BOOL SetInstruction(const std::wstring& text);
    BOOL SetMode(BOOL keyMode);
    BOOL IsKeyMode() const { return keyMode; }
    BOOL GetCommand(std::wstring& displayOut, std::wstring& instructionOut);
    // Accepts "RUN…" or "RUNDLL32…" text of at least two pieces; out gets it quoted.
    static BOOL ValidCommand(std::wstring& out, std::wstring text);
    void BuildKeyCommand();
    const std::wstring& Display() const { return display; }
    const std::wstring& Instruction() const { return instruction; }

    static constexpr UINT_PTR kCaptureTimer = 256;

  protected:
    void PreSubclassWindow() override;
    void OnTimer(UINT_PTR id);
    void OnDestroy();
    LRESULT OnKeyMessage(WPARAM w, LPARAM l);
    DECLARE_MESSAGE_MAP()

  private:
    void Show();
    void ReleaseInput();

    std::wstring instruction;
    std::wstring display;
    BYTE keyMode = 0;
    std::deque<std::wstring> pendingUps;
    CKeyBeam* engine;
    IDirectInput8W* directInput = nullptr;
    IDirectInputDevice8W* keyboard = nullptr;
};
