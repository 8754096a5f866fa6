// Test support: a device-control module as the engine loads it, by its Windows name from the build's
// bin folder, on the simulated boards of the test, with the store's selection, the message boxes
// answered and recorded, and (unless real time is asked for) the virtual clock moved while the module
// sleeps. Header only: the module tests link the contract and the boards themselves.
#pragma once

#include <gtest/gtest.h>

#include <dshow.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "IHwControlBase.h"
#include "IKivoProp.h"
#include "SrcDll.h"
#include "TunerCom.h"
#include "boards/Machine.h"
#include "com/comptr.h"
#include "kivotest/ScanClock.h"
#include "kivotest/TestEnv.h"
#include "win/msgbox.h"

namespace kivo::test {

// ffprobe's value of one entry ("stream=width") of a stream ("v:0"), empty when it cannot tell.
inline std::string probeEntry(const std::string& file, const std::string& entry, const std::string& stream) {
    std::string out;
    if (runCommand("ffprobe -v error -select_streams " + stream + " -show_entries " + entry +
                       " -of default=nw=1:nk=1 '" + file + "' 2>&1",
                   &out) != 0)
        return {};
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Records what the filter's last output pin streams into `file` with the file writer: runs the graph
// until the file holds `bytes` (the cap only ends a run that never does), then stops it. False when
// the graph could not be built or run.
// The source's last output pin, or the one named, goes to the file writer.
inline bool recordOutput(IBaseFilter* source, const std::string& file, size_t bytes,
                         const wchar_t* pinName = nullptr) {
    using kivo::com::ComPtr;
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> writer;
    if (!source ||
        FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(graph.getAddressOf()))) ||
        FAILED(CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(writer.getAddressOf()))))
        return false;
    ComPtr<IFileSinkFilter> sink;
    writer->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(sink.getAddressOf()));
    const std::wstring wide(file.begin(), file.end());
    if (!sink || FAILED(sink->SetFileName(wide.c_str(), nullptr))) return false;
    graph->AddFilter(source, L"Source");
    graph->AddFilter(writer.get(), L"Writer");
    ComPtr<IPin> out, in, p;
    ComPtr<IEnumPins> pins;
    source->EnumPins(pins.getAddressOf());
    while (pins && pins->Next(1, p.getAddressOf(), nullptr) == S_OK) {
        PIN_DIRECTION d;
        p->QueryDirection(&d);
        PIN_INFO info{};
        p->QueryPinInfo(&info);
        if (info.pFilter) info.pFilter->Release();
        if (d == PINDIR_OUTPUT && (!pinName || std::wstring(info.achName) == pinName)) out = p;
        p.reset();
    }
    pins.reset();
    writer->EnumPins(pins.getAddressOf());
    if (pins) pins->Next(1, in.getAddressOf(), nullptr);
    if (!out || !in || FAILED(graph->ConnectDirect(out.get(), in.get(), nullptr))) return false;
    ComPtr<IMediaControl> control;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.getAddressOf()));
    if (!control || FAILED(control->Run())) return false;
    for (int i = 0; i < 600 && readFile(file).size() < bytes; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    control->Stop();
    graph->RemoveFilter(source);
    return true;
}

class SrcDllFixture : public ::testing::Test {
  protected:
    explicit SrcDllFixture(std::string dll) : dll_(std::move(dll)) {}

    void SetUp() override {
        CoInitialize(nullptr);
        setenv("KIVO_AIR", (sourceDir() + "/data/boards/kivoAir.xml").c_str(), 1);
        answerBoxes();
    }
    void TearDown() override {
        unload();
        clock_.reset();
        tunerCom_setGlobalParameter(GLOBAL_PARAM_HOST_APP, 0);
        tunerCom_setGlobalParameter(GLOBAL_PARAM_TEST_MODE, 0);
        kivo::win::testing::resetMessageBoxes();
        CoUninitialize();
    }
    // Forgets the boxes shown so far; the next ones are answered with OK.
    static void answerBoxes() {
        kivo::win::testing::resetMessageBoxes();
        kivo::win::testing::setMessageBoxResponder([](const kivo::win::MessageBoxRequest&) { return IDOK; });
    }
    static std::vector<std::string> boxTexts() {
        std::vector<std::string> out;
        for (const auto& r : kivo::win::testing::messageBoxLog())
            out.push_back(r.request.caption + ": " + r.request.text);
        return out;
    }

    // The machine's boards, the store's selection of the kind, then the module.
    void plug(const std::string& boards, int kind, bool virtualClock = true) {
        SCOPED_TRACE(boards);
        unload();
        clock_.reset();
        kivo::boards::testing::useBoards(boards);
        listCaptureDevices();
        ASSERT_TRUE(tunerCom_selectHardware(kind, 0));
        prop = tunerCom_getKivoProp();
        ASSERT_TRUE(prop);
        if (virtualClock) clock_ = std::make_unique<ScanClock>();
        load();
    }
    void load() {
        lib = LoadLibraryA((binDir() + "/" + dll_).c_str());
        ASSERT_NE(nullptr, lib);
        initFn =
            reinterpret_cast<SrcDllInitFn>(reinterpret_cast<void*>(GetProcAddress(lib, SRCDLL_INIT_NAME)));
        getFn = reinterpret_cast<SrcDllGetControlFn>(
            reinterpret_cast<void*>(GetProcAddress(lib, SRCDLL_GET_CONTROL_NAME)));
        closeFn =
            reinterpret_cast<SrcDllCloseFn>(reinterpret_cast<void*>(GetProcAddress(lib, SRCDLL_CLOSE_NAME)));
        ASSERT_TRUE(initFn && getFn && closeFn);
    }
    void unload() {
        if (!lib) return;
        closeFn();
        hw = nullptr;
        FreeLibrary(lib);
        lib = nullptr;
    }
    bool init() {
        const bool ok = initFn(prop->getHardwareId(), prop);
        hw = getFn();
        return ok;
    }
    void reopen() {
        closeFn();
        ASSERT_TRUE(init());
    }

    // The machine installs a plugged board's driver values when its devices are first listed.
    static void listCaptureDevices() {
        kivo::com::ComPtr<ICreateDevEnum> devices;
        kivo::com::ComPtr<IEnumMoniker> monikers;
        if (SUCCEEDED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_ICreateDevEnum, reinterpret_cast<void**>(devices.getAddressOf()))))
            devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.getAddressOf(), 0);
    }

    IKivoProp* prop = nullptr;
    HMODULE lib = nullptr;
    SrcDllInitFn initFn = nullptr;
    SrcDllGetControlFn getFn = nullptr;
    SrcDllCloseFn closeFn = nullptr;
    IHwControlBase* hw = nullptr;
    // The module's file name in the bin folder and the virtual clock while there is one.
    std::string dll_;
    std::unique_ptr<ScanClock> clock_;
};

}  // namespace kivo::test
