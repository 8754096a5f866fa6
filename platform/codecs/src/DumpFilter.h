// The dump filter: writes the stream it receives into the file its sink interface names.
#pragma once

#include <memory>
#include <string>

#include "dshow/base/filter.h"

namespace kivo::codecs {

class DumpFilter final : public dshow::BaseFilter, public IFileSinkFilter {
  public:
    DumpFilter();
    ~DumpFilter() override;
    KIVO_DS_FORWARD_UNKNOWN(dshow::BaseFilter)

    // IFileSinkFilter
    STDMETHODIMP SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

    int pinCount() override { return 1; }
    dshow::BasePin* pin(int index) override;
    ULONG miscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

    HRESULT write(IMediaSample* sample);
    HRESULT endOfStream();

  protected:
    HRESULT queryOtherInterface(REFIID riid, void** ppv) override;
    HRESULT onPause() override;
    HRESULT onStop() override;
    HRESULT onRun(REFERENCE_TIME) override;

  private:
    class Input;
    std::unique_ptr<Input> input_;
    std::wstring file_;
    HANDLE handle_ = nullptr;
    bool eos_ = false;
    bool completeSent_ = false;
    std::mutex writeLock_;
};

}  // namespace kivo::codecs
