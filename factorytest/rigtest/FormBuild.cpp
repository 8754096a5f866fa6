// Shared steps of building the test program's forms.
#include "FormBuild.h"

#include "SettingString.h"

void scaleFormToScreen(kivo::vcl::TForm* form) {
    const int ppi = kivo::vcl::Screen->PixelsPerInch();
    if (ppi == 96) return;
    form->setHeight(form->Height() * ppi / 96);
    form->setWidth(form->Width() * ppi / 96);
}

void fillComboFromSetting(kivo::vcl::TComboBox* box, ISettingData* list) {
    box->Items()->Clear();
    if (!list) return;
    for (int i = 0; i < list->getItemCount(); ++i) box->Items()->Add(list->getItemName(i));
    box->setItemIndex(list->getSelectedIndex());
}
