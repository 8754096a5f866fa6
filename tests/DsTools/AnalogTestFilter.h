// A capture-board filter for the analog control tests: a crossbar, a proc amp and an analog video
// decoder whose pins, ranges and formats a test sets up, recording every call made to them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "ToolTestFilters.h"

namespace dstools_test {

// Stands in for analog capture hardware that a test controls from outside. The test fills the
// public fields, the code under test obtains the three interfaces through QueryInterface, and each
// getter answers from those fields. Route, Set and put_TVFormat append their arguments to vectors
// in call order, so the test can afterwards check what was asked for. The result fields let a test
// make routing, format reading or lock reading fail.
struct CrossbarPin {
    LONG type;
    std::vector<LONG> routableTo;  // output indices (inputs only)
};

struct ProcAmpRange {
    LONG min, max, step, def, flags;
};

class AnalogTestFilter final : public BaseFilter,
                               public IAMCrossbar,
                               public IAMVideoProcAmp,
                               public IAMAnalogVideoDecoder {
  public:
    AnalogTestFilter() : BaseFilter(CLSID_ToolFilter) {}
    KIVO_DS_FORWARD_UNKNOWN(BaseFilter)
    int pinCount() override { return 0; }
    // The pin count is zero, so there is no index for which a pin would exist.
    BasePin* pin(int) override { return nullptr; }

    // Which interfaces the filter answers.
    bool hasCrossbar = true, hasProcAmp = true, hasDecoder = true;

    // Crossbar.
    std::vector<LONG> outputs;
    // The position in this vector is the input index that CanRoute and get_CrossbarPinInfo take.
    std::vector<CrossbarPin> inputs;
    std::vector<std::pair<LONG, LONG>> routes;  // (output, input) asked for
    HRESULT routeResult = S_OK;
    STDMETHODIMP get_PinCounts(LONG* out, LONG* in) override {
        *out = static_cast<LONG>(outputs.size());
        *in = static_cast<LONG>(inputs.size());
        return S_OK;
    }
    // An input index out of range is an error, while a known input that does not list the output
    // gives S_FALSE. With one input whose routableTo is {1}, (1, 0) gives S_OK, (0, 0) gives
    // S_FALSE and (0, 5) gives E_INVALIDARG. S_FALSE passes SUCCEEDED, so callers must compare
    // with S_OK.
    STDMETHODIMP CanRoute(LONG out, LONG in) override {
        if (in < 0 || in >= static_cast<LONG>(inputs.size())) return E_INVALIDARG;
        for (LONG o : inputs[static_cast<size_t>(in)].routableTo)
            if (o == out) return S_OK;
        return S_FALSE;
    }
    STDMETHODIMP Route(LONG out, LONG in) override {
        // Recorded before the check, so a refused request with a negative index shows up in the
        // list too.
        routes.emplace_back(out, in);
        if (in < 0 || out < 0) return E_INVALIDARG;
        return routeResult;
    }
    STDMETHODIMP get_IsRoutedTo(LONG, LONG*) override { return E_NOTIMPL; }
    // The type is written only for a valid index; the related pin is set to -1 beforehand in
    // either case.
    STDMETHODIMP get_CrossbarPinInfo(BOOL isInput, LONG index, LONG* related, LONG* type) override {
        *related = -1;
        if (isInput) {
            if (index < 0 || index >= static_cast<LONG>(inputs.size())) return E_INVALIDARG;
            *type = inputs[static_cast<size_t>(index)].type;
        } else {
            if (index < 0 || index >= static_cast<LONG>(outputs.size())) return E_INVALIDARG;
            *type = outputs[static_cast<size_t>(index)];
        }
        return S_OK;
    }

    // Proc amp.
    std::map<LONG, ProcAmpRange> ranges;
    std::vector<std::tuple<LONG, LONG, LONG>> sets;  // (property, value, flags)
    STDMETHODIMP GetRange(LONG p, LONG* min, LONG* max, LONG* step, LONG* def, LONG* flags) override {
        auto it = ranges.find(p);
        // A property without an entry counts as unsupported, and the caller's variables stay as
        // they were.
        if (it == ranges.end()) return E_PROP_ID_UNSUPPORTED;
        *min = it->second.min;
        *max = it->second.max;
        *step = it->second.step;
        *def = it->second.def;
        *flags = it->second.flags;
        return S_OK;
    }
    STDMETHODIMP Set(LONG p, LONG v, LONG f) override {
        sets.emplace_back(p, v, f);
        return S_OK;
    }
    STDMETHODIMP Get(LONG, LONG*, LONG*) override { return E_NOTIMPL; }

    // Analog video decoder.
    LONG available = 0;
    LONG format = AnalogVideo_NTSC_M;
    HRESULT formatResult = S_OK;
    LONG locked = 1;
    HRESULT lockResult = S_OK;
    std::vector<LONG> puts;
    STDMETHODIMP get_AvailableTVFormats(LONG* f) override {
        *f = available;
        return S_OK;
    }
    // The new format is what get_TVFormat reports next. Neither available nor formatResult affects
    // this call.
    STDMETHODIMP put_TVFormat(LONG f) override {
        puts.push_back(f);
        format = f;
        return S_OK;
    }
    STDMETHODIMP get_TVFormat(LONG* f) override {
        *f = format;
        // The value is written even when the test has chosen a failing result, so a caller must
        // look at the result first.
        return formatResult;
    }
    STDMETHODIMP get_HorizontalLocked(LONG* l) override {
        *l = locked;
        return lockResult;
    }
    STDMETHODIMP put_VCRHorizontalLocking(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_VCRHorizontalLocking(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP get_NumberOfLines(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP put_OutputEnable(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_OutputEnable(LONG*) override { return E_NOTIMPL; }

  protected:
    HRESULT queryOtherInterface(REFIID riid, void** ppv) override {
        // A switched-off interface falls through to the base class, as if the filter had never
        // implemented it.
        if (riid == IID_IAMCrossbar && hasCrossbar) return give<IAMCrossbar>(ppv);
        if (riid == IID_IAMVideoProcAmp && hasProcAmp) return give<IAMVideoProcAmp>(ppv);
        if (riid == IID_IAMAnalogVideoDecoder && hasDecoder) return give<IAMAnalogVideoDecoder>(ppv);
        return BaseFilter::queryOtherInterface(riid, ppv);
    }

  private:
    // The cast picks the base subobject of the interface asked for, since each interface base has
    // its own vtable pointer. AddRef supplies the reference that the caller of QueryInterface must
    // release.
    template <class I>
    HRESULT give(void** ppv) {
        *ppv = static_cast<I*>(this);
        AddRef();
        return S_OK;
    }
};

inline ComPtr<AnalogTestFilter> makeAnalogFilter() {
    return kivo::com::makeObject<AnalogTestFilter>();
}

}  // namespace dstools_test
