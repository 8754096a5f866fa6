// The ACM wrapper (CLSID_ACMWrapper): PCM in, PCM out in the format set through IAMStreamConfig on its
// output pin (sample rate and channel count converted; 16-bit samples).
#pragma once

#include "dshow/interfaces.h"

namespace kivo::dshow {

HRESULT createAcmWrapper(IUnknown* outer, REFIID riid, void** ppv);

}  // namespace kivo::dshow
