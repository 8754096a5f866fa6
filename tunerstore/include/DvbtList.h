// One DVB-T service as the scanners, the tune requests and the demultiplexer mapping share it.
#pragma once

inline constexpr int DVBT_NAME_SIZE = 128;
inline constexpr int DVBT_MAX_AUDIO = 5;
// Kinds in audio__type.
inline constexpr int DVBT_AUDIO_MPEG1 = 0;
inline constexpr int DVBT_AUDIO_MPEG2 = 1;
inline constexpr int DVBT_AUDIO_AC3 = 2;

// Plain value record; a default-constructed record is the table's placeholder.
struct DVBT_PID_Data {
    int theFreq = 57700000;
    char chName[DVBT_NAME_SIZE] = {};
    int videoPid = 0;
    int audio__Pid[DVBT_MAX_AUDIO] = {};
    int audio__type[DVBT_MAX_AUDIO] = {};
    int pmt_Pid = 0;
    int pcr_Pid = 0;
    int audioPidNo = 0;  // valid entries of audio__Pid and audio__type, 0 to 5
    int audio_Index = 0;
    int width = 720;
    int height = 480;
    int aspecRatio = 2;
    int BW = 6;
    int bScanFreqLock = 0;
    int Status = 0;  // bit 0 OK, bit 1 enabled
    int mts = 0;
    int program_number = -1;
    int serviceId = -1;
    int bda_ONID = -1;
    int bda_TSID = -1;
    int NIT_ID = 0;
};

// The index into audio__Pid and audio__type of the stream to play: audio_Index when it names a valid
// entry, else 0; so a record from a file or the air never indexes past the arrays.
inline int dvbtAudioIndexOf(const DVBT_PID_Data& service) {
    int count = service.audioPidNo;
    if (count < 0) count = 0;
    if (count > DVBT_MAX_AUDIO) count = DVBT_MAX_AUDIO;
    return (service.audio_Index >= 0 && service.audio_Index < count) ? service.audio_Index : 0;
}
