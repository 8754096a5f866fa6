// The default audio renderer (CLSID_DSoundRender, CLSID_AudioRender): a clocked sink that takes PCM at its
// real rate, answers IReferenceClock (the graph's preferred clock) and IBasicAudio.
#pragma once

#include "dshow/interfaces.h"

namespace kivo::dshow {

HRESULT createAudioRenderer(const CLSID& clsid, IUnknown* outer, REFIID riid, void** ppv);

}  // namespace kivo::dshow
