// The ASF branch of the software-encoder builders: raw capture video and sound into the Windows Media
// writer, with or without a preview through smart tees.
#include <climits>
#include <string>

#include "CaptureFormats.h"
#include "CodecDll.h"
#include "FilterTools.h"
#include "GraphBuilderSoftEncoder.h"
#include "GraphSteps.h"
#include "IKivoProp.h"
#include "codecs/AsfWriter.h"
#include "codecs/CodecGuids.h"
#include "dshow/uuids.h"
#include "win/strings.h"

using kivo::com::ComPtr;

// Builds the Windows Media recording branch: it picks a writer profile from the bit rate and TV
// norm, configures the writer, and links capture video and then sound to it. The plain variant
// connects the capture pins straight to the writer; the preview variant puts a smart tee in
// between and renders the tee's second output. In both, the capture format is set before its pin
// is connected, and the writer is configured before its input pins are looked up. A failed step
// ends the build with false and leaves the filters added so far in the graph.
GUID GraphBuilderSoftEncoder::chooseAsfProfile(const EncoderChipStatus* settings) {
    // Null settings count as bit rate 0 without the PAL flag, which selects the first NTSC row.
    const int code = settings != nullptr ? settings->videoBitRate : 0;
    const bool pal = settings != nullptr && settings->palFlag != 0;
    struct Row {
        int upTo;  // INT_MAX: above the last bound
        const char* guid;
    };
    // Rows must stay in ascending order and end with INT_MAX. No int is greater than that, so the
    // search below cannot run past the table.
    static const Row ntsc[] = {{200, "{F3D45FBB-8782-44DF-97C6-8678E2F9B13D}"},
                               {400, "{0326EBB6-F76E-4964-B0DB-E729978D35EE}"},
                               {600, "{931D1BEE-617A-4BCD-9905-CCD0786683EE}"},
                               {800, "{AA980124-BF10-4E4F-9AFD-4329A7395CFF}"},
                               {INT_MAX, "{0F10D9D3-3B04-4FB0-A3D3-88D4AC854ACC}"}};
    static const Row palRows[] = {{200, "{9227C692-AE62-4F72-A7EA-736062D0E21E}"},
                                  {400, "{EC298949-639B-45E2-96FD-4AB32D5919C2}"},
                                  {600, "{0F10D9D3-3B04-4FB0-A3D3-88D4AC854ACC}"},
                                  {INT_MAX, "{048439BA-309C-440E-9CB4-3DCCA3756423}"}};
    // Bounds are inclusive: 400 stops at the 400 row and 401 moves on to the 600 row. A rate of
    // 700 takes the 800 row for NTSC but the last row for PAL, which has no 800 step.
    const Row* rows = pal ? palRows : ntsc;
    while (code > rows->upTo) ++rows;
    return kivo::com::guidFromText(rows->guid);
}

// Needs both interfaces from the writer, one for the file and one for the profile. A null file
// name is passed on as an empty one, and it is then up to the writer to accept it.
bool GraphBuilderSoftEncoder::configureAsfWriter(const char* fileName, IBaseFilter* writer,
                                                 const EncoderChipStatus* settings) {
    if (writer == nullptr) return false;
    ComPtr<IFileSinkFilter> sink;
    ComPtr<kivo::codecs::IConfigAsfWriter> config;
    writer->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(sink.releaseAndGetAddressOf()));
    writer->QueryInterface(kivo::com::uuidOf<kivo::codecs::IConfigAsfWriter>(),
                           reinterpret_cast<void**>(config.releaseAndGetAddressOf()));
    // A writer without a file or a profile records nothing: the branch is not built then.
    if (!sink || !config) return false;
    const std::wstring wide = kivo::win::toWide(fileName != nullptr ? fileName : "");
    if (FAILED(sink->SetFileName(wide.c_str(), nullptr))) return false;
    // The profile decides which inputs the writer has, so callers must look up its pins only after
    // this succeeds.
    return SUCCEEDED(config->ConfigureFilterUsingProfileGuid(chooseAsfProfile(settings)));
}

bool GraphBuilderSoftEncoder::connectAsfWriter(IGraphBuilder* graph, const EncoderChipStatus* settings,
                                               const char* fileName, IPin* videoPin, IPin* audioPin) {
    if (graph == nullptr || settings == nullptr || videoPin == nullptr || audioPin == nullptr) return false;
    // The format has to be set while the pin is still unconnected, because the connection settles
    // the media type.
    setVideoCaptureFormat(ComPtr<IPin>(videoPin), settings->palFlag, settings->resolution);
    ComPtr<IBaseFilter> writer;
    if (addFilterByClsid(graph, kivo::codecs::CLSID_WMAsfWriter, GB_ASF_WRITER_NAME,
                         writer.releaseAndGetAddressOf()) != S_OK)
        return false;
    if (!configureAsfWriter(fileName, writer.get(), settings)) return false;
    // The temporary pin pointer lives until the whole call ends, so get() stays valid here. A
    // missing pin gives null, which connectExactly turns into false.
    if (!gsteps::connectExactly(graph, videoPin,
                                gsteps::pinNamed(writer.get(), "Video Input 01", PINDIR_INPUT).get()))
        return false;
    setAudioCaptureFormat(ComPtr<IPin>(audioPin), settings->audioSampleRate);
    return gsteps::connectExactly(graph, audioPin,
                                  gsteps::pinNamed(writer.get(), "Audio Input 01", PINDIR_INPUT).get());
}

// Video preview is always attempted, while audioPreview decides only about the sound. Without it
// the audio pin goes directly to the writer.
bool GraphBuilderSoftEncoder::connectAsfWriterWithPreview(IGraphBuilder* graph,
                                                          const EncoderChipStatus* settings,
                                                          const char* fileName, IPin* videoPin,
                                                          IPin* audioPin, bool audioPreview) {
    if (graph == nullptr || settings == nullptr || videoPin == nullptr || audioPin == nullptr) return false;
    ComPtr<IBaseFilter> tee;
    if (addFilterByClsid(graph, CLSID_SmartTee, GB_SMART_TEE_NAME, tee.releaseAndGetAddressOf()) != S_OK)
        return false;
    setVideoCaptureFormat(ComPtr<IPin>(videoPin), settings->palFlag, settings->resolution);
    // The tee's input is connected before its outputs, since these offer the type that arrived at
    // the input.
    if (!connectPinToFilter(graph, ComPtr<IPin>(videoPin), tee.get())) return false;
    ComPtr<IBaseFilter> writer;
    if (addFilterByClsid(graph, kivo::codecs::CLSID_WMAsfWriter, GB_ASF_WRITER_NAME,
                         writer.releaseAndGetAddressOf()) != S_OK)
        return false;
    if (!configureAsfWriter(fileName, writer.get(), settings)) return false;
    ComPtr<IPin> videoIn = gsteps::pinNamed(writer.get(), "Video Input 01", PINDIR_INPUT);
    ComPtr<IPin> capture = gsteps::pinNamed(tee.get(), "Capture", PINDIR_OUTPUT);
    // The writer hangs on the Capture output because a smart tee may drop frames on Preview to
    // keep the capture going.
    if (!gsteps::connectExactly(graph, capture.get(), videoIn.get())) return false;

    // A tee without a Preview pin skips the preview and the recording is still built.
    if (ComPtr<IPin> preview = gsteps::pinNamed(tee.get(), "Preview", PINDIR_OUTPUT)) {
        const int type = prop != nullptr ? prop->getParam(KIVOPARAM_RESAMPLE_FILTER_TYPE) : 0;
        ComPtr<IBaseFilter> resampler;
        // With fallback 0 only type 2 can give mode 2. Type 2 at resolution 720480 asks for the
        // resampler, while type 2 at 640480 gives 0 and renders the pin directly.
        if (choosePreviewResampleMode(type, 0, settings->resolution) == 2 &&
            addFilterByClsid(graph, kivo::codecs::CLSID_CLResampler, GB_CL_RESAMPLER_NAME,
                             resampler.releaseAndGetAddressOf()) != S_OK)
            resampler.reset();
        if (resampler) {
            if (!connectPinToFilter(graph, preview, resampler.get())) return false;
            ComPtr<IPin> out;
            if (!findPinByMajorType(resampler, GUID_NULL, PINDIR_OUTPUT, out)) return false;
            if (graph->Render(out.get()) != S_OK) return false;
            // Called after Render, when the resampler is connected on both sides.
            CodecDll_Cl_ResampleFilter_VMR(prop, resampler.get(), const_cast<EncoderChipStatus*>(settings));
        } else if (FAILED(graph->Render(preview.get()))) {
            return false;
        }
    }

    setAudioCaptureFormat(ComPtr<IPin>(audioPin), settings->audioSampleRate);
    ComPtr<IPin> audioIn = gsteps::pinNamed(writer.get(), "Audio Input 01", PINDIR_INPUT);
    if (!audioPreview) return gsteps::connectExactly(graph, audioPin, audioIn.get());
    // Sound gets a smart tee of its own, with Capture to the writer and Preview to the sound
    // output. Here a failed audio rendering fails the whole build, although the recording links
    // already exist.
    ComPtr<IBaseFilter> audioTee;
    if (addFilterByClsid(graph, CLSID_SmartTee, GB_SMART_AUDIO_TEE_NAME, audioTee.releaseAndGetAddressOf()) !=
        S_OK)
        return false;
    if (!connectPinToFilter(graph, ComPtr<IPin>(audioPin), audioTee.get())) return false;
    if (!gsteps::connectExactly(graph, gsteps::pinNamed(audioTee.get(), "Capture", PINDIR_OUTPUT).get(),
                                audioIn.get()))
        return false;
    return renderAudio(graph, gsteps::pinNamed(audioTee.get(), "Preview", PINDIR_OUTPUT).get());
}
