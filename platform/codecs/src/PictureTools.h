// Picture work shared by the decoders and video filters: raw output layouts, field blending, DIB snapshots.
#pragma once

#include <vector>

#include "MediaFormats.h"

struct SwsContext;

namespace kivo::codecs {

// The raw layouts a video filter offers downstream, in order of preference.
const GUID* rawOutputSubtype(int position);

// Converts (and scales) a picture into a buffer of the raw layout; the converter is kept and reused.
bool convertPicture(SwsContext** sws, const AVFrame* src, const RawVideo& out, BYTE* dest, LONG destSize,
                    int scaleFlags = 4 /* SWS_BICUBIC */);

// The same into the rectangle (x, y, w, h) of the output picture (even values); the rest is left as it is.
bool convertPictureInto(SwsContext** sws, const AVFrame* src, const RawVideo& out, BYTE* dest, LONG destSize,
                        int x, int y, int w, int h, int scaleFlags);
// Fills a picture of the layout with black.
void fillBlack(const RawVideo& layout, BYTE* dest);

// Averages the two fields of a planar 4:2:0 picture in place ([1 2 1] / 4 down each column).
void blendFields(AVFrame* frame);

// A bottom-up 24-bit DIB (BITMAPINFOHEADER, then rows padded to four bytes) of a picture.
std::vector<BYTE> dibOf(const AVFrame* frame);

}  // namespace kivo::codecs
