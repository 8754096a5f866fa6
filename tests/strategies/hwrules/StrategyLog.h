// The calls of one strategy operation on the device and the sound card, merged in order, with the
// clock's advance between them written as "wait N".
#pragma once

#include <string>
#include <vector>

#include <dshow.h>

#include "ISoundCardCtl.h"
#include "com/combase.h"
#include "kivotest/RecordingHwControl.h"

namespace strategytest {

// Logs the sound-card calls; with `inner` (not owned) each goes on to it and its answers count, else
// the mute is kept here.
class RecordingSoundCard : public ISoundCardCtl {
  public:
    explicit RecordingSoundCard(const kivo::test::RecordingHwControl& hw, ISoundCardCtl* inner = nullptr)
        : hw_(hw), inner_(inner) {}
    void selectCaptureLine(bool mute) override {
        note("sc.line(" + std::to_string(mute) + ")");
        if (inner_) inner_->selectCaptureLine(mute);
    }
    SoundCardLevel* setVolume(int code) override { return inner_ ? inner_->setVolume(code) : nullptr; }
    SoundCardLevel* getVolume() override { return inner_ ? inner_->getVolume() : nullptr; }
    bool setMute(bool mute) override {
        muted = mute;
        note("sc.setMute(" + std::to_string(mute) + ")");
        return inner_ ? inner_->setMute(mute) : true;
    }
    bool getMute() override {
        note("sc.getMute");
        return inner_ ? inner_->getMute() : muted;
    }
    bool muted = false;

    // A call of something else (a graph) in the same log.
    void mark(std::string text) { note(std::move(text)); }
    // The merged log; device getters (the graph builder's) are left out.
    std::vector<std::string> log() const;
    void clear() { events_.clear(); }

  private:
    struct Event {
        size_t position;  // device calls made before it
        unsigned long time;
        std::string text;
    };
    void note(std::string text);
    const kivo::test::RecordingHwControl& hw_;
    ISoundCardCtl* inner_;
    std::vector<Event> events_;
};

}  // namespace strategytest

#include <functional>

namespace strategytest {

// A graph whose IMediaControl calls go to the log as "<name>.Run" etc.; it holds no filters.
class LoggedGraph final : public kivo::com::UnknownImpl<IGraphBuilder, IMediaControl> {
  public:
    LoggedGraph(RecordingSoundCard* log, std::string name) : log_(log), name_(std::move(name)) {}
    STDMETHODIMP AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    STDMETHODIMP FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    STDMETHODIMP ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP Reconnect(IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP Disconnect(IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP SetDefaultSyncSource() override { return E_NOTIMPL; }
    STDMETHODIMP Connect(IPin*, IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP Render(IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP RenderFile(LPCWSTR, LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    STDMETHODIMP SetLogFile(DWORD_PTR) override { return E_NOTIMPL; }
    STDMETHODIMP Abort() override { return E_NOTIMPL; }
    STDMETHODIMP ShouldOperationContinue() override { return E_NOTIMPL; }
    STDMETHODIMP Run() override { return call("Run"); }
    STDMETHODIMP Pause() override { return call("Pause"); }
    STDMETHODIMP Stop() override { return call("Stop"); }
    STDMETHODIMP GetState(LONG, OAFILTERSTATE*) override { return E_NOTIMPL; }
    STDMETHODIMP RenderFile(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP AddSourceFilter(BSTR, IDispatch**) override { return E_NOTIMPL; }
    STDMETHODIMP get_FilterCollection(IDispatch**) override { return E_NOTIMPL; }
    STDMETHODIMP get_RegFilterCollection(IDispatch**) override { return E_NOTIMPL; }
    STDMETHODIMP StopWhenReady() override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }

  private:
    HRESULT call(const char* op) {
        log_->mark(name_ + "." + op);
        return S_OK;
    }
    RecordingSoundCard* log_;
    std::string name_;
};

// Runs `work` on a thread of its own with a virtual clock installed, and moves the clock on, 10 ms at a
// time, only while that thread sleeps in a timed wait; so the clock's advance between two of its calls
// is exactly what it slept. An exception of `work` is thrown again here, after the thread ended.
void runOnVirtualClock(const std::function<void()>& work);

}  // namespace strategytest
