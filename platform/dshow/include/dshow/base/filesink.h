// A renderer that writes the stream it receives into one file: the write path every file sink shares.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "dshow/base/filter.h"

namespace kivo::dshow {

// How one file sink differs from another.
struct FileSinkRules {
    const wchar_t* pinName;
    // IFileSinkFilter2 is answered and its mode says whether the file is replaced; without it the file
    // is replaced at every start.
    bool offersMode;
};

// Opens the named file when the filter pauses and closes it when it stops. Byte streams are written
// at the file offset their samples' start times give; other types one after another. A failed write
// is reported to the graph (EC_ERRORABORT); the end of the stream completes the filter once it runs.
class FileSinkFilter : public BaseFilter, public IFileSinkFilter2 {
  public:
    FileSinkFilter(REFCLSID clsid, FileSinkRules rules);
    ~FileSinkFilter() override;
    KIVO_DS_FORWARD_UNKNOWN(BaseFilter)

    STDMETHODIMP SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP SetMode(DWORD dwFlags) override;
    STDMETHODIMP GetMode(DWORD* pdwFlags) override;

    int pinCount() override { return 1; }
    BasePin* pin(int index) override;
    ULONG miscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

  protected:
    HRESULT queryOtherInterface(REFIID riid, void** ppv) override;
    HRESULT onPause() override;
    HRESULT onStop() override;
    HRESULT onRun(REFERENCE_TIME) override;

  private:
    class Input;
    HRESULT write(IMediaSample* sample);
    HRESULT endOfStream();

    FileSinkRules rules_;
    std::unique_ptr<Input> input_;
    std::wstring file_;
    DWORD mode_;
    HANDLE handle_ = nullptr;
    bool eos_ = false;
    bool completeSent_ = false;
    std::mutex writeLock_;
};

}  // namespace kivo::dshow
