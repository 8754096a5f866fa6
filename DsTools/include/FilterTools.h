// Filter and pin search, insertion, connection and removal in media graphs.
#pragma once

#include <functional>
#include <string>

#include <dshow.h>

// Longest device name compared, in bytes of the ANSI code page (the rest of a longer name is cut).
inline constexpr int DEVICE_NAME_FIELD_SIZE = 80;

// Walks the devices of the category in the enumerator's order (created with the class context), handing
// each device's moniker and property bag to `visit` until it returns true. False when the category
// cannot be listed or every visit returned false.
bool visitDevices(const GUID& category, DWORD context,
                  const std::function<bool(IMoniker*, IPropertyBag*)>& visit);
// A text property of a device's bag; false when the bag has none.
bool readBagText(IPropertyBag* bag, const wchar_t* property, std::string* text);

// Binds the first device of the category whose FriendlyName equals one of the "|"-separated names
// (case ignored; empty names skipped). *filter must be empty on entry.
bool findDeviceByFriendlyNames(GUID category, const char* friendlyNames, IBaseFilter** filter);
// The filter's name in one module-wide buffer, overwritten by the next call (copy it at once).
const WCHAR* getFilterNameW(const kivo::com::ComPtr<IBaseFilter>& filter);
// The same name as narrow text.
std::string getFilterName(const kivo::com::ComPtr<IBaseFilter>& filter);

// Pin search: the first pin of the direction that passes the test lands in pin (empty on entry).
// A major type of GUID_NULL takes any pin of the direction; at most ten preferred types are examined.
bool findPinByMajorType(const kivo::com::ComPtr<IBaseFilter>& filter, const GUID& majorType,
                        PIN_DIRECTION direction, kivo::com::ComPtr<IPin>& pin);
bool findPinByMediaType(const kivo::com::ComPtr<IBaseFilter>& filter, const GUID& majorType,
                        const GUID& subtype, PIN_DIRECTION direction, kivo::com::ComPtr<IPin>& pin);
// The pin's name equals the name, case ignored.
bool findPinByName(const kivo::com::ComPtr<IBaseFilter>& filter, const char* name, PIN_DIRECTION direction,
                   kivo::com::ComPtr<IPin>& pin);
// The pin's name contains the text, case ignored.
bool findPinByNamePart(const kivo::com::ComPtr<IBaseFilter>& filter, const char* text,
                       PIN_DIRECTION direction, kivo::com::ComPtr<IPin>& pin);
bool findPinByCategory(const kivo::com::ComPtr<IBaseFilter>& filter, const GUID& category,
                       PIN_DIRECTION direction, kivo::com::ComPtr<IPin>& pin);
bool findMpeg2VideoOutputPin(const kivo::com::ComPtr<IBaseFilter>& filter, kivo::com::ComPtr<IPin>& pin);

// The pin's IKsPropertySet names the category (AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY).
bool pinHasCategory(const kivo::com::ComPtr<IPin>& pin, const GUID& category);
// One of all the pin's preferred types is video or stream carrying MPEG-2 video or a program stream.
bool isMpeg2VideoPin(const kivo::com::ComPtr<IPin>& pin);

// Creates the filter in process and adds it under the name; E_POINTER for a null graph or out-pointer.
HRESULT addFilterByClsid(IGraphBuilder* graph, const CLSID& clsid, const char* name, IBaseFilter** filter);
// Adds the filter (an empty name lets the graph choose one) and connects the upstream pin directly to
// its first free input pin that accepts; on failure the filter is taken out of the graph again.
bool addFilterAndConnectFrom(const kivo::com::ComPtr<IPin>& upstream,
                             const kivo::com::ComPtr<IBaseFilter>& filter, const char* name,
                             IGraphBuilder* graph);
bool addFilterAndConnectFromRaw(const kivo::com::ComPtr<IPin>& upstream, IBaseFilter* filter,
                                const char* name, IGraphBuilder* graph);
// Connects the output pin directly to the downstream filter's first input pin; true only for S_OK.
bool connectPinToFilter(IGraphBuilder* graph, const kivo::com::ComPtr<IPin>& output, IBaseFilter* downstream);
// Disconnects and removes every filter downstream of the filter, which itself stays in the graph.
void removeDownstream(IBaseFilter* filter, IFilterGraph* graph);
// Switches one named input line of an audio capture filter on (mix level 0.5) or off (0.0).
bool setAudioInputMixer(IBaseFilter* filter, const char* inputPinName, bool enable);
