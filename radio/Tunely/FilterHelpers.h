// Filter, pin and format helpers of the player: pins by index, filters by friendly name, audio format
// lists and texts, and the device tests of discovery (radio tuner, device type, sibling interfaces).
#pragma once

#include <string>

#include "TunelyCommon.h"

HRESULT GetFilterPin(IBaseFilter* filter, PIN_DIRECTION direction, int n, IPin** out);
bool FindFilterByFriendlyName(IBaseFilter** out, const WCHAR* name, const GUID* category);
bool EnumPinAudioFormats(IPin* pin, MediaTypeList* list);
void FormatAudioType(const AM_MEDIA_TYPE* type, std::wstring* out);

bool HasRadioTuner(IBaseFilter* filter, long* modes);
int GetDeviceType(IBaseFilter* filter);
bool FindAudioOutputPin(IBaseFilter* filter, IPin** out);
bool FindSiblingCaptureFilter(const std::wstring& path, IBaseFilter** out);

// The sibling derivations of device paths. Each changes the hexadecimal digit run before the last and
// before the second-to-last "#" by delta, with carry and borrow, keeping its width; cut says whether
// the text ends before the first of the two. False when the path has fewer than two "#", a digit run
// is missing, or it would go below zero.
bool DeriveSiblingPath(const std::wstring& path, int delta, bool cutAtSecond, std::wstring* out);
