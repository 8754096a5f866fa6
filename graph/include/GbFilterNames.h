// The names under which the graph builders add filters to a graph; other code finds filters by them.
#pragma once

inline constexpr const char* GB_CAPTURE_FILTER_NAME = "KivoCapFilter";
inline constexpr const char* GB_TUNER_FILTER_NAME = "KivoTunerFilter";
inline constexpr const char* GB_TV_AUDIO_FILTER_NAME = "KivoTunerAudioFilter";
inline constexpr const char* GB_CROSSBAR_FILTER_NAME = "KivoXBarFilter";
inline constexpr const char* GB_ENCODER_FILTER_NAME = "KivoEncoderFilter";
inline constexpr const char* GB_TIME_DELAY_FILTER_NAME = "KivoTimeDelayFilter";
inline constexpr const char* GB_TD_SINK_FILTER_NAME = "KivoTdSinkFilter";
inline constexpr const char* GB_TD_SOURCE_FILTER_NAME = "KivoTdSourceFilter";
inline constexpr const char* GB_DEMUX_FILTER_NAME = "MS Mpeg2 Demux";
inline constexpr const char* GB_GRABBER_FILTER_NAME = "KivoGrabberFilterName";

// Further names of the shared rendering steps.
inline constexpr const char* GB_SPLITTER_NAME = "MS Mpeg Splitter";
inline constexpr const char* GB_VIDEO_DECODER_NAME = "Mpeg Video Decoder";
inline constexpr const char* GB_AUDIO_DECODER_NAME = "Mpeg Audio Decoder";
inline constexpr const char* GB_AVI_DECOMPRESSOR_NAME = "Avi_Compression";

// The file-playback graphs.
inline constexpr const char* GB_PLAY_TIME_DELAY_NAME = "KivoTimeDelay";
inline constexpr const char* GB_FILE_READER_NAME = "KivoReader";
inline constexpr const char* GB_CL_MPEG2_SPLITTER_NAME = "KivoMpegSplliter2";
inline constexpr const char* GB_CL_VIDEO_DECODER_NAME = "KivoSVD";
inline constexpr const char* GB_MS_AUDIO_DECODER_NAME = "MsMpegAudio";
inline constexpr const char* GB_CL_MPEG1_SPLITTER_NAME = "KivoSplitter1";

// The debug dumps of a build, in the record file's folder.
inline constexpr const char* GB_MAIN_GRAPH_DUMP_NAME = "kivoBuild_0.GRF";
inline constexpr const char* GB_SINK_GRAPH_DUMP_NAME = "kivoBuildSink_0.GRF";
