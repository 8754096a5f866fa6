// The MPEG-2 demultiplexer's interfaces (output pin creation, PID and stream-id maps), their records and
// constants, and the filter's class.
#pragma once

#include "dshow/interfaces.h"

KIVO_DS_GUID(CLSID_MPEG2Demultiplexer, "{AFB6C280-2C41-11D3-8A60-0000F81E0E4A}");
// The BDA network provider's tuner interface: its presence in the graph makes the demultiplexer a BDA
// one (section output pins once a transport stream is connected).
KIVO_DS_GUID(IID_ITuner, "{28C52640-018A-11D3-9D8E-00C04F72D980}");

typedef enum {
    MEDIA_TRANSPORT_PACKET = 0,
    MEDIA_ELEMENTARY_STREAM = 1,
    MEDIA_MPEG2_PSI = 2,
    MEDIA_TRANSPORT_PAYLOAD = 3,
} MEDIA_SAMPLE_CONTENT;

typedef struct {
    ULONG ulPID;
    MEDIA_SAMPLE_CONTENT MediaSampleContent;
} PID_MAP;

typedef struct {
    ULONG stream_id;
    DWORD dwMediaSampleContent;
    ULONG ulSubstreamFilterValue;
    int iDataOffset;
} STREAM_ID_MAP;

#define MPEG2_PROGRAM_STREAM_MAP 0x00000000
#define MPEG2_PROGRAM_ELEMENTARY_STREAM 0x00000001
#define MPEG2_PROGRAM_DIRECTORY_PES_PACKET 0x00000002
#define MPEG2_PROGRAM_PACK_HEADER 0x00000003
#define MPEG2_PROGRAM_PES_STREAM 0x00000004
#define MPEG2_PROGRAM_SYSTEM_HEADER 0x00000005
#define SUBSTREAM_FILTER_VAL_NONE 0x10000000

struct IMpeg2Demultiplexer : IUnknown {
    STDMETHOD(CreateOutputPin)(AM_MEDIA_TYPE* pMediaType, LPWSTR pszPinName, IPin** ppIPin) = 0;
    STDMETHOD(SetOutputPinMediaType)(LPWSTR pszPinName, AM_MEDIA_TYPE* pMediaType) = 0;
    STDMETHOD(DeleteOutputPin)(LPWSTR pszPinName) = 0;
};
KIVO_DS_IID(IMpeg2Demultiplexer, "{436EEE9C-264F-4242-90E1-4E330C107512}")

struct IEnumPIDMap : IUnknown {
    STDMETHOD(Next)(ULONG cRequest, PID_MAP* pPIDMap, ULONG* pcReceived) = 0;
    STDMETHOD(Skip)(ULONG cRecords) = 0;
    STDMETHOD(Reset)() = 0;
    STDMETHOD(Clone)(IEnumPIDMap** ppIEnumPIDMap) = 0;
};
KIVO_DS_IID(IEnumPIDMap, "{AFB6C2A2-2C41-11D3-8A60-0000F81E0E4A}")

struct IMPEG2PIDMap : IUnknown {
    STDMETHOD(MapPID)(ULONG culPID, ULONG* pulPID, MEDIA_SAMPLE_CONTENT MediaSampleContent) = 0;
    STDMETHOD(UnmapPID)(ULONG culPID, ULONG* pulPID) = 0;
    STDMETHOD(EnumPIDMap)(IEnumPIDMap** pIEnumPIDMap) = 0;
};
KIVO_DS_IID(IMPEG2PIDMap, "{AFB6C2A1-2C41-11D3-8A60-0000F81E0E4A}")

struct IEnumStreamIdMap : IUnknown {
    STDMETHOD(Next)(ULONG cRequest, STREAM_ID_MAP* pStreamIdMap, ULONG* pcReceived) = 0;
    STDMETHOD(Skip)(ULONG cRecords) = 0;
    STDMETHOD(Reset)() = 0;
    STDMETHOD(Clone)(IEnumStreamIdMap** ppIEnumStreamIdMap) = 0;
};
KIVO_DS_IID(IEnumStreamIdMap, "{945C1566-6202-46FC-96C7-D87F289C6534}")

struct IMPEG2StreamIdMap : IUnknown {
    STDMETHOD(MapStreamId)
    (ULONG ulStreamId, DWORD MediaSampleContent, ULONG ulSubstreamFilterValue, int iDataOffset) = 0;
    STDMETHOD(UnmapStreamId)(ULONG culStreamId, ULONG* pulStreamId) = 0;
    STDMETHOD(EnumStreamIdMap)(IEnumStreamIdMap** ppIEnumStreamIdMap) = 0;
};
KIVO_DS_IID(IMPEG2StreamIdMap, "{D0E04C47-25B8-4369-925A-362A01D95444}")

namespace kivo::dshow {

// Samples of MEDIA_MPEG2_PSI content hold one whole section each (CRC-checked), with the section's PID
// as media time: start PID, stop PID + 1.

// Creator for the class table (CLSID_MPEG2Demultiplexer).
HRESULT createMpeg2Demultiplexer(IUnknown* outer, REFIID riid, void** ppv);

// What the demultiplexer counted of damaged input since its input was connected (for tests and logs).
struct DemuxInputErrors {
    uint64_t syncLosses = 0;
    uint64_t continuityErrors = 0;
    uint64_t crcErrors = 0;
    uint64_t badSections = 0;
    uint64_t badPes = 0;
    uint64_t resyncBytes = 0;
};
// The counts of a demultiplexer created by this layer; false for any other filter.
bool demuxInputErrors(IBaseFilter* demux, DemuxInputErrors* out);

}  // namespace kivo::dshow
