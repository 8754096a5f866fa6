// The Windows Media ASF writer's configuration interfaces and the system profiles it knows.
#pragma once

#include <dshow.h>

#include <vector>

namespace kivo::codecs {

struct IWMProfile;  // codecs/WmProfiles.h

struct IConfigAsfWriter : IUnknown {
    STDMETHOD(ConfigureFilterUsingProfileId)(DWORD dwProfileId) = 0;
    STDMETHOD(GetCurrentProfileId)(DWORD* pdwProfileId) = 0;
    STDMETHOD(ConfigureFilterUsingProfileGuid)(REFGUID guidProfile) = 0;
    STDMETHOD(GetCurrentProfileGuid)(GUID* pProfileGuid) = 0;
    STDMETHOD(ConfigureFilterUsingProfile)(IWMProfile* pProfile) = 0;
    STDMETHOD(GetCurrentProfile)(IWMProfile** ppProfile) = 0;
    STDMETHOD(SetIndexMode)(BOOL bIndexFile) = 0;
    STDMETHOD(GetIndexMode)(BOOL* pbIndexFile) = 0;
};
KIVO_INTERFACE_IID(IConfigAsfWriter, "{45086030-F7E4-486A-B504-826BB5792A3B}")

struct IConfigAsfWriter2 : IConfigAsfWriter {
    STDMETHOD(StreamNumFromPin)(IPin* pPin, WORD* pwStreamNum) = 0;
    STDMETHOD(SetParam)(DWORD dwParam, DWORD dwParam1, DWORD dwParam2) = 0;
    STDMETHOD(GetParam)(DWORD dwParam, DWORD* pdwParam1, DWORD* pdwParam2) = 0;
    STDMETHOD(ResetMultiPassState)() = 0;
};
KIVO_INTERFACE_IID_BASE(IConfigAsfWriter2, IConfigAsfWriter, "{7989CCAA-53F0-44F0-884A-F3B03F6AE066}")

// One system profile: what the writer encodes with it. A video size of 0 keeps the size pictures arrive
// in; a frame time of 0 keeps their rate.
struct AsfProfile {
    GUID guid;
    int videoBitRate;  // bit/s; 0: no video stream
    int audioBitRate;  // bit/s
    int audioSampleRate;
    int audioChannels;
    int videoWidth = 0, videoHeight = 0;
    REFERENCE_TIME videoFrameTime = 0;  // 100 ns units
};
const std::vector<AsfProfile>& asfProfiles();
const AsfProfile* findAsfProfile(const GUID& guid);

}  // namespace kivo::codecs
