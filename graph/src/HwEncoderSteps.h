// Small steps the hardware-encoder builders share: adding a filter under a given or its own name,
// the first pin of a direction, the raw preview video chain and the codec library's calls.
#pragma once

#include <dshow.h>

#include "EncoderChipStatus.h"

class IKivoProp;

namespace hwenc {

// AddFilter under the name; E_POINTER without graph or filter.
HRESULT addNamed(IGraphBuilder* graph, IBaseFilter* filter, const char* name);
// AddFilter under the name the filter reports.
HRESULT addUnderOwnName(IGraphBuilder* graph, IBaseFilter* filter);
// The first pin of the direction, of any type; empty when there is none.
kivo::com::ComPtr<IPin> firstPin(IBaseFilter* filter, PIN_DIRECTION direction);
// ConnectDirect without a media type; true only for S_OK (a success code other than S_OK is no link).
bool connectExactly(IGraphBuilder* graph, IPin* out, IPin* in);

// The deinterlacer kind of the setting: 1, 2 and 3 as they stand, 0 the first kind, others none (3).
int previewDeinterlaceKind(int setting);

// The raw video preview behind a capture pin: the colour converter (added here, kept in `converter`),
// the Overlay Mixer on the older Windows versions, the deinterlacer of the setting and the resampler
// (always, or only when the setting asks for it and the frame is not 640 wide), then Render. Without
// a video pin the part succeeds with nothing rendered.
bool renderRawPreviewVideo(IGraphBuilder* graph, IKivoProp* prop, EncoderChipStatus* settings, IPin* videoPin,
                           bool alwaysResample, kivo::com::ComPtr<IBaseFilter>& converter);

// The codec library's parameter calls, looked up in the library when it is installed; without it
// the filters keep their defaults.
void codecSetDeinterlaceParam(IBaseFilter* filter, int mode);
void codecSetResamplerForRenderer(IKivoProp* prop, IBaseFilter* resampler, EncoderChipStatus* settings);

}  // namespace hwenc
