// Program-stream output pins of the demultiplexer, PID remapping and the DVB-T audio media type.
#include "DemuxPins.h"

#include <cstring>
#include <string>
#include <vector>

#include "CaptureFormats.h"
#include "FilterTools.h"
#include "win/strings.h"

using kivo::com::ComPtr;

namespace {

// Creates the video and audio output pins of an MPEG-2 demultiplexer for a program stream, and
// changes the PIDs or the audio media type of existing pins. configureProgramDemux turns the
// encoder status into a picture size and an audio choice, and both pins then go through
// createMappedPin, which creates the pin and maps its stream id. Their media types point into
// format blocks at file scope that are patched in place. These blocks are shared by all calls
// without a lock, so calls must not overlap, and a value set by one call lasts until another
// changes it.
constexpr BYTE kSequenceHeader[86] = {
    0x00, 0x00, 0x01, 0xb3, 0x2d, 0x01, 0xe0, 0x24, 0x09, 0xc4, 0x23, 0x81, 0x10, 0x11, 0x11,
    0x12, 0x12, 0x12, 0x13, 0x13, 0x13, 0x13, 0x14, 0x14, 0x14, 0x14, 0x14, 0x15, 0x15, 0x15,
    0x15, 0x15, 0x15, 0x16, 0x16, 0x16, 0x16, 0x16, 0x16, 0x16, 0x17, 0x17, 0x17, 0x17, 0x17,
    0x17, 0x17, 0x17, 0x18, 0x18, 0x18, 0x19, 0x18, 0x18, 0x18, 0x19, 0x1a, 0x1a, 0x1a, 0x1a,
    0x19, 0x1b, 0x1b, 0x1b, 0x1b, 0x1b, 0x1c, 0x1c, 0x1c, 0x1c, 0x1e, 0x1e, 0x1e, 0x1f, 0x1f,
    0x21, 0x00, 0x00, 0x01, 0xb5, 0x14, 0x82, 0x00, 0x01, 0x00, 0x00};

// The 224-byte MPEG2VIDEOINFO of every video pin; only the size follows the request.
struct VideoBlock {
    // Raw bytes, because MPEG2VIDEOINFO declares just one DWORD of sequence header and the real
    // header runs on past the end of the struct. The alignment serves the 64-bit frame time
    // inside.
    alignas(8) BYTE bytes[DEMUX_VIDEO_FORMAT_SIZE];
    VideoBlock() {
        std::memset(bytes, 0, sizeof bytes);
        MPEG2VIDEOINFO* info = reinterpret_cast<MPEG2VIDEOINFO*>(bytes);
        info->hdr.rcSource = {0, 0, 720, 480};
        info->hdr.dwBitRate = 4000000;
        info->hdr.AvgTimePerFrame = 333667;
        info->hdr.dwPictAspectRatioX = 4;
        info->hdr.dwPictAspectRatioY = 3;
        info->hdr.bmiHeader.biSize = 40;
        info->hdr.bmiHeader.biWidth = 720;
        info->hdr.bmiHeader.biHeight = 480;
        info->dwStartTimeCode = 455832;
        info->cbSequenceHeader = sizeof kSequenceHeader;
        info->dwProfile = AM_MPEG2Profile_Main;
        info->dwLevel = AM_MPEG2Level_Main;
        std::memcpy(bytes + offsetof(MPEG2VIDEOINFO, dwSequenceHeader), kSequenceHeader,
                    sizeof kSequenceHeader);
    }
    MPEG2VIDEOINFO* info() { return reinterpret_cast<MPEG2VIDEOINFO*>(bytes); }
};
// The header begins at offset 132, and 132 + 86 + 6 = 224. The last six bytes are not part of
// cbSequenceHeader and stay zero from the memset. A change to either size stops the build here
// instead of letting the copy overrun the block.
static_assert(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + sizeof kSequenceHeader + 6 ==
              DEMUX_VIDEO_FORMAT_SIZE);

MPEG1WAVEFORMAT programAudioFormat() {
    MPEG1WAVEFORMAT f{};
    f.wfx.wFormatTag = WAVE_FORMAT_MPEG;
    f.wfx.nChannels = 2;
    f.wfx.nSamplesPerSec = 48000;
    // These figures belong together: 256000 bits a second / 8 = 32000 bytes a second, and a Layer
    // II frame of 1152 samples at 48000 Hz lasts 24 ms, which makes 768 bytes, the block size
    // below.
    f.wfx.nAvgBytesPerSec = 32000;
    f.wfx.nBlockAlign = 768;
    f.wfx.wBitsPerSample = 0;
    // The bytes that MPEG1WAVEFORMAT adds after its WAVEFORMATEX part: 40 - 18 = 22.
    f.wfx.cbSize = 22;
    f.fwHeadLayer = ACM_MPEG_LAYER2;
    f.dwHeadBitrate = 256000;
    f.fwHeadMode = ACM_MPEG_STEREO;
    f.fwHeadModeExt = 1;
    f.wHeadEmphasis = 1;
    f.fwHeadFlags = 0x1C;  // original/home, protection bit, MPEG-1
    return f;
}

// Layer, bit rate and mode stay zero here, unlike in programAudioFormat.
MPEG1WAVEFORMAT dvbtAudioFormat() {
    MPEG1WAVEFORMAT f{};
    f.wfx.wFormatTag = WAVE_FORMAT_MPEG;
    f.wfx.nChannels = 2;
    f.wfx.nSamplesPerSec = 48000;
    f.wfx.nBlockAlign = 384;
    f.wfx.cbSize = 22;
    return f;
}

VideoBlock g_videoBlock;
MPEG1WAVEFORMAT g_mpegAudioBlock = programAudioFormat();
// Starts out equal to the MPEG block; AC-3 is named only by the media type's subtype. Being a
// separate copy, it stays at 48000 Hz when a call changes the rate of the MPEG block.
MPEG1WAVEFORMAT g_ac3AudioBlock = programAudioFormat();
MPEG1WAVEFORMAT g_dvbtAudioBlock = dvbtAudioFormat();

// The DVB-T audio subtypes by table index; audio types 0 and 1 both use the first entry.
const GUID* const kDvbtAudioSubtypes[3] = {&MEDIASUBTYPE_MPEG1Payload, &MEDIASUBTYPE_MPEG2_AUDIO,
                                           &MEDIASUBTYPE_DOLBY_AC3};
constexpr int kDvbtAudioTypeCount = 3;

// The result borrows the block and does not own it. Never pass it to DeleteMediaType, which would
// try to free a global.
AM_MEDIA_TYPE programType(const GUID& major, const GUID& sub, const GUID& format, ULONG size, BYTE* block) {
    AM_MEDIA_TYPE mt{};
    mt.majortype = major;
    mt.subtype = sub;
    mt.bFixedSizeSamples = TRUE;
    mt.bTemporalCompression = FALSE;
    mt.lSampleSize = 0;
    mt.formattype = format;
    mt.cbFormat = size;
    mt.pbFormat = block;
    return mt;
}

// Creates the pin under the name and maps the stream id on it.
bool createMappedPin(const ComPtr<IMpeg2Demultiplexer>& demux, ComPtr<IPin>& pin, AM_MEDIA_TYPE* mt,
                     const char* name, ULONG streamId, ULONG substream, int dataOffset) {
    // CreateOutputPin takes a non-const string, so the name is copied into a writable buffer with
    // its own terminating zero.
    std::wstring wide = kivo::win::toWide(name);
    std::vector<WCHAR> buffer(wide.begin(), wide.end());
    buffer.push_back(L'\0');
    pin.reset();
    if (FAILED(demux->CreateOutputPin(mt, buffer.data(), pin.releaseAndGetAddressOf())) || !pin) return false;
    ComPtr<IMPEG2StreamIdMap> map;
    if (FAILED(pin->QueryInterface(IID_IMPEG2StreamIdMap, reinterpret_cast<void**>(map.getAddressOf()))) ||
        !map)
        return false;
    // If only the mapping fails, the result is false although the pin exists on the demultiplexer
    // and stays in the caller's pointer.
    return SUCCEEDED(map->MapStreamId(streamId, MPEG2_PROGRAM_ELEMENTARY_STREAM, substream, dataOffset));
}

// Unmaps everything the pin carries, then maps the one PID (0: none).
bool remapPin(const ComPtr<IPin>& pin, int pid) {
    if (!pin) return false;
    ComPtr<IMPEG2PIDMap> map;
    if (FAILED(pin->QueryInterface(IID_IMPEG2PIDMap, reinterpret_cast<void**>(map.getAddressOf()))) || !map)
        return false;
    // The PIDs are collected before the first UnmapPID, so the map does not change while it is
    // being enumerated.
    std::vector<ULONG> mapped;
    ComPtr<IEnumPIDMap> en;
    if (SUCCEEDED(map->EnumPIDMap(en.getAddressOf())) && en) {
        PID_MAP entry{};
        ULONG got = 0;
        while (en->Next(1, &entry, &got) == S_OK && got == 1) mapped.push_back(entry.ulPID);
    }
    // At most one list's worth per call, so a pin with more PIDs than the list holds is emptied in turns.
    ULONG list[DEMUX_PID_LIST_SIZE] = {};
    size_t done = 0;
    // If the list held 16 entries and the pin 20 PIDs, the turns would unmap 16 and then 4. A pin
    // with nothing mapped still makes one call with a count of 0. The result of UnmapPID is not
    // checked; success depends on the mapping below.
    do {
        ULONG count = 0;
        while (done < mapped.size() && count < DEMUX_PID_LIST_SIZE) list[count++] = mapped[done++];
        map->UnmapPID(count, list);
    } while (done < mapped.size());
    if (pid == 0) return true;
    ULONG one = static_cast<ULONG>(pid);
    return SUCCEEDED(map->MapPID(1, &one, MEDIA_ELEMENTARY_STREAM));
}

}  // namespace

bool configureProgramDemux(const ComPtr<IBaseFilter>& demux, ComPtr<IPin>& videoPin, ComPtr<IPin>& audioPin,
                           const EncoderChipStatus* status) {
    if (!demux || !status) return false;
    ComPtr<IMpeg2Demultiplexer> mpeg2;
    if (FAILED(
            demux->QueryInterface(IID_IMpeg2Demultiplexer, reinterpret_cast<void**>(mpeg2.getAddressOf()))) ||
        !mpeg2)
        return false;
    int width = 0, height = 0;
    // An unknown code leaves 0 by 0, and unlike setVideoCaptureFormat this function does not stop
    // there.
    resolutionCodeToSize(status->resolution, &width, &height);
    if (!createDemuxVideoPin(mpeg2, videoPin, width, height)) return false;
    // When the audio pin fails, the video pin created before it remains.
    return createDemuxAudioPin(mpeg2, audioPin, status->audioSampleRate, status->ac3Audio != 0);
}

bool createDemuxVideoPin(const ComPtr<IMpeg2Demultiplexer>& demux, ComPtr<IPin>& videoPin, int width,
                         int height) {
    if (!demux) return false;
    // Only these four size fields follow the request. Frame time, bit rate, aspect ratio and
    // sequence header keep what the constructor set, whatever the size.
    MPEG2VIDEOINFO* info = g_videoBlock.info();
    info->hdr.rcSource.right = width;
    info->hdr.rcSource.bottom = height;
    info->hdr.bmiHeader.biWidth = width;
    info->hdr.bmiHeader.biHeight = height;
    AM_MEDIA_TYPE mt = programType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video,
                                   DEMUX_VIDEO_FORMAT_SIZE, g_videoBlock.bytes);
    return createMappedPin(demux, videoPin, &mt, DEMUX_VIDEO_PIN_NAME, DEMUX_VIDEO_STREAM_ID, 0, 0);
}

bool createDemuxAudioPin(const ComPtr<IMpeg2Demultiplexer>& demux, ComPtr<IPin>& audioPin, int samplingCode,
                         bool ac3) {
    // The sampling code has no effect for AC-3.
    return ac3 ? createDemuxAc3AudioPin(demux, audioPin)
               : createDemuxMpegAudioPin(demux, audioPin, samplingCode);
}

bool createDemuxMpegAudioPin(const ComPtr<IMpeg2Demultiplexer>& demux, ComPtr<IPin>& audioPin,
                             int samplingCode) {
    if (!demux) return false;
    // The codes are those of setAudioCaptureFormat, but an unknown one is no error here: after a
    // call with 2, a call with 7 still creates the pin, at 32000 Hz. Before the first known code
    // the rate is 48000.
    switch (samplingCode) {
        case 0:
            g_mpegAudioBlock.wfx.nSamplesPerSec = 44100;
            break;
        case 1:
            g_mpegAudioBlock.wfx.nSamplesPerSec = 48000;
            break;
        case 2:
            g_mpegAudioBlock.wfx.nSamplesPerSec = 32000;
            break;
        default:
            break;  // keeps the rate of the last call
    }
    AM_MEDIA_TYPE mt = programType(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO, FORMAT_WaveFormatEx,
                                   sizeof g_mpegAudioBlock, reinterpret_cast<BYTE*>(&g_mpegAudioBlock));
    return createMappedPin(demux, audioPin, &mt, DEMUX_AUDIO_PIN_NAME, DEMUX_AUDIO_STREAM_ID, 0, 0);
}

bool createDemuxAc3AudioPin(const ComPtr<IMpeg2Demultiplexer>& demux, ComPtr<IPin>& audioPin) {
    if (!demux) return false;
    AM_MEDIA_TYPE mt = programType(MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3, FORMAT_WaveFormatEx,
                                   sizeof g_ac3AudioBlock, reinterpret_cast<BYTE*>(&g_ac3AudioBlock));
    // A program stream carries AC-3 inside a private stream, with header bytes ahead of the audio.
    // Hence the substream and data offset, which the other pins pass as 0.
    return createMappedPin(demux, audioPin, &mt, DEMUX_AUDIO_PIN_NAME, DEMUX_AC3_STREAM_ID,
                           DEMUX_AC3_SUBSTREAM, DEMUX_AC3_DATA_OFFSET);
}

bool findDemuxVideoPin(ComPtr<IPin>& pin, IBaseFilter* filter) {
    ComPtr<IBaseFilter> f(filter);
    if (findPinByName(f, "Video", PINDIR_OUTPUT, pin)) return true;
    // Cleared so that the search for the second name starts from an empty pointer.
    pin.reset();
    return findPinByName(f, "Video 0", PINDIR_OUTPUT, pin);
}

bool findDemuxAudioPin(ComPtr<IPin>& pin, IBaseFilter* filter) {
    ComPtr<IBaseFilter> f(filter);
    if (findPinByName(f, "Audio", PINDIR_OUTPUT, pin)) return true;
    pin.reset();
    return findPinByName(f, "Audio 0", PINDIR_OUTPUT, pin);
}

bool mapDemuxPids(const ComPtr<IPin>& videoPin, const ComPtr<IPin>& audioPin, const DVBT_PID_Data* service) {
    if (!service) return false;
    // Audio is required and goes first: a null audio pin returns false before the video pin is
    // touched, while a null video pin is merely skipped. Only the first audio PID is mapped. If
    // the video step fails, the audio pin already carries its new PID.
    if (!remapPin(audioPin, service->audio__Pid[0])) return false;
    if (videoPin && !remapPin(videoPin, service->videoPid)) return false;
    return true;
}

bool mapDemuxPidsOnFilter(const ComPtr<IBaseFilter>& demux, const DVBT_PID_Data* service) {
    ComPtr<IPin> video, audio;
    // The search results need no check, since mapDemuxPids handles null pins itself.
    findPinByMajorType(demux, MEDIATYPE_Video, PINDIR_OUTPUT, video);
    findPinByMajorType(demux, MEDIATYPE_Audio, PINDIR_OUTPUT, audio);
    return mapDemuxPids(video, audio, service);
}

HRESULT setDemuxAudioPinMediaType(const ComPtr<IPin>& pin, int audioType) {
    // S_FALSE passes SUCCEEDED, so a caller must compare with S_OK to notice that nothing was set.
    if (!pin) return S_FALSE;
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info)) || !info.pFilter) return S_FALSE;
    ComPtr<IBaseFilter> filter;
    // QueryPinInfo hands over a reference to the filter. Attaching it before the range check lets
    // each later return release it; an early return ahead of this line would leak the filter.
    filter.attach(info.pFilter);
    // The type comes from a service file or the broadcast: never index past the table.
    if (audioType < 0 || audioType >= kDvbtAudioTypeCount) return E_INVALIDARG;
    const GUID* subtype = audioType == 2 ? kDvbtAudioSubtypes[2] : kDvbtAudioSubtypes[0];
    g_dvbtAudioBlock.wfx.nChannels = 2;
    AM_MEDIA_TYPE mt{};
    mt.majortype = MEDIATYPE_Audio;
    mt.subtype = *subtype;
    mt.bFixedSizeSamples = FALSE;
    mt.bTemporalCompression = FALSE;
    mt.lSampleSize = 0;
    mt.formattype = FORMAT_WaveFormatEx;
    mt.cbFormat = sizeof g_dvbtAudioBlock;
    mt.pbFormat = reinterpret_cast<BYTE*>(&g_dvbtAudioBlock);
    ComPtr<IMpeg2Demultiplexer> demux;
    HRESULT hr =
        filter->QueryInterface(IID_IMpeg2Demultiplexer, reinterpret_cast<void**>(demux.getAddressOf()));
    if (FAILED(hr)) return hr;
    if (!demux) return E_NOINTERFACE;
    // SetOutputPinMediaType finds the pin by name, which is why QueryPinInfo was needed above.
    return demux->SetOutputPinMediaType(info.achName, &mt);
}

// This and the two functions below return the live blocks, so the contents can change with the
// next create call, and the caller must not free them.
const BYTE* demuxVideoFormatBlock() {
    return g_videoBlock.bytes;
}
const MPEG1WAVEFORMAT* demuxMpegAudioFormatBlock() {
    return &g_mpegAudioBlock;
}
const MPEG1WAVEFORMAT* demuxAc3AudioFormatBlock() {
    return &g_ac3AudioBlock;
}
