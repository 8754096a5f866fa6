// What the viewer's borderless dialogs share: where they open, the caption drag, the label
// buttons' colours and the background picture that shapes them.
#pragma once

#include <string>

#include "DialogPlacement.h"
#include "gui/forms.h"
#include "gui/skinctrls.h"
#include "gui/stdctrls.h"

class TKivoShapedImage;

// A dialog's rectangle remembered for the run of the program; -1 until first placed.
struct DialogBounds {
    int left = -1, top = -1, width = -1, height = -1;
};

// The first opening centres and remembers; later ones go back where the last one was.
void placeDialog(kivo::vcl::TForm* form, DialogBounds& remembered);
void rememberBounds(kivo::vcl::TForm* form, DialogBounds& remembered);
// The system's move of a caption drag on the borderless window.
void dragWindow(kivo::vcl::TForm* form);

// The label on a bitmap button: blue while pressed, lime released over it, white released off it.
void labelPressed(kivo::vcl::TLabel* label);
void labelReleased(kivo::vcl::TLabel* label, int x, int y);

// A picture filling the client area, loaded from the program's folder when it is there, that
// shapes the form.
TKivoShapedImage* addBackground(kivo::vcl::TForm* form, const std::string& file);
void shapeFromBackground(kivo::vcl::TForm* form, TKivoShapedImage* background);

// A label placed on a parent, bold "MS Sans Serif" in the given colour.
kivo::vcl::TLabel* addLabel(kivo::vcl::TForm* form, kivo::vcl::TWinControl* parent, const char* name,
                            const std::string& caption, int left, int top, kivo::vcl::TColor colour);

// A bitmap button with a label on it that clicks as the button does and shows the label colours.
kivo::vcl::TMMBitmapButton* addLabelButton(kivo::vcl::TForm* form, kivo::vcl::TMMBitmapList* glyphs,
                                           const char* name, const char* labelName, const char* caption,
                                           int left, int top, kivo::vcl::TLabel** label,
                                           kivo::vcl::TNotifyEvent click);
// A bitmap radio button or check box of three glyphs with a lime caption.
template <class Box>
Box* addBitmapBox(kivo::vcl::TForm* form, kivo::vcl::TWinControl* parent, kivo::vcl::TMMBitmapList* glyphs,
                  const char* name, const char* caption, int left, int top, int width) {
    auto* b = new Box(form);
    b->setName(name);
    b->setParent(parent);
    b->SetBounds(left, top, width, 20);
    b->setBitmapList(glyphs);
    b->setBitmapIndex(glyphs->Count() > 0 ? 0 : -1);
    b->setNumGlyphs(4);
    b->setCaption(caption);
    b->Font()->setColor(kivo::vcl::clLime);
    return b;
}
kivo::vcl::TMMPanelFill* addPanel(kivo::vcl::TForm* form, const char* name, int left, int top, int width,
                                  int height);
// The dialogs' shared glyph list, from the program's folder when it is there.
kivo::vcl::TMMBitmapList* addGlyphList(kivo::vcl::TForm* form);
// A bitmap slider drawn with the shared glyph list's track and two-glyph thumb.
kivo::vcl::TMMBitmapSlider* addSlider(kivo::vcl::TForm* form, kivo::vcl::TMMBitmapList* glyphs, const char* name,
                                      int left, int top, int width);

// What every borderless dialog starts with: its name, caption and size, bold "MS Sans Serif", the
// shared glyph list, the shaping background and the title label that drags the window.
struct DialogSkin {
    kivo::vcl::TMMBitmapList* glyphs;
    TKivoShapedImage* shape;
    kivo::vcl::TLabel* title;
};
DialogSkin setUpBorderlessDialog(kivo::vcl::TForm* form, const char* name, const char* caption, int width,
                                 int height, const std::string& background, const char* titleName);
