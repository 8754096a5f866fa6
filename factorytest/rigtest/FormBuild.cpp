// Shared steps of building the test program's forms.
#include "FormBuild.h"

void scaleFormToScreen(kivo::vcl::TForm* form) {
    const int ppi = kivo::vcl::Screen->PixelsPerInch();
    if (ppi == 96) return;
    form->setHeight(form->Height() * ppi / 96);
    form->setWidth(form->Width() * ppi / 96);
}
