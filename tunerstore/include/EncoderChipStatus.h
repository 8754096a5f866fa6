// The encoder status record of a run: what the graph builders read about the recording format.
#pragma once

// 25 int32 values, in the order the graph builders and the demultiplexer helpers read them.
struct EncoderChipStatus {
    int format;           // OUTPUT_TYPE_*
    int resolution;       // width * 1000 + height
    int audioBitRate;     // key of the format's audio bit-rate list
    int videoBitRate;     // code in 2.5 kbit/s units
    int audioSampleRate;  // 0 44.1 kHz, 1 48 kHz, 2 32 kHz
    int gopStructure;     // key of "GOPStructureTable"
    int reserved;         // always 0
    int audioOutputMode;  // key of "itvcAudioOutputModeTable"
    int bitRateMode;      // 0 CBR, 1 VBR
    int gopSize;          // key of "GOPSizeTable"
    int palFlag;          // 0 NTSC, 1 PAL; kept by the hardware manager
    int runMode;          // 1 preview, 2 record only, 3 preview and record, 0 stopped
    int record;
    int audioVideoSplit;
    int gopLength;  // 6 or 15
    int fixedThree;
    int hardwareId;
    int rawPreview;
    int preview;
    int input;  // VIDEO_SOURCE_*
    int extra21;
    int ac3Audio;  // written by the graph builder before a demultiplexer preview
    int extra23;
    int extra24;
    int extra25;
};

static_assert(sizeof(EncoderChipStatus) == 25 * 4, "the record is 25 int32 values");
