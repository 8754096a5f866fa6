// Takes a shown, stay-on-top video window out of the topmost band for as long as a dialog or box
// of the program is open, and puts it back afterwards.
#pragma once

#include "IUiFormsManager.h"
#include "UiRegData.h"
#include "win/window.h"

class VideoWindowTopmost {
  public:
    // Null forms manager: nothing is touched.
    explicit VideoWindowTopmost(IUiFormsManager* forms) {
        if (!forms || !forms->isVideoWindowShown() || getUiRegData().alwaysOnTop.getValue() != 1) return;
        if (IVideoWindowForm* form = forms->getVideoWindowForm()) window_ = form->getWindow();
        if (window_) SetWindowPos(window_, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    }
    ~VideoWindowTopmost() {
        if (window_) SetWindowPos(window_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    }
    VideoWindowTopmost(const VideoWindowTopmost&) = delete;
    VideoWindowTopmost& operator=(const VideoWindowTopmost&) = delete;

  private:
    HWND window_ = nullptr;
};
