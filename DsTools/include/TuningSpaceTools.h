// The DVB-T tuning space of the system, its network provider, locators, tune requests and the two
// filters behind the demultiplexer that read the stream's tables.
#pragma once

#include <DvbtList.h>
#include <dshow.h>

#include <bda/bda.h>

// The unique name by which the program finds its own space, and what a space it creates is given.
inline constexpr const char* KIVO_DVBT_TUNING_SPACE = "KivoDVBT";
inline constexpr const char* KIVO_DVBT_FRIENDLY_NAME = "KIVO_DVBT";
inline constexpr const char* KIVO_DVBT_FREQUENCY_MAPPING = "-1";
// kHz: the carrier frequency of a new locator.
inline constexpr long KIVO_DVBT_DEFAULT_CARRIER = 557000;

// Every failure of these functions is also shown as a box "Error" captioned with what failed.
HRESULT findTuningSpace(const char* uniqueName, IDVBTuningSpace** out);
HRESULT createTuningSpace(const char* uniqueName, IDVBTuningSpace** out);
HRESULT getNetworkProvider(const char* uniqueName, IBaseFilter** provider, IDVBTuningSpace** space,
                           IDVBTLocator* defaultLocator);
// S_FALSE when the provider and space are set up but the initial tune request could not be put.
HRESULT setupDvbtNetworkProvider(IBaseFilter** provider, IDVBTuningSpace** space, IDVBTLocator* locator);
HRESULT createDvbtLocator(IDVBTLocator** out);
// channel may be null (a request for no service in particular). The locator is changed and put into
// the request.
HRESULT createDvbtTuneRequest(ITuneRequest** out, ITuningSpace* space, const DVBT_PID_Data* channel,
                              IDVBTLocator* locator);
HRESULT createTifFilter(IBaseFilter** out);
HRESULT createSectionsAndTablesFilter(IBaseFilter** out);
