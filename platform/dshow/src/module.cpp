// The one table of what this layer provides: its classes (for CoCreateInstance) and its filters' mapper
// registrations (name, merit, pins, media types).
#include <array>

#include "dshow/acmwrapper.h"
#include "dshow/audiorenderer.h"
#include "dshow/base/allocator.h"
#include "dshow/base/asyncreader.h"
#include "dshow/base/refclock.h"
#include "dshow/capturebuilder.h"
#include "dshow/demux.h"
#include "dshow/devenum.h"
#include "dshow/filtergraph.h"
#include "dshow/registration.h"
#include "dshow/systemfilters.h"
#include "dshow/videorenderer.h"

namespace kivo::dshow {

namespace {

// A table entry is called with outer object, interface and result only, so a class that needs a
// further constructor argument gets a small function that supplies it. Here false selects the
// plain tee.
HRESULT createInfTee(IUnknown* o, REFIID r, void** p) {
    return com::createObject<TeeFilter>(o, r, p, false);
}
// The same TeeFilter class as above; the flag alone makes it the smart tee, whose registration
// below lists a capture and a preview pin instead of one output.
HRESULT createSmartTee(IUnknown* o, REFIID r, void** p) {
    return com::createObject<TeeFilter>(o, r, p, true);
}
// Built on the pass-through filter, which is told the identity it is created under.
HRESULT createAviDec(IUnknown* o, REFIID r, void** p) {
    return com::createObject<PassThroughFilter>(o, r, p, CLSID_AVIDec);
}
// Four class identifiers share one video renderer factory. Each gets its own function because the
// factory has to be told which one was asked for; the identifier goes first, before the usual
// three arguments.
HRESULT createVr(IUnknown* o, REFIID r, void** p) {
    return createVideoRenderer(CLSID_VideoRenderer, o, r, p);
}
HRESULT createVrDefault(IUnknown* o, REFIID r, void** p) {
    return createVideoRenderer(CLSID_VideoRendererDefault, o, r, p);
}
HRESULT createVmr7(IUnknown* o, REFIID r, void** p) {
    return createVideoRenderer(CLSID_VideoMixingRenderer, o, r, p);
}
HRESULT createVmr9(IUnknown* o, REFIID r, void** p) {
    return createVideoRenderer(CLSID_VideoMixingRenderer9, o, r, p);
}
// The two audio renderer classes share a factory in the same way, and differ here only by the
// identifier passed in.
HRESULT createDsound(IUnknown* o, REFIID r, void** p) {
    return createAudioRenderer(CLSID_DSoundRender, o, r, p);
}
HRESULT createWaveOut(IUnknown* o, REFIID r, void** p) {
    return createAudioRenderer(CLSID_AudioRender, o, r, p);
}
// Both overlay mixer classes are one C++ type, constructed with the identifier it was requested
// by.
HRESULT createOvm(IUnknown* o, REFIID r, void** p) {
    return com::createObject<OverlayMixer>(o, r, p, CLSID_OverlayMixer);
}
HRESULT createOvm2(IUnknown* o, REFIID r, void** p) {
    return com::createObject<OverlayMixer>(o, r, p, CLSID_OverlayMixer2);
}

// The array size is part of the type: an entry more than 12 does not compile, while one fewer
// leaves an empty entry at the end, so change the number along with the list. Both mapper
// identifiers lead to the same factory. Types that need no extra argument use createObject
// directly.
const std::array<com::ClassEntry, 12> kClasses = {{
    {CLSID_FilterGraph, "Filter Graph", createFilterGraph},
    {CLSID_FilterMapper2, "Filter Mapper2", createFilterMapper},
    {CLSID_FilterMapper, "Filter Mapper", createFilterMapper},
    {CLSID_SystemDeviceEnum, "System Device Enum", createSystemDeviceEnum},
    {CLSID_SystemClock, "System Reference Clock", createSystemClock},
    {CLSID_MemoryAllocator, "Memory Allocator", createMemAllocator},
    {CLSID_InfTee, "Infinite Pin Tee Filter", createInfTee},
    {CLSID_SmartTee, "Smart Tee", createSmartTee},
    {CLSID_NullRenderer, "Null Renderer", com::createObject<NullRenderer>},
    {CLSID_SampleGrabber, "SampleGrabber", com::createObject<SampleGrabber>},
    {CLSID_FileWriter, "File writer", com::createObject<FileWriter>},
    {CLSID_AVIDec, "AVI Decompressor", createAviDec},
}};
// An entry here only makes a class creatable by its identifier. To be registered with the mapper,
// a filter also needs a record in makeFilterTable; the overlay mixers, the file source and the
// video mixing renderers have none. The two entries named "Video Renderer" are told apart by
// identifier alone.
const std::array<com::ClassEntry, 12> kMoreClasses = {{
    {CLSID_MPEG2Demultiplexer, "MPEG-2 Demultiplexer", createMpeg2Demultiplexer},
    {CLSID_OverlayMixer, "Overlay Mixer", createOvm},
    {CLSID_OverlayMixer2, "Overlay Mixer2", createOvm2},
    {CLSID_AsyncReader, "File Source (Async.)", createAsyncReader},
    {CLSID_DSoundRender, "DirectSound Audio Renderer", createDsound},
    {CLSID_AudioRender, "Audio Renderer", createWaveOut},
    {CLSID_VideoRenderer, "Video Renderer", createVr},
    {CLSID_VideoRendererDefault, "Video Renderer", createVrDefault},
    {CLSID_VideoMixingRenderer, "Video Mixing Renderer", createVmr7},
    {CLSID_VideoMixingRenderer9, "Video Mixing Renderer 9", createVmr9},
    {CLSID_ACMWrapper, "ACM Wrapper", kivo::dshow::createAcmWrapper},
    {CLSID_CaptureGraphBuilder2, "Capture Graph Builder 2", createCaptureGraphBuilder},
}};

// Builds one pin record for the table below. rendered is left out for most pins; the table sets it
// on the inputs of filters that end a chain, namely the null renderer, the file writer and the
// video and audio renderers.
FilterPinRecord pin(const wchar_t* name, bool output, std::vector<PinTypes> types, bool rendered = false) {
    FilterPinRecord p;
    p.name = name;
    p.output = output;
    p.rendered = rendered;
    p.types = std::move(types);
    return p;
}

// Registered with the system's merits; the tees, writer, grabber and null renderer are never picked
// by intelligent connect (MERIT_DO_NOT_USE), as with the system's own.
std::vector<FilterRecord> makeFilterTable() {
    // A pair of null GUIDs restricts neither major type nor subtype. It serves the pins that take
    // whatever they are offered.
    const PinTypes any{GUID_NULL, GUID_NULL};
    // Each record gives class, name, merit, category and pins. The video renderer is listed under
    // its default class, one step above MERIT_PREFERRED. The DirectSound renderer appears twice
    // with the same name, merit and pin: once with the null category and once in the audio
    // renderer category, so a change to one record usually belongs in the other too. Each class
    // used here must also be in one of the class tables above, or a filter could be found but not
    // created.
    return {
        {CLSID_InfTee,
         L"Infinite Pin Tee Filter",
         MERIT_DO_NOT_USE,
         GUID_NULL,
         {pin(L"Input", false, {any}), pin(L"Output", true, {any})}},
        {CLSID_SmartTee,
         L"Smart Tee",
         MERIT_DO_NOT_USE,
         GUID_NULL,
         {pin(L"Input", false, {any}), pin(L"Capture", true, {any}), pin(L"Preview", true, {any})}},
        {CLSID_NullRenderer, L"Null Renderer", MERIT_DO_NOT_USE, GUID_NULL, {pin(L"In", false, {any}, true)}},
        {CLSID_SampleGrabber,
         L"SampleGrabber",
         MERIT_DO_NOT_USE,
         GUID_NULL,
         {pin(L"Input", false, {any}), pin(L"Output", true, {any})}},
        {CLSID_FileWriter, L"File writer", MERIT_DO_NOT_USE, GUID_NULL, {pin(L"in", false, {any}, true)}},
        {CLSID_VideoRendererDefault,
         L"Video Renderer",
         MERIT_PREFERRED + 1,
         GUID_NULL,
         {pin(L"Input", false, {{MEDIATYPE_Video, GUID_NULL}}, true)}},
        {CLSID_DSoundRender,
         L"Default DirectSound Device",
         MERIT_PREFERRED,
         GUID_NULL,
         {pin(L"Audio Input pin (rendered)", false, {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}}, true)}},
        {CLSID_DSoundRender,
         L"Default DirectSound Device",
         MERIT_PREFERRED,
         CLSID_AudioRendererCategory,
         {pin(L"Audio Input pin (rendered)", false, {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}}, true)}},
        {CLSID_AVIDec,
         L"AVI Decompressor",
         MERIT_DO_NOT_USE,
         GUID_NULL,
         {pin(L"XForm In", false, {{MEDIATYPE_Video, GUID_NULL}}),
          pin(L"XForm Out", true, {{MEDIATYPE_Video, GUID_NULL}})}},
        // Just below normal: a splitter registered with normal merit is preferred for whole files.
        {CLSID_MPEG2Demultiplexer,
         L"MPEG-2 Demultiplexer",
         MERIT_NORMAL - 1,
         GUID_NULL,
         {pin(L"MPEG-2 Stream", false,
              {{MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT},
               {MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM}})}},
        {CLSID_ACMWrapper,
         L"ACM Wrapper",
         MERIT_NORMAL,
         GUID_NULL,
         {pin(L"XForm In", false, {{MEDIATYPE_Audio, GUID_NULL}}),
          pin(L"XForm Out", true, {{MEDIATYPE_Audio, GUID_NULL}})}},
    };
}

// The tables join the process's class lookup once, when the library loads.
struct ModuleRegistration {
    // Runs while the library's static objects are set up. Objects of one source file are
    // constructed in the order they are defined, so kRegistration has to stay below both tables;
    // above them it could hand over arrays that are not filled yet.
    ModuleRegistration() {
        com::addClassTable(kClasses);
        com::addClassTable(kMoreClasses);
    }
} const kRegistration;

}  // namespace

// Returns a reference to a single shared table, so callers need not copy it and must not expect to
// change it.
const std::vector<FilterRecord>& systemFilterTable() {
    // Built on the first call and not at load. The language makes this initialisation happen once
    // even if several threads call at the same time, and later calls return the same records.
    static const std::vector<FilterRecord> table = makeFilterTable();
    return table;
}

}  // namespace kivo::dshow
