// Where a dialog opens: centred over the application's main form and kept inside the work area.
#pragma once

namespace kivo::vcl {
class TForm;
}

void centreOverMainForm(kivo::vcl::TForm* form);
