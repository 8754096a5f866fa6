// The video window form on the real mailbox with the test as the engine's worker, a forms-manager
// double that forwards states, commands and keys to the form, and a stand-in renderer window: a child
// of the form of the renderer's class that paints itself in the colour key.
#pragma once

#include <gtest/gtest.h>

#include "EncoderChipStatus.h"
#include "IKivoProp.h"
#include "OsdMenu.h"
#include "SurfingControl.h"
#include "TvideoWinDummyForm.h"
#include "UiRegData.h"
#include "UiStateFixture.h"
#include "VideoFormsManager.h"
#include "VideoWinCtl.h"
#include "gui/gdi.h"
#include "gui/testing.h"

namespace uitest {

inline constexpr COLORREF kColorKey = RGB(16, 0, 16);

// A renderer-class child that erases itself with the colour key, as the engine's renderer does.
inline LRESULT CALLBACK rendererProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_ERASEBKGND || m == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = m == WM_PAINT ? BeginPaint(h, &ps) : reinterpret_cast<HDC>(w);
        RECT r;
        GetClientRect(h, &r);
        HBRUSH brush = CreateSolidBrush(kColorKey);
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        if (m == WM_PAINT) EndPaint(h, &ps);
        return 1;
    }
    return DefWindowProcA(h, m, w, l);
}

class VideoWindowFixture : public UiStateFixture {
  protected:
    void SetUp() override {
        UiStateFixture::SetUp();
        kivo::gui::testing::install();
        TvideoWinDummyForm::resetClassState();
        OsdMenu_Color::resetClassState();
        OsdMenu_Main::resetLastEventStart();
        forms_.reset();
        videoForms_ = std::make_unique<VideoFormsManager>(ui_.get(), &form);
        status()->resolution = 720480;
        status()->palFlag = 0;
        std::fill(std::begin(getUiRegData().videoWinPos), std::end(getUiRegData().videoWinPos), 0);
        form = new TvideoWinDummyForm(nullptr, ui_.get());
        form->HandleNeeded();
        WNDCLASSA wc{};
        wc.lpfnWndProc = rendererProc;
        wc.lpszClassName = "VideoRenderer";
        RegisterClassA(&wc);
    }
    void TearDown() override {
        if (renderer) DestroyWindow(renderer);
        TvideoWinDummyForm* f = form;
        form = nullptr;
        delete f;
        videoForms_.reset();
        UiStateFixture::TearDown();
    }

    static EncoderChipStatus* status() { return tunerCom_getKivoProp()->getEncoderChipStatus(); }

    // Makes the renderer child and tells the form about it as the engine would.
    HWND attachRenderer(bool withKey = true) {
        renderer = CreateWindowExA(0, "VideoRenderer", "VideoWindow", WS_CHILD | WS_VISIBLE, 0, 0, form->ClientWidth(),
                                   form->ClientHeight(), form->Handle(), nullptr, nullptr, nullptr);
        SendMessageA(form->Handle(), WM_VIDEO_WINDOW_NOTIFY, VIDEO_WINDOW_NOTIFY_RENDERER,
                     reinterpret_cast<LPARAM>(renderer));
        if (withKey) SendMessageA(form->Handle(), WM_VIDEO_WINDOW_NOTIFY, VIDEO_WINDOW_NOTIFY_COLOR_KEY, kColorKey);
        return renderer;
    }
    // One tick of the form's timer.
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            form->Timer1Timer(form);
            pump();
        }
    }
    COLORREF pixel(int x, int y) {
        HDC dc = GetDC(renderer);
        const COLORREF c = GetPixel(dc, x, y);
        ReleaseDC(renderer, dc);
        return c;
    }

    TvideoWinDummyForm* form = nullptr;
    HWND renderer = nullptr;
    std::unique_ptr<VideoFormsManager> videoForms_;
};

}  // namespace uitest
