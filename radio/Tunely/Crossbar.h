// The routes through the crossbars in front of a capture filter's analog video input, applied by index.
#pragma once

#include <memory>
#include <vector>

#include "TunelyCommon.h"

struct RouteStep {
    RouteStep* pUpstream;
    RouteStep* pDownstream;
    LONG nVideoIn;
    LONG nVideoOut;
    LONG nAudioIn;
    LONG nAudioOut;
    IAMCrossbar* pCrossbar;
    LONG nInputType;
    LONG nOutputType;
    LONG nDepth;
};

HRESULT GetCrossbarPinAt(IAMCrossbar* crossbar, LONG index, bool input, IPin** out);
HRESULT GetCrossbarPinIndex(IAMCrossbar* crossbar, LONG* index, bool input, IPin* pin);

class CCrossbar {
  public:
    CCrossbar(IPin* capturePin, HRESULT* result);
    ~CCrossbar();
    CCrossbar(const CCrossbar&) = delete;
    CCrossbar& operator=(const CCrossbar&) = delete;

    HRESULT GetRouteCount(LONG* count);
    HRESULT Routing(LONG index);
    LONG GetCurrentRoute() const { return m_nCurrentRoute; }
    // The route at index (null when there is none); for tests and diagnostics.
    const std::vector<RouteStep>* GetRoute(LONG index) const;

  private:
    HRESULT BuildRouteList(IPin* pin, RouteStep* step, LONG depth);
    HRESULT SaveRouting(RouteStep* deepest);
    HRESULT DestroyRoutingList();

    IPin* m_pCapturePin;
    RouteStep m_Root{};
    std::unique_ptr<std::vector<std::vector<RouteStep>>> m_pRouteList;
    LONG m_nCurrentRoute = 0;
    // Working steps made while the list is built, freed with the object.
    std::vector<std::unique_ptr<RouteStep>> m_work;
};
