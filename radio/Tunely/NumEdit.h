// The preset editor's edit controls: a coloured fixed-pitch edit, a numeric edit with a range and
// a step, and an up-down control that steps a numeric buddy by fractions.
#pragma once

#include <string>

#include <mfc.h>

class CCustomEdit : public CEdit {
  public:
    virtual BOOL Create(COLORREF background, COLORREF text, DWORD style, const RECT& rect, CWnd* parent, UINT id);

  protected:
    BOOL OnChildNotify(UINT message, WPARAM w, LPARAM l, LRESULT* result) override;
    HBRUSH CtlColor(CDC*, UINT) { return nullptr; }
    std::string m_strText;
    CBrush m_brBackground;
    COLORREF m_crBackground = 0, m_crText = 0;
    CFont m_Font;
    DECLARE_MESSAGE_MAP()
};

// IsValid's answers.
enum : int { NUMEDIT_VALID = 0, NUMEDIT_OUT_OF_RANGE = 1, NUMEDIT_NOT_A_NUMBER = 2, NUMEDIT_LONE_SIGN = 3 };

class CNumEdit : public CCustomEdit {
  public:
    virtual void ChangeAmount(int steps);
    virtual float GetDelta() { return m_fDelta; }
    virtual void SetDelta(float delta) { m_fDelta = delta; }
    virtual void GetRange(float* min, float* max) {
        *min = m_fMin;
        *max = m_fMax;
    }
    virtual void SetRange(float min, float max) {
        m_fMin = min;
        m_fMax = max;
    }
    virtual int GetVerbose() { return m_bVerbose ? 1 : 0; }
    virtual void SetVerbose(int verbose) { m_bVerbose = verbose != 0; }
    virtual int IsValid(const std::string& text);
    virtual int IsValid() { return IsValid(GetWindowText()); }
    virtual int SetValue(float value);
    virtual float GetValue();
    virtual void GetFormat(std::string& out, float value);
    int decimals() const { return m_nDecimals; }

  protected:
    void OnChar(UINT ch, UINT repeat, UINT flags);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    int m_nDecimals = 0;
    bool m_bVerbose = false;
    float m_fDelta = 1.0f;
    float m_fMin = -3.4028235e38f, m_fMax = 3.4028235e38f;
    DECLARE_MESSAGE_MAP()
};

// The up-down itself runs from 0 to 1000 and is kept near 500, so it never reaches an end; only
// the sign and size of each step reach the buddy.
class CNumSpinCtrl : public CSpinButtonCtrl {
  public:
    virtual void SetDelta(float delta);
    virtual float GetDelta();
    virtual CWnd* SetBuddy(CWnd* buddy);
    virtual CWnd* GetBuddy();
    virtual void GetRange(float* min, float* max);
    virtual void SetRange(float min, float max);
    virtual float GetPos();
    virtual void SetPos(float value);

  protected:
    CNumEdit* numBuddy();
    void OnDeltaPos(NMHDR* hdr, LRESULT* result);
    DECLARE_MESSAGE_MAP()
};
