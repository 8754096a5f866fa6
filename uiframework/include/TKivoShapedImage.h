// A picture control that cuts its form's window to the opaque pixels of its picture and lets the
// user drag the borderless window by the picture.
#pragma once

#include <vector>

#include "gui/extctrls.h"
#include "gui/gdi.h"

// One rectangle of the outline, in picture pixels (right and bottom exclusive).
struct MyLine {
    int left;
    int top;
    int right;
    int bottom;
};

// The outline of a bitmap: per row, the first run of pixels that differ from the colour of pixel
// (0, 0); runs one pixel wide are left out, and a run that reaches the right edge ends there.
std::vector<MyLine> scanShapeOutline(kivo::vcl::TBitmap* bitmap);
// One region of all rectangles, each scaled by numerator / denominator; null for none.
HRGN makeOutlineRegion(const std::vector<MyLine>& lines, int numerator, int denominator);

class TKivoShapedImage : public kivo::vcl::TImage {
  public:
    explicit TKivoShapedImage(kivo::vcl::TComponent* AOwner) : kivo::vcl::TImage(AOwner) {}
    // Shapes the owner form from the picture scaled by numerator / denominator; an empty outline
    // leaves the window as it is rather than making it invisible.
    void enableFormShape(int numerator, int denominator);
    void formShapeMouseDown(kivo::vcl::TMessage& Message);

    kivo::vcl::TNotifyEvent OnBeforeEnableFormShape;
    kivo::vcl::TNotifyEvent OnAfterEnableFormShape;

  protected:
    void Dispatch(void* Message) override;
};
