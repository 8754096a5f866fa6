// Test support: a short recording of a capture or encoder filter's output with the dump filter, raw
// pictures first through the software video encoder and multiplexer. Header only: the tests that use
// it link the codecs.
#pragma once

#include <gtest/gtest.h>

#include <dshow.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "codecs/CodecGuids.h"
#include "com/comptr.h"
#include "kivotest/TestEnv.h"
#include "win/strings.h"

namespace kivo::test {

// The filter's pin of that direction and name (the first of the direction when `name` is null).
inline com::ComPtr<IPin> filterPin(IBaseFilter* f, PIN_DIRECTION dir, const wchar_t* name = nullptr) {
    com::ComPtr<IEnumPins> pins;
    f->EnumPins(pins.getAddressOf());
    com::ComPtr<IPin> p;
    while (pins && pins->Next(1, p.getAddressOf(), nullptr) == S_OK) {
        PIN_INFO info{};
        p->QueryPinInfo(&info);
        if (info.pFilter) info.pFilter->Release();
        if (info.dir == dir && (!name || std::wstring(info.achName) == name)) return p;
        p.reset();
    }
    return {};
}

// Runs `source`'s output pin `pinName` (its first output when null) into `file` for `length` of real
// time, as pictures come at the board's own pace. With `encodeRawVideo` the pin's pictures go through
// the software video encoder and the multiplexer's "Video In"; else the pin's stream is written as is.
inline ::testing::AssertionResult recordFor(
    IBaseFilter* source, const wchar_t* pinName, bool encodeRawVideo, const std::string& file,
    std::chrono::milliseconds length = std::chrono::milliseconds(1500)) {
    using com::ComPtr;
    ComPtr<IGraphBuilder> graph;
    if (!source ||
        FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(graph.getAddressOf()))))
        return ::testing::AssertionFailure() << "no graph";
    auto add = [&](const CLSID& clsid, const wchar_t* name) {
        ComPtr<IBaseFilter> f;
        if (SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                       reinterpret_cast<void**>(f.getAddressOf()))))
            graph->AddFilter(f.get(), name);
        return f;
    };
    if (FAILED(graph->AddFilter(source, L"Source")))
        return ::testing::AssertionFailure() << "source not added";
    ComPtr<IBaseFilter> dump = add(codecs::CLSID_DumpFile, L"Dump");
    ComPtr<IFileSinkFilter> sink;
    if (dump) dump->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(sink.getAddressOf()));
    if (!sink || FAILED(sink->SetFileName(win::toWide(file).c_str(), nullptr)))
        return ::testing::AssertionFailure() << "no dump filter writing " << file;
    ComPtr<IPin> out = filterPin(source, PINDIR_OUTPUT, pinName);
    if (encodeRawVideo) {
        ComPtr<IBaseFilter> venc = add(codecs::CLSID_KivoVideoEncoder, L"Video Encoder");
        ComPtr<IBaseFilter> mux = add(codecs::CLSID_KivoMux, L"Mux");
        if (!venc || !mux) return ::testing::AssertionFailure() << "no video encoder or multiplexer";
        if (!out ||
            graph->ConnectDirect(out.get(), filterPin(venc.get(), PINDIR_INPUT).get(), nullptr) != S_OK ||
            graph->ConnectDirect(filterPin(venc.get(), PINDIR_OUTPUT).get(),
                                 filterPin(mux.get(), PINDIR_INPUT, L"Video In").get(), nullptr) != S_OK)
            return ::testing::AssertionFailure() << "the pictures do not reach the multiplexer";
        out = filterPin(mux.get(), PINDIR_OUTPUT);
    }
    if (!out || graph->ConnectDirect(out.get(), filterPin(dump.get(), PINDIR_INPUT).get(), nullptr) != S_OK)
        return ::testing::AssertionFailure() << "the stream does not reach the dump filter";
    ComPtr<IMediaControl> control;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.getAddressOf()));
    if (!control || FAILED(control->Run())) return ::testing::AssertionFailure() << "the graph does not run";
    std::this_thread::sleep_for(length);
    control->Stop();
    return ::testing::AssertionSuccess();
}

// ffprobe's view of one stream of a recording ("v:0", "a:0"): its key=value entries (`entries` lists
// the stream's, "codec_name,width").
inline std::map<std::string, std::string> probeStream(const std::string& file, const std::string& stream,
                                                      const std::string& entries) {
    std::string out;
    runCommand("ffprobe -v error -select_streams " + stream + " -show_entries stream=" + entries +
                   " -of default=nw=1 '" + file + "' 2>/dev/null",
               &out);
    std::map<std::string, std::string> m;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return m;
}

}  // namespace kivo::test
