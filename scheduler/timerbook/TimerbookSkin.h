// Where the schedule editor finds its skin, and the pieces its three skinned forms share.
#pragma once

#include <string>

#include "TKivoShapedImage.h"
#include "vcl.h"

// The editor's folder (with its trailing separator): the running program's unless set.
const std::string& timerbookFolder();
void setTimerbookFolder(const std::string& folder);

// A skinned form's picture (Skin/timerbook/<name>.bmp) over the whole client area, and a bitmap list
// (Skin/timerbook/<name>.bml). A missing file leaves the picture or list empty.
TKivoShapedImage* makeSkinImage(TForm* form, const char* pictureName);
TMMBitmapList* loadSkinBitmapList(TForm* form, const char* listName);
// A bitmap button showing bitmap `index` of the list, at its place.
TMMBitmapButton* makeSkinButton(TForm* form, TMMBitmapList* list, const char* name, int index, int left,
                                int top, const char* hint);
// A control of the form, named, at its place.
template <class T>
T* placeControl(TForm* form, const char* name, int left, int top, int width, int height) {
    auto* control = new T(form);
    control->setName(name);
    control->setParent(form);
    control->SetBounds(left, top, width, height);
    return control;
}
// A drop-down list of the form.
TComboBox* makeChoiceBox(TForm* form, const char* name, int left, int top, int width);
TLabel* makeSkinLabel(TForm* form, const char* name, const char* caption, int left, int top);
// The form follows the mouse as dragged by a title bar.
void dragFormByCaption(TForm* form);
// Cuts the form to its picture's outline.
void shapeSkinnedForm(TForm* form, TKivoShapedImage* shape);
