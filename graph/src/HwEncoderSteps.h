// Steps the hardware-encoder builders share: the raw preview video chain and the codec library's calls
// (the plain graph steps are in GraphSteps.h).
#pragma once

#include <dshow.h>

#include "EncoderChipStatus.h"
#include "GraphSteps.h"

class IKivoProp;

namespace hwenc {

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
