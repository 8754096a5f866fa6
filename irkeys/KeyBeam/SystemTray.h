// CSystemTray: KeyBeam's icon in the notification area, its menu and its blinking.
#pragma once

#include <mfc.h>

#include <vector>

class CSystemTray : public CWnd {
  public:
    CSystemTray() = default;
    ~CSystemTray() override;
    // A hidden 10x10 pop-up of its own takes the callbacks; FALSE when the shell refuses the icon.
    BOOL Create(CWnd* owner, UINT callbackMessage, const std::string& tip, HICON icon, UINT id);
    void SetMenuDefaultItem(UINT item, BOOL byPosition);
    // Remove the icon from the shell (once) / add it back (only when removed).
    void HideIcon();
    void ShowIcon();
    bool Visible() const { return visible_; }
    // Cycles icons first..last every stepMs for seconds, then puts the icon back.
    void Animate(UINT firstIcon, UINT lastIcon, UINT stepMs, int seconds);
    void StopAnimation();

    static constexpr UINT kAnimationTimer = 4567;

  protected:
    LRESULT OnTrayNotification(WPARAM w, LPARAM l);
    void OnTimer(UINT_PTR id);
    DECLARE_MESSAGE_MAP()

  private:
    BOOL Notify(DWORD message);
    NOTIFYICONDATAA data_{};
    CWnd* owner_ = nullptr;
    bool visible_ = false;
    bool hidden_ = false;
    UINT defaultItem_ = 0;
    BOOL defaultByPos_ = TRUE;
    std::vector<HICON> frames_;
    size_t step_ = 0;
    DWORD startTick_ = 0;
    int seconds_ = 0;
    HICON saved_ = nullptr;
    bool animating_ = false;
};
