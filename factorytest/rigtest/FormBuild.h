// Building the test program's forms in code: a named control on a parent, with caption and bounds.
#pragma once

#include <string>

#include "gui/forms.h"
#include "gui/stdctrls.h"

class ISettingData;

template <class C>
C* makeControl(kivo::vcl::TComponent* owner, kivo::vcl::TWinControl* parent, const std::string& name,
               const std::string& caption, int left, int top, int width, int height) {
    auto* c = new C(owner);
    c->setName(name);
    c->setParent(parent);
    c->setCaption(caption);
    c->SetBounds(left, top, width, height);
    return c;
}

// A dialog of the test program: named, captioned, of that size, centred and not resizable.
void initDialogForm(kivo::vcl::TForm* form, const std::string& name, const std::string& caption, int width,
                    int height);

// Scales a form's width and height by the screen's pixels per inch when they are not 96.
void scaleFormToScreen(kivo::vcl::TForm* form);

// The box lists the choice list's names and selects its selected item.
void fillComboFromSetting(kivo::vcl::TComboBox* box, ISettingData* list);

// Where a form of that size goes from the stored position record {left, top, -, -, valid}: the
// stored place when valid, else the screen's centre (valid becomes 2); then pulled back so that
// the whole form is on the screen.
kivo::vcl::TPoint placeOnScreen(int record[5], int width, int height, int screenWidth, int screenHeight);
